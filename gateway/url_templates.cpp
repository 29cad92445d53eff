#include "gateway/url_templates.h"

zn_expand_result ExpandURLTemplateZN(const zn_context* ctx, const char* url_template, int entry, const char* server,
                                     const NOTELINK* link, const char* link_text, char** url, DWORD* length) {
    (void)ctx;
    (void)url_template;
    (void)entry;
    (void)server;
    (void)link;
    (void)link_text;
    *url = nullptr;
    *length = 0;
    return ZN_EXPAND_NO_MEMORY;
}

#include "gateway/link_rewrite.h"

STATUS replace_links_in_note(zn_context* ctx, NOTEHANDLE note) {
    (void)ctx;
    (void)note;
    return 0;
}

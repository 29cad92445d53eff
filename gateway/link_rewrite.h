// The doc-link rewrite of one mail's rich-text fields.
#ifndef GATEWAY_LINK_REWRITE_H
#define GATEWAY_LINK_REWRITE_H

#include "platform/types.h"

struct zn_context;

// Rewrites the doc links of the mail as the context's settings say.
// Links are not rewritten yet: the mail is left as it is and 0 returned.
STATUS replace_links_in_note(zn_context* ctx, NOTEHANDLE note);

#endif

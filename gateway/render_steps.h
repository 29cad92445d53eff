// Steps the event handler and the open and update paths share: the event's
// context, progress text on the status line, the session, and the graphic
// storage change made before a Body is rendered as MIME.
#ifndef GATEWAY_RENDER_STEPS_H
#define GATEWAY_RENDER_STEPS_H

#include <stddef.h>

#include "platform/types.h"

class TarvoRTItem;
struct zn_context;

// The event's context: the template's settings without its dynamic part, or
// all zero when there is no template.
void PrepareContext(zn_context* ctx);

// Progress text on the status line, when the platform has a message handler.
void ShowStatusLine(const char* text);

// Appends text to the terminated text in target (size bytes), cut to fit.
void AppendText(char* target, size_t size, const char* text);

// The process-wide session, made when there is none yet (gSession_, and the
// context's session when a context is given); false when it cannot be made.
bool EnsureSession(zn_context* ctx, const char* label);

// Graphics kept as storage-link attachments are written inline: the message
// carries its images itself. A graphic that could not be changed (out of
// memory, an unreadable object) answers its status: the message would lack
// the picture, so the caller does not convert the Body.
STATUS InlineStorageLinkGraphics(TarvoRTItem* item);

// Whether a conversion's failure lies in the mail itself (a damaged Body,
// one too large for a message) rather than in the moment (memory, a lock, a
// write): no later event would convert that mail either.
bool MailNeverConverts(STATUS status);

#endif

// The gateway's one Extension Manager handler: selects outgoing mail and
// renders its rich-text Body as MIME before it is sent or deposited.
#ifndef GATEWAY_EVENT_HANDLER_H
#define GATEWAY_EVENT_HANDLER_H

#include "core/export.h"
#include "platform/extension_manager.h"

extern "C" {

// Called by the Extension Manager for every registered event. Returns
// 725 when the note handle is null, otherwise force_rc.
DOVRA_EXPORT STATUS EMHandlerProc(EMRECORD* record);

}

#endif

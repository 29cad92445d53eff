// The context of one builder call in a fuzz target: as the engine makes it
// for the item, and with the engine's default paragraph definition (id 1)
// and its reference when the builder writes paragraphs.
#ifndef FUZZ_BUILDER_CONTEXT_H
#define FUZZ_BUILDER_CONTEXT_H

#include <stdint.h>

#include <memory>

#include "core/item.h"
#include "core/session.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"

inline std::unique_ptr<chunk_process_state> BuilderContext(LSXLsiSession* session, TarvoRTItem* item,
                                                           bool defaultParagraph) {
    std::unique_ptr<chunk_process_state> context(new chunk_process_state());
    context->session = session;
    context->sink.session = session;
    context->sink.item = item;
    if (defaultParagraph) {
        context->default_pabdef.Pab.Header.Signature = SIG_CD_PABDEFINITION;
        context->default_pabdef.Pab.Header.Length = 84;
        context->default_pabdef.Pab.PABID = 1;
        context->default_pabref.Header.Signature = static_cast<uint8_t>(SIG_CD_PABREFERENCE);
        context->default_pabref.Header.Length = 4;
    }
    previous_record_type = 0;
    return context;
}

#endif

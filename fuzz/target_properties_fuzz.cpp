// Arbitrary bytes as an item's value, read and written through the target
// property actions: every HTML attribute in every scope (2421), the
// properties of every target type (2436), a write of one attribute in each
// scope (2422) and a fixed property string applied to each target type that
// takes one (2437). Input: one option byte (bits 0-4 choose the target type
// of the definition, 0 meaning Everything), then the value.
#include <stdint.h>

#include <string>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "engine/target_properties.h"
#include "engine/target_types.h"
#include "fuzz/fuzz_note.h"
#include "platform/database.h"

namespace {

TarvoRTChunk* Chunk(FuzzNote& w, const uint8_t* value, size_t size, const std::string& definition) {
    NSFItemDelete(w.note, "Body", 4);
    NSFItemAppend(w.note, 0, "Body", 4, TYPE_COMPOSITE, value, static_cast<DWORD>(size));
    if (w.item->ConnectBackend(w.note, "Body", 0) != 0) return nullptr;
    return w.item->DefineChunk(definition.c_str());
}

char kProperties[] =
    "AltText=alt Caption=cap CaptionPosition=Center CaptionFont=Bold GraphicHTMLID=g GraphicHTMLClass=c "
    "BorderStyle=Solid BorderThicknessTop=2 Top=5px Left=3px Scheme=fixed ZIndex=2 Width=40% Height=20px "
    "BackgroundRepeat=tile BackgroundImage=img.gif LayerHTMLName=l HRHTMLStyle=s Target=frame ID=i Class=k";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzNote& w = TheFuzzNote();
    const WORD type = static_cast<WORD>((data[0] & 0x1F) % (TARGETTYPE_LAST + 1));
    const std::string definition = type == 0 ? "Everything" : std::string(targettype_name_table[type]) + " *";
    TarvoRTChunk* chunk = Chunk(w, data + 1, size - 1, definition);
    if (!chunk) return 0;
    const char* attributes[] = {"NAME", "ID", "CLASS", "STYLE", "TITLE", "OTHER"};
    const char* scopes[] = {nullptr, "Table", "Cell"};
    for (const char* attribute : attributes)
        for (const char* scope : scopes) chunk->GetHTMLValue(const_cast<char*>(attribute), const_cast<char*>(scope));
    for (WORD target = 0; target <= TARGETTYPE_LAST; ++target)
        chunk->GetTargetProperties(const_cast<char*>(targettype_name_table[target]), const_cast<char*>(""));
    delete chunk;

    char value[] = "fuzzvalue";
    for (WORD scope = HTML_SCOPE_NONE; scope <= HTML_SCOPE_CELL; ++scope) {
        chunk = Chunk(w, data + 1, size - 1, definition);
        if (!chunk) return 0;
        chunk->AlterRichText(ACTION_SET_HTML_VALUE, HTML_ATTRIBUTE_CLASS, scope, 0, 0, nullptr, value, nullptr,
                             nullptr);
        delete chunk;
    }
    const WORD applied[] = {TARGETTYPE_SECTION, TARGETTYPE_GRAPHIC, TARGETTYPE_PARAGRAPH, TARGETTYPE_HR,
                            TARGETTYPE_LAYER,   TARGETTYPE_URLLINK};
    for (WORD target : applied) {
        chunk = Chunk(w, data + 1, size - 1, definition);
        if (!chunk) return 0;
        chunk->AlterRichText(ACTION_APPLY_TARGET_PROPERTIES, target, 0, 0, 0, kProperties, nullptr, nullptr,
                             nullptr);
        delete chunk;
    }
    return 0;
}

// Offset of an image within its stored item value, in canonical bytes.
#include <new>

#include "core/body_context.h"
#include "core/record_codec.h"
#include "platform/ods.h"

extern "C" WORD CalculateImageOffsetWord(TarvoRTItem* /*item*/, body_item* bodyItem, record_storage* node) {
    if (!bodyItem || !node) return 0;
    char* canonical = new (std::nothrow) char[codec::kCodecBufferSize];
    if (!canonical) return 0;
    // Records are stored in native form: each is measured as it is written.
    DWORD offset = ODSLength(_WORD);
    for (const record_storage* walk = node; walk; walk = walk->prev) {
        DWORD length = walk->length;
        if (codec::ConvertToCanonicalData(reinterpret_cast<const char*>(walk->data), walk->signature, &length,
                                          canonical, codec::kCodecBufferSize) != 0)
            length = walk->length;
        offset += length + (length & 1);
        if (walk->count <= bodyItem->first_record) break;
    }
    delete[] canonical;
    return static_cast<WORD>(offset);
}

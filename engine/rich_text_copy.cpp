#include "engine/rich_text_copy.h"

#include "core/status.h"

STATUS CopyRTItem(TarvoRTItem* /*source*/, TarvoRTItem* /*target*/, int /*sameNote*/, int /*notUsed*/) {
    return STATUS_INTERRUPTED;
}

#include "htmlimport/import_record_list.h"

#include "core/status.h"

STATUS CopyCDUpdatedToRec(const void* /*record*/, WORD /*signature*/, DWORD /*length*/,
                          html_import_context* /*context*/) {
    return STATUS_INTERRUPTED;
}

#include "mime/mime_conversion.h"

#include "core/status.h"

STATUS ConvertFromMIMEBackend(TarvoRTItem* /*item*/, NOTEHANDLE /*note*/, const char* /*itemName*/,
                              const char* /*text1*/, WORD /*length1*/, const char* /*text2*/, WORD /*length2*/) {
    return STATUS_INTERRUPTED;
}

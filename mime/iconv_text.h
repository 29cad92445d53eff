// Text in a character set the platform's converter has no id for, or
// cannot load, made UTF-8 by the C library's iconv: the sets IANA
// registers that glibc reads (windows-1254, iso-8859-15, koi8-u..), under
// their registered names, aliases and the x- forms mail programs write.
#ifndef MIME_ICONV_TEXT_H
#define MIME_ICONV_TEXT_H

#include <cstddef>
#include <string>

#include "platform/types.h"

// The bytes in the named set as UTF-8, appended to *utf8: a byte or
// sequence the set does not hold, and one cut short at the end, becomes
// U+FFFD and the reading goes on. At most kIconvTextGrowth bytes come out
// for each byte in. 0; ERR_NLS_UNKNOWN_CHARSET when iconv does not read
// the set by that name; 263 when memory runs out.
constexpr size_t kIconvTextGrowth = 12;
STATUS IconvTextToUtf8(const std::string& charset, const unsigned char* bytes, size_t length, std::string* utf8);

// Whether iconv reads the set of that name.
bool IconvReadsCharset(const std::string& charset);

#endif

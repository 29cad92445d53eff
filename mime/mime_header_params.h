// Reading a header field of a MIME part and its parameters as mail sends
// them: folded lines, quoted strings, RFC 2231 extended and continued
// parameters with their character set, and RFC 2047 encoded words. Texts
// come out as UTF-8; every read stays within the area and takes time in
// proportion to it.
#ifndef MIME_MIME_HEADER_PARAMS_H
#define MIME_MIME_HEADER_PARAMS_H

#include <cstddef>
#include <string>

#include "platform/types.h"

// The value of the first field of the name (case ignored) in the headers
// area, its folded lines joined, blanks around it trimmed; false when the
// area has no such field.
bool MimeHeaderField(const unsigned char* headers, size_t length, const char* name, std::string* value);

// The value's first token (up to ';'), trimmed and lower case: a media type
// such as "text/html" or a disposition such as "attachment".
std::string MimeHeaderToken(const std::string& value);

// The parameter of the name (case ignored) of a field value, as UTF-8: a
// plain value has its quotes taken off and its encoded words decoded; an
// extended one ("name*=", "name*0=", "name*1*=" ..) is put together in
// order and its %XX bytes read in the set it names. False when the value
// has no such parameter.
bool MimeHeaderParameter(const std::string& value, const char* name, std::string* utf8);

// The RFC 2047 encoded words of a text decoded into UTF-8; the rest kept.
std::string MimeDecodeEncodedWords(const std::string& text);

// The bytes read in the named set (any name the platform knows; an
// unknown one is taken as UTF-8) as UTF-8.
std::string MimeTextToUtf8(const std::string& bytes, const std::string& charset);

#endif

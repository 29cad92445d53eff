// Page bytes made by ICU's uconv, and platform text checked with it
// (tests/htmlimport/lmbcs_text_check.py decodes LMBCS-1).
#ifndef TESTS_SUPPORT_UCONV_TEXT_H
#define TESTS_SUPPORT_UCONV_TEXT_H

#include <string>

// What the outside tools need, for failure messages.
extern const char kUconvHint[];

// The text in another character set (uconv's name, e.g. "ISO-8859-1");
// empty when uconv fails.
std::string UconvFromUtf8(const std::string& utf8, const std::string& charset);

// The bytes of a text in a character set (uconv's name, e.g. "Big5" or
// "LMBCS-1") as UTF-8; "<uconv failed>" when uconv refuses them.
std::string UconvToUtf8(const std::string& bytes, const std::string& charset);

// "ok" when the LMBCS bytes decode to the UTF-8 text, else what differs.
std::string LmbcsDecodesTo(const std::string& lmbcs, const std::string& utf8);

#endif

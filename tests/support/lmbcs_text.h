// Text in the platform's character set, made by the stand-in's converter
// from UTF-8, as the platform would store it.
#ifndef TESTS_SUPPORT_LMBCS_TEXT_H
#define TESTS_SUPPORT_LMBCS_TEXT_H

#include <string>

// The LMBCS form of a UTF-8 text; empty (and a test failure) when the
// converter refuses it.
std::string LmbcsFromUtf8(const std::string& utf8);

// count copies of the LMBCS form of one UTF-8 character.
std::string RepeatedLmbcs(const std::string& utf8Character, size_t count);

#endif

// Bytes as lower-case hexadecimal, two digits a byte: how tests name the
// bytes of a case in their messages.
#ifndef TESTS_SUPPORT_HEX_TEXT_H
#define TESTS_SUPPORT_HEX_TEXT_H

#include <string>

std::string Hex(const std::string& bytes);

#endif

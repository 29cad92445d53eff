// RFC 822 text item values (type 1282) built byte by byte from the
// descriptor's on-disk layout, as the item-mode writer stores MIME_Version.
#ifndef TESTS_SUPPORT_RFC822_BYTES_H
#define TESTS_SUPPORT_RFC822_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

// The value after its type word: the 14-byte descriptor (version word 14,
// flags 0x0A, native-value, header-name, delimiter and body lengths, all
// little-endian), then native text, header name, ": " and body. A
// nativeLength of -1 gives the native text's own length; any other value
// is written as it is (a damaged descriptor).
std::vector<uint8_t> Rfc822Value(const std::string& native, const std::string& header, const std::string& body,
                                 long nativeLength = -1);

#endif

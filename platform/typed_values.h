// The typed value layouts that item values, formula results and text lists
// share. Not part of libnotes' interface.
#ifndef PLATFORM_TYPED_VALUES_H
#define PLATFORM_TYPED_VALUES_H

#include <string>
#include <vector>

namespace nsf {

// The LIST layout, without the type word: u16 count, the u16 lengths, the
// texts. The caller keeps entries and the whole within 16-bit sizes.
std::vector<unsigned char> EncodeTextList(const std::vector<std::string>& entries);

}  // namespace nsf

#endif

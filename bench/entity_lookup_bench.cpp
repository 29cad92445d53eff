// lookupExtended, as the stream writer calls it for every non-ASCII
// character: the index against the table scan, over a text of Latin-1,
// Greek, symbols and CJK characters in the forms the platform writes, most
// of which have no entity.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/body_values.h"
#include "core/entities.h"
#include "platform/nls.h"

namespace {

// The LMBCS characters of a spread of code points, one string each.
std::vector<std::string> Characters() {
    NLS_PINFO unicode = nullptr;
    std::vector<std::string> characters;
    if (NLS_load_charset(NLS_CS_UNICODE, &unicode) != NOERROR) return characters;
    std::vector<unsigned> codes;
    for (unsigned c = 0xA1; c < 0x180; ++c) codes.push_back(c);
    for (unsigned c = 0x391; c < 0x3CA; ++c) codes.push_back(c);
    for (unsigned c = 0x2010; c < 0x2270; c += 3) codes.push_back(c);
    for (unsigned c = 0x4E00; c < 0x5200; c += 2) codes.push_back(c);
    for (unsigned code : codes) {
        BYTE in[2] = {static_cast<BYTE>(code), static_cast<BYTE>(code >> 8)};
        BYTE out[8];
        WORD size = sizeof(out);
        if (NLS_translate(in, 2, out, &size, NLS_TARGETISLMBCS, unicode) == NOERROR)
            characters.emplace_back(reinterpret_cast<char*>(out), size);
    }
    NLS_unload_charset(unicode);
    return characters;
}

using Lookup = const char* (*)(NLS_PINFO, const BYTE*, WORD);

double Run(Lookup lookup, const std::vector<std::string>& characters, int rounds, size_t* found) {
    auto start = Clock::now();
    *found = 0;
    for (int r = 0; r < rounds; ++r)
        for (const std::string& c : characters)
            if (lookup(nullptr, reinterpret_cast<const BYTE*>(c.data()), static_cast<WORD>(c.size())) != nullptr)
                ++*found;
    return Seconds(start);
}

}  // namespace

int main() {
    const std::vector<std::string> characters = Characters();
    if (characters.empty()) {
        std::printf("no characters: the Unicode set did not load\n");
        return 1;
    }
    size_t indexFound = 0, scanFound = 0;
    Run(lookupExtended, characters, 1, &indexFound);  // warms up
    const int rounds = 20;
    const double index = Run(lookupExtended, characters, rounds, &indexFound);
    const double scan = Run(lookupExtendedScan, characters, rounds, &scanFound);
    const double lookups = static_cast<double>(characters.size()) * rounds;
    std::printf("lookupExtended over %zu characters x %d: index %.3f us a character, scan %.3f us (%.0fx)%s\n",
                characters.size(), rounds, index * 1e6 / lookups, scan * 1e6 / lookups, scan / index,
                indexFound == scanFound ? "" : "  ANSWERS DIFFER");
    return indexFound == scanFound ? 0 : 1;
}

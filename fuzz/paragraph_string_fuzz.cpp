// Paragraph strings in pairs: the first byte of the input chooses the update
// switches and the dump style, the rest is the first string, a newline, then
// the second (option 0x20: none). Both are parsed over the default
// definition, the second given a stored length of 72 to 92 bytes, and the results
// go through MatchParagraph, UpdateParagraph, CompareParagraphs and
// DumpParagraph; the dump is parsed again. Option bit 0x80 gives the source a
// stored tab count that no definition can hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/item.h"
#include "core/paragraph_string.h"
#include "core/session.h"
#include "generation/paragraph_definitions.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

_CDPABDEFEXT DefaultDefinition() {
    _CDPABDEFEXT d;
    std::memset(&d, 0, sizeof d);
    d.Pab.Header.Signature = SIG_CD_PABDEFINITION;
    d.Pab.Header.Length = PAB_LENGTH_MARGINS;
    d.Pab.PABID = 1;
    d.Pab.LeftMargin = 1440;
    d.Pab.FirstLineLeftMargin = 1440;
    d.Pab.Tab[0] = 720;
    d.Pab.Flags = 0x0100;
    d.Pab.Flags2 = 0x0494;
    return d;
}

struct Parsed {
    _CDPABDEFEXT definitions[2];
    WORD sets[6] = {};
    unsigned long wanted[2] = {};
    unsigned long refused[2] = {};
    int shifts[4] = {};
    pab_mask mask[2];
};

STATUS Parse(TarvoRTItem* item, const char* first, const char* second, Parsed& p) {
    p.definitions[0] = DefaultDefinition();
    p.definitions[1] = DefaultDefinition();
    STATUS status = item->ParseParagraphString(first, second, p.definitions, &p.sets[0], &p.sets[1], &p.sets[2],
                                               &p.sets[3], &p.sets[4], &p.sets[5], p.wanted, p.refused,
                                               &p.shifts[0], &p.shifts[1], &p.shifts[2], &p.shifts[3], p.mask);
    for (const pab_mask& entry : p.mask)
        for (int slot : entry) Require(slot == 0 || slot == 1);
    for (const _CDPABDEFEXT& d : p.definitions) Require(d.Pab.Tabs <= 20);
    return status;
}

// The stored lengths a definition has, chosen by the input's size.
WORD StoredLength(size_t size) {
    static const WORD kLengths[] = {PAB_LENGTH_PLAIN, PAB_LENGTH_MARGINS, PAB_LENGTH_MARKER, PAB_LENGTH_FULL};
    return kLengths[size % 4];
}

bool KnownLength(WORD length) {
    return length == PAB_LENGTH_PLAIN || length == PAB_LENGTH_MARGINS || length == PAB_LENGTH_MARKER ||
           length == PAB_LENGTH_FULL;
}

// A dump into a heap buffer of exactly the size callers give.
std::string Dump(int style, const _CDPABDEFEXT& d, int omitDefaults) {
    std::unique_ptr<char[]> out(new char[DUMP_PARAGRAPH_SIZE]);
    std::memset(out.get(), 0x5A, DUMP_PARAGRAPH_SIZE);
    DumpParagraph(style, &d, out.get(), omitDefaults);
    Require(std::memchr(out.get(), '\0', DUMP_PARAGRAPH_SIZE) != nullptr);
    return std::string(out.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LSXLsiSession* session = new LSXLsiSession();
    static TarvoRTItem* item = new TarvoRTItem(session);
    if (size == 0) return 0;
    const uint8_t options = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));
    size_t newline = text.find('\n');
    std::string first = text.substr(0, newline);
    std::string second = newline == std::string::npos ? std::string() : text.substr(newline + 1);

    Parsed p;
    Require(Parse(item, first.c_str(), options & 0x20 ? nullptr : second.c_str(), p) == 0);
    if (options & 0x80) p.definitions[0].Pab.Tabs = static_cast<WORD>(20 + second.size());

    _CDPABDEFEXT target = p.definitions[1];
    target.Pab.Header.Length = StoredLength(size);
    WORD before = target.Pab.Header.Length;
    int mask[PAB_MASK_SLOTS];
    std::memcpy(mask, p.mask[0], sizeof mask);
    Require(MatchParagraph(&target, &p.definitions[0], p.wanted[0], p.refused[0], mask) <= 1);
    UpdateParagraph(&target, &p.definitions[0], p.sets[0], p.sets[1], p.sets[2], p.sets[3], p.sets[4], p.sets[5],
                    p.wanted[0], p.refused[0], p.shifts[0], p.shifts[1], p.shifts[2], p.shifts[3], mask,
                    options & 0x1, options & 0x2);
    Require(KnownLength(target.Pab.Header.Length) && target.Pab.Header.Length >= before);
    Require(target.Pab.Tabs <= 20);
    Require(mask[PAB_MASK_SHIFT_LEFT] == p.mask[0][PAB_MASK_SHIFT_LEFT]);
    Require(CompareParagraphs(session, &target, &p.definitions[0], options & 0x4) <= 1);
    Require(CompareParagraphs(session, &target, &target, 1) == 1);

    const int style = (options >> 3) & 0x1;
    const int omitDefaults = (options >> 4) & 0x1;
    std::string written = Dump(style, target, omitDefaults);
    Dump(style, p.definitions[0], omitDefaults);
    Parsed again;
    Require(Parse(item, written.c_str(), nullptr, again) == 0);
    return 0;
}

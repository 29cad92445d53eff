// Attribute text and attribute records. The first byte of the input holds
// options; the rest is read twice:
// - as text (up to a NUL): colour text through ParseColorString and back
//   through CalculateColorString(Ext); font text (change, newline, filter)
//   through ParseFontString, ApplyFontOverride(Ext), the font filters and
//   CalculateFontStringInternal; length text through ParseLengthValue and
//   FormatLengthValue, whose text is parsed again; and the text as a property
//   string filling ID/NAME, rule and colour records;
// - as records: the bytes are an ID/NAME, ALTTEXT and CAPTION record in a
//   buffer of exactly their size (the length word held to it, as records in
//   a record list are) and a rule node with a colour record node after it,
//   all described into texts of bounded size.
// Every written text must end inside its buffer; guard bytes after each
// buffer must stay.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "generation/attribute_records.h"
#include "generation/colour_values.h"
#include "generation/font_override.h"
#include "generation/font_strings.h"
#include "generation/length_values.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

// A buffer of size bytes with guard bytes after it.
class Guarded {
public:
    explicit Guarded(size_t size, uint8_t fill = 0) : size_(size), bytes_(size + kGuardBytes, kGuard) {
        std::memset(bytes_.data(), fill, size);
    }
    uint8_t* data() { return bytes_.data(); }
    char* text() { return reinterpret_cast<char*>(bytes_.data()); }
    size_t size() const { return size_; }
    void Check() const {
        for (size_t i = size_; i < bytes_.size(); ++i) Require(bytes_[i] == kGuard);
    }
    void CheckText() const {
        Check();
        Require(std::memchr(bytes_.data(), '\0', size_) != nullptr);
    }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
};

// Records in a heap block of exactly their size, so that a read past the
// record's length is caught.
std::unique_ptr<uint8_t[]> Exact(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    std::memcpy(copy.get(), data, size);
    return copy;
}

// The length word of a word-header record held to the bytes that hold it.
void HoldLengthWord(uint8_t* record, size_t size) {
    uint16_t length = static_cast<uint16_t>(record[2] | record[3] << 8);
    if (length > size) length = static_cast<uint16_t>(length % (size + 1));
    record[2] = static_cast<uint8_t>(length);
    record[3] = static_cast<uint8_t>(length >> 8);
}

void ColorText(const char* text, uint8_t options) {
    WORD index = 0;
    DWORD rgb = 0;
    WORD status = ParseColorString(text, &index, &rgb);
    Require(status == 0 || status == COLOR_STRING_BAD);
    Require(index <= PALETTE_INDEX_MAX);
    Require(rgb <= 0xFFFFFF);
    Guarded out(COLOR_STRING_SIZE);
    CalculateColorString(index, out.text(), static_cast<LONG>(options % 4) - 1);
    out.CheckText();
    uint8_t record[COLOR_RECORD_GRADIENT_LENGTH] = {0xD2, static_cast<uint8_t>(options & 1 ? 14 : 8), 0x11, 0,
                                                    ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb), 0, 1, 0,
                                                    ColorBlue(rgb), ColorGreen(rgb), ColorRed(rgb), 0};
    Guarded ext(COLOR_STRING_SIZE);
    CalculateColorStringExt(index, record, ext.text(), options & 2);
    ext.CheckText();
}

void FontText(const std::string& text, TarvoRTItem* item, uint8_t options) {
    size_t newline = text.find('\n');
    std::string change = text.substr(0, newline);
    std::string filter = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    font_override overrides[2];
    DWORD flags[2][FONT_PART_COUNT];
    Require(ParseFontString(change.c_str(), filter.c_str(), item, overrides, flags) == 0);
    for (const DWORD* row : flags)
        for (int part = 0; part < FONT_PART_COUNT; ++part) Require(row[part] <= 1);

    FONTID font = MakeFontID(options & 7, options, options % 17, 10);
    DWORD rgb = 0;
    WORD highlight = 0;
    ApplyFontOverride(&font, &rgb, &highlight, &overrides[0], flags[0]);
    Require(FontNotFiltered(&font, &overrides[1], flags[1]) <= 1);
    uint8_t value[6] = {static_cast<uint8_t>(options & 0x09), static_cast<uint8_t>(options & 0xF0), 1, 2, 3, 0};
    FONTID extended = MakeFontID(options & 7, options, options % 17, 10);
    ApplyFontOverrideExt(&extended, options & 0x40 ? value : nullptr, nullptr, nullptr, &overrides[0], flags[0]);
    Require(FontNotFilteredExt(&extended, options & 0x40 ? value : nullptr, &overrides[1], flags[1]) <= 1);

    uint8_t record[8] = {0xD2, 8, value[0], value[1], 1, 2, 3, 0};
    Guarded out(FONT_STRING_SIZE);
    CalculateFontStringInternal(&font, options & 0x80 ? record : nullptr, item, out.text(), FONT_PROPERTY_FONT);
    out.CheckText();
}

void LengthText(const char* text, uint8_t options) {
    LENGTH_VALUE value;
    std::memset(&value, 0, sizeof value);
    value.Flags = options & 0x3;
    value.Units = options % 8;
    ParseLengthValue(&value, text, options & 0x4);
    Require(!(value.Length != value.Length));  // never NaN
    Require(value.Length >= LENGTH_VALUE_MIN && value.Length <= LENGTH_VALUE_MAX);
    Guarded out(LENGTH_TEXT_SIZE);
    out.text()[0] = '\0';
    FormatLengthValue(&value, out.text());
    out.CheckText();
    LENGTH_VALUE again;
    std::memset(&again, 0, sizeof again);
    ParseLengthValue(&again, out.text(), 0);
}

// The text as a property string filling records.
void PropertiesText(const char* text, const uint8_t* data, size_t size, uint8_t options) {
    const size_t capacity = options & 0x8 ? 64 : 4096;
    Guarded record(capacity);
    CDIDNAME* idname = reinterpret_cast<CDIDNAME*>(record.data());
    idname->Header.Signature = SIG_CD_IDNAME;
    idname->Header.Length = sizeof(CDIDNAME);
    // A previous record from the bytes, when they hold its fixed part.
    std::unique_ptr<uint8_t[]> previous;
    if (size >= sizeof(CDIDNAME) && (options & 0x10)) {
        previous = Exact(data, size);
        HoldLengthWord(previous.get(), size);
    }
    STATUS status = 0;
    DWORD changed = ApplyPropertiesToIDNAMERecord(nullptr, idname, static_cast<DWORD>(capacity),
                                                  reinterpret_cast<const CDIDNAME*>(previous.get()), "Layer", text,
                                                  options & 0x20 ? "extra='1'" : nullptr, &status);
    Require(changed <= 1);
    record.Check();
    if (status == 0) Require(idname->Header.Length <= capacity);

    Guarded rule(options & 0x8 ? 12 : 16);
    ApplyPropertiesToHRuleRecord(nullptr, SIG_CD_HORIZONTALRULE, rule.data(), static_cast<DWORD>(rule.size()), text,
                                 1);
    rule.Check();
    Guarded color(options & 0x8 ? 8 : 14);
    STATUS colorStatus = ApplyPropertiesToHRuleRecord(nullptr, SIG_CD_TEXTCOLOR, color.data(),
                                                      static_cast<DWORD>(color.size()), text, 1);
    color.Check();
    if (colorStatus == 0) Require(color.data()[1] == 8 || color.data()[1] == 14);
}

void DescribeRecords(const uint8_t* data, size_t size, uint8_t options) {
    const WORD code = static_cast<WORD>(options % 19);
    DWORD done[32] = {};
    Guarded text(options & 0x8 ? 48 : 512);
    text.text()[0] = '\0';
    if (size >= sizeof(WSIG)) {
        std::unique_ptr<uint8_t[]> record = Exact(data, size);
        HoldLengthWord(record.get(), size);
        CalculateAttributesIDNAMEString(reinterpret_cast<const CDIDNAME*>(record.get()), text.text(),
                                        static_cast<DWORD>(text.size()), "Graphic", code, 2, 17, done);
        text.CheckText();
        CalculateGraphicAttributesALTTEXTString(reinterpret_cast<const CDALTTEXT*>(record.get()), text.text(),
                                                static_cast<DWORD>(text.size()), code, &done[0]);
        text.CheckText();
        CalculateGraphicAttributesCAPTIONString(reinterpret_cast<const CDCAPTION*>(record.get()), text.text(),
                                                static_cast<DWORD>(text.size()), code, &done[1]);
        text.CheckText();
    }

    // A rule node of the first bytes and a colour node of the rest.
    const size_t ruleSize = size < 16 ? size : 16;
    std::unique_ptr<uint8_t[]> ruleBytes = Exact(data, ruleSize);
    std::unique_ptr<uint8_t[]> colorBytes = Exact(data + ruleSize, size - ruleSize);
    record_storage ruleNode{};
    record_storage colorNode{};
    ruleNode.signature = SIG_CD_HORIZONTALRULE;
    ruleNode.length = static_cast<DWORD>(ruleSize);
    ruleNode.data = ruleBytes.get();
    colorNode.signature = SIG_CD_TEXTCOLOR;
    colorNode.length = static_cast<DWORD>(size - ruleSize);
    colorNode.data = colorBytes.get();
    if (options & 0x10) ruleNode.next = &colorNode;
    std::memset(done, 0, sizeof done);
    CalculateHRuleAttributesString(&ruleNode, text.text(), static_cast<DWORD>(text.size()),
                                   static_cast<WORD>(options % 14), done);
    text.CheckText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LSXLsiSession* session = new LSXLsiSession();
    static TarvoRTItem* item = new TarvoRTItem(session);
    if (size == 0) return 0;
    const uint8_t options = data[0];
    ++data;
    --size;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));

    ColorText(text.c_str(), options);
    FontText(text, item, options);
    LengthText(text.c_str(), options);
    PropertiesText(text.c_str(), data, size, options);
    DescribeRecords(data, size, options);
    return 0;
}

/*
 * Finds and rewrites Name=Value lines in a text held in memory, without touching a file. Lookup
 * and replacement both walk the text with the same line reader and ask the same matcher whether a
 * line is the wanted setting, so they agree on which line counts. Lines are passed around as
 * offsets into the caller's text, which must stay unchanged during the walk. The two writability
 * checks refuse names and values that would not read back as the same setting; the replacement
 * does not call them itself, so they belong before it.
 */
#include "platform/ini_text.h"

#include <cstring>

namespace {

struct IniLine {
    size_t begin;       // first byte of the line
    size_t contentEnd;  // end of the text without CR/LF
    size_t end;         // past the LF, or the end of the text
};

const char kByteOrderMark[] = "\xEF\xBB\xBF";
const size_t kByteOrderMarkLength = 3;

class IniLineReader {
public:
    IniLineReader(const char* text, size_t length) : text_(text), length_(length) {}
    // Lines end at LF only, and a last line without one still counts. For "a\r\nb" the offsets are
    // {0, 1, 3} and then {3, 4, 4}; text that ends in LF gives no extra empty line.
    bool Next(IniLine* line) {
        if (pos_ >= length_) return false;
        line->begin = pos_;
        const void* lf = std::memchr(text_ + pos_, '\n', length_ - pos_);
        size_t stop = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text_) : length_;
        line->end = lf ? stop + 1 : stop;
        while (stop > pos_ && text_[stop - 1] == '\r') --stop;
        line->contentEnd = stop;
        pos_ = line->end;
        return true;
    }

private:
    const char* text_;
    size_t length_;
    size_t pos_ = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithByteOrderMark(const char* text, const IniLine& line) {
    return line.contentEnd - line.begin >= kByteOrderMarkLength &&
           std::memcmp(text + line.begin, kByteOrderMark, kByteOrderMarkLength) == 0;
}

// When the line is a setting named `name`, the offset of its value. A
// byte-order mark opening any line is skipped, so that a line means the same
// wherever it stands in the file.
bool LineNamesSetting(const char* text, const IniLine& line, const char* name, size_t* valueBegin) {
    size_t pos = line.begin;
    if (StartsWithByteOrderMark(text, line)) pos += kByteOrderMarkLength;
    while (pos < line.contentEnd && IsBlank(text[pos])) ++pos;
    // Only a '[' at the start of the name marks a section header, so such a line is no setting
    // even when it holds '='.
    if (pos == line.contentEnd || text[pos] == '[') return false;
    // The first '=' divides the line, so "a=b=c" is the setting a with the value "b=c".
    const void* eq = std::memchr(text + pos, '=', line.contentEnd - pos);
    if (!eq) return false;
    size_t equals = static_cast<size_t>(static_cast<const char*>(eq) - text);
    size_t nameEnd = equals;
    while (nameEnd > pos && IsBlank(text[nameEnd - 1])) --nameEnd;
    size_t nameLength = std::strlen(name);
    // Comparing lengths first keeps the loop below inside both names and stops a mere prefix from
    // matching.
    if (nameEnd - pos != nameLength) return false;
    for (size_t i = 0; i < nameLength; ++i)
        if (FoldCase(text[pos + i]) != FoldCase(name[i])) return false;
    *valueBegin = equals + 1;
    return true;
}

}  // namespace

bool FindIniSetting(const char* text, size_t length, const char* name, std::string* value) {
    if (!text || !name || !*name) return false;
    IniLineReader reader(text, length);
    IniLine line;
    size_t valueBegin = 0;
    while (reader.Next(&line)) {
        if (!LineNamesSetting(text, line, name, &valueBegin)) continue;
        // Blanks after '=' belong to the value: "Name = x" gives " x".
        if (value) value->assign(text + valueBegin, line.contentEnd - valueBegin);
        return true;
    }
    return false;
}

std::string ReplaceIniSetting(const std::string& text, const char* name, const char* value) {
    std::string result;
    // The 3 extra bytes are the '=' and a line end of at most two bytes.
    result.reserve(text.size() + (value ? std::strlen(name) + std::strlen(value) + 3 : 0));
    const char* data = text.data();
    IniLineReader reader(data, text.size());
    const char* newline = "\n";
    bool written = false;
    IniLine line;
    size_t valueBegin = 0;
    bool firstLine = true;
    while (reader.Next(&line)) {
        // The first line decides the line end used for added text; it counts as CR LF only with
        // exactly one CR before the LF.
        if (firstLine && line.contentEnd + 2 == line.end && data[line.contentEnd] == '\r') newline = "\r\n";
        firstLine = false;
        if (!LineNamesSetting(data, line, name, &valueBegin)) {
            result.append(data + line.begin, line.end - line.begin);
            continue;
        }
        // Drops the line: either the setting is being removed, or an earlier line already holds
        // the new value.
        if (!value || written) continue;
        // The line is rebuilt from name, so a byte-order mark in front of it has to be put back.
        if (StartsWithByteOrderMark(data, line)) result.append(kByteOrderMark);
        result.append(name).append("=").append(value);
        // The old line end is kept as it was, even if it differs from the first line's; only a
        // line with none gets newline.
        result.append(data + line.contentEnd, line.end - line.contentEnd);
        if (line.end == line.contentEnd) result.append(newline);
        written = true;
    }
    if (value && !written) {
        // Without this a last line lacking its LF would run together with the new setting.
        if (!result.empty() && result.back() != '\n') result.append(newline);
        result.append(name).append("=").append(value).append(newline);
    }
    return result;
}

bool IsWritableIniName(const char* name) {
    if (!name || name[0] == '\0' || name[0] == '[') return false;
    size_t length = std::strlen(name);
    // Blanks around a name are not part of it when the file is read.
    if (IsBlank(name[0]) || IsBlank(name[length - 1])) return false;
    // Read back, these bytes would be taken for a byte-order mark.
    if (std::strncmp(name, kByteOrderMark, kByteOrderMarkLength) == 0) return false;
    return std::strpbrk(name, "=\r\n") == nullptr;
}

bool IsWritableIniValue(const char* value) {
    return value && std::strpbrk(value, "\r\n") == nullptr;
}

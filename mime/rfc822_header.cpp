#include "mime/rfc822_header.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "core/lmbcs_characters.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/text_list.h"
#include "mime/smtp_date.h"
#include "platform/memory.h"
#include "platform/names.h"
#include "platform/nls.h"
#include "platform/ods.h"
#include "platform/settings.h"
#include "platform/status.h"
#include "platform/timedate.h"

namespace {

const char kNotRetrieved[] = "<Not successfully retrieved>";
// Both modes end lines with a line feed (file mode writes text).
const char kLineBreak[] = "\n";
// OSTranslate counts in 16 bits: values go through it in pieces.
const size_t kTranslatePiece = 16384;

bool IsBreak(char c) { return c == '\r' || c == '\n' || c == '\0'; }

bool PlainAscii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\r' && c != '\n')) return false;
    }
    return true;
}

std::string Utf8FromLmbcs(const char* text, size_t length) {
    std::string utf8;
    for (size_t at = 0; at < length;) {
        const size_t piece = WholeCharacterBytes(reinterpret_cast<const BYTE*>(text + at),
                                                 static_cast<DWORD>(length - at), kTranslatePiece);
        if (!piece) break;
        std::string part(piece * 3 + 1, '\0');
        const WORD written = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, text + at, static_cast<WORD>(piece), &part[0],
                                         static_cast<WORD>(part.size()));
        utf8.append(part.data(), written);
        at += piece;
    }
    return utf8;
}

// Where header lines fold (RFC 5322: 78 characters where blanks allow) and
// the length of an RFC 2047 encoded word.
const size_t kFoldColumn = 78;
const size_t kEncodedWordMax = 75;
const char kEncodedOpenQ[] = "=?UTF-8?Q?";
const char kEncodedOpenB[] = "=?UTF-8?B?";
const size_t kEncodedFrame = 12;  // "=?UTF-8?Q?" and "?="
// A plain word longer than this goes out as encoded words, so that no line
// passes 998 characters.
const size_t kLongestPlainWord = 900;

// A piece of a header value: a word, or the blanks between words (forced:
// where the value broke its line, the line folds there too; synthetic: a
// place after a comma of an address list with no blank, which may fold).
struct ValueToken {
    std::string text;
    bool space;
    bool forced;
    bool synthetic;
    bool encode;
    bool encoded = false;  // an encoded word made already: written as it is
};

bool NeedsEncoding(const std::string& word) {
    if (word.size() > kLongestPlainWord) return true;
    for (unsigned char c : word)
        if (c >= 0x7F || c < 0x20) return true;
    // A word that reads as an encoded word would be decoded.
    const size_t open = word.find("=?");
    return open != std::string::npos && word.find("?=", open + 2) != std::string::npos;
}

// The value in words and blanks; a run of line breaks becomes a forced
// blank (a tab, or the blank that follows), one at the end is dropped.
// Bytes flagged in encoded belong to encoded words made already.
std::vector<ValueToken> Tokens(const std::string& text, header_value_form form,
                               const std::vector<char>* encoded = nullptr) {
    std::vector<ValueToken> tokens;
    bool forced = false;
    bool quoted = false;
    for (size_t i = 0; i < text.size();) {
        if (IsBreak(text[i])) {
            while (i < text.size() && IsBreak(text[i])) ++i;
            if (i == text.size()) break;
            if (text[i] == ' ' || text[i] == '\t') {
                forced = true;
            } else {
                tokens.push_back({"\t", true, true, false, false});
            }
            continue;
        }
        if (text[i] == ' ' || text[i] == '\t') {
            size_t end = i;
            while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
            tokens.push_back({text.substr(i, end - i), true, forced, false, false});
            forced = false;
            i = end;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !IsBreak(text[end]) && text[end] != ' ' && text[end] != '\t') {
            const char c = text[end++];
            if (form != HEADER_ADDRESS_LIST) continue;
            if (c == '"' && (end < 2 || text[end - 2] != '\\')) quoted = !quoted;
            // An address list may fold after a comma that no blank follows.
            if (c == ',' && !quoted && end < text.size() && !IsBreak(text[end]) && text[end] != ' ' &&
                text[end] != '\t')
                break;
        }
        tokens.push_back({text.substr(i, end - i), false, false, false, false});
        if (encoded && (*encoded)[i]) tokens.back().encoded = true;
        else tokens.back().encode = NeedsEncoding(tokens.back().text);
        i = end;
        if (form == HEADER_ADDRESS_LIST && end < text.size() && text[end - 1] == ',' && !IsBreak(text[end]) &&
            text[end] != ' ' && text[end] != '\t')
            tokens.push_back({"", true, false, true, false});
    }
    return tokens;
}

// Bytes of the UTF-8 character at text[at] (1 for a byte that starts none).
size_t CharacterLength(const std::string& text, size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
    if (at + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Q encoding, in the form that may stand in a phrase too.
std::string QEncoded(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/')
            out.push_back(static_cast<char>(c));
        else if (c == ' ')
            out.push_back('_');
        else
            out += {'=', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

std::string BEncoded(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned long v = 0;
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=');
    }
    return out;
}

// Display names of an address list. A name that is not plain ASCII goes out
// as one phrase of encoded words before its address (RFC 2047 5 (3)): split
// at its blanks, or encoded with the quote marks around it, it would read
// as another name, or the address would not read at all.

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where quoted strings and comments are, as a reader of addresses sees
// them: calls at(i, top) for each byte, top when it stands outside both.
// False when a quoted string or comment does not close.
template <typename At>
bool ScanAddressText(const std::string& text, At at) {
    bool quoted = false;
    int comment = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool top = !quoted && comment == 0 && c != '"' && c != '(';
        at(i, top);
        if ((quoted || comment > 0) && c == '\\') {
            ++i;
            continue;
        }
        if (quoted) {
            quoted = c != '"';
        } else if (comment > 0) {
            comment += c == '(' ? 1 : c == ')' ? -1 : 0;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment = 1;
        }
    }
    return !quoted && comment == 0;
}

// The addresses of a list as [begin, end) spans, split at the commas that
// stand outside quoted strings, comments and angle brackets; none when a
// quoted string or comment does not close.
std::vector<std::pair<size_t, size_t>> AddressSpans(const std::string& text) {
    std::vector<std::pair<size_t, size_t>> spans;
    bool angle = false;
    size_t start = 0;
    const bool closed = ScanAddressText(text, [&](size_t i, bool top) {
        if (!top) return;
        if (text[i] == '<') angle = true;
        else if (text[i] == '>') angle = false;
        else if (text[i] == ',' && !angle) {
            spans.emplace_back(start, i);
            start = i + 1;
        }
    });
    if (!closed) return {};
    spans.emplace_back(start, text.size());
    return spans;
}

// Whether a display name cannot stand as it is: bytes that are not plain
// ASCII, a word too long for a line, or text that reads as an encoded word.
bool NameNeedsEncoding(const std::string& text) {
    size_t run = 0;
    for (unsigned char c : text) {
        if (c >= 0x7F || (c < 0x20 && !Blank(static_cast<char>(c)))) return true;
        run = Blank(static_cast<char>(c)) ? 0 : run + 1;
        if (run > kLongestPlainWord) return true;
    }
    const size_t open = text.find("=?");
    return open != std::string::npos && text.find("?=", open + 2) != std::string::npos;
}

// The name a reader sees in a display name: quoted strings without their
// quote marks and escapes, each run of blanks outside them (and of line
// breaks anywhere) one blank. Comments stay, as text of the name.
std::string DisplayName(const std::string& text) {
    std::string name;
    bool quoted = false;
    bool blank = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted && c == '\\' && i + 1 < text.size()) {
            c = text[++i];
        } else if (c == '\r' || c == '\n' || (!quoted && Blank(c))) {
            blank = true;
            continue;
        }
        if (blank && !name.empty()) name += ' ';
        blank = false;
        name += c;
    }
    return name;
}

// A word that may stand in a phrase as it is (an atom) and reads as no
// encoded word.
bool PlainAtom(const std::string& word) {
    if (word.empty() || word.size() > 40) return false;
    for (unsigned char c : word)
        if (c == 0 || (!std::isalnum(c) && !std::strchr("!#$%&'*+-/^_`{|}~", c))) return false;
    return true;
}

// text as encoded words of at most 75 characters, each of whole characters,
// broken after a blank where one falls in the word.
std::vector<std::string> EncodedWords(const std::string& text) {
    const bool useB = BEncoded(text).size() < QEncoded(text).size();
    const size_t room = kEncodedWordMax - kEncodedFrame;
    std::vector<std::string> words;
    for (size_t done = 0; done < text.size();) {
        size_t take = 0;
        size_t afterBlank = 0;
        size_t qLength = 0;
        while (done + take < text.size()) {
            const size_t n = CharacterLength(text, done + take);
            const size_t q = qLength + QEncoded(text.substr(done + take, n)).size();
            const size_t length = useB ? 4 * ((take + n + 2) / 3) : q;
            if (take > 0 && length > room) break;
            qLength = q;
            take += n;
            if (text[done + take - 1] == ' ') afterBlank = take;
        }
        if (done + take < text.size() && afterBlank > 0) take = afterBlank;
        const std::string piece = text.substr(done, take);
        words.push_back(std::string(useB ? kEncodedOpenB : kEncodedOpenQ) + (useB ? BEncoded(piece) : QEncoded(piece)) +
                        "?=");
        done += take;
    }
    return words;
}

// The name as a phrase: one encoded word where it fits. A longer name keeps
// its plain words plain between encoded ones, so that the blanks around
// them read as blanks to every reader (blanks between two encoded words
// belong to neither, and readers differ there).
std::string EncodedPhrase(const std::string& name) {
    std::vector<std::string> words;
    if (std::min(QEncoded(name).size(), BEncoded(name).size()) + kEncodedFrame <= kEncodedWordMax) {
        words = EncodedWords(name);
    } else {
        std::string run;
        bool inRun = false;
        auto flush = [&]() {
            if (!inRun) return;
            for (std::string& word : EncodedWords(run.empty() ? std::string(" ") : run)) words.push_back(word);
            run.clear();
            inRun = false;
        };
        for (size_t at = 0; at <= name.size();) {
            size_t end = name.find(' ', at);
            if (end == std::string::npos) end = name.size();
            const std::string word = name.substr(at, end - at);
            if (PlainAtom(word)) {
                flush();
                words.push_back(word);
            } else {
                if (inRun) run += ' ';
                run += word;
                inRun = true;
            }
            at = end + 1;
        }
        flush();
    }
    std::string phrase;
    for (const std::string& word : words) phrase += (phrase.empty() ? "" : " ") + word;
    return phrase;
}

// The address list with the display names that need it as encoded phrases;
// encoded flags the bytes of the phrases made. An address keeps its text
// where it has no name to encode, where it is a bare address, and where its
// address is not plain ASCII (no encoded word may stand there); the whole
// list does where a quoted string or comment does not close.
std::string EncodeAddressNames(const std::string& text, std::vector<char>* encoded) {
    const std::vector<std::pair<size_t, size_t>> spans = AddressSpans(text);
    std::string out;
    encoded->clear();
    auto put = [&](const std::string& piece, char flag) {
        out += piece;
        encoded->insert(encoded->end(), piece.size(), flag);
    };
    if (spans.empty()) {
        put(text, 0);
        return out;
    }
    for (size_t k = 0; k < spans.size(); ++k) {
        if (k > 0) put(",", 0);
        size_t begin = spans[k].first;
        size_t end = spans[k].second;
        while (begin < end && Blank(text[begin])) ++begin;
        while (end > begin && Blank(text[end - 1])) --end;
        put(text.substr(spans[k].first, begin - spans[k].first), 0);
        const std::string address = text.substr(begin, end - begin);
        // The angle address: the last "<" outside quotes and comments, when
        // the address ends in ">".
        size_t angle = std::string::npos;
        if (!address.empty() && address.back() == '>')
            ScanAddressText(address, [&](size_t i, bool top) {
                if (top && address[i] == '<') angle = i;
            });
        const std::string display = angle == std::string::npos ? address : address.substr(0, angle);
        const std::string spec = angle == std::string::npos ? std::string() : address.substr(angle);
        bool plainSpec = true;
        for (unsigned char c : spec) plainSpec = plainSpec && c >= 0x20 && c < 0x7F;
        const bool bare = angle == std::string::npos && address.find('@') != std::string::npos;
        const std::string name = !bare && plainSpec && NameNeedsEncoding(display) ? DisplayName(display) : "";
        if (name.empty()) {
            put(address, 0);
        } else {
            put(EncodedPhrase(name), 1);
            if (!spec.empty()) put(" " + spec, 0);
        }
        put(text.substr(end, spans[k].second - end), 0);
    }
    return out;
}

// Lays a value out after what out holds: folded at blanks before a line
// passes 78 characters (in an address list preferably after a comma),
// words that are not plain ASCII as UTF-8 encoded words (RFC 2047, each
// at most 75 characters and whole characters).
class ValueLayout {
public:
    ValueLayout(std::string* out, header_value_form form) : out_(out), form_(form) {
        const size_t lineStart = out->rfind('\n');
        const size_t start = lineStart == std::string::npos ? 0 : lineStart + 1;
        column_ = out->size() - start;
        // Text after the header's colon is a word the line may fold after.
        const size_t colon = out->find(':', start);
        if (colon != std::string::npos)
            for (size_t i = colon + 1; i < out->size(); ++i)
                if ((*out)[i] != ' ' && (*out)[i] != '\t') wordOnLine_ = true;
    }

    void Append(const std::vector<ValueToken>& tokens) {
        for (size_t i = 0; i < tokens.size();) {
            const ValueToken& token = tokens[i];
            if (token.encode) {
                i = EncodedRun(tokens, i);
                continue;
            }
            if (!token.space) {
                Put(token.text);
                wordOnLine_ = true;
            } else if (token.forced) {
                Fold(token.text);
            } else {
                const bool besideEncoded = (i > 0 && (tokens[i - 1].encode || tokens[i - 1].encoded)) ||
                                           (i + 1 < tokens.size() && (tokens[i + 1].encode || tokens[i + 1].encoded));
                const std::string blank = token.synthetic ? (besideEncoded ? " " : "") : token.text;
                if (wordOnLine_ && column_ + blank.size() + Following(tokens, i + 1) > kFoldColumn)
                    Fold(token.synthetic ? " " : token.text);
                else
                    Put(blank);
            }
            ++i;
        }
    }

private:
    void Put(const std::string& text) {
        out_->append(text);
        column_ += text.size();
    }
    void Fold(const std::string& blank) {
        out_->append("\n");
        column_ = 0;
        Put(blank);
        wordOnLine_ = false;
    }

    // What has to stand on the line after a blank before token at: a word
    // (in an address list, after a comma, the whole next address), or the
    // shortest encoded word.
    size_t Following(const std::vector<ValueToken>& tokens, size_t at) const {
        if (at >= tokens.size() || tokens[at].space) return 0;
        if (tokens[at].encode)
            return kEncodedFrame + QEncoded(tokens[at].text.substr(0, CharacterLength(tokens[at].text, 0))).size();
        size_t length = tokens[at].text.size();
        const bool afterComma = at >= 2 && !tokens[at - 2].space && !tokens[at - 2].text.empty() &&
                                tokens[at - 2].text.back() == ',';
        if (form_ != HEADER_ADDRESS_LIST || !afterComma) return length;
        for (size_t i = at; i < tokens.size() && !tokens[i].forced && !tokens[i].synthetic; ++i) {
            if (i > at) length += tokens[i].text.size();
            if (!tokens[i].space && !tokens[i].text.empty() && tokens[i].text.back() == ',') break;
        }
        return length;
    }

    // Writes the run of encoded words and the blanks between them that
    // starts at tokens[at]; the index after the run.
    size_t EncodedRun(const std::vector<ValueToken>& tokens, size_t at) {
        // The run's text, and where its forced folds fall.
        std::string text;
        std::vector<size_t> folds;
        size_t end = at;
        while (end < tokens.size()) {
            if (!tokens[end].encode) break;
            text += tokens[end].text;
            ++end;
            if (end + 1 < tokens.size() && tokens[end].space && !tokens[end].synthetic && tokens[end + 1].encode) {
                text += tokens[end].text;
                if (tokens[end].forced) folds.push_back(text.size());
                ++end;
                continue;
            }
            break;
        }
        const bool useB = BEncoded(text).size() < QEncoded(text).size();
        size_t done = 0;
        size_t nextFold = 0;
        bool first = true;
        while (done < text.size()) {
            // The encoded word fills what is left of the line, at most 75.
            const size_t firstCharacter = Encoded(text.substr(done, CharacterLength(text, done)), useB).size();
            const bool mustFold = nextFold < folds.size() && folds[nextFold] == done;
            if (mustFold) ++nextFold;
            const size_t blank = first ? 0 : 1;
            if (mustFold ||
                ((wordOnLine_ || !first) && column_ + blank + kEncodedFrame + firstCharacter > kFoldColumn)) {
                Fold(" ");
            } else if (!first) {
                Put(" ");
            }
            const size_t left = kFoldColumn > column_ + kEncodedFrame ? kFoldColumn - column_ - kEncodedFrame : 0;
            const size_t limit = std::min(std::max(left, firstCharacter), kEncodedWordMax - kEncodedFrame);
            // Whole characters while the encoding fits the limit.
            size_t take = 0;
            size_t qLength = 0;
            while (done + take < text.size()) {
                if (take > 0 && nextFold < folds.size() && folds[nextFold] == done + take) break;
                const size_t n = CharacterLength(text, done + take);
                const size_t q = qLength + QEncoded(text.substr(done + take, n)).size();
                const size_t length = useB ? 4 * ((take + n + 2) / 3) : q;
                if (take > 0 && length > limit) break;
                qLength = q;
                take += n;
            }
            Put(std::string(useB ? kEncodedOpenB : kEncodedOpenQ) + Encoded(text.substr(done, take), useB) + "?=");
            wordOnLine_ = true;
            done += take;
            first = false;
        }
        return end;
    }

    static std::string Encoded(const std::string& bytes, bool useB) { return useB ? BEncoded(bytes) : QEncoded(bytes); }

    std::string* out_;
    header_value_form form_;
    size_t column_ = 0;
    bool wordOnLine_ = false;
};

// Reads the note's items and the options for one header block.
class HeaderBlock {
public:
    HeaderBlock(NOTEHANDLE note, const char* options, rfc822_header_output* output)
        : note_(note), options_(options ? options : ""), output_(output) {
        useMailFields_ = OptionIs("UseMailFields=", "Yes");
    }

    STATUS Write(const char* itemName, const ORIGINATORID* oid);

private:
    bool Option(const char* key, std::string* value) const;
    bool OptionIs(const char* key, const char* text) const;
    bool Present(const char* name) const;
    bool ItemText(const char* name, std::string* text, char separator = ',') const;
    std::string DateText(const char* name, bool fallBackToLocalDate) const;
    std::string LocalDate() const;
    std::string Generated() const {
        return "<Generated by " + std::string(version_string_long) + ", " + LocalDate() + ">";
    }
    // A header line: the prefix as it is, the value as a header value.
    STATUS Line(const char* prefix, const std::string& value);
    STATUS Line(const char* prefix, const std::string& value, header_value_form form);
    // A line that was built whole (its values already header values).
    STATUS RawLine(const std::string& line);
    // An Exp option: true when present (the line written when not empty).
    bool ExpLine(const char* key, const char* prefix, STATUS* status);
    bool WholeLineOption(const char* key, STATUS* status);
    STATUS FieldLines(const char* name, const char* prefix);
    STATUS FromLine();

    NOTEHANDLE note_;
    std::string options_;
    rfc822_header_output* output_;
    bool useMailFields_ = false;
};

bool HeaderBlock::Option(const char* key, std::string* value) const {
    std::vector<char> buffer(options_.size() + 1);
    if (!ExtractPropertySized(options_.c_str(), key, buffer.data(), buffer.size())) return false;
    value->assign(buffer.data());
    return true;
}

bool HeaderBlock::OptionIs(const char* key, const char* text) const {
    std::string value;
    return Option(key, &value) && strcasecmp(value.c_str(), text) == 0;
}

bool HeaderBlock::Present(const char* name) const {
    return NSFItemIsPresent(note_, name, static_cast<WORD>(std::strlen(name)));
}

// The first item of the name as text, entries joined by separator; false
// when the note has no such item.
bool HeaderBlock::ItemText(const char* name, std::string* text, char separator) const {
    text->clear();
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    if (NSFItemInfo(note_, name, static_cast<WORD>(std::strlen(name)), &item, &type, &value, &length) != NOERROR)
        return false;
    // Room for the whole value as text: numbers and times grow as they are written.
    const size_t room = std::min<size_t>(0xFFFF, std::max<size_t>(4096, 4 * static_cast<size_t>(length) + 64));
    std::vector<char> buffer(room);
    WORD n = NSFItemConvertToText(note_, name, buffer.data(), static_cast<WORD>(room), separator);
    text->assign(buffer.data(), n);
    return true;
}

std::string HeaderBlock::LocalDate() const {
    TIME now;
    std::memset(&now, 0, sizeof now);
    OSCurrentTIMEDATE(&now.GM);
    if (TimeGMToLocal(&now)) return std::string();
    char text[48];
    std::snprintf(text, sizeof text, "%.2d/%.2d/%.4d (mm/dd/yyyy)", now.month, now.day, now.year);
    return text;
}

// The item's time as an SMTP date; where its time cannot be read, the
// note's modification time, and where that fails, the current time; a time
// that has no SMTP date gives the item's text, or with no item the local date.
std::string HeaderBlock::DateText(const char* name, bool fallBackToLocalDate) const {
    TIMEDATE time;
    bool have = name && NSFItemGetTime(note_, name, &time);
    if (!have) {
        DBHANDLE db = NULLHANDLE;
        NOTEID id = 0;
        NSFNoteGetInfo(note_, _NOTE_DB, &db);
        NSFNoteGetInfo(note_, _NOTE_ID, &id);
        have = id != 0 && NSFDbGetNoteInfo(db, id, nullptr, &time, nullptr) == NOERROR;
    }
    if (!have) OSCurrentTIMEDATE(&time);
    char date[SMTP_DATE_SIZE];
    if (ConvertTIMEDATEToSMTPDate(&time, date)) return date;
    std::string text;
    if (name && ItemText(name, &text)) return text;
    return fallBackToLocalDate ? LocalDate() : std::string();
}

STATUS HeaderBlock::RawLine(const std::string& line) {
    if (line.empty()) return NOERROR;
    if (output_->file) {
        if (std::fprintf(output_->file, "%s%s", line.c_str(), kLineBreak) < 0 || std::ferror(output_->file))
            return ERR_FILE_IO;
        return NOERROR;
    }
    const DWORD length = static_cast<DWORD>(line.size() + std::strlen(kLineBreak));
    // Whole lines only, and a NUL after them, within the capacity.
    if (!output_->buffer || output_->offset >= output_->capacity || length >= output_->capacity - output_->offset)
        return STATUS_OUT_OF_MEMORY;
    char* at = output_->buffer + output_->offset;
    std::memcpy(at, line.data(), line.size());
    std::memcpy(at + line.size(), kLineBreak, std::strlen(kLineBreak));
    at[length] = '\0';
    output_->offset += length;
    return NOERROR;
}

STATUS HeaderBlock::Line(const char* prefix, const std::string& value) {
    // Address lists fold after their commas.
    const bool addresses = std::strcmp(prefix, "From: ") == 0 || std::strcmp(prefix, "To: ") == 0 ||
                           std::strcmp(prefix, "Cc: ") == 0 || std::strcmp(prefix, "Bcc: ") == 0;
    return Line(prefix, value, addresses ? HEADER_ADDRESS_LIST : HEADER_UNSTRUCTURED);
}

STATUS HeaderBlock::Line(const char* prefix, const std::string& value, header_value_form form) {
    std::string line(prefix);
    AppendHeaderValue(&line, value.data(), value.size(), form);
    return RawLine(line);
}

bool HeaderBlock::ExpLine(const char* key, const char* prefix, STATUS* status) {
    std::string value;
    if (!Option(key, &value)) return false;
    *status = value.empty() ? NOERROR : Line(prefix, value);
    return true;
}

bool HeaderBlock::WholeLineOption(const char* key, STATUS* status) {
    return ExpLine(key, "", status);
}

// The items of the name, each with the prefix, one line each; the line
// feeds between them belong to the block.
STATUS HeaderBlock::FieldLines(const char* name, const char* prefix) {
    std::string text;
    STATUS status = GenerateBufferFromFieldValue(note_, name, prefix, "\n", kLineBreak, kNotRetrieved, &text,
                                                 FIELD_TEXT_HEADER_VALUE);
    if (status == NOERROR && !text.empty()) return RawLine(text);
    return RawLine(std::string(prefix) + kNotRetrieved);
}

STATUS HeaderBlock::FromLine() {
    STATUS status = NOERROR;
    if (ExpLine("ExpFrom=", "From: ", &status)) return status;
    if (!useMailFields_) {
        return Line("From: ", Generated(), HEADER_UNSTRUCTURED);
    }
    std::string text;
    if (ItemText("INetFrom", &text) && !text.empty()) return Line("From: ", text);
    ItemText("From", &text);
    if (text.find('=') != std::string::npos) {
        std::string server, view;
        if (!Option("UseMailServer=", &server)) {
            char setting[MAXPATH + 1];
            OSGetEnvironmentString("MailServer", setting, sizeof setting);
            server = setting;
        }
        if (!Option("UseAddressBookView=", &view)) view = "$Users";
        if (!server.empty() || !view.empty()) {
            std::vector<char> lower(std::min<size_t>(text.size() * 3 + 1, 0xFFFF));
            WORD n = OSTranslate(OS_TRANSLATE_UPPER_TO_LOWER, text.c_str(),
                                 static_cast<WORD>(std::min<size_t>(text.size(), 0xFFFE)), lower.data(),
                                 static_cast<WORD>(lower.size() - 1));
            lower[n] = '\0';
            char address[MAXUSERNAME + 1];
            if (LookupKeynameForUser(server.c_str(), view.c_str(), "InternetAddress", lower.data(), address,
                                     sizeof address) == NOERROR &&
                address[0])
                text = address;
        }
    }
    return text.empty() ? RawLine(std::string("From: ") + kNotRetrieved) : Line("From: ", text);
}

STATUS HeaderBlock::Write(const char* itemName, const ORIGINATORID* oid) {
    std::string text;
    STATUS status = NOERROR;
#define LINE(expression)                      \
    do {                                      \
        status = (expression);                \
        if (status != NOERROR) return status; \
    } while (0)

    // 1. Received
    if (useMailFields_ && Present("Received")) {
        LINE(FieldLines("Received", "Received: "));
    } else if (!useMailFields_ || Present("DeliveredDate")) {
        // The delivery time, else the item's text: no other time stands in here.
        std::string date;
        TIMEDATE delivered;
        char smtp[SMTP_DATE_SIZE];
        if (NSFItemGetTime(note_, "DeliveredDate", &delivered) && ConvertTIMEDATEToSMTPDate(&delivered, smtp))
            date = smtp;
        else
            ItemText("DeliveredDate", &date);
        LINE(Line("Received: (from Dovra API); ", date));
    }

    // 2. From
    LINE(FromLine());

    // 3. To
    if (!ExpLine("ExpTo=", "To: ", &status)) {
        if (!useMailFields_) {
            status = Line("To: ", Generated(), HEADER_UNSTRUCTURED);
        } else if (ItemText("INetSendTo", &text) && text.size() > 2) {
            status = Line("To: ", text);
        } else if (ItemText("SendTo", &text)) {
            status = text.empty() ? RawLine(std::string("To: ") + kNotRetrieved) : Line("To: ", text);
        }
    }
    LINE(status);

    // 4. Cc and 5. Bcc
    const char* const copies[][4] = {{"ExpCopyTo=", "Cc: ", "INetCopyTo", "CopyTo"},
                                      {"ExpBlindCopyTo=", "Bcc: ", "INetBlindCopyTo", "BlindCopyTo"}};
    for (const auto& copy : copies) {
        if (!ExpLine(copy[0], copy[1], &status) && useMailFields_) {
            if ((ItemText(copy[2], &text) && !text.empty()) || ItemText(copy[3], &text))
                if (!text.empty()) status = Line(copy[1], text);
        }
        LINE(status);
    }

    // 6. MIME-Version
    if (!WholeLineOption("ExpMimeVer=", &status)) {
        if (useMailFields_ && ItemText("MIME_Version", &text))
            status = text.empty() ? RawLine(std::string("MIME-Version: ") + kNotRetrieved)
                                  : Line("MIME-Version: ", text);
        else
            status = RawLine("MIME-Version: 1.0");
    }
    LINE(status);

    // 7. Subject
    if (!ExpLine("ExpSubject=", "Subject: ", &status)) {
        if (useMailFields_ && ItemText("Subject", &text)) {
            status = text.empty() ? RawLine(std::string("Subject: ") + kNotRetrieved) : Line("Subject: ", text);
        } else {
            char identity[40];
            std::snprintf(identity, sizeof identity, " from %.8lx%.8lx%.8lx%.8lx",
                          oid ? static_cast<unsigned long>(oid->File.Innards[1]) : 0UL,
                          oid ? static_cast<unsigned long>(oid->File.Innards[0]) : 0UL,
                          oid ? static_cast<unsigned long>(oid->Note.Innards[1]) : 0UL,
                          oid ? static_cast<unsigned long>(oid->Note.Innards[0]) : 0UL);
            status = Line("Subject: Export of ", std::string(itemName ? itemName : "") + identity);
        }
    }
    LINE(status);

    // 8. Date
    {
        std::string value;
        if (Option("ExpDate=", &value)) {
            if (!value.empty()) status = Line("Date: ", value);
            else if (useMailFields_) status = RawLine(std::string("Date: ") + kNotRetrieved);
        } else if (useMailFields_) {
            const char* name = Present("PostedDate") ? "PostedDate" : Present("OriginalModTime") ? "OriginalModTime"
                                                                                                  : nullptr;
            value = DateText(name, true);
            status = value.empty() ? RawLine(std::string("Date: ") + kNotRetrieved) : Line("Date: ", value);
        }
        LINE(status);
    }

    // 9. Delivery-date
    if (!ExpLine("ExpDeliveredDate=", "Delivery-date: ", &status) && useMailFields_ && Present("DeliveredDate")) {
        text = DateText("DeliveredDate", false);
        if (!text.empty()) status = Line("Delivery-date: ", text);
    }
    LINE(status);

    // 10. X-MSMail-Priority, 11. X-Priority, 12. Importance
    {
        std::string importance;
        const bool high = useMailFields_ && ItemText("Importance", &importance) && importance == "1";
        if (!ExpLine("ExpImportance=", "X-MSMail-Priority: ", &status) && useMailFields_) {
            if (ItemText("X_MSMail_Priority", &text)) status = Line("X-MSMail-Priority: ", text);
            else if (high) status = RawLine("X-MSMail-Priority: High");
        }
        LINE(status);
        if (useMailFields_ && ItemText("X_Priority", &text)) status = Line("X-Priority: ", text);
        else status = RawLine(high ? "X-Priority: 1" : "X-Priority: 3");
        LINE(status);
        if (high) LINE(RawLine("Importance: High"));
    }

    // 13. X-MIMETrack
    if (!WholeLineOption("MimeTrack=", &status)) {
        status = useMailFields_ && Present("$MIMETrack") ? FieldLines("$MIMETrack", "X-MIMETrack: ")
                                                         : RawLine("X-MIMETrack: Produced By Tarvo Software ExportToMime");
    }
    LINE(status);

    // 14. X-Unsent and 15. X-MimeOLE
    if (!WholeLineOption("ExpUnsent=", &status)) status = RawLine("X-Unsent: 1");
    LINE(status);
    if (!WholeLineOption("ExpMimeOLE=", &status))
        status = RawLine("X-MimeOLE: Produced By Dovra Rich Text LSX - ExportToMime method");
    LINE(status);

    // 16. Precedence
    if (useMailFields_ && ItemText("Precedence", &text, '\n'))
        LINE(text.empty() ? RawLine(std::string("Precedence: ") + kNotRetrieved) : Line("Precedence: ", text));
#undef LINE
    return NOERROR;
}

// Appends the value of one item as text.
STATUS AppendItemValue(const BYTE* value, DWORD length, const char* valueSeparator, const char* otherText,
                       std::string* out) {
    const WORD type = static_cast<WORD>(value[0] | value[1] << 8);
    const BYTE* body = value + 2;
    const DWORD size = length - 2;
    char text[170];
    auto number = [&](const BYTE* p) {
        double d;
        std::memcpy(&d, p, sizeof d);
        std::snprintf(text, sizeof text, "%g", d);
        out->append(text);
    };
    auto time = [&](const BYTE* p) {
        TIMEDATE td;
        std::memcpy(&td, p, sizeof td);
        WORD n = 0;
        if (ConvertTIMEDATEToText(nullptr, nullptr, &td, text, 80, &n) == NOERROR) out->append(text, n);
    };
    switch (type) {
    case TYPE_TEXT:
        out->append(reinterpret_cast<const char*>(body), size);
        return NOERROR;
    case TYPE_TEXT_LIST: {
        const size_t count = size >= 2 ? static_cast<size_t>(body[0] | body[1] << 8) : 0;
        std::vector<char> joined(size + count * std::strlen(valueSeparator) + 1);
        WORD n = 0;
        STATUS status = ExtractTextList(body, size, joined.data(), static_cast<DWORD>(joined.size()),
                                        valueSeparator, &n);
        if (status != NOERROR) return status;
        out->append(joined.data(), n);
        return NOERROR;
    }
    case TYPE_NUMBER:
    case TYPE_NUMBER_RANGE: {
        const DWORD at = type == TYPE_NUMBER ? 0 : 4;
        if (size < at + 8 || (type == TYPE_NUMBER_RANGE && body[0] == 0 && body[1] == 0)) break;
        number(body + at);
        return NOERROR;
    }
    case TYPE_TIME:
        if (size < 8) break;
        time(body);
        return NOERROR;
    case TYPE_TIME_RANGE: {
        if (size < 4) break;
        const DWORD times = static_cast<DWORD>(body[0] | body[1] << 8);
        const DWORD pairs = static_cast<DWORD>(body[2] | body[3] << 8);
        if (4 + 8 * times + 16 * pairs > size) break;
        DWORD at = 4;
        bool first = true;
        for (DWORD i = 0; i < times; ++i, at += 8, first = false) {
            if (!first) out->append(valueSeparator);
            time(body + at);
        }
        for (DWORD i = 0; i < pairs; ++i, at += 16, first = false) {
            if (!first) out->append(valueSeparator);
            TIMEDATE_PAIR pair;
            std::memcpy(&pair, body + at, sizeof pair);
            WORD n = 0;
            if (ConvertTIMEDATEPAIRToText(nullptr, nullptr, &pair, text, 163, &n) == NOERROR) out->append(text, n);
        }
        return NOERROR;
    }
    case TYPE_RFC822_TEXT: {
        // The descriptor's length of native text, never past the value.
        const DWORD descriptorLength = ODSLength(_RFC822ITEMDESC);
        if (size < descriptorLength) break;
        RFC822ITEMDESC descriptor;
        void* source = const_cast<BYTE*>(body);
        ODSReadMemory(&source, _RFC822ITEMDESC, &descriptor, 1);
        out->append(reinterpret_cast<const char*>(body + descriptorLength),
                    std::min<DWORD>(descriptor.NotesNativeLen, size - descriptorLength));
        return NOERROR;
    }
    default:
        break;
    }
    out->append(otherText ? otherText : "");
    return NOERROR;
}

}  // namespace

std::string HeaderTextUtf8(const char* value, size_t length) {
    return PlainAscii(value, length) ? std::string(value, length) : Utf8FromLmbcs(value, length);
}

void AppendHeaderValue(std::string* out, const char* value, size_t length, header_value_form form) {
    std::string text = HeaderTextUtf8(value, length);
    std::vector<char> encoded;
    if (form == HEADER_ADDRESS_LIST) text = EncodeAddressNames(text, &encoded);
    ValueLayout layout(out, form);
    layout.Append(Tokens(text, form, form == HEADER_ADDRESS_LIST ? &encoded : nullptr));
}

std::string HeaderParameter(const char* key, const std::string& utf8, size_t column) {
    std::string plain;
    bool quotable = true;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (IsBreak(utf8[i])) {
            // A run of line breaks reads as a tab, as a folded value would.
            while (i + 1 < utf8.size() && IsBreak(utf8[i + 1])) ++i;
            plain.push_back('\t');
            continue;
        }
        if (c >= 0x7F || (c < 0x20 && c != '\t')) quotable = false;
        plain.push_back(utf8[i]);
    }
    std::string quoted = std::string(key) + "=\"";
    for (char c : plain) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted += '"';
    if (quotable && column + 2 + quoted.size() <= kFoldColumn) return "; " + quoted;
    if (quotable && 1 + quoted.size() <= kFoldColumn) return ";\n\t" + quoted;
    // RFC 2231: UTF-8 in %XX, in pieces of whole characters where it is
    // long (readers decode each piece on its own).
    static const char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> units;
    for (size_t i = 0; i < plain.size();) {
        const size_t n = CharacterLength(plain, i);
        std::string unit;
        for (size_t k = i; k < i + n; ++k) {
            const unsigned char c = static_cast<unsigned char>(plain[k]);
            if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c))
                unit.push_back(static_cast<char>(c));
            else
                unit += {'%', kHex[c >> 4], kHex[c & 15]};
        }
        units.push_back(unit);
        i += n;
    }
    std::string whole = std::string(key) + "*=utf-8''";
    for (const std::string& unit : units) whole += unit;
    if (column + 2 + whole.size() <= kFoldColumn) return "; " + whole;
    if (1 + whole.size() <= kFoldColumn) return ";\n\t" + whole;
    std::string out;
    size_t next = 0;
    for (int piece = 0; next < units.size() || piece == 0; ++piece) {
        std::string line = std::string(key) + "*" + std::to_string(piece) + "*=" + (piece == 0 ? "utf-8''" : "");
        const size_t start = line.size();
        // At least one escape per piece, so a key of any length ends.
        while (next < units.size() && (line.size() == start || 1 + line.size() + units[next].size() + 1 <= kFoldColumn))
            line += units[next++];
        out += ";\n\t" + line;
    }
    return out;
}

STATUS GenerateBufferFromFieldValue(NOTEHANDLE note, const char* itemName, const char* prefix,
                                    const char* valueSeparator, const char* itemSeparator, const char* otherText,
                                    std::string* out, field_text_form form) {
    if (!itemName || !out) return STATUS_BAD_ARGUMENT;
    if (!prefix) prefix = "";
    if (!valueSeparator) valueSeparator = "";
    if (!itemSeparator) itemSeparator = "";
    const WORD nameLength = static_cast<WORD>(strnlen(itemName, 256));
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    STATUS status = NSFItemInfo(note, itemName, nameLength, &item, &type, &value, &length);
    if (status != NOERROR) return status;
    for (bool first = true; status == NOERROR; first = false) {
        const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
        if (!p) return ERR_BAD_HANDLE;
        std::string text;
        status = length >= 2 ? AppendItemValue(p, length, valueSeparator, otherText, &text) : NOERROR;
        OSUnlockBlock(value);
        if (status != NOERROR) return status;
        if (!first) out->append(itemSeparator);
        out->append(prefix);
        if (form == FIELD_TEXT_HEADER_VALUE) AppendHeaderValue(out, text.data(), text.size());
        else out->append(text);
        status = NSFItemInfoNext(note, item, itemName, nameLength, &item, &type, &value, &length);
    }
    // The end of the walk is success.
    return (status & 0x3FFF) == STATUS_NOT_FOUND || (status & 0x3FFF) == 772 ? NOERROR : status;
}

STATUS LookupKeynameForUser(const char* server, const char* view, const char* itemName, const char* name,
                            char* out, WORD outSize) {
    if (!out || outSize == 0) return STATUS_BAD_ARGUMENT;
    if (!name) name = "";
    const size_t nameLength = std::min<size_t>(std::strlen(name), outSize - 1u);
    std::memcpy(out, name, nameLength);
    out[nameLength] = '\0';
    if (!view || !itemName) return STATUS_BAD_ARGUMENT;
    DHANDLE lookup = NULLHANDLE;
    if (NAMELookup(server, 0, 1, view, 1, name, 1, itemName, &lookup) != NOERROR) return STATUS_BAD_ARGUMENT;
    STATUS status = STATUS_BAD_ARGUMENT;
    void* buffer = OSLockObject(lookup);
    if (buffer) {
        WORD matches = 0;
        void* found = NAMELocateNextName(buffer, nullptr, &matches);
        void* match = found && matches ? NAMELocateNextMatch(buffer, found, nullptr) : nullptr;
        std::vector<char> text(outSize);
        if (match && NAMEGetTextItem(match, 0, 0, text.data(), outSize) == NOERROR && text[0]) {
            std::memcpy(out, text.data(), std::strlen(text.data()) + 1);
            status = NOERROR;
        }
        OSUnlockObject(lookup);
    }
    OSMemFree(lookup);
    return status;
}

STATUS WriteRFC822HeaderBlock(NOTEHANDLE note, const char* itemName, const ORIGINATORID* oid, const char* options,
                              rfc822_header_output* output) {
    if (!output || (!output->file && !output->buffer)) return STATUS_BAD_ARGUMENT;
    HeaderBlock block(note, options, output);
    return block.Write(itemName, oid);
}

/*
 * Turns one stored picture, a GRAPHIC record and the records behind it, into an HTML or XHTML
 * image tag in the output. ProcessXMLGraphic decides whether the picture is skipped; otherwise
 * Writer::Run reads its records twice, first through Collect to learn what is there, then in order
 * to write attributes. Attributes built here pass through ImageTag, where the first value for a
 * name wins, so the order of calls sets the priority: explicit src, resource reference, stored
 * image data, defaults last. An error in status_ stops the tag, while one in file_status_ is
 * returned after the tag is complete.
 */
#include "render/graphics.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/database_access.h"
#include "core/item.h"
#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "core/graphic_files.h"
#include "core/image_resource.h"
#include "platform/database.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "core/content_id.h"
#include "render/element_attributes.h"
#include "render/file_names.h"
#include "render/generation_context.h"
#include "render/note_identity.h"
#include "render/output_buffer.h"
#include "render/record_walk.h"
#include "render/text_runs.h"
#include "render/url_text.h"

namespace {

constexpr WORD kImageHeader = 0x7D;
constexpr WORD kImageSegment = 0x7C;
constexpr WORD kBitmapHeader = 0x95;
constexpr WORD kStorageLink = 0xFFC4;
constexpr WORD kAltText = 0xFFCA;
constexpr WORD kFloat = 0xE0;
constexpr WORD kVerticalAlign = 0xDF;
constexpr WORD kIDName = 0xFF7A;
constexpr WORD kCellIDName = 0xFF7B;
constexpr WORD kLinkData = 0xFFF6;
constexpr WORD kBorder = 0xFFFC;
constexpr WORD kEnd = 0xDE;
constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kImageResourceClass = 0x13;
constexpr WORD kImageResourceKind = 3;
// Bit of byte 27 of the GRAPHIC record; when set, Sizes takes the destination size as pixels
// without dividing it.
constexpr BYTE kPixelFlag = 0x01;

constexpr WORD kHandlingIgnore = 0;
constexpr WORD kHandlingDefault = 1;
constexpr WORD kHandlingDisk = 2;
constexpr WORD kHandlingResource = 4;
// A value of attachment_handling, not of image_handling; that it equals kHandlingResource has no
// meaning.
constexpr WORD kAttachmentByName = 4;

// The image format is appended directly behind the equals sign. The ampersand is already in
// escaped form because Src puts its value into the tag unchanged; strings set in the context in
// place of these two must be ready for an attribute as well.
const char kDefaultElementString[] = "?OpenElement&amp;FieldElemFormat=";
const char kDefaultResourceString[] = "?OpenImageResource";

// The records of a picture end at an END or TEXT record, and at the next
// picture's GRAPHIC: pictures stored without brackets may follow each other
// with no text between them, and each keeps its own header and alt text.
bool EndsPicture(const record_storage* graphic, const record_storage* node) {
    // A GRAPHIC ends the picture only when it is another node than the one the walk began with;
    // without that test the loops would stop on their first record.
    return node->signature == kEnd || node->signature == kText || node->signature == kBidiText ||
           (node->signature == SIG_CD_GRAPHIC && node != graphic);
}

// An image resource reference: link data of kind 3, class 0x13, with its
// texts inside the record.
struct resource_reference {
    const record_storage* node = nullptr;
    // When set, text holds a formula that ResourceSource has to evaluate to get the name.
    bool computed = false;
    DWORD replica[2] = {0, 0};
    // Points into the record's own data, so it is valid only as long as the record is, and its end
    // is given by length, not by a terminating NUL.
    const char* text = nullptr;  // name or formula
    WORD length = 0;
};

// Fills reference only after each check has passed; on false it is left as it was, so Collect can
// go on to try a later link data record.
bool ReadResourceReference(const record_storage* node, resource_reference* reference) {
    DWORD flags = 0;
    WORD kind = 0, resourceClass = 0, nameLength = 0, serverLength = 0, fileLength = 0;
    if (!RecordDword(node, 4, &flags) || !RecordWord(node, 8, &kind) || !RecordWord(node, 10, &resourceClass) ||
        !RecordWord(node, 12, &nameLength) || !RecordWord(node, 14, &serverLength) || !RecordWord(node, 16, &fileLength))
        return false;
    if (kind != kImageResourceKind || resourceClass != kImageResourceClass) return false;
    // Behind the fixed part come the server text, the file text, 8 replica bytes and then the
    // name. With a server length of 0 and a file length of 5, the replica starts 5 bytes after the
    // fixed part and the name 13 bytes after it. The three lengths are 16-bit values, so these
    // sums cannot overflow a DWORD.
    const DWORD replicaAt = sizeof(CDLINKDATA) + serverLength + fileLength;
    const DWORD nameAt = replicaAt + 8;
    // This one test also covers the 8 replica bytes, since they lie in front of the name.
    if (nameAt + nameLength > node->length) return false;
    reference->node = node;
    reference->computed = (flags & LINKDATA_FLAG_FORMULA) != 0;
    std::memcpy(reference->replica, node->data + replicaAt, 8);
    reference->text = reinterpret_cast<const char*>(node->data + nameAt);
    reference->length = nameLength;
    return true;
}

// The records of one picture, the last of each kind.
struct picture {
    // Start of both walks over the records; must be set before Writer::Run, the other fields are
    // filled by Collect.
    record_storage* graphic = nullptr;
    const record_storage* image_header = nullptr;
    const record_storage* bitmap_header = nullptr;
    const record_storage* alt_text = nullptr;
    const record_storage* float_align = nullptr;
    const record_storage* vertical_align = nullptr;
    const record_storage* storage_link = nullptr;
    const record_storage* id_name = nullptr;
    // Meaningful only when id_name is set.
    idname_texts texts{};
    // Meaningful only when have_reference is true.
    resource_reference reference;
    bool have_reference = false;
    bool border_record = false;
};

// Gathers the records before anything is written, because a decision made at the GRAPHIC, such as
// whether a substitute alt text is needed, depends on records that come later.
void Collect(const html_generation_context* context, picture* p) {
    // The range test stands first because EndsPicture reads the node's signature.
    for (const record_storage* node = p->graphic; InRenderRange(context, node) && !EndsPicture(p->graphic, node); node = node->next) {
        switch (node->signature) {
        case kImageHeader: p->image_header = node; break;
        case kBitmapHeader: p->bitmap_header = node; break;
        case kAltText: p->alt_text = node; break;
        case kFloat: p->float_align = node; break;
        case kVerticalAlign: p->vertical_align = node; break;
        case kStorageLink: p->storage_link = node; break;
        case kBorder: p->border_record = true; break;
        case kIDName:
        case kCellIDName: {
            idname_texts texts{};
            // A record whose texts cannot be read does not replace an earlier readable one, so
            // id_name and texts belong together.
            if (ReadIDNameTexts(node->data, node->length, &texts)) {
                p->id_name = node;
                p->texts = texts;
            }
            break;
        }
        case kLinkData:
            // Unlike the other kinds, the first valid reference is kept; link data that is no
            // resource reference leaves the place free for the next one.
            if (!p->have_reference) p->have_reference = ReadResourceReference(node, &p->reference);
            break;
        default: break;
        }
    }
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One attribute of a free attribute text: its name in lower case, where the
// whole pair lies and its value without quotes.
struct attribute_pair {
    std::string name;
    // The pair covers begin up to but not including end, closing quote included, so erasing end -
    // begin characters removes it whole.
    size_t begin = 0;
    size_t end = 0;
    // Tells a bare name such as ismap from a name with an empty value; only the latter can supply
    // a src.
    bool has_value = false;
    std::string value;
};

// The attributes of a free attribute text. Text inside a quoted value is
// never read as a name: onmouseover="this.src='b.gif'" names no source.
std::vector<attribute_pair> AttributePairs(const std::string& text) {
    // For the text [ width=5 src="a b.gif" ismap], leading blank included, the pairs are width at
    // 1 to 8, src at 9 to 22 with the value a b.gif, and ismap at 23 to 28 without a value.
    std::vector<attribute_pair> pairs;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        // A quote found here belongs to no name. The quoted text is passed over whole, and an
        // unclosed quote ends the scan.
        if (c == '"' || c == '\'') {
            const size_t close = text.find(c, i + 1);
            i = close == std::string::npos ? n : close + 1;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        attribute_pair pair;
        pair.begin = i;
        while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '_' ||
                         text[i] == ':' || text[i] == '.'))
            pair.name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++]))));
        // The search for an equals sign uses its own index. When there is none, i still stands
        // right after the name, so the blanks stay outside the pair and the next name starts a
        // pair of its own.
        size_t j = i;
        while (j < n && Blank(text[j])) ++j;
        if (j < n && text[j] == '=') {
            ++j;
            while (j < n && Blank(text[j])) ++j;
            pair.has_value = true;
            if (j < n && (text[j] == '"' || text[j] == '\'')) {
                size_t close = text.find(text[j], j + 1);
                // A value without a closing quote runs to the end of the text.
                if (close == std::string::npos) close = n;
                pair.value = text.substr(j + 1, close - j - 1);
                i = close < n ? close + 1 : n;
            } else {
                // An unquoted value ends at the next blank, so quotes and slashes inside it are
                // part of the value.
                size_t k = j;
                while (k < n && !Blank(text[k])) ++k;
                pair.value = text.substr(j, k - j);
                i = k;
            }
        }
        pair.end = i;
        pairs.push_back(pair);
    }
    return pairs;
}

// Bare names count too. The names are in lower case, which is what lets them match the lower-case
// names that Attribute is called with.
std::set<std::string> AttributeNames(const std::string& text) {
    std::set<std::string> names;
    for (const attribute_pair& pair : AttributePairs(text)) names.insert(pair.name);
    return names;
}

// The text with each run of blanks outside quoted values cut to one and
// none at the end (what is left where a pair was taken out).
std::string WithoutBlankRuns(const std::string& text) {
    // For example [  alt="a  b"   border=0 ] becomes [ alt="a  b" border=0]: the two blanks inside
    // the quotes stay, the runs outside shrink to one. Text made of blanks alone comes out as a
    // single blank.
    std::string out;
    char quote = 0;
    for (char ch : text) {
        // Inside quotes only the same kind of quote ends the value; the other kind is ordinary
        // text.
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == ' ' && (out.empty() || out.back() == ' ')) {
            if (out.empty()) out.push_back(ch);  // the leading blank stays
            continue;
        }
        out.push_back(ch);
    }
    while (out.size() > 1 && out.back() == ' ') out.pop_back();
    return out;
}

// The tag under construction. Text waits in pending until a writer that
// appends to the output itself (the IDNAME writer) needs it out first.
class ImageTag {
public:
    // Keeps the pointer to status, which has to outlive the tag; Writer passes its own status_
    // field.
    ImageTag(html_generation_context* context, STATUS* status) : context_(context), status_(status) {}

    // Names the record's own attributes carry: the value given there is
    // the one written, never a second one.
    void Reserve(const std::set<std::string>& names) { reserved_.insert(names.begin(), names.end()); }
    void Reserve(const char* name) { reserved_.insert(name); }
    // Reserved names are written by someone else, written names by Attribute; either way the name
    // is taken.
    bool Has(const char* name) const { return reserved_.count(name) || written_.count(name); }

    // value is attribute text as it goes into the double quotes.
    void Attribute(const char* name, const std::string& value, char quote = '"') {
        // The first value for a name wins and later ones are dropped silently. Callers rely on
        // this to offer fallbacks without asking first, so a more important value has to be
        // offered earlier.
        if (Has(name)) return;
        written_.insert(name);
        pending_ += ' ';
        pending_ += name;
        pending_ += '=';
        pending_ += quote;
        pending_ += value;
        pending_ += quote;
    }
    // Goes in without being recorded in written_, so names inside raw text must be passed to
    // Reserve.
    void Raw(const char* text) { pending_ += text; }

    void Flush() {
        if (pending_.empty()) return;
        const STATUS status = AppendOutput(context_, pending_.data(), static_cast<DWORD>(pending_.size()));
        // Keeps the first error; the pending text is dropped even when the append failed, so a
        // second Flush does not write it again.
        if (status != NOERROR && *status_ == NOERROR) *status_ = status;
        pending_.clear();
    }

private:
    html_generation_context* context_;
    STATUS* status_;
    std::string pending_;
    std::set<std::string> reserved_;
    std::set<std::string> written_;
};

// LMBCS text escaped for an attribute value.
std::string Escaped(html_generation_context* context, const char* text, size_t length) {
    // The length is passed on as a WORD, so longer text is cut at 65535 bytes instead of wrapping
    // around to a small length.
    if (length > 0xFFFF) length = 0xFFFF;
    // Room for eight output bytes per input byte plus 16: three bytes of text get a buffer of 40.
    // The result is then shortened to the first NUL.
    std::string out(length * 8 + 16, '\0');
    CopyTranslatedTextToBuffer(context, text, static_cast<WORD>(length), nullptr, &out[0],
                               static_cast<DWORD>(out.size()), 1, 0, 0);
    out.resize(std::strlen(out.c_str()));
    return out;
}
std::string Escaped(html_generation_context* context, const std::string& text) {
    return Escaped(context, text.data(), text.size());
}

// A value taken from the record's attribute text, which is markup already:
// its character references stay as written, everything else is escaped.
std::string SourceMarkup(html_generation_context* context, const std::string& value) {
    std::string out;
    // Start of the text not yet copied; everything between start and i is still to be escaped.
    size_t start = 0;
    size_t i = 0;
    while (i < value.size()) {
        if (value[i] == '&') {
            size_t j = i + 1;
            if (j < value.size() && value[j] == '#') ++j;
            size_t k = j;
            while (k < value.size() && std::isalnum(static_cast<unsigned char>(value[k]))) ++k;
            // An ampersand opens a reference only if at least one letter or digit, optionally
            // after a #, leads straight to a semicolon. In a=1&b=2 the letter is followed by an
            // equals sign, so that ampersand stays in the stretch handed to Escaped.
            if (k > j && k < value.size() && value[k] == ';') {
                out += Escaped(context, value.data() + start, i - start);
                out.append(value, i, k + 1 - i);
                i = start = k + 1;
                continue;
            }
        }
        ++i;
    }
    out += Escaped(context, value.data() + start, value.size() - start);
    return out;
}

// Text for a URL attribute: multi-byte characters and the characters that
// would break the attribute escaped.
std::string Url(const char* text, size_t length) {
    // Nine output bytes per input byte plus 16; the unused rest is cut off at the first NUL.
    std::string out(length * 9 + 16, '\0');
    CopyURLTextToBuffer(text, static_cast<DWORD>(length), URL_TEXT_PATH, &out[0], static_cast<DWORD>(out.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}
std::string Url(const std::string& text) { return Url(text.data(), text.size()); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Sized to the text: item names fill generated names.
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the second pass needs a copy taken before it.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than the text for the terminating NUL, which the last resize takes off again.
    // An empty or failed result gives an empty string.
    std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
    if (length > 0) std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

// The note part of the originator ID, for Content-IDs.
void NotePart(const html_generation_context* context, DWORD* high, DWORD* low) {
    // Zeroed first, so without a note handle both parts come out as 0.
    ORIGINATORID oid{};
    if (context->item && context->item->note_handle) NSFNoteGetInfo(context->item->note_handle, _NOTE_OID, &oid);
    *high = oid.Note.Innards[1];
    *low = oid.Note.Innards[0];
}

// The item's database path as URLs use it.
std::string DatabasePath(const html_generation_context* context) {
    // With the data directory /srv/data, the path /srv/data/mail\a.nsf loses the directory, then
    // the one separator left in front, and ends as mail/a.nsf. The comparison with the data
    // directory ignores case.
    std::string path = context->item && context->item->database ? context->item->database : "";
    char data[MAXPATH + 1] = {0};
    OSGetDataDirectory(data);
    const size_t dataLength = std::strlen(data);
    if (dataLength && path.size() >= dataLength && strncasecmp(path.c_str(), data, dataLength) == 0) {
        path.erase(0, dataLength);
        if (!path.empty() && (path[0] == '/' || path[0] == '\\')) path.erase(0, 1);
    }
    for (char& c : path)
        if (c == '\\') c = '/';
    // Whatever stands before !! is dropped with it: srv!!mail/a.nsf gives mail/a.nsf.
    const size_t bang = path.find("!!");
    if (bang != std::string::npos) path.erase(0, bang + 2);
    return path;
}

// Where the picture's image data lies: the stored pair when the loader
// kept one, else the body item's number and the offset just past node.
struct position {
    WORD item = 1;
    DWORD offset = 0;
    // True only for the pair kept by the loader. DefaultSource writes a cid: reference for image
    // data only in that case; a calculated position gets a URL even in MIME mode.
    bool stored = false;
};

position PositionOf(const html_generation_context* context, record_storage* node) {
    position at;
    if (!node) return at;
    if (node->side_data) {
        const record_position_info* pair = static_cast<const record_position_info*>(node->side_data);
        at.item = pair->sequence;
        at.offset = pair->offset;
        at.stored = true;
        return at;
    }
    // Stands in when no body item covers the node: item number 1, with records counted from 1.
    body_item fallback{};
    fallback.sequence = 1;
    fallback.first_record = 1;
    body_item* holder = &fallback;
    const body_context* list =
        context->item && context->item->internal ? context->item->internal->pending : nullptr;
    // Record numbers are compared with both ends included. The loop does not stop at a match, so
    // if ranges overlap the last matching item is taken.
    for (body_item* value = list ? list->first_body_item : nullptr; value; value = value->next)
        if (value->first_record <= node->count && node->count <= value->last_record) holder = value;
    at.item = holder->sequence;
    at.offset = CalculateImageOffsetWord(context->item, holder, node);
    return at;
}

// Writes the tag for one picture. tag_ holds the address of status_, so a Writer must not be
// copied or moved: the copy's tag would report errors to the old object.
class Writer {
public:
    Writer(html_generation_context* context, picture* p) : c_(context), p_(p), tag_(context, &status_) {}

    STATUS Run();

private:
    // True when a substitute alt text is needed. It has to be false if an alt text record exists:
    // the substitute is written at the GRAPHIC, before that record is reached, and would shut out
    // the real text.
    bool Wai() const { return (c_->options1 & OPT1_WAI_COMPLIANT) && !p_->alt_text; }
    bool Mime() const { return c_->mime_mode != 0; }
    // The word at offset 8 of the image header is 2 for JPEG; any other value, and the fallback of
    // 1, is treated as GIF.
    bool Jpeg() const { return WordOr(p_->image_header, 8, 1) == 2; }
    const char* Extension() const { return Jpeg() ? "jpg" : "gif"; }
    std::string ItemName() const {
        const char* name = c_->item && c_->item->item_name ? c_->item->item_name : "";
        return name;
    }
    const char* ElementString() const { return c_->open_element_string ? c_->open_element_string : kDefaultElementString; }
    const char* ResourceString() const {
        return c_->open_image_resource_string ? c_->open_image_resource_string : kDefaultResourceString;
    }
    // "file://" for a drive path, the image URL directory and "/" (each empty
    // when there is no directory).
    std::string UrlPrefix() const {
        const char* directory = c_->image_url_directory ? c_->image_url_directory : "";
        std::string prefix = directory[0] && directory[1] == ':' ? "file://" : "";
        prefix += directory;
        if (directory[0]) prefix += "/";
        return prefix;
    }
    // For trouble with an image file or resource. It does not stop the tag, and a later failure
    // replaces an earlier one; Run returns it after Close.
    void Fail(STATUS status) {
        if (status != NOERROR) file_status_ = status;
    }

    bool ImageDirectory(std::string* directory);
    void ExtraAttributes();
    void ResourceSource();
    void StoredSource();
    void DiskSource();
    void ResourceHandlingSource();
    void DefaultSource();
    void Sizes();
    void Border(const record_storage* node);
    void AltRecord(const record_storage* node);
    void Close();
    void Src(const std::string& value) {
        // When the name is already taken nothing is written and source_written_ stays as it is.
        if (tag_.Has("src")) return;
        tag_.Attribute("src", value);
        source_written_ = true;
    }

    html_generation_context* c_;
    picture* p_;
    STATUS status_ = NOERROR;
    STATUS file_status_ = NOERROR;
    ImageTag tag_;
    // The leftover attribute text without its src pairs; Run writes it right after the id, name,
    // class and similar attributes of the same record.
    std::string extra_;
    bool have_extra_ = false;
    // Also set without any src written, when ResourceSource wants to keep StoredSource from
    // supplying one.
    bool source_written_ = false;
    std::string database_path_;
};

// The image directory, made once per rendering; the temporary directory
// when none is given. False when it cannot be made.
bool Writer::ImageDirectory(std::string* directory) {
    if (!c_->image_directory || !c_->image_directory[0]) {
        *directory = temp_directory;
        // /tmp/ becomes /tmp because JoinFilePath callers add the file name later; a bare / or an
        // empty setting ends up empty and gives false.
        if (!directory->empty() && directory->back() == '/') directory->pop_back();
        return !directory->empty();  // never the working directory
    }
    *directory = c_->image_directory;
    for (char& ch : *directory)
        if (ch == '\\') ch = '/';
    if (!c_->image_directory_made) {
        // A file standing where the directory goes exists too, but holds
        // no pictures.
        struct stat info;
        if (!MakeDirectoryIfNecessary(directory->c_str()) || stat(directory->c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode))
            return false;
        // Set only after the directory was made and checked, so a failed attempt is repeated for
        // the next picture.
        c_->image_directory_made = 1;
    }
    return true;
}

// The picture's other attributes, with an explicit src= written first:
// no other source follows it.
void Writer::ExtraAttributes() {
    if (!p_->id_name || !p_->texts.extra_length) return;
    const char* text = p_->texts.extra;
    const DWORD length = p_->texts.extra_length;
    if (c_->options3 & OPT3_AUTO_QUOTE_HTML_PARAMS) {
        // The blank in front separates this text from the attributes written before it.
        extra_ = " " + AutoQuoteHTMLParams(text, length);
    } else {
        extra_.assign(text, length);
    }
    // The stored length may run past a NUL, but Run writes the text as a C string; cutting here
    // keeps the names read from it and the text written the same.
    const size_t nul = extra_.find('\0');
    if (nul != std::string::npos) extra_.resize(nul);
    if (extra_.empty()) return;
    have_extra_ = true;
    // Every src pair goes; the first one's value is the source.
    const std::vector<attribute_pair> pairs = AttributePairs(extra_);
    bool taken = false;
    // Back to front, because erasing a pair shifts all text behind it and would spoil the offsets
    // of later pairs. From [ src="a.gif" border=0 src=b] both src pairs go, a.gif becomes the
    // source and [ border=0] is left.
    for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
        if (pair->name != "src" || !pair->has_value) continue;
        extra_.erase(pair->begin, pair->end - pair->begin);
        taken = true;
    }
    for (const attribute_pair& pair : pairs) {
        if (pair.name != "src" || !pair.has_value) continue;
        // An empty value counts as well: src="" is written and blocks the other sources.
        Src(SourceMarkup(c_, pair.value));
        break;
    }
    if (taken) extra_ = WithoutBlankRuns(extra_);
}

// A reference to an image resource; a computed name is used like a
// stored one, so the tag gets one src.
void Writer::ResourceSource() {
    // An explicit src from ExtraAttributes has priority, so that method must run first.
    if (source_written_ || !p_->have_reference) return;
    const resource_reference& ref = p_->reference;
    std::string name;
    if (ref.computed) {
        // A formula that fails is treated like one with an empty result: the method returns
        // without a source and StoredSource supplies one from the picture's own data.
        if (!EvaluateFormulaText(c_, ref.text, ref.length, &name)) name.clear();
    } else {
        name.assign(ref.text, ref.length);
        // Only the part before the first bar names the resource: logo.gif|logo gives logo.gif.
        const size_t bar = name.find('|');
        if (bar != std::string::npos) name.resize(bar);
    }
    const size_t nul = name.find('\0');
    if (nul != std::string::npos) name.resize(nul);
    if (name.empty()) return;  // a formula that gave nothing names no resource

    if (c_->image_handling == kHandlingDisk && (c_->image_flags & IMAGE_RESOURCE_TO_DISK)) {
        std::string directory;
        if (ImageDirectory(&directory)) {
            const std::string file = FileNameComponent(name.data(), name.size(), "image_resource");
            const char* server = c_->item && c_->item->server ? c_->item->server : "";
            const char* database = c_->item && c_->item->database ? c_->item->database : "";
            Fail(GenerateGraphicFileFromImageResource(c_->session, server, database, name.c_str(),
                                                      JoinFilePath(directory, file).c_str()));
            // The file is written in either case, but without a URL directory there is no address
            // for it, so the src points to the resource itself.
            const char* urlDirectory = c_->image_url_directory ? c_->image_url_directory : "";
            if (!urlDirectory[0])
                Src(Url(name) + ResourceString());
            else
                Src(UrlPrefix() + Url(file));
        } else {
            source_written_ = true;  // no source at all
        }
    } else if (Mime()) {
        std::string cid = name;
        const size_t bar = cid.find('|');
        if (bar != std::string::npos) cid.resize(bar);
        // Separators become underscores, so icons/a.gif is referred to as icons_a.gif. The
        // Content-ID of the matching MIME part has to be formed the same way.
        for (char& ch : cid)
            if (ch == '\\' || ch == '/') ch = '_';
        Src("cid:" + Url(cid));
    } else if (database_path_.empty()) {
        Src(Url(name) + ResourceString());
    } else if (c_->inplace_image_url_directory) {
        Src(std::string(c_->inplace_image_url_directory) + "/" + Url(name) + ResourceString());
    } else {
        Src("/" + Url(database_path_) + "/" + Url(name) + ResourceString());
    }

    // An alt text record, reached later in Run, or an alt in the attribute text takes the place of
    // this one.
    if (!(c_->options1 & OPT1_WAI_COMPLIANT) || p_->alt_text || tag_.Has("alt")) return;
    const DWORD first = ref.replica[0], second = ref.replica[1];
    std::string alt = Escaped(c_, name);
    // An all-zero replica adds no origin to the name. The four special cases need a second half of
    // zero. Otherwise the second half is printed first: halves 0000ABCD and 85256A00 give
    // __85256A000000ABCD.nsf.
    if (first == 0 && second == 0) {
    } else if (second == 0 && first == 0x0E00) {
        alt += " from user mail file";
    } else if (second == 0 && first == 0x0E01) {
        alt += " from address book";
    } else if (second == 0 && first == 0x0E02) {
        alt += " from headlines";
    } else if (second == 0 && first == 0x0E03) {
        alt += " from bookmark db";
    } else {
        alt += Format(" from __%.8lX%.8lX.nsf", static_cast<unsigned long>(second), static_cast<unsigned long>(first));
    }
    tag_.Attribute("alt", alt);
}

// ImageHandling=DISK: the image data as a file in the image directory.
void Writer::DiskSource() {
    std::string directory;
    if (!ImageDirectory(&directory)) return;  // no source; the tag stays whole
    const position at = PositionOf(c_, p_->graphic);
    const std::string item = FileNameComponent(ItemName().data(), ItemName().size(), "image");
    // Item name, item number in decimal and offset in hexadecimal keep pictures of one item apart:
    // Body, item 1, offset 420 and GIF data give Body_1_1a4.gif. The note is not part of the name.
    const std::string generated = Format("%s_%d_%x.%s", item.c_str(), int(at.item), unsigned(at.offset), Extension());
    std::string file;       // path inside the directory
    std::string reference;  // the same as a URL
    const bool useName = (c_->image_flags & IMAGE_USE_NAME) && p_->id_name && p_->texts.name_length;
    if (useName) {
        file = FileNameComponent(p_->texts.name, p_->texts.name_length, generated);
        // A name without a dot, or of at most three characters, gets an extension: logo becomes
        // logo.gif and a.b becomes a.b.gif, while a.gif stays.
        if (file.find('.') == std::string::npos || file.size() <= 3) file += Jpeg() ? ".jpg" : ".gif";
        reference = Url(file);
    } else if (c_->image_flags & IMAGE_UNID_AS_FOLDER) {
        const std::string unid = RenderedNoteUnid(c_);
        // Returning here leaves the tag without a src, but Run still completes it.
        if (!MakeDirectoryIfNecessary(JoinFilePath(directory, unid).c_str())) return;
        file = JoinFilePath(unid, generated);
        reference = unid + "/" + Url(generated);
    } else if (c_->default_subdirectory) {
        std::string sub = c_->default_subdirectory;
        for (char& ch : sub)
            if (ch == '\\') ch = '/';
        // An empty subdirectory is allowed and means the image directory itself, so nothing is
        // made for it.
        if (!sub.empty() && !MakeDirectoryIfNecessary(JoinFilePath(directory, sub).c_str())) return;
        file = JoinFilePath(sub, generated);
        reference = sub.empty() ? Url(generated) : Url(sub) + "/" + Url(generated);
    } else {
        file = generated;
        reference = Url(generated);
    }
    // From here on file is used for the disk and reference for the URL; they name the same place
    // but only reference is escaped.
    const std::string path = JoinFilePath(directory, file);
    if (!((c_->image_flags & IMAGE_NO_OVERWRITE) && access(path.c_str(), F_OK) == 0))
        Fail(GenerateGraphicFileFromCDRecords(0, path.c_str(), p_->graphic));
    // Written even if the file could not be generated; that failure reaches the caller through
    // file_status_.
    Src(UrlPrefix() + reference);
    if (!Wai()) return;
    if (useName)
        tag_.Attribute("alt", "Unidentified image: " + Escaped(c_, p_->texts.name, p_->texts.name_length));
    else
        tag_.Attribute("alt", Format("Unidentified %s image", Jpeg() ? "jpeg" : "gif"));
}

// ImageHandling=RESOURCE: the image data as a new image resource of
// image_db.
void Writer::ResourceHandlingSource() {
    const position at = PositionOf(c_, p_->graphic);
    const std::string item = FileNameComponent(ItemName().data(), ItemName().size(), "image");
    // Unlike the file name in DiskSource this one begins with the note's UNID, since resources of
    // many notes share image_db.
    const std::string name =
        Format("%s_%s_%d_%x.%s", RenderedNoteUnid(c_).c_str(), item.c_str(), int(at.item), unsigned(at.offset), Extension());
    Fail(GenerateImageResourceFromCDRecords(name.c_str(), p_->graphic, c_->image_db,
                                            (c_->image_flags & IMAGE_NO_OVERWRITE) ? 0 : 1));
    Src(UrlPrefix() + Url(name) + ResourceString());
    if (Wai()) tag_.Attribute("alt", "Image resource " + Escaped(c_, name));
}

// The default handling: a URL the web server answers, or a cid:
// reference in MIME mode.
void Writer::DefaultSource() {
    // An in-place directory is used exactly as given; only the database path is escaped and gets a
    // leading slash.
    const std::string database =
        c_->inplace_image_url_directory ? std::string(c_->inplace_image_url_directory) : "/" + Url(database_path_);
    const bool relative = (c_->options2 & OPT2_IMAGE_RELATIVE_TO_PAGE) != 0;
    const std::string unid = RenderedNoteUnid(c_);
    const std::string item = Url(ItemName());

    // A usable storage link has priority over bitmap and image data. One of another type, or with
    // a length that runs past the record, is passed over and the headers below decide.
    if (p_->storage_link) {
        WORD type = 0, length = 0;
        if (RecordWord(p_->storage_link, 4, &type) && RecordWord(p_->storage_link, 10, &length) &&
            sizeof(CDSTORAGELINK) + length <= p_->storage_link->length && (type == 1 || type == 4)) {
            std::string text(reinterpret_cast<const char*>(p_->storage_link->data) + sizeof(CDSTORAGELINK), length);
            const size_t nul = text.find('\0');
            if (nul != std::string::npos) text.resize(nul);
            const std::string link = Url(text);
            // Type 4 holds the address itself; type 1 holds a name that is looked up under the
            // note's $File and used twice in the path.
            if (type == 4)
                Src(link);
            else if (relative)
                Src(unid + "/$File/" + link + "/" + link + ".gif?OpenElement");
            else
                Src(database + "/0/" + unid + "/$File/" + link + "/" + link + ".gif?OpenElement");
            return;
        }
    }

    if (p_->bitmap_header) {
        record_storage* bitmap = const_cast<record_storage*>(p_->bitmap_header);
        // The position is that of the bitmap header, not of the GRAPHIC as for the other image
        // data.
        const position at = PositionOf(c_, bitmap);
        if (Mime() && at.stored) {
            DWORD high = 0, low = 0;
            NotePart(c_, &high, &low);
            Src("cid:" + ImageContentIdText(Jpeg() ? 2 : 1, at.item, at.offset, high, low));
        } else {
            const std::string numbers = Format("/%d.%x", int(at.item), unsigned(at.offset));
            if (relative)
                Src(database + "/" + item + numbers + ElementString() + "gif");
            else
                Src(database + "/0/" + unid + "/" + item + numbers + ElementString() + "gif");
            // Takes the name border at the GRAPHIC already, so Border and Close add no second one.
            tag_.Attribute("border", "0", '\'');
        }
        if (Wai()) tag_.Attribute("alt", "Unidentified GIF image");
        return;
    }

    // Without any header there is no data to point to, and the tag gets no src.
    if (!p_->image_header) return;
    const position at = PositionOf(c_, p_->graphic);
    const std::string numbers = Format("/%d.%x", int(at.item), unsigned(at.offset));
    if (at.stored && Mime()) {
        DWORD high = 0, low = 0;
        NotePart(c_, &high, &low);
        Src("cid:" + ImageContentIdText(Jpeg() ? 2 : 1, at.item, at.offset, high, low));
    } else if (relative) {
        // database is empty only when the in-place directory is an empty string. A stored position
        // then gives an address without a leading slash, Body/1.1a4 for item 1 and offset 420;
        // with /mail/a.nsf it is /mail/a.nsf/Body/1.1a4.
        const std::string separator = at.stored && database.empty() ? "" : "/";
        Src(database + separator + item + numbers + ElementString() + Extension());
    } else {
        Src(database + "/0/" + unid + "/" + item + numbers + ElementString() + Extension());
    }
    if (Wai()) tag_.Attribute("alt", Format("Unidentified %s image", Jpeg() ? "jpeg" : "gif"));
}

void Writer::StoredSource() {
    if (source_written_) return;
    switch (c_->image_handling) {
    case kHandlingDisk: DiskSource(); break;
    case kHandlingResource: ResourceHandlingSource(); break;
    // Takes the default handling and any value without a case of its own.
    default: DefaultSource(); break;
    }
}

// Height and width, each once: the destination size, else the image's.
void Writer::Sizes() {
    const record_storage* graphic = p_->graphic;
    BYTE flags = 0;
    // The byte is read only if the record is long enough to hold it; otherwise no flag is set and
    // the size is divided.
    if (graphic->data && graphic->length > 27) flags = graphic->data[27];
    const WORD resize = WordOr(graphic, 24, 0);
    const struct {
        const char* name;
        DWORD graphicOffset;
        DWORD headerOffset;
        DWORD bitmapOffset;
    } sizes[] = {{"height", 10, 12, 26}, {"width", 8, 10, 24}};
    // Each dimension is settled on its own, so the height may come from the GRAPHIC and the width
    // from a header. Run calls this again at the header records, which is harmless because names
    // already written are skipped.
    for (const auto& size : sizes) {
        if (tag_.Has(size.name)) continue;
        const WORD destination = WordOr(graphic, size.graphicOffset, 0);
        WORD header = 0, bitmap = 0;
        // The destination counts only if the resize word and the size itself are not zero. Without
        // the pixel flag it is divided by 15: 3000 gives 200. A bitmap size of 0 is ignored, which
        // leaves the value to Close.
        if (resize && destination)
            tag_.Attribute(size.name, Format("%d", (flags & kPixelFlag) ? int(destination) : destination / 15));
        else if (p_->image_header && RecordWord(p_->image_header, size.headerOffset, &header))
            tag_.Attribute(size.name, Format("%d", int(header)));
        else if (p_->bitmap_header && RecordWord(p_->bitmap_header, size.bitmapOffset, &bitmap) && bitmap)
            tag_.Attribute(size.name, Format("%d", int(bitmap)));
    }
}

// A border record: border, spacing and the border's CSS.
void Writer::Border(const record_storage* node) {
    WORD style = 0, width = 0;
    DWORD flags = 0;
    if (!RecordDword(node, 4, &flags) || !RecordWord(node, 8, &style) || !RecordWord(node, 10, &width)) return;
    // Style 0 means no border, whatever the width says, unless the lowest flag bit is set.
    if (style == 0 && !(flags & 1))
        tag_.Attribute("border", "0");
    else
        tag_.Attribute("border", Format("%d", int(width)));
    const WORD top = WordOr(node, offsetof(CDBORDERINFO, OuterWidthTop), 0);
    const WORD bottom = WordOr(node, offsetof(CDBORDERINFO, OuterWidthBottom), 0);
    const WORD left = WordOr(node, offsetof(CDBORDERINFO, OuterWidthLeft), 0);
    const WORD right = WordOr(node, offsetof(CDBORDERINFO, OuterWidthRight), 0);
    // One vspace serves both top and bottom, so the larger is used: 10 above and 4 below give 10.
    // The same holds for hspace with left and right.
    if (top + bottom > 0) tag_.Attribute("vspace", Format("%d", int(top > bottom ? top : bottom)));
    if (left + right > 0) tag_.Attribute("hspace", Format("%d", int(left > right ? left : right)));
    // The CSS text is not returned but read from the session's message_text, hence the test for a
    // session.
    if (CalculateXMLBorderString(node->data, node->length, c_, 0) == NOERROR && c_->session) {
        const char* css = c_->session->message_text;
        while (*css == ' ') ++css;
        if (*css) tag_.Attribute("style", Escaped(c_, css, std::strlen(css)));
    }
}

// An alt text record; BlankAltString= stands for an empty alt.
void Writer::AltRecord(const record_storage* node) {
    WORD length = 0;
    // A text that would run past its record is ignored and the picture gets no alt from it.
    if (!RecordWord(node, 4, &length) || sizeof(CDALTTEXT) + length > node->length) return;
    const char* text = reinterpret_cast<const char*>(node->data) + sizeof(CDALTTEXT);
    const char* blank = c_->blank_alt_string;
    // The text has to match in full and in case; the lengths are compared first, so memcmp stays
    // within both texts.
    if (blank && blank[0] && std::strlen(blank) == length && std::memcmp(blank, text, length) == 0)
        tag_.Attribute("alt", "");
    else
        tag_.Attribute("alt", Escaped(c_, text, length));
}

// What no record gave, and the end of the tag.
void Writer::Close() {
    // Has to run after all records: values set here take their names, and anything offered later
    // would be dropped.
    if (!p_->border_record) tag_.Attribute("border", "0");
    WORD value = 0;
    bool floating = false;
    if (p_->float_align && RecordWord(p_->float_align, 2, &value) && value != 0) {
        // 0 is a picture that does not float.
        tag_.Attribute("align", value == 1 ? "left" : "right", '\'');
        floating = true;
    }
    // Both records write align, so the vertical one counts only when the picture does not float.
    // Values other than 1, 2 and 5 give no align.
    if (!floating && p_->vertical_align && RecordWord(p_->vertical_align, 2, &value)) {
        if (value == 1) tag_.Attribute("align", "middle", '\'');
        if (value == 2) tag_.Attribute("align", "top", '\'');
        if (value == 5) tag_.Attribute("align", "bottom", '\'');
    }
    // Used only when Sizes found nothing for the dimension.
    tag_.Attribute("height", "100");
    tag_.Attribute("width", "100");
    tag_.Raw(c_->flavour == FLAVOUR_XHTML ? " />" : ">");
    tag_.Flush();
}

STATUS Writer::Run() {
    database_path_ = DatabasePath(c_);
    if (!c_->image_url_directory) {
        // Stays in the context, so pictures rendered later find the directory set. The copy comes
        // from the session's pool because database_path_ ends with this Writer.
        c_->image_url_directory = POOL_COPY(c_->session, database_path_.c_str(), 0);
        if (!c_->image_url_directory) return STATUS_OUT_OF_MEMORY;
    }
    Collect(c_, p_);

    // A picture with nothing to show writes nothing at all.
    record_storage* graphic = p_->graphic;
    const bool last = !graphic->next || graphic == c_->last_record;
    const bool nothing = !p_->image_header && !p_->bitmap_header && !p_->storage_link;
    // With another handling a picture without any header goes on and still gets a tag; a GRAPHIC
    // that is the last record does not.
    if (last || (nothing && c_->image_handling == kHandlingDefault)) return NOERROR;

    if (p_->id_name) {
        std::set<std::string> own;
        if (p_->texts.id_length) own.insert("id");
        if (p_->texts.name_length) own.insert("name");
        if (p_->texts.class_length) own.insert("class");
        if (p_->texts.style_length) own.insert("style");
        if (p_->texts.title_length) own.insert("title");
        // These attributes are written by CalculateXMLIDName, not by Attribute. Reserving them
        // before anything else keeps, for example, the CSS of a border record from adding a second
        // style.
        tag_.Reserve(own);
    }
    tag_.Raw("<img");
    ExtraAttributes();
    // Only after ExtraAttributes has taken the src pairs out; a src name still in the set would
    // make Src refuse the real source.
    if (have_extra_) tag_.Reserve(AttributeNames(extra_));
    ResourceSource();
    if (status_ != NOERROR) return status_;

    // Second walk over the same records as Collect; it starts at the GRAPHIC, so source and size
    // come first and the rest follows in record order.
    for (record_storage* node = graphic; InRenderRange(c_, node) && !EndsPicture(graphic, node); node = node->next) {
        switch (node->signature) {
        case kIDName:
        case kCellIDName:
            // Only the picture's own attribute record, once.
            if (node != p_->id_name) break;
            // CalculateXMLIDName appends to the output directly, so without this its text would
            // land in front of the tag's opening.
            tag_.Flush();
            if (status_ == NOERROR) {
                // The attribute text is written here, as read above: the
                // writer's own key removal would find src= inside values.
                char none[1] = {0};
                const STATUS written = CalculateXMLIDName(node, c_, none);
                if (written != NOERROR) status_ = written;
            }
            // Text of nothing but blanks is left out; have_extra_ alone does not tell, as removing
            // the src pairs may have emptied it.
            if (status_ == NOERROR && have_extra_ && extra_.find_first_not_of(' ') != std::string::npos) {
                if (extra_[0] != ' ') tag_.Raw(" ");
                tag_.Raw(extra_.c_str());
                tag_.Flush();
            }
            break;
        case SIG_CD_GRAPHIC:
            if (node != graphic) break;
            StoredSource();
            Sizes();
            break;
        case kImageHeader:
        case kBitmapHeader: Sizes(); break;
        case kAltText: AltRecord(node); break;
        case kBorder: Border(node); break;
        default: break;
        }
        if (status_ != NOERROR) return status_;
    }
    Close();
    if (status_ != NOERROR) return status_;
    return file_status_;
}

}  // namespace

STATUS ProcessXMLGraphic(html_generation_context* context, WORD /*stopSignature*/, WORD /*depth*/) {
    // current_record must be the GRAPHIC record; each path below leaves it on the last record that
    // counts as handled.
    if (!context || !context->current_record) return STATUS_BAD_ARGUMENT;
    debug_level = static_cast<int>(OSGetEnvironmentLong("ZarnEditDebug"));
    RenderTrace("PXMLGr - IN");
    record_storage* graphic = context->current_record;

    if ((context->options5 & OPT5_PRESET) && context->attachment_in_hotspot) {
        static const WORD kSkipped[] = {SIG_CD_GRAPHIC, kImageHeader, kImageSegment, kStorageLink, kBitmapHeader,
                                        0x96, 0xFF87, 0x97, 0x98};
        for (;;) {
            // Looks one record ahead, so current_record stops on the last skipped record and the
            // one after it is still to come: GRAPHIC, header, segment, TEXT ends on the segment.
            record_storage* next = context->current_record->next;
            if (!InRenderRange(context, next)) break;
            bool skip = false;
            for (WORD signature : kSkipped) skip = skip || next->signature == signature;
            if (!skip) break;
            context->current_record = next;
        }
        return NOERROR;
    }
    if (context->image_handling == kHandlingIgnore) return NOERROR;
    // In MIME mode an attachment handled by name writes nothing for a hotspot picture that has no
    // attachment graphic.
    if (context->mime_mode && context->attachment_handling == kAttachmentByName && context->attachment_in_hotspot &&
        !context->attachment_graphic)
        return NOERROR;
    // An attachment hotspot's picture is what the reader clicks: it stays.
    if ((context->options3 & OPT3_SUPPRESS_IMAGES) && !context->attachment_in_hotspot) {
        if (debug_level) AddInLogMessageText("%s", 0, "Image suppressed due to SuppressImages setting");
        record_storage* node = context->current_record;
        // Ends on a stopping record or on the last one in range. For GRAPHIC, header, segment,
        // TEXT the walk reaches TEXT and the step back below makes the segment current.
        while (InRenderRange(context, node->next)) {
            const WORD signature = node->signature;
            if (signature == kEnd || signature == kText || signature == kBidiText || signature == 0xAA ||
                signature == 0xAE || signature == 0x7F || signature == 0xA4 || signature == 0xD0 ||
                signature == 0xA5 || signature == 0xD1)
                break;
            node = node->next;
        }
        // Back by one: the stream writer moves on to the record that ended it.
        if (node != graphic && node->prev) node = node->prev;
        context->current_record = node;
        return NOERROR;
    }

    picture p;
    p.graphic = graphic;
    Writer writer(context, &p);
    const STATUS status = writer.Run();
    // Put back on the GRAPHIC, whether the tag was written or failed, so the caller goes on from
    // the record it came with.
    context->current_record = graphic;
    debug_level = static_cast<int>(OSGetEnvironmentLong("ZarnEditDebug"));
    RenderTrace("PXMLGr - OUT");
    return status;
}

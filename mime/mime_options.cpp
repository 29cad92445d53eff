/*
 * Parses a caller's option string into a mime_options record and settles the header text and
 * render options of the HTML and plain-text parts. ReadMimeOptions has to run before the header
 * builders and MimeEmbedAttachments, which work from the record it fills. A built header and the
 * render options can still disagree on quoted-printable, so AgreeTransferEncoding edits whichever
 * of the two lacks it. Nothing is kept between calls; results go into the caller's strings and
 * record.
 */
#include "mime/mime_options.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "core/property.h"
#include "core/strings.h"
#include "platform/settings.h"

namespace {

// The value of the key, whole (the buffer is as large as the text).
bool Value(const std::string& text, const char* key, std::string* value) {
    std::vector<char> buffer(text.size() + 1, '\0');
    // When this fails, *value keeps what it held before, so callers test the result before reading
    // a shared scratch string.
    if (!ExtractPropertySized(text.c_str(), key, buffer.data(), buffer.size())) return false;
    *value = buffer.data();
    return true;
}

bool IsYes(const std::string& text, const char* key) {
    std::string value;
    return Value(text, key, &value) && strcasecmp(value.c_str(), "Yes") == 0;
}

bool Contains(const std::string& text, const char* part) { return stristr(text.c_str(), part) != nullptr; }

std::string Bounded(const char* text, WORD length) {
    if (!text) return std::string();
    if (length == 0) return std::string(text);
    // With a nonzero length the text needs no NUL: strnlen stops at length, or earlier at a NUL
    // inside.
    return std::string(text, strnlen(text, length));
}

constexpr char kCrLf[] = "\r\n";
constexpr char kQuotedPrintableLine[] = "Content-Transfer-Encoding: quoted-printable";

}  // namespace

// The record is reset before text is read, so it can be reused, but text must not point into the
// record's own strings.
void ReadMimeOptions(const char* text, WORD length, mime_options* options) {
    *options = mime_options();
    options->text = Bounded(text, length);
    const std::string& t = options->text;
    std::string value;

    if (Value(t, "AltMimeField=", &value)) options->alt_mime_field = value.substr(0, MIME_ALT_FIELD_MAX);
    options->has_alt_mime_header = Value(t, "AltMimeHeader=", &options->alt_mime_header);
    options->has_attached_file = Value(t, "AttachedFile=", &options->attached_file);
    // Presence alone counts: the value goes into the scratch string and is not looked at.
    options->use_attached_file = Value(t, "UseAttachedFile=", &value);
    // An empty charset= leaves the us-ascii default standing, so the header builders have a name
    // to quote.
    if (Value(t, "charset=", &value) && !value.empty()) options->charset = value;
    options->quoted_printable = IsYes(t, "QuotedPrintable=");
    options->multipart = IsYes(t, "MultiPart=");
    options->skip_html = IsYes(t, "SkipHTML=");
    options->overwrite = IsYes(t, "Overwrite=");
    options->force_save = IsYes(t, "ForceSave=");
    options->has_mime_track = Value(t, "MimeTrack=", &options->mime_track);
    options->has_proc_name = Value(t, "ProcName=", &options->proc_name) && !options->proc_name.empty();
    options->use_mail_fields = IsYes(t, "UseMailFields=");
    // An empty UseMailServer= counts as absent and falls back to the MailServer setting.
    if (Value(t, "UseMailServer=", &value) && !value.empty()) {
        options->mail_server = value;
    } else {
        char server[256] = "";
        OSGetEnvironmentString("MailServer", server, sizeof server);
        options->mail_server = server;
    }
    if (Value(t, "UseAddressBookView=", &value) && !value.empty()) options->address_book_view = value;
    options->has_file_handling = Value(t, "FileHandling=", &options->file_handling);
}

std::string ReadRenderOptions(const char* text, WORD length) { return Bounded(text, length); }

bool RenderOptionsQuotedPrintable(const std::string& renderOptions) {
    std::string value;
    return Value(renderOptions, "ContentTransferEncoding=", &value) &&
           strcasecmp(value.c_str(), "quoted-printable") == 0;
}

bool HeaderDeclaresQuotedPrintable(const std::string& header) {
    const char* at = stristr(header.c_str(), "Content-Transfer-Encoding:");
    return at && stristr(at, "quoted-printable") != nullptr;
}

std::string MimeHtmlPartHeader(const mime_options& options, const char* given) {
    if (given && *given) return given;
    const bool ascii = strcasecmp(options.charset.c_str(), "us-ascii") == 0;
    // Any charset but us-ascii gets the encoding line even without QuotedPrintable=Yes:
    // charset=utf-8 alone is enough.
    if (options.quoted_printable || !ascii)
        return "Content-Type: text/html; charset=\"" + options.charset + "\"" + kCrLf + kQuotedPrintableLine;
    return "Content-Type: text/html; charset=\"us-ascii\"";
}

std::string MimeAltPartHeader(const mime_options& options, const char* given) {
    if (given && *given) return given;
    if (options.has_alt_mime_header && !options.alt_mime_header.empty()) return options.alt_mime_header;
    if (options.quoted_printable)
        return "Content-Type: text/plain; charset=\"" + options.charset + "\"" + kCrLf + kQuotedPrintableLine;
    // Unlike the HTML header, a charset such as utf-8 without QuotedPrintable=Yes gets no transfer
    // encoding here.
    if (strcasecmp(options.charset.c_str(), "us-ascii") != 0)
        return "Content-Type: text/plain; charset=\"" + options.charset + "\"";
    return "Content-Type: text/plain; charset=\"us-ascii\"";
}

void AgreeTransferEncoding(std::string* header, std::string* renderOptions) {
    // The header is asked first. If it declares another encoding, such as base64, neither string
    // changes, even when the render options ask for quoted-printable.
    if (HeaderDeclaresQuotedPrintable(*header)) {
        if (!RenderOptionsQuotedPrintable(*renderOptions)) {
            // The rendering encodes only when its own options ask for it.
            if (!renderOptions->empty() && renderOptions->back() != ' ') *renderOptions += ' ';
            *renderOptions += "ContentTransferEncoding='quoted-printable' ";
        }
        return;
    }
    // Trailing line ends come off before the field is added; otherwise a blank line could end the
    // header too early.
    if (RenderOptionsQuotedPrintable(*renderOptions) && !Contains(*header, "Content-Transfer-Encoding:")) {
        while (!header->empty() && (header->back() == '\r' || header->back() == '\n')) header->pop_back();
        *header += kCrLf;
        *header += kQuotedPrintableLine;
    }
}

bool DeclareQuotedPrintable(std::string* header) {
    const char* at = stristr(header->c_str(), "Content-Transfer-Encoding:");
    if (!at) {
        while (!header->empty() && (header->back() == '\r' || header->back() == '\n')) header->pop_back();
        *header += kCrLf;
        *header += kQuotedPrintableLine;
        return true;
    }
    const size_t start = static_cast<size_t>(at - header->c_str());
    // Stopping before the line end keeps later fields intact. For "Content-Transfer-Encoding:
    // 7bit" at the start of the header, start is 0, valueAt 26 and end 31, leaving " 7bit" to
    // trim.
    size_t end = header->find_first_of("\r\n", start);
    if (end == std::string::npos) end = header->size();
    const size_t valueAt = start + std::strlen("Content-Transfer-Encoding:");
    std::string value = header->substr(valueAt, end - valueAt);
    value.erase(0, value.find_first_not_of(" \t"));
    // For a blank value the first erase empties the string and npos + 1 wraps to 0 here, so it
    // stays empty and the function returns false.
    value.erase(value.find_last_not_of(" \t") + 1);
    // Only an encoding that leaves the text as it is gives way.
    if (strcasecmp(value.c_str(), "7bit") != 0 && strcasecmp(value.c_str(), "8bit") != 0) return false;
    header->replace(start, end - start, kQuotedPrintableLine);
    return true;
}

bool MimeEmbedAttachments(const char* target, const mime_options& options) {
    const std::string value = options.has_file_handling ? options.file_handling : std::string();
    // Without FileHandling= a target "out.eml" embeds and "out.txt" does not; a null target
    // follows the PLACE rule.
    if (target && stristr(target, ".eml")) return !Contains(value, "DISK");
    return Contains(value, "PLACE");
}

std::string AttachedFileName(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    if (at == std::string::npos) return path;
    // A path ending in a separator gives an empty name.
    return path.substr(at + 1);
}

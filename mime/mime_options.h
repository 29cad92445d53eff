// The MIME writer's options, read once from the caller's option string, and
// the part headers made from them. Keys match without regard to case, and so
// do the "Yes" values.
#ifndef MIME_MIME_OPTIONS_H
#define MIME_MIME_OPTIONS_H

#include <string>

#include "platform/types.h"

// The alternative field name keeps this many characters.
constexpr size_t MIME_ALT_FIELD_MAX = 32;

struct mime_options {
    std::string text;  // the option string as read (length applied)

    std::string alt_mime_field;  // AltMimeField=, cut to MIME_ALT_FIELD_MAX
    bool has_alt_mime_header = false;
    std::string alt_mime_header;  // AltMimeHeader=
    bool has_attached_file = false;
    std::string attached_file;     // AttachedFile=
    bool use_attached_file = false;  // UseAttachedFile= present: AttachedFile= not acted on
    std::string charset = "us-ascii";  // charset=
    bool quoted_printable = false;     // QuotedPrintable=Yes
    bool multipart = false;            // MultiPart=Yes
    bool skip_html = false;            // SkipHTML=Yes
    bool overwrite = false;            // Overwrite=Yes
    bool force_save = false;           // ForceSave=YES
    bool has_mime_track = false;
    std::string mime_track;  // MimeTrack=
    bool has_proc_name = false;
    std::string proc_name;        // ProcName=
    bool use_mail_fields = false;  // UseMailFields=Yes
    std::string mail_server;       // UseMailServer=, else notes.ini MailServer
    std::string address_book_view = "$Users";  // UseAddressBookView=
    bool has_file_handling = false;
    std::string file_handling;  // FileHandling=
};

// Reads the options from the first length bytes of text (0: up to its NUL;
// a NUL inside ends it too). A null text holds no options.
void ReadMimeOptions(const char* text, WORD length, mime_options* options);

// The render options as handed on: the first length bytes (0: up to the NUL).
std::string ReadRenderOptions(const char* text, WORD length);

// 1 when the render options ask the rendering for quoted-printable
// (ContentTransferEncoding=quoted-printable).
bool RenderOptionsQuotedPrintable(const std::string& renderOptions);

// 1 when a header text declares a quoted-printable transfer encoding.
bool HeaderDeclaresQuotedPrintable(const std::string& header);

// The HTML part's header: the given one when not empty, else the one built
// from the options. Lines are joined by CR LF; no line end at the end.
std::string MimeHtmlPartHeader(const mime_options& options, const char* given);
// The alternative part's header: the given one, else AltMimeHeader=, else
// built from the options.
std::string MimeAltPartHeader(const mime_options& options, const char* given);

// Makes a part header and the rendering behind it agree on the transfer
// encoding: a header that declares quoted-printable gets render options
// that ask for it; render options that ask for it give a header without any
// transfer encoding the quoted-printable line.
void AgreeTransferEncoding(std::string* header, std::string* renderOptions);

// Makes the header declare quoted-printable: the field is added, or a
// 7bit or 8bit field replaced; false (the header left as it was) when it
// declares another encoding.
bool DeclareQuotedPrintable(std::string* header);

// File mode: whether the message embeds the note's attachments, by the
// target's kind (".eml": unless FileHandling= says "DISK"; else only when
// it says "PLACE").
bool MimeEmbedAttachments(const char* target, const mime_options& options);

// The name an AttachedFile= path is attached under: the text after the last
// backslash or slash, or the whole path.
std::string AttachedFileName(const std::string& path);

#endif

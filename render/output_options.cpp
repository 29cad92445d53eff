/*
 * Turns a rendering's property string into the fields and option bits of its context.
 * ReadOutputOptions applies the presets, then the general keys, then, unless the flavour is plain,
 * the HTML keys, so a later step can override or build on an earlier one. One OptionReader serves
 * all steps and remembers a failed copy, which is checked between stages rather than after each
 * key. Text values become pool copies that belong to the context until FreeOutputOptions releases
 * them. ApplyMimeDefaults has to run before ReadOutputOptions, which reads the bits it sets.
 */
#include "render/output_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/charset_names.h"
#include "core/database_access.h"
#include "core/item.h"
#include "core/messages.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/chunk.h"
#include "generation/font_strings.h"
#include "platform/database.h"
#include "platform/settings.h"
#include "render/delimited_html.h"
#include "render/generation_context.h"

namespace {

// Shared by the reader's buffers and the local copies of values, so that a value that fitted
// value_ also fits its copy.
constexpr size_t kValueSize = 4096;
constexpr WORD kImageDatabaseFailed = 20017;
constexpr DWORD kFlushDefault = 32703;
constexpr DWORD kFlushMime = 8192;
// The two bounds that a numeric OutputToEvent= is held to.
constexpr DWORD kFlushSmallest = 80;
constexpr DWORD kFlushLargest = 64382;
constexpr WORD kLineDefault = 72;
constexpr WORD kLineQuotedPrintable = 76;
constexpr WORD kCsidDefault = 32;
constexpr int kFontNameChars = 31;
constexpr int kFontSettingChars = 32;

// Runs parallel to kFontSettings: entry i of both describes the same font, and the keys
// InitialFont1= and SubstituteFont1= change entry 0.
const char* const kFontNames[GENERATION_FONT_NAMES] = {"Default Sans Serif", "Default Serif", "Default Monospace",
                                                       "Default MultiLingual", "Default User Interface"};
struct font_setting {
    const char* setting;
    const char* family;
};
// The order follows kFontNames, not the digit in the setting's name. The last entry has no
// setting, so its default is the bare family.
const font_setting kFontSettings[GENERATION_FONT_NAMES] = {
    {"StaticFont1", "sans-serif"}, {"StaticFont0", "serif"}, {"StaticFont4", "monospace"},
    {"StaticFont2", "sans-serif"}, {nullptr, "sans-serif"}};

// Every char* option field, for freeing.
char* html_generation_context::* const kTextFields[] = {
    &html_generation_context::image_url_directory,
    &html_generation_context::attachment_url_directory,
    &html_generation_context::inplace_image_url_directory,
    &html_generation_context::inplace_attachment_url_directory,
    &html_generation_context::image_directory,
    &html_generation_context::attachment_directory,
    &html_generation_context::default_subdirectory,
    &html_generation_context::attachment_graphic,
    &html_generation_context::link_url_directory,
    &html_generation_context::broken_link_url,
    &html_generation_context::broken_link_graphic,
    &html_generation_context::collapse_graphic,
    &html_generation_context::expand_graphic,
    &html_generation_context::tab_graphic,
    &html_generation_context::delimited_html_start,
    &html_generation_context::delimited_html_end,
    &html_generation_context::css_bullet_graphic,
    &html_generation_context::css_circle_bullet_graphic,
    &html_generation_context::css_square_bullet_graphic,
    &html_generation_context::css_check_bullet_graphic,
    &html_generation_context::dblink_graphic,
    &html_generation_context::viewlink_graphic,
    &html_generation_context::doclink_graphic,
    &html_generation_context::anchorlink_graphic,
    &html_generation_context::resolve_wiki,
    &html_generation_context::open_database_string,
    &html_generation_context::open_view_string,
    &html_generation_context::open_document_string,
    &html_generation_context::open_image_resource_string,
    &html_generation_context::open_element_string,
    &html_generation_context::inline_style_open,
    &html_generation_context::inline_style_close,
    &html_generation_context::css_tab_nosel_background,
    &html_generation_context::css_tab_nosel_text,
    &html_generation_context::css_tab_sel_background,
    &html_generation_context::css_tab_sel_text,
    &html_generation_context::doclink_text,
    &html_generation_context::blank_alt_string,
    &html_generation_context::file_names_field,
    &html_generation_context::see_attached_msg,
};

// Takes off one character at most, so "img//" keeps a slash and "/" becomes empty. Directories on
// disk pass slashToo as false and lose just a backslash; URL parts and graphic names pass true.
void RemoveTrailing(char* text, bool slashToo) {
    const size_t length = std::strlen(text);
    if (length && (text[length - 1] == '\\' || (slashToo && text[length - 1] == '/'))) text[length - 1] = 0;
}

void Slashes(char* text) {
    for (; *text; ++text)
        if (*text == '\\') *text = '/';
}

// Reads the property string one key at a time. Get and what builds on it overwrite value_, so a
// value has to be used or copied before the next such call. The flag readers work in scratch_ and
// leave value_ alone.
class OptionReader {
public:
    explicit OptionReader(html_generation_context* context)
        : properties_(context->properties), session_(context->session) {}

    STATUS status() const { return status_; }

    // The value into value_; false when the key is absent.
    bool Get(const char* key) {
        // Cleared first, so that an absent key or a missing property string leaves an empty value
        // behind and not the previous key's.
        value_[0] = 0;
        return properties_ && ExtractPropertySized(properties_, key, value_, sizeof value_);
    }
    // For keys whose empty value counts as not given; plain Get tells an empty value from an
    // absent key.
    bool GetNonEmpty(const char* key) { return Get(key) && value_[0]; }

    // The word's present bits go in as the starting value. That is why callers set or clear a bit
    // just before the call to choose its default, as with AllowEmptyDivs= and RelativeIndents=.
    void YesNo(DWORD& word, DWORD mask, const char* key) {
        word = ExtractPropertyDWFlagsBOOLSized(properties_, key, scratch_, sizeof scratch_, mask, word);
    }
    void YesWord(DWORD& word, DWORD mask, const char* key, const char* yes) {
        word = ExtractPropertyDWFlagsSized(properties_, key, scratch_, sizeof scratch_, mask, word, yes, nullptr);
    }
    // For bits that switch something off: the two words trade places, so ImageOverwrite=No sets
    // IMAGE_NO_OVERWRITE and Yes clears it.
    void Inverted(DWORD& word, DWORD mask, const char* key) {
        word = ExtractPropertyDWFlagsSized(properties_, key, scratch_, sizeof scratch_, mask, word, "No", "Yes");
    }
    // Stores exactly 0 or 1. Passing the field's own value as fallback keeps what a preset chose.
    void Bool(DWORD& flag, const char* key, DWORD fallback) {
        flag = ExtractPropertyBOOLSized(properties_, key, scratch_, sizeof scratch_, fallback ? 1 : 0) ? 1 : 0;
    }

    // A tracked copy of text into field (freeing what it held).
    void Copy(char*& field, const char* text) {
        // After one failure the later copies do nothing, so the failure stays in status_ and the
        // steps need no check of their own. The old text is freed before the copy is made, so text
        // must not point into the field being replaced.
        if (status_ != NOERROR) return;
        if (field) POOL_FREE(session_, field);
        field = POOL_COPY(session_, text, 0);
        if (!field) status_ = STATUS_OUT_OF_MEMORY;
    }
    // The key's nonempty value as a tracked copy; the field stays 0 without.
    void Text(char*& field, const char* key) {
        if (GetNonEmpty(key)) Copy(field, value_);
    }

    // Open to the steps, which strip slashes or change case in place before they copy the value.
    char value_[kValueSize];

private:
    const char* properties_;
    LSXLsiSession* session_;
    char scratch_[kValueSize];
    STATUS status_ = NOERROR;
};

// Runs before the single keys are read, so that a key such as PreserveTabs= can still change what
// a preset chose. Ostrel= is asked first and wins when both presets are given.
void ApplyPresets(html_generation_context* c, OptionReader& r) {
    DWORD ostrel = 0;
    r.Bool(ostrel, "Ostrel=", 0);
    if (ostrel) {
        c->options1 = (c->options1 & ~OPT1_STANDARD_FONT_TAGS) | OPT1_PRESERVE_SPACES | OPT1_CSS_BORDERS |
                      OPT1_FRAGMENT | OPT1_FORCE_PARAGRAPHS | OPT1_WAI_COMPLIANT;
        c->options2 |= OPT2_MOVE_STYLES_INLINE;
        c->options3 |= OPT3_FILL_EMPTY_TABLE_CELLS;
        c->options4 = (c->options4 & ~OPT4_HYBRID_FONT_TAGS) | OPT4_ALLOW_EMPTY_DIVS;
        c->options5 |= OPT5_OSTREL_SECTIONS | OPT5_OSTREL_TABS | OPT5_PRESET;
        // The same value that PreserveTabs=Yes gives.
        c->preserve_tabs = 3;
        c->force_font_size = c->force_font_face = 1;
    } else if (r.Get("ZarnEditor=")) {
        // The presence of the key chooses this set, whatever its value, while Ostrel= has to be a
        // yes. Unlike the Ostrel set it turns hybrid font tags on, makes document links relative
        // and forces the font colour too, but leaves OPT1_WAI_COMPLIANT alone.
        c->options1 = (c->options1 & ~OPT1_STANDARD_FONT_TAGS) | OPT1_PRESERVE_SPACES | OPT1_CSS_BORDERS |
                      OPT1_FRAGMENT | OPT1_FORCE_PARAGRAPHS;
        c->options2 |= OPT2_MOVE_STYLES_INLINE | OPT2_DOCLINKS_RELATIVE;
        c->options3 |= OPT3_FILL_EMPTY_TABLE_CELLS;
        c->options4 |= OPT4_ALLOW_EMPTY_DIVS | OPT4_HYBRID_FONT_TAGS;
        c->options5 |= OPT5_OSTREL_SECTIONS | OPT5_OSTREL_TABS | OPT5_PRESET;
        c->preserve_tabs = 3;
        c->force_font_size = c->force_font_face = c->force_font_color = 1;
    } else {
        // The default without a preset; EncapsulateTable= can still change it in ReadHTML.
        c->options2 |= OPT2_ENCAPSULATE_TABLE;
    }
}

// Reads the keys that count for plain text as well. The order matters: the encoding and line
// length are settled before AddNewlines= and the quoted-printable limit adjust them.
void ReadGeneral(html_generation_context* c, OptionReader& r) {
    r.YesWord(c->options1, OPT1_FRAGMENT, "Generation=", "Fragment");
    // A fragment implies inline styles. MoveStylesInline= is read later, in ReadHTML, and has the
    // last word.
    if (c->options1 & OPT1_FRAGMENT) c->options2 |= OPT2_MOVE_STYLES_INLINE;
    r.YesNo(c->options1, OPT1_TRANSLATION, "Translation=");
    r.YesNo(c->options1, OPT1_MAKE_URL_HOTSPOTS, "MakeURLHotspots=");
    r.YesWord(c->encoding, ENCODING_QUOTED_PRINTABLE, "ContentTransferEncoding=", "quoted-printable");
    // Both fields get a copy in either case, so an absent key still leaves strings there and not
    // null pointers.
    const bool curly = r.Get("UseCurlyBracesInline=") && strcasecmp(r.value_, "YES") == 0;
    r.Copy(c->inline_style_open, curly ? "{" : "");
    r.Copy(c->inline_style_close, curly ? "}" : "");

    if (r.Get("MaxLineLength=")) {
        const int length = std::atoi(r.value_);
        // Lengths from 20 to 65535 are taken; others, and text that is no number, give 72.
        // MaxLineLength=10 thus means 72, and so does 0.
        c->max_line_length = length > 19 && length <= 0xFFFF ? static_cast<WORD>(length) : kLineDefault;
    } else {
        // 0 stands for no limit on the line, which the steps below replace where lines are
        // required.
        c->max_line_length = c->mime_mode ? kLineDefault : 0;
    }
    DWORD flag = 0;
    r.Bool(flag, "NewlineOnParagraph=", 0);
    c->newline_on_paragraph = flag;
    c->csid = kCsidDefault;
    if (r.Get("CharsetNum=")) {
        const int csid = std::atoi(r.value_);
        // CharsetNum= goes before Charset=, which is not looked at when both are given. A number
        // outside 1 to 65535 falls back to 32.
        c->csid = csid > 0 && csid <= 0xFFFF ? static_cast<WORD>(csid) : kCsidDefault;
    } else if (r.Get("Charset=")) {
        c->csid = CSIDFromString(r.value_, kCsidDefault);
    }
    r.YesNo(c->options1, OPT1_FORCE_PARAGRAPHS, "ForceParagraphs=");
    if (r.Get("AddNewlines=")) {
        bool lines = false;
        if (strcasecmp(r.value_, "Yes") == 0 || strcasecmp(r.value_, "NL") == 0) {
            c->options1 |= OPT1_NUL_LINES;
            lines = true;
        } else if (strcasecmp(r.value_, "CRLF") == 0) {
            c->options1 |= OPT1_CRLF_LINES;
            lines = true;
        }
        // Asking for line marks brings in wrapping at 72 when no length was set; a length from
        // MaxLineLength= is kept.
        if (lines && c->max_line_length == 0) c->max_line_length = kLineDefault;
        // Looked at only when AddNewlines= is present. URLEncodeFilenames= works on the same bit
        // later and can change it again for the HTML flavours.
        r.YesNo(c->options2, OPT2_URL_ENCODE_FILENAMES, "AddNewlinesRestricted=");
    }
    if (c->encoding & ENCODING_QUOTED_PRINTABLE) {
        // Quoted-printable lines may not pass 76 characters: its text is
        // always wrapped.
        if (c->max_line_length == 0 || c->max_line_length > kLineQuotedPrintable)
            c->max_line_length = kLineQuotedPrintable;
    }
    // Comes after AddNewlines= so that it overrides the NUL marks chosen there: lines of MIME and
    // quoted-printable text end in CRLF.
    if (c->mime_mode || (c->encoding & ENCODING_QUOTED_PRINTABLE))
        c->options1 = (c->options1 & ~OPT1_NUL_LINES) | OPT1_CRLF_LINES;
    // Plain text does not go through ReadHTML, where the other flavours get their flush size, so
    // it is set here.
    if (c->flavour == FLAVOUR_PLAIN) c->flush_size = c->mime_mode ? kFlushMime : kFlushDefault;
}

// Settles the URL directories, with fallback standing in for keys that are not given. It needs
// attachment_handling as ReadImages left it, so it has to run after that.
void ReadURLDirectories(html_generation_context* c, OptionReader& r, const char* fallback) {
    char text[kValueSize];
    // Leaves the directory for key in text, with forward slashes and without one trailing slash.
    // When nonEmptyOnly is false, a key given with an empty value stays empty and keeps the
    // fallback out.
    auto take = [&](const char* key, bool nonEmptyOnly) {
        const bool present = nonEmptyOnly ? r.GetNonEmpty(key) : r.Get(key);
        if (present) {
            RemoveTrailing(r.value_, true);
            std::snprintf(text, sizeof text, "%s", r.value_);
        } else {
            std::snprintf(text, sizeof text, "%s", fallback ? fallback : "");
        }
        Slashes(text);
    };
    take("ImageURLDirectory=", false);
    // Copied even when empty, whereas the three directories below stay null if there is nothing to
    // store.
    r.Copy(c->image_url_directory, text);
    take("InPlaceImageURLDirectory=", true);
    // "*NONE*" stores an empty string, which differs from the null left when neither the key nor a
    // fallback gives a directory.
    if (std::strcmp(text, "*NONE*") == 0)
        r.Copy(c->inplace_image_url_directory, "");
    else if (text[0])
        r.Copy(c->inplace_image_url_directory, text);

    // 2 is the DISK choice. The files then need a directory, and the temporary one serves when
    // none is named.
    if (c->attachment_handling == 2) {
        if (r.GetNonEmpty("AttachmentDirectory=")) {
            RemoveTrailing(r.value_, false);
            r.Copy(c->attachment_directory, r.value_);
        } else {
            r.Copy(c->attachment_directory, temp_directory);
        }
    }
    take("AttachmentURLDirectory=", false);
    if (text[0]) r.Copy(c->attachment_url_directory, text);
    take("InPlaceAttachmentURLDirectory=", true);
    if (text[0]) r.Copy(c->inplace_attachment_url_directory, text);
}

// Reads how attachments and images are delivered. local_symbols has to be read before this, since
// it decides whether ImageDirectory= counts.
void ReadImages(html_generation_context* c, OptionReader& r) {
    if (r.Get("AttachmentHandling=")) {
        // Upper case makes the search ignore case, and the words may stand anywhere in the value.
        // The first match in the order IGNORE, DISK, NAME decides; other text gives 1. Without the
        // key the context's value stays, such as the 2 that ApplyMimeDefaults sets for an .eml
        // file.
        strupr(r.value_);
        c->attachment_handling = std::strstr(r.value_, "IGNORE") ? 0
                                 : std::strstr(r.value_, "DISK") ? 2
                                 : std::strstr(r.value_, "NAME") ? 4
                                                                 : 1;
    }
    if (r.Get("ImageHandling=")) {
        // Works like AttachmentHandling=, with RESOURCE in place of NAME for 4.
        strupr(r.value_);
        c->image_handling = std::strstr(r.value_, "IGNORE") ? 0
                            : std::strstr(r.value_, "DISK") ? 2
                            : std::strstr(r.value_, "RESOURCE") ? 4
                                                                : 1;
    }
    if (c->image_handling == 2 || c->image_handling == 4) {
        r.Inverted(c->image_flags, IMAGE_NO_OVERWRITE, "ImageOverwrite=");
        r.YesNo(c->image_flags, IMAGE_USE_NAME, "ImageUseName=");
        // Set first, so that the bit is on unless the key says no.
        c->image_flags |= IMAGE_RESOURCE_TO_DISK;
        r.YesNo(c->image_flags, IMAGE_RESOURCE_TO_DISK, "ImageResourceToDisk=");
        r.YesNo(c->image_flags, IMAGE_UNID_AS_FOLDER, "ImageUNIDAsFolder=");
    }
    if ((c->local_symbols || c->image_handling == 2) && r.Get("ImageDirectory=")) {
        RemoveTrailing(r.value_, false);
        if (r.value_[0]) r.Copy(c->image_directory, r.value_);
    }
    if (c->image_handling == 4) {
        // The item's own database is the starting value; one opened through ImageFilePath=
        // replaces it below.
        c->image_db = c->item ? c->item->db_handle : NULLHANDLE;
        char server[kValueSize] = "";
        // Copied out because reading ImageFilePath= overwrites value_ while the server name is
        // still needed.
        if (r.Get("ImageServer=")) std::snprintf(server, sizeof server, "%s", r.value_);
        if (r.GetNonEmpty("ImageFilePath=")) {
            DBHANDLE db = NULLHANDLE;
            // A failed open does not end the reading of options: the error number goes to the
            // chunk, if there is one, and the next keys are read.
            if (OpenDB(c->session, server, r.value_, &db) == NOERROR) {
                c->image_db = db;
            } else if (c->chunk) {
                c->chunk->last_error = kImageDatabaseFailed;
            }
        } else {
            c->options1 |= OPT1_OWN_IMAGE_DB;
        }
    }
    if (r.Get("DefaultSubdirectory=")) {
        RemoveTrailing(r.value_, true);
        r.Copy(c->default_subdirectory, r.value_);
    }
    if (r.Get("UseUNID=")) {
        // Anything but exactly 32 characters is reported and ignored, so use_unid stays as it was
        // and the fixed offsets below stay inside the value.
        if (std::strlen(r.value_) == 32) {
            // Converts the eight digits from first on. They are copied out with a NUL behind them
            // because strtoul would otherwise run on into the next group.
            auto part = [&](int first) {
                char digits[9] = {0};
                std::memcpy(digits, r.value_ + first, 8);
                return static_cast<DWORD>(std::strtoul(digits, nullptr, 16));
            };
            // Each half is stored with its second word first: of "0123456789abcdef", 0x89abcdef
            // goes to unid[0] and 0x01234567 to unid[1]. RenderedNoteUnid swaps them back.
            c->unid[0] = part(8);
            c->unid[1] = part(0);
            c->unid[2] = part(24);
            c->unid[3] = part(16);
            c->use_unid = 1;
        } else {
            SendToMessageHandler("UseUNID property pair specifies invalid UNID.  Ignored!");
        }
    }
}

// Chooses the link icons in a fixed order: the local file names when local_symbols is set, then
// the key's value, then the "cid:" name. When none applies the field stays as it was.
void ReadLinkGraphics(html_generation_context* c, OptionReader& r) {
    // Both conditions are needed. ApplyMimeDefaults sets the icon bit just for MIME output without
    // a file.
    const bool cid = c->mime_mode && (c->options2 & OPT2_CID_ICONS);
    struct graphic {
        char* html_generation_context::*field;
        const char* key;
        const char* local;
        const char* cid;
    };
    const graphic graphics[] = {
        {&html_generation_context::dblink_graphic, "DBLinkGraphic=", "dblink.gif", "cid:_a_dblink"},
        {&html_generation_context::viewlink_graphic, "ViewLinkGraphic=", "viewlink.gif", "cid:_a_viewlink"},
        {&html_generation_context::doclink_graphic, "DoclinkGraphic=", "doclink.gif", "cid:_a_doclink"},
        {&html_generation_context::anchorlink_graphic, "AnchorLinkGraphic=", "textlink.gif", "cid:_an_anchorlink"},
    };
    for (const graphic& g : graphics) {
        if (c->local_symbols) {
            r.Copy(c->*g.field, g.local);
        } else if (r.GetNonEmpty(g.key)) {
            RemoveTrailing(r.value_, true);
            r.Copy(c->*g.field, r.value_);
        } else if (cid) {
            r.Copy(c->*g.field, g.cid);
        }
    }
}

// The same choice as for the link icons, without the local file names: the key's value, else the
// "cid:" name in MIME mode.
void GraphicWithDefault(html_generation_context* c, OptionReader& r, char*& field, const char* key,
                        const char* cidName) {
    if (r.GetNonEmpty(key)) {
        RemoveTrailing(r.value_, true);
        r.Copy(field, r.value_);
    } else if (c->mime_mode && (c->options2 & OPT2_CID_ICONS)) {
        r.Copy(field, cidName);
    }
}

// Builds the URL for wiki links from the database path and a form name, for use when ResolveWiki=
// is not given.
void BuildWikiResolver(html_generation_context* c, OptionReader& r) {
    char path[kValueSize];
    // The leading slash turns a path relative to the data directory into a URL path: "wiki.nsf"
    // becomes "/wiki.nsf".
    std::snprintf(path, sizeof path, "/%s", c->item && c->item->database ? c->item->database : "");
    char dataDirectory[300] = "";
    const WORD n = OSGetDataDirectory(dataDirectory);
    const char* rest = path;
    if (n) {
        // Cuts the data directory off the front, comparing without case, first with the added
        // slash and then behind it. With "/srv/data" and the database "/srv/data/wiki.nsf", path
        // starts with two slashes, so the second comparison matches and "/wiki.nsf" remains.
        if (strncasecmp(path, dataDirectory, n) == 0)
            rest = path + n;
        else if (strncasecmp(path + 1, dataDirectory, n) == 0)
            rest = path + 1 + n;
    }
    char database[kValueSize];
    std::snprintf(database, sizeof database, "%s", rest);
    Slashes(database);

    // The form comes from the Form= key, else from the note's Form item, else it is "Document". An
    // empty value at one stage also ends in "Document" if nothing fills it.
    char form[kValueSize] = "";
    if (r.Get("Form=")) {
        std::snprintf(form, sizeof form, "%s", r.value_);
    } else if (c->item && c->item->note_handle) {
        char itemText[257] = "";
        if (NSFItemGetText(c->item->note_handle, "Form", itemText, sizeof itemText) && itemText[0])
            std::snprintf(form, sizeof form, "%s", itemText);
    }
    if (!form[0]) std::snprintf(form, sizeof form, "Document");
    for (char* p = form; *p; ++p) {
        // Fits the name into a URL, where "+" stands for a space in a query: "Main Topic" becomes
        // "Main+Topic".
        if (*p == '\\') *p = '/';
        if (*p == ' ') *p = '+';
    }
    // The key has to be present, and any value other than "no" counts as yes, an empty one
    // included.
    const bool script = r.Get("UseJavaScript=") && strcasecmp(r.value_, "no") != 0;
    // Three times the value size holds both parts, each shorter than kValueSize, with the fixed
    // text between them.
    char url[3 * kValueSize];
    // Both formats take database and form in that order, so one argument list serves either. The
    // agent's URL ends in "WikiText=", open for the text to be looked up, and has its ampersands
    // already written as entities.
    std::snprintf(url, sizeof url,
                  script ? "%s/%s?OpenForm" : "%s/ResolveWikiLink?OpenAgent&amp;Form=%s&amp;WikiText=", database,
                  form);
    r.Copy(c->resolve_wiki, url);
}

// Fills both font tables in two passes, first defaults for the full table and then the keys, so
// that a key replaces just its own entry.
void ReadFonts(html_generation_context* c, OptionReader& r) {
    for (int i = 0; i < GENERATION_FONT_NAMES; ++i) {
        std::snprintf(c->font_names[i], sizeof c->font_names[i], "%s", kFontNames[i]);
        char setting[65] = "";
        if (kFontSettings[i].setting && OSGetEnvironmentString(kFontSettings[i].setting, setting, sizeof setting)) {
            char* bar = std::strchr(setting, '|');
            if (bar) *bar = 0;
            // setting has 65 bytes, so this index lies inside it, and for a shorter text the write
            // falls behind its end and changes nothing. "Helvetica|x" in StaticFont1 gives
            // "Helvetica,sans-serif".
            setting[kFontSettingChars] = 0;
            std::snprintf(c->css_font_lists[i], sizeof c->css_font_lists[i], "%s,%s", setting,
                          kFontSettings[i].family);
        } else {
            std::snprintf(c->css_font_lists[i], sizeof c->css_font_lists[i], "%s", kFontSettings[i].family);
        }
    }
    for (int i = 0; i < GENERATION_FONT_NAMES; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "InitialFont%d=", i + 1);
        if (r.Get(key)) std::snprintf(c->font_names[i], sizeof c->font_names[i], "%.*s", kFontNameChars, r.value_);
        std::snprintf(key, sizeof key, "SubstituteFont%d=", i + 1);
        // Replaces the whole list, generic family included: SubstituteFont1=Arial leaves "Arial"
        // and no ",sans-serif".
        if (r.Get(key))
            std::snprintf(c->css_font_lists[i], sizeof c->css_font_lists[i], "%.*s", kFontNameChars, r.value_);
    }
}

// Reads the keys of the HTML flavours. Some have to come before others: LocalRizuroSymbols= before
// the images and link icons, StandardFontTags= before the font sizes, DefaultURLDirectory= before
// the directories that fall back on it.
void ReadHTML(html_generation_context* c, OptionReader& r) {
    // Yes gives a flush size of 8192 and No gives 0. A positive number is the size itself, and
    // other text changes neither the size nor the event bit.
    if (r.Get("OutputToEvent=")) {
        if (strcasecmp(r.value_, "Yes") == 0) {
            c->flush_size = kFlushMime;
            c->options1 |= OPT1_OUTPUT_TO_EVENT;
        } else if (strcasecmp(r.value_, "No") == 0) {
            c->flush_size = 0;
        } else if (std::atoi(r.value_) > 0) {
            const long n = std::atol(r.value_);
            // Held to the range 80 to 64382: 50 becomes 80 and 100000 becomes 64382.
            c->flush_size = n < static_cast<long>(kFlushSmallest) ? kFlushSmallest
                            : n > static_cast<long>(kFlushLargest) ? kFlushLargest
                                                                   : static_cast<DWORD>(n);
            c->options1 |= OPT1_OUTPUT_TO_EVENT;
        }
        r.YesNo(c->options3, OPT3_OUTPUT_ALL_TO_EVENT, "OutputAllToEvent=");
    } else if (c->flush_size == 0) {
        // Reached just without the key, and a size the context already carries is kept.
        c->flush_size = c->mime_mode ? kFlushMime : kFlushDefault;
    }
    c->base_pathname[0] = 0;
    // A longer path would name another place: it is refused.
    if (r.Get("BasePathname=") && std::strlen(r.value_) < sizeof c->base_pathname)
        std::snprintf(c->base_pathname, sizeof c->base_pathname, "%s", r.value_);
    r.YesNo(c->options2, OPT2_CONSOLIDATE_PABIDS, "ConsolidatePABIDS=");
    r.YesNo(c->options1, OPT1_PRESERVE_SPACES, "PreserveSpaces=");
    r.YesNo(c->options1, OPT1_WAI_COMPLIANT, "WAICompliant=");
    r.YesNo(c->options2, OPT2_MOVE_STYLES_INLINE, "MoveStylesInline=");
    r.YesNo(c->options2, OPT2_TABBED_TABLES_IN_CSS, "TabbedTablesInCSS=");
    r.Inverted(c->options2, OPT2_NO_EXTENDED_SPECIALS, "ExtendedSpecialCharacters=");
    // The four tab colours matter only with tabbed tables in CSS; otherwise their keys are not
    // read and the fields stay null.
    if (c->options2 & OPT2_TABBED_TABLES_IN_CSS) {
        r.Text(c->css_tab_nosel_background, "CSSTabNoSelBackgroundColor=");
        r.Text(c->css_tab_nosel_text, "CSSTabNoSelTextColor=");
        r.Text(c->css_tab_sel_background, "CSSTabSelBackgroundColor=");
        r.Text(c->css_tab_sel_text, "CSSTabSelTextColor=");
    }
    // An absent key gives "Link", while a key with an empty value stores nothing and leaves the
    // field as it was.
    if (!r.Get("DoclinkText="))
        r.Copy(c->doclink_text, "Link");
    else if (r.value_[0])
        r.Copy(c->doclink_text, r.value_);
    if (r.Get("AutoTag=")) {
        // The words are searched for anywhere in the value and without regard to case, so
        // "table,row" sets two bits.
        if (stristr(r.value_, "All")) {
            c->options4 |= OPT4_AUTOTAG_TABLE | OPT4_AUTOTAG_ROW | OPT4_AUTOTAG_CELL;
        } else {
            if (stristr(r.value_, "Table")) c->options4 |= OPT4_AUTOTAG_TABLE;
            if (stristr(r.value_, "Row")) c->options4 |= OPT4_AUTOTAG_ROW;
            if (stristr(r.value_, "Cell")) c->options4 |= OPT4_AUTOTAG_CELL;
        }
    }
    if (r.Get("AutoClass=")) {
        // "All" stands for table, row and column. The section bit has its own word, which is
        // looked for only when "All" does not occur.
        if (stristr(r.value_, "All")) {
            c->options4 |= OPT4_AUTOCLASS_TABLE | OPT4_AUTOCLASS_ROW | OPT4_AUTOCLASS_COLUMN;
        } else {
            if (stristr(r.value_, "Table")) c->options4 |= OPT4_AUTOCLASS_TABLE;
            if (stristr(r.value_, "Row")) c->options4 |= OPT4_AUTOCLASS_ROW;
            if (stristr(r.value_, "Column")) c->options4 |= OPT4_AUTOCLASS_COLUMN;
            if (stristr(r.value_, "Section")) c->options4 |= OPT4_AUTOCLASS_SECTION;
        }
    }
    r.YesNo(c->options4, OPT4_USE_P_TAGS, "UsePTags=");
    // On by default whatever the presets did, so only the key can turn it off.
    c->options4 |= OPT4_ALLOW_EMPTY_DIVS;
    r.YesNo(c->options4, OPT4_ALLOW_EMPTY_DIVS, "AllowEmptyDivs=");
    // Cleared first, so a bit left in the context does not count and the key alone turns it on.
    c->options4 &= ~OPT4_RELATIVE_INDENTS;
    r.YesNo(c->options4, OPT4_RELATIVE_INDENTS, "RelativeIndents=");
    r.YesNo(c->options2, OPT2_SECTIONS_IN_CSS, "SectionsInCSS=");
    r.YesNo(c->options2, OPT2_IMAGE_RELATIVE_TO_PAGE, "ImageRelativeToPage=");
    r.YesNo(c->options2, OPT2_DOCLINKS_RELATIVE, "DoclinksRelative=");
    r.Bool(c->local_symbols, "LocalRizuroSymbols=", 0);
    r.YesNo(c->options3, OPT3_FILL_EMPTY_TABLE_CELLS, "FillEmptyTableCells=");
    r.YesNo(c->options3, OPT3_USE_XML_ENTITIES, "UseXMLEntities=");
    r.YesNo(c->options2, OPT2_ENCAPSULATE_TABLE, "EncapsulateTable=");
    r.YesNo(c->options2, OPT2_RESPECT_HIDDEN_FORMULAS, "RespectHiddenFormulas=");
    // The two modes are read only when hidden formulas are respected.
    if (c->options2 & OPT2_RESPECT_HIDDEN_FORMULAS) {
        r.YesNo(c->options3, OPT3_PREVIEW_MODE, "PreviewMode=");
        r.YesNo(c->options3, OPT3_WEB_MODE, "WebMode=");
    }
    if (r.Get("PreserveTabs=")) {
        if (strcasecmp(r.value_, "Yes") == 0) {
            c->preserve_tabs = 3;
        } else if (strcasecmp(r.value_, "No") == 0) {
            c->preserve_tabs = 0;
        } else {
            const int tabs = std::atoi(r.value_);
            // A number is held to 0 to 80, so 200 gives 80. Text that is no number gives 0, like
            // No.
            c->preserve_tabs = static_cast<WORD>(tabs < 0 ? 0 : tabs > 80 ? 80 : tabs);
        }
    }
    if (r.Get("RaiseLinkEvent=")) {
        // Three letters are enough, so "Document" counts as "Doc".
        if (strncasecmp(r.value_, "Doc", 3) == 0) c->options1 |= OPT1_LINK_EVENT_DOC;
        if (strncasecmp(r.value_, "URL", 3) == 0) c->options1 |= OPT1_LINK_EVENT_URL;
        if (strncasecmp(r.value_, "All", 3) == 0) c->options1 |= OPT1_LINK_EVENT_DOC | OPT1_LINK_EVENT_URL;
    }
    // The defaults are written first, so that a Font1= to Font6= key that is absent or out of
    // range leaves its step alone.
    const WORD sizes[6] = {8, 10, 12, 14, 18, 24};
    std::memcpy(c->font_sizes, sizes, sizeof sizes);
    if (r.Get("SuppressFonts=")) {
        if (strcasecmp(r.value_, "all") == 0) {
            c->options3 |= OPT3_SUPPRESS_FONT_FACE | OPT3_SUPPRESS_FONT_SIZE | OPT3_SUPPRESS_FONT_ATTRIBUTES |
                           OPT3_SUPPRESS_FONT_COLOR;
        } else {
            if (stristr(r.value_, "face")) c->options3 |= OPT3_SUPPRESS_FONT_FACE;
            if (stristr(r.value_, "size")) c->options3 |= OPT3_SUPPRESS_FONT_SIZE;
            if (stristr(r.value_, "attr")) c->options3 |= OPT3_SUPPRESS_FONT_ATTRIBUTES;
            if (stristr(r.value_, "color") || stristr(r.value_, "colour")) c->options3 |= OPT3_SUPPRESS_FONT_COLOR;
        }
    }
    r.YesNo(c->options3, OPT3_SUPPRESS_IMAGES, "SuppressImages=");
    r.YesNo(c->options3, OPT3_SUPPRESS_ATTACHMENTS, "SuppressAttachments=");
    r.YesNo(c->options3, OPT3_SUPPRESS_LINKS, "SuppressLinks=");
    r.YesNo(c->options4, OPT4_SUPPRESS_DIV_INFO, "SuppressDivInfo=");
    // "Width" sets a second bit besides the table bit; other values go through the ordinary
    // yes-or-no reading of the table bit.
    if (r.Get("SparseTable=") && strcasecmp(r.value_, "Width") == 0)
        c->options4 |= OPT4_SPARSE_TABLE | OPT4_SPARSE_BY_WIDTH;
    else
        r.YesNo(c->options4, OPT4_SPARSE_TABLE, "SparseTable=");
    r.YesNo(c->options4, OPT4_HYBRID_FONT_TAGS, "HybridFontTags=");
    r.YesNo(c->options1, OPT1_STANDARD_FONT_TAGS, "StandardFontTags=");
    if (c->options1 & OPT1_STANDARD_FONT_TAGS) {
        for (int i = 0; i < 6; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "Font%d=", i + 1);
            if (!r.Get(key)) continue;
            const int size = std::atoi(r.value_);
            // The sixth step may go up to 72 and the five before it up to 71. Font1=0 or Font1=72
            // therefore keeps the default of 8.
            if (size >= 1 && size <= (i == 5 ? 72 : 71)) c->font_sizes[i] = static_cast<WORD>(size);
        }
    } else {
        // CSS borders are a choice only without standard font tags; with them the bit stays as the
        // presets left it.
        r.YesNo(c->options1, OPT1_CSS_BORDERS, "CSSBorders=");
    }
    // The three font switches take their present value as fallback, which lets a preset's 1 stand
    // when the key is absent. ForceDirection= starts from 0.
    r.Bool(c->force_font_size, "ForceFontSize=", c->force_font_size);
    r.Bool(c->force_font_face, "ForceFontFace=", c->force_font_face);
    r.Bool(c->force_font_color, "ForceFontColor=", c->force_font_color);
    r.Bool(c->force_direction, "ForceDirection=", 0);
    ReadFonts(c, r);
    r.YesNo(c->options5, OPT5_SUPPORT_RICO, "SupportRico=");
    r.YesNo(c->options5, OPT5_SUPPORT_DOJO, "SupportDojo=");
    r.YesNo(c->options5, OPT5_OPEN_FORM_DATA, "OpenFormData=");
    r.YesNo(c->options5, OPT5_OSTREL_SECTIONS, "OstrelSections=");
    r.YesNo(c->options5, OPT5_OSTREL_TABS, "OstrelTabs=");
    // Read only when one of the two presets is in force.
    if (c->options5 & OPT5_PRESET) r.Text(c->see_attached_msg, "SeeAttachedMsg=");
    // th_font_set is raised only when the font text parsed, so it tells whether th_font and
    // th_font_filter hold a result.
    if (r.GetNonEmpty("AutoTHFont=") &&
        ParseFontString(r.value_, nullptr, c->item, c->th_font, c->th_font_filter) == NOERROR)
        c->th_font_set = 1;
    ReadImages(c, r);

    char fallback[kValueSize] = "";
    const bool haveFallback = r.Get("DefaultURLDirectory=");
    if (haveFallback) {
        RemoveTrailing(r.value_, true);
        Slashes(r.value_);
        // Kept in a buffer of its own because the fallback is needed again for the link directory,
        // after value_ has been reused many times.
        std::snprintf(fallback, sizeof fallback, "%s", r.value_);
    }
    ReadURLDirectories(c, r, haveFallback ? fallback : nullptr);
    r.YesNo(c->options2, OPT2_URL_ENCODE_FILENAMES, "URLEncodeFilenames=");
    r.YesNo(c->options3, OPT3_AUTO_QUOTE_HTML_PARAMS, "AutoQuoteHTMLParams=");
    r.YesNo(c->options3, OPT3_MARK_DELIMITED_HTML, "MarkDelimitedHTML=");
    if (c->options3 & OPT3_MARK_DELIMITED_HTML) {
        // The marks are wanted only when delimited HTML is to be marked, and ReadOutputOptions
        // uses them up.
        r.Text(c->delimited_html_start, "DelimitedHTMLStart=");
        r.Text(c->delimited_html_end, "DelimitedHTMLEnd=");
    }
    if (r.Get("LinkURLDirectory=")) {
        RemoveTrailing(r.value_, true);
        Slashes(r.value_);
        r.Copy(c->link_url_directory, r.value_);
    } else {
        // MIME mode goes before DefaultURLDirectory=, and "/" is left for neither. A default given
        // as empty counts as given, so the result is then empty and not "/".
        r.Copy(c->link_url_directory, c->mime_mode ? "notes://" : haveFallback ? fallback : "/");
    }
    r.Bool(c->attachment_text_in_link, "AttachmentTextInLink=", 1);
    r.Text(c->attachment_graphic, "AttachmentGraphic=");
    r.Text(c->css_bullet_graphic, "CSSBulletGraphic=");
    r.Text(c->css_circle_bullet_graphic, "CSSCircleBulletGraphic=");
    r.Text(c->css_square_bullet_graphic, "CSSSquareBulletGraphic=");
    r.Text(c->css_check_bullet_graphic, "CSSCheckBulletGraphic=");
    ReadLinkGraphics(c, r);
    r.Text(c->broken_link_graphic, "BrokenLinkGraphic=");
    r.Text(c->broken_link_url, "BrokenLinkURL=");
    GraphicWithDefault(c, r, c->collapse_graphic, "CollapseGraphic=", "cid:_a_collapse");
    r.Text(c->expand_graphic, "ExpandGraphic=");
    GraphicWithDefault(c, r, c->tab_graphic, "TabGraphic=", "cid:_a_tabletab");
    // A key with an empty value also counts and keeps the built URL out.
    if (r.Get("ResolveWiki="))
        r.Copy(c->resolve_wiki, r.value_);
    else
        BuildWikiResolver(c, r);
    r.Text(c->open_database_string, "OpenDatabaseString=");
    r.Text(c->open_view_string, "OpenViewString=");
    r.Text(c->open_document_string, "OpenDocumentString=");
    r.Text(c->open_image_resource_string, "OpenImageResourceString=");
    r.Text(c->open_element_string, "OpenElementString=");
    r.Text(c->blank_alt_string, "BlankAltString=");
    r.Text(c->file_names_field, "FileNamesFld=");
}

}  // namespace

// A missing or unknown name gives HTML. The versioned names are compared by their first nine
// characters, so "XHTML 1.0 Strict" is XHTML.
WORD FlavourFromFormat(const char* format) {
    if (!format) return FLAVOUR_HTML;
    if (strcasecmp(format, "HTML") == 0 || strncasecmp(format, "HTML 4.01", 9) == 0) return FLAVOUR_HTML;
    if (strncasecmp(format, "XHTML 1.0", 9) == 0 || strcasecmp(format, "XHTML") == 0) return FLAVOUR_XHTML;
    if (strcasecmp(format, "Plain Text") == 0 || strcasecmp(format, "Passthrough") == 0) return FLAVOUR_PLAIN;
    return FLAVOUR_HTML;
}

// Sets starting values for MIME mode that the keys can still change, so it belongs before
// ReadOutputOptions. Outside MIME mode it does nothing.
void ApplyMimeDefaults(html_generation_context* context, const char* fileName) {
    if (!context->mime_mode) return;
    if (!context->out_file) {
        context->options1 |= OPT1_FRAGMENT;
        context->options2 |= OPT2_MOVE_STYLES_INLINE | OPT2_CID_ICONS;
    } else if (fileName && stristr(fileName, ".eml")) {
        // The value of AttachmentHandling=DISK, which makes ReadURLDirectories settle an
        // attachment directory too.
        context->attachment_handling = 2;
    }
    context->options1 |= OPT1_TRANSLATION;
}

// On failure the copies made so far stay in the context, and FreeOutputOptions has to release
// them.
STATUS ReadOutputOptions(html_generation_context* context) {
    if (!context) return STATUS_BAD_ARGUMENT;
    OptionReader reader(context);
    ApplyPresets(context, reader);
    ReadGeneral(context, reader);
    if (reader.status() == NOERROR && context->flavour != FLAVOUR_PLAIN) ReadHTML(context, reader);
    if (reader.status() != NOERROR) return reader.status();
    // Nothing can flush more than the buffer holds.
    if (context->buffer_size && context->flush_size > context->buffer_size - 1)
        context->flush_size = context->buffer_size - 1;

    if ((context->options3 & OPT3_MARK_DELIMITED_HTML) && context->item && context->item->internal &&
        context->item->internal->pending) {
        // The marks are applied here, after all keys are read, since the item's pending data and
        // both marks have to be at hand.
        MarkDelimitedHTML(context->session, context->item->internal->pending, context->delimited_html_start,
                          context->delimited_html_end);
    }
    // The marks have served their purpose. They are set to null as well, because FreeOutputOptions
    // goes over the same two fields and would free them twice.
    if (context->delimited_html_start) POOL_FREE(context->session, context->delimited_html_start);
    if (context->delimited_html_end) POOL_FREE(context->session, context->delimited_html_end);
    context->delimited_html_start = context->delimited_html_end = nullptr;
    return NOERROR;
}

// Each field is cleared after it is freed, so a second call, or a new reading into the same
// context, finds no stale pointer.
void FreeOutputOptions(html_generation_context* context) {
    if (!context) return;
    for (char* html_generation_context::*field : kTextFields) {
        if (context->*field) POOL_FREE(context->session, context->*field);
        context->*field = nullptr;
    }
}

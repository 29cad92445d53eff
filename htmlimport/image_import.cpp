#include "htmlimport/image_import.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/body_context.h"
#include "core/database_access.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/messages.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "core/view_selection.h"
#include "engine/chunk.h"
#include "generation/record_sink.h"
#include "generation/resource_builders.h"
#include "generation/table_properties.h"
#include "htmlimport/border_settings.h"
#include "htmlimport/html_tree.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_memory.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/local_files.h"
#include "htmlimport/pixel_sizes.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tag_table.h"
#include "htmlimport/text_font.h"
#include "htmlimport/tree_queries.h"
#include "generation/graphic_records.h"
#include "core/attachment_names.h"
#include "generation/graphic_stubs.h"
#include "platform/database.h"
#include "platform/id_table.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/view.h"

namespace {

constexpr WORD kGraphicBracketVersion = 1;
constexpr WORD kDefaultSize = 100;
constexpr size_t kAltTextHead = 12;
constexpr size_t kAttributesHead = 26;
// Texts of one placement record stay within what the record sink takes.
constexpr size_t kRecordTextMax = 60000;
constexpr size_t kImageViewKeyMax = 31;
constexpr WORD kHotspotEnd = 0xAA;
constexpr WORD kV4HotspotEnd = 0xAE;
constexpr WORD kDeleteWithoutStub = 0x200;

bool Tracing() { return debug_level > 2; }
void Trace(const char* line) {
    if (Tracing()) AddInLogMessageText("%s", 0, line);
}

bool Holds(const char* text, const char* word) { return text && stristr(text, word) != nullptr; }
bool Given(const char* text) { return text && *text; }

bool IsNamed(const html_node* node, const char* name) {
    return node && IsHtmlElement(node) && node->element && strcasecmp(node->element, name) == 0;
}

// The last attribute of the name (a later one wins), or null.
const html_attr* LastAttribute(const html_node* node, const char* name) {
    const html_attr* found = nullptr;
    for (const html_attr* a = node->attributes; a; a = a->next)
        if (a->name && strcasecmp(a->name, name) == 0) found = a;
    return found;
}
const char* LastValue(const html_node* node, const char* name) {
    const html_attr* a = LastAttribute(node, name);
    return a ? a->value : nullptr;
}

// What one image element asks for.
struct Image {
    chunk_process_state* state;
    html_import_context* context;
    html_node* node;
    WORD width;  // 0: absent
    WORD height;
    const char* src;      // platform text
    const char* pageSrc;  // the page's own bytes: a file of this machine
    const char* usemap;
    const char* border;  // null: absent
    const char* align;
    const char* alt;  // platform text; null when absent or empty
    const char* hspace;
    const char* vspace;
    std::string alignText;
    std::string altText;
    std::string srcText;
};

STATUS Send(const Image& im, const void* record, WORD signature, size_t length) {
    return CopyCDUpdated(record, signature, static_cast<DWORD>(length), &im.state->sink);
}

// A size from CSS, else from the attribute: present when not 0, or when
// zero sizes are allowed and the text begins with a digit.
WORD Size(html_import_context* c, html_node* node, const char* name) {
    char* css = FindStyleValue(node, name, c->css_rules, c->second_css_rules);
    const char* text = css ? css : LastValue(node, name);
    WORD pixels = 0;
    if (text) {
        pixels = CalculatedSizePixels(c, text, kDefaultSize);
    }
    if (css) MemFree(css);
    return pixels;
}

// A v:imagedata followed by a w:wrap of type square floats left.
bool WrapsSquare(const html_node* node) {
    if (!node->tag || node->tag->id != TAG_V_IMAGEDATA) return false;
    const html_node* next = node->next;
    if (next && !(next->tag && next->tag->id == TAG_W_WRAP)) next = next->next;
    if (!next || !next->tag || next->tag->id != TAG_W_WRAP) return false;
    const char* type = LastValue(next, "type");
    return type && strcasecmp(type, "square") == 0;
}

STATUS Gather(Image& im) {
    html_import_context* c = im.context;
    html_node* node = im.node;
    im.width = Size(c, node, "width");
    im.height = Size(c, node, "height");
    im.src = im.pageSrc = LastValue(node, "src");
    if (im.src) {
        // Page text: the records and the database's names hold platform
        // text, as every other text of the page.
        const DWORD length = static_cast<DWORD>(std::strlen(im.src));
        im.srcText.resize(PageTextRoom(length) + 1);
        const DWORD made = TranslatePageText(c, reinterpret_cast<const BYTE*>(im.src), length,
                                             reinterpret_cast<BYTE*>(&im.srcText[0]), 0);
        im.srcText.resize(made);
        im.src = im.srcText.c_str();
    }
    im.usemap = LastValue(node, "usemap");
    if (const html_attr* border = LastAttribute(node, "border")) im.border = border->value ? border->value : "0";
    im.align = LastValue(node, "align");
    im.hspace = LastValue(node, "hspace");
    im.vspace = LastValue(node, "vspace");
    if (const html_attr* alt = LastAttribute(node, "alt")) {
        const char* text = alt->value ? alt->value : c->blank_alt_string;
        // Page text; the records hold platform text.
        if (Given(text)) {
            const DWORD length = static_cast<DWORD>(std::strlen(text));
            if (length > kRecordTextMax) return STATUS_BAD_ARGUMENT;
            im.altText.resize(PageTextRoom(length) + 1);
            const DWORD made = alt->value ? TranslatePageText(c, reinterpret_cast<const BYTE*>(text), length,
                                                              reinterpret_cast<BYTE*>(&im.altText[0]), 0)
                                          : length;
            if (!alt->value) std::memcpy(&im.altText[0], text, length);
            im.altText.resize(made > kRecordTextMax ? kRecordTextMax : made);
            if (!im.altText.empty()) im.alt = im.altText.c_str();
        }
    }
    if (!im.align && WrapsSquare(node)) {
        im.alignText = "left";
        im.align = im.alignText.c_str();
    } else {
        int kind = 0;
        char* floating = StyleAttrElem(node, "float", nullptr, nullptr, nullptr, nullptr, &kind, 1, c->css_rules,
                                       c->second_css_rules);
        if (floating) {
            if (Holds(floating, "left")) im.alignText = "left";
            else if (Holds(floating, "right")) im.alignText = "right";
            MemFree(floating);
            if (!im.alignText.empty()) im.align = im.alignText.c_str();
        }
    }
    return NOERROR;
}

// The resource reference of an image resource of the database.
STATUS Resource(const Image& im, const char* name) {
    return GenerateResource(3, RESOURCE_CLASS_IMAGE, name, "", 0, im.state, im.width, im.height, im.alt, im.align,
                            im.hspace, im.vspace, im.border);
}

DBHANDLE Database(const Image& im) { return im.state->sink.item ? im.state->sink.item->db_handle : NULLHANDLE; }

bool ResourceExists(Image& im, std::string name) {
    return ImageResourceExists(im.context->session, Database(im), &name[0], &im.width, &im.height) != 0;
}

// Source 1: the icons of a link the link import has written already.
bool IsLinkIcon(const Image& im) {
    static const char* const kIcons[] = {"/icons/doclink.gif", "/icons/viewlink.gif", "/icons/dblink.gif",
                                         "/icons/textlink.gif", "cid:_a_doclink",     "cid:_a_viewlink",
                                         "cid:_a_dblink",       "cid:_a_textlink"};
    for (const char* icon : kIcons)
        if (Holds(im.src, icon)) return true;
    return false;
}

// -1 when the source does not apply.
int AttachmentIcon(Image& im) {
    const char* kLarge = "icons/fileatt.gif";
    const char* kSmall = "icons/fileattsm.gif";
    if (Holds(im.src, "/icons/fileatt.gif") && ResourceExists(im, kLarge)) {
        Trace("Inside second condition");
        return Resource(im, kLarge);
    }
    if ((Holds(im.src, "/icons/fileattsm.gif") || Holds(im.src, "/icons/vwicn005.gif")) &&
        ResourceExists(im, kSmall)) {
        Trace("Inside third condition");
        return im.context->attachment_icon_image ? NOERROR : Resource(im, kSmall);
    }
    return -1;
}

int LocalResourcePrefix(Image& im) {
    const char* prefix = im.context->local_resource_prefix;
    if (!Given(prefix)) return -1;
    const char* at = std::strstr(im.src, prefix);
    if (!at) return -1;
    Trace("Inside fourth condition");
    const std::string inner = at + 1;
    const std::string after = at + std::strlen(prefix);
    if (ResourceExists(im, inner)) return Resource(im, inner.c_str());
    if (ResourceExists(im, after)) return Resource(im, after.c_str());
    return -1;
}

int ResourceUrl(Image& im) {
    const char* src = im.src;
    const char* base = im.context->base_pathname;
    const size_t baseLength = std::strlen(base);
    if (src[0] != '/' || src[1] == '/' || !Holds(src, "OpenImageResource") || !baseLength) return -1;
    if (strncasecmp(src + 1, base, baseLength) != 0 || src[1 + baseLength] != '/') return -1;
    const std::string name = src + 2 + baseLength;
    if (!ResourceExists(im, name)) return -1;
    Trace("Inside fifth condition");
    return Resource(im, name.c_str());
}

// The element's border settings, in the session's text scratch buffer.
const char* BorderSettings(const Image& im) {
    char* settings = im.context->session->main_scratch;
    CalculateBorderSettingFromHTML(im.context, im.node, settings, SESSION_TEXT_SIZE, 1);
    return settings;
}

STATUS AltRecord(const Image& im) {
    const size_t length = std::strlen(im.alt);
    std::string record(kAltTextHead + length, '\0');
    BYTE* at = reinterpret_cast<BYTE*>(&record[0]);
    PutWord(at, SIG_CD_ALTTEXT);
    PutWord(at + 2, static_cast<WORD>(record.size()));
    PutWord(at + 4, static_cast<WORD>(length));
    std::memcpy(at + kAltTextHead, im.alt, length);
    return Send(im, record.data(), SIG_CD_ALTTEXT, record.size());
}

// 2 top, 1 middle, 5 bottom, 0 baseline; -1 for none of them.
int VerticalAlignment(const char* align) {
    if (Holds(align, "TOP")) return 2;
    if (Holds(align, "middle")) return 1;
    if (Holds(align, "bottom")) return 5;
    if (Holds(align, "baseline")) return 0;
    return -1;
}
WORD FloatValue(const char* align) { return Holds(align, "left") ? 1 : Holds(align, "right") ? 2 : 0; }

STATUS WordRecord(const Image& im, BYTE signature, WORD value) {
    BYTE record[4] = {signature, 4, 0, 0};
    PutWord(record + 2, value);
    return Send(im, record, signature, sizeof record);
}

STATUS AttributesRecord(const Image& im) {
    std::string extra;
    if (im.hspace) extra += std::string("hspace='") + im.hspace + "' ";
    if (im.vspace) extra += std::string("vspace='") + im.vspace + "'";
    if (extra.size() > kRecordTextMax) extra.resize(kRecordTextMax);
    const size_t padded = extra.size() + (extra.size() & 1);
    std::string record(kAttributesHead + padded, '\0');
    BYTE* at = reinterpret_cast<BYTE*>(&record[0]);
    PutWord(at, SIG_CD_IDNAME);
    PutWord(at + 2, static_cast<WORD>(record.size()));
    PutWord(at + 12, static_cast<WORD>(extra.size()));  // after id, class, style and title
    std::memcpy(at + kAttributesHead, extra.data(), extra.size());
    return Send(im, record.data(), SIG_CD_IDNAME, record.size());
}

// A picture's bytes as records: the buffer builder's alone, or inside
// BEGIN and END with the border, alternate-text, alignment, float and
// HTML-attribute records the element asks for.
STATUS PictureRecords(const Image& im, const BYTE* bytes, DWORD count, WORD type) {
    html_import_context* c = im.context;
    const char* settings = BorderSettings(im);
    record_sink_state* sink = &im.state->sink;
    if (!settings[0] && !im.alt && !im.align && !im.hspace && !im.vspace)
        return GenerateCDRecordsFromGraphicBuffer(bytes, count, type, sink, im.width, im.height, im.align);
    STATUS status = GenerateCDBeginToRec(SIG_CD_GRAPHIC, kGraphicBracketVersion, c);
    if (status != NOERROR) return status;
    status = GenerateCDRecordsFromGraphicBuffer(bytes, count, type, sink, im.width, im.height, im.align);
    if (status == NOERROR) {
        CDBORDERINFO border = {};
        border.Header.Signature = SIG_CD_BORDERINFO;
        border.Header.Length = sizeof border;
        settings = BorderSettings(im);
        c->status = ApplyPropertiesToBorderRecord(c->session, SIG_CD_BORDERINFO, reinterpret_cast<BYTE*>(&border),
                                                  sizeof border, sizeof border, settings, TRUE);
        status = Send(im, &border, SIG_CD_BORDERINFO, sizeof border);
    }
    if (status == NOERROR && im.alt) status = AltRecord(im);
    if (status == NOERROR && im.align) {
        const int vertical = VerticalAlignment(im.align);
        if (vertical >= 0) status = WordRecord(im, static_cast<BYTE>(SIG_CD_VERTICALALIGN), static_cast<WORD>(vertical));
        const WORD floating = FloatValue(im.align);
        if (status == NOERROR && floating) status = WordRecord(im, static_cast<BYTE>(SIG_CD_FLOATPOSITION), floating);
    }
    if (status == NOERROR && (im.hspace || im.vspace)) status = AttributesRecord(im);
    // The bracket is closed whatever went wrong inside it.
    const STATUS end = GenerateCDEndToRec(SIG_CD_GRAPHIC, kGraphicBracketVersion, c);
    return status != NOERROR ? status : end;
}

// Source 5: a GIF or JPEG file of this machine that the import may read
// (htmlimport/local_files.h), named by the page's own bytes. -1 when there
// is none, so that an address naming no such file (a database path as the
// base, a refused file, another kind of picture) leads on.
int LocalFile(const Image& im) {
    html_import_context* c = im.context;
    const size_t left = c->local_picture_bytes < LOCAL_PICTURES_MAX ? LOCAL_PICTURES_MAX - c->local_picture_bytes : 0;
    size_t size = 0;
    const char* why = nullptr;
    const int file = OpenPageFile(c, im.pageSrc, left < GRAPHIC_FILE_MAX ? left : GRAPHIC_FILE_MAX, &size, &why);
    if (file < 0) {
        if (why && Tracing()) AddInLogMessageText("Local file not read: %s", 0, why);
        return -1;
    }
    BYTE* bytes = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (!bytes) {
        close(file);
        return STATUS_OUT_OF_MEMORY;
    }
    // No further than its length when opened, should it grow meanwhile; a
    // file cut short is no picture.
    const long got = ReadBounded(file, bytes, size);
    close(file);
    const bool whole = got >= 0 && static_cast<size_t>(got) == size;
    const WORD type = whole ? GraphicTypeOfBytes(bytes, static_cast<DWORD>(size)) : 0;
    if (!type) {
        std::free(bytes);
        return -1;
    }
    c->local_picture_bytes += static_cast<DWORD>(size);
    Trace("Inside sixth condition");
    const STATUS status = PictureRecords(im, bytes, static_cast<DWORD>(size), type);
    std::free(bytes);
    return status;
}

// Source 6: an image of the MIME message being imported.
int MimePart(const Image& im) {
    if (strncasecmp(im.src, "cid:", 4) != 0) return -1;
    TarvoRTChunk* chunk = im.state->chunk;
    const mime_image_node* images = chunk && chunk->internal ? chunk->internal->mime_images : nullptr;
    if (!images) return -1;
    Trace("cid condition");
    for (const mime_image_node* image = images; image; image = image->next)
        if (image->content_id && strcasecmp(image->content_id, im.src + 4) == 0)
            return PictureRecords(im, image->data, image->length, image->image_type);
    return NOERROR;
}

// The image's width and height, where given, as properties of a stored
// link.
void AddSizeProperties(const Image& im, std::string& properties) {
    char number[32];
    if (im.width) {
        std::snprintf(number, sizeof number, "ImageWidth='%d' ", im.width);
        properties += number;
    }
    if (im.height) {
        std::snprintf(number, sizeof number, "ImageHeight='%d' ", im.height);
        properties += number;
    }
}

// Source 7: an attachment link whose picture loads later.
int DeferredAttachment(const Image& im) {
    if (!Holds(im.src, "$File") || !Holds(im.src, "?OpenElement") || Holds(im.src, "FieldElemFormat")) return -1;
    const char* after = stristr(im.src, "$File/");
    std::string name;
    if (after) {
        after += 6;
        const char* end = std::strchr(after, '/');
        name.assign(after, end ? static_cast<size_t>(end - after) : std::strlen(after));
    }
    std::string properties = "LoadType='Deferred' ";
    AddSizeProperties(im, properties);
    if (im.alt) properties += std::string("AltText='") + im.alt + "' ";
    if (im.hspace) properties += std::string("HSpace='") + im.hspace + "' ";
    if (im.vspace) properties += std::string("VSpace='") + im.vspace + "' ";
    if (im.border) properties += std::string("Border='") + im.border + "' ";
    return GenerateStorageLink(3, name.c_str(), properties.c_str(), im.state);
}

// Source 8 (defined after the universal id reader): the first attachment
// of a note named by its universal id in the address.
int UnidPicture(const Image& im);

// Source 9: the first attachment of the note the image view finds by the
// key before "$File"; the note goes afterwards unless image notes are kept.
int ImageViewPicture(const Image& im) {
    html_import_context* c = im.context;
    const char* view = c->image_view;
    const char* src = im.src;
    if (!view[0] || !Holds(src, "$File") || !Holds(src, view) || !(Holds(src, ".gif") || Holds(src, ".jp")) ||
        !c->base_pathname[0] || !Holds(src, c->base_pathname))
        return -1;
    Trace("Resolved as local image");
    const char* viewAt = stristr(src, view);
    const char* file = stristr(src, "$File");
    if (viewAt >= file) return STATUS_INTERRUPTED;
    const char* keyStart = viewAt + std::strlen(view) + 1;
    std::string key;
    if (keyStart < file - 1) key.assign(keyStart, static_cast<size_t>(file - 1 - keyStart));
    if (key.size() > kImageViewKeyMax) key.resize(kImageViewKeyMax);

    LSXLsiSession* session = c->session;
    const DBHANDLE db = Database(im);
    session->internal->open_view_collection = 0;
    DHANDLE table = NULLHANDLE;
    STATUS status = ViewSelection(session, db, view, key.c_str(), &table, 0);
    // The lookup leaves its collection open.
    if (session->internal->open_view_collection) {
        NIFCloseCollection(session->internal->open_view_collection);
        session->internal->open_view_collection = 0;
    }
    NOTEID id = 0;
    NOTEHANDLE note = NULLHANDLE;
    if (status != NOERROR) {
        if (Tracing()) AddInLogMessageText("Resolved as note id but error", status);
    } else if (!table || !IDScan(table, TRUE, &id)) {
        Trace("Resolved as note id but no note id");
    } else if ((status = NSFNoteOpen(db, id, 0, &note)) != NOERROR) {
        if (Tracing()) AddInLogMessageText("Resolved as note id but error", status);
    } else {
        Trace("Resolved as note id");
        char first[MAXPATH + 1] = {0};
        if (FileAttachmentExistsFromInternalSized(note, first, sizeof first, TRUE)) {
            Trace("Resolved to generate inline");
            Trace("About to GenerateCDRecordsFromGraphicFile");
            status = GenerateCDRecordsFromGraphicAttachment(db, note, first, Holds(first, ".gif") ? 1 : 2,
                                                            &im.state->sink, im.width, im.height, im.alt, im.align,
                                                            im.hspace, im.vspace, im.border);
        }
        NSFNoteClose(note);
        if (!c->preserve_image_notes) NSFNoteDelete(db, id, kDeleteWithoutStub);
    }
    if (table) OSMemFree(table);
    return status;
}

// Source 10: a graphic of a rich text item, found by the address the
// rendering writes for it ("item/sequence.offset?OpenElement&FieldElemFormat=").

bool IsGraphicEnd(WORD signature) {
    switch (signature) {
    case SIG_CD_TEXT:
    case SIG_CD_TEXT_RTL:
    case SIG_CD_PARAGRAPH:
    case kHotspotEnd:
    case kV4HotspotEnd:
    case 0xFFF4:
    case 0xFF68:
    case SIG_CD_END:  // the placement wrapper around the graphic ends it too
        return true;
    default:
        return false;
    }
}

WORD BracketSignature(const record_storage* node) {
    return node->length >= 6 ? static_cast<WORD>(node->data[4] | node->data[5] << 8) : 0;
}

// A spacing property of an attributes record's extra text: the name and
// "=" at the start or after a blank, its value quoted or up to a blank, and
// the blanks after it. False when the text has none.
bool FindSpacing(const std::string& text, const char* name, size_t* start, size_t* end, std::string* value) {
    const size_t nameLength = std::strlen(name);
    for (size_t at = 0; at + nameLength < text.size(); ++at) {
        if ((at > 0 && text[at - 1] != ' ') || strncasecmp(text.c_str() + at, name, nameLength) != 0 ||
            text[at + nameLength] != '=')
            continue;
        size_t from = at + nameLength + 1, to = from;
        if (from < text.size() && (text[from] == '\'' || text[from] == '"')) {
            const size_t close = text.find(text[from], from + 1);
            *value = text.substr(from + 1, close == std::string::npos ? std::string::npos : close - from - 1);
            to = close == std::string::npos ? text.size() : close + 1;
        } else {
            while (to < text.size() && text[to] != ' ') ++to;
            *value = text.substr(from, to - from);
        }
        while (to < text.size() && text[to] == ' ') ++to;
        *start = at;
        *end = to;
        return true;
    }
    return false;
}

// The element's spacing in a copied extra text: a property that differs
// or that the element lacks goes; the element's is appended when missing.
void EditSpacing(std::string* extra, const char* name, const char* wanted) {
    size_t start = 0, end = 0;
    std::string value;
    const bool had = FindSpacing(*extra, name, &start, &end, &value);
    if (had && wanted && strcasecmp(value.c_str(), wanted) == 0) return;
    if (had) extra->erase(start, end - start);
    if (!wanted) return;
    // Kept apart from a last property that ends without a blank.
    if (!extra->empty() && extra->back() != ' ') *extra += ' ';
    *extra += std::string(name) + "=\"" + wanted + "\" ";
}

// A copied attributes record with the element's spacing in its extra text;
// its id, class, style, title and name stay. A record whose texts overrun
// it goes on as found.
STATUS EditedAttributesRecord(const Image& im, const record_storage* node) {
    if (node->length < kAttributesHead) return Send(im, node->data, node->signature, node->length);
    CDIDNAME head;
    std::memcpy(&head, node->data, sizeof head);
    const size_t before = size_t{head.IDLength} + head.ClassLength + head.StyleLength + head.TitleLength;
    if (kAttributesHead + before + head.ExtraLength + head.NameLength > node->length)
        return Send(im, node->data, node->signature, node->length);
    const char* texts = reinterpret_cast<const char*>(node->data) + kAttributesHead;
    std::string extra(texts + before, head.ExtraLength);
    EditSpacing(&extra, "hspace", im.hspace);
    EditSpacing(&extra, "vspace", im.vspace);
    if (extra.size() > kRecordTextMax) return Send(im, node->data, node->signature, node->length);
    std::string record(reinterpret_cast<const char*>(node->data), kAttributesHead + before);
    record += extra;
    record.append(texts + before + head.ExtraLength, head.NameLength);
    if (record.size() & 1) record += '\0';
    head.ExtraLength = static_cast<WORD>(extra.size());
    head.Header.Length = static_cast<WORD>(record.size());
    std::memcpy(&record[0], &head, sizeof head);
    return Send(im, record.data(), SIG_CD_IDNAME, record.size());
}

// What the copy has met of the element's placement.
struct CopyState {
    bool alt = false, border = false, vertical = false, floating = false, attributes = false;
};

STATUS BorderRecordOf(const Image& im, WORD width) {
    CDBORDERINFO border = {};
    border.Header.Signature = SIG_CD_BORDERINFO;
    border.Header.Length = sizeof border;
    border.BorderStyle = width ? 1 : 0;
    border.BorderWidthTop = border.BorderWidthLeft = border.BorderWidthBottom = border.BorderWidthRight = width;
    return Send(im, &border, SIG_CD_BORDERINFO, sizeof border);
}

WORD BorderWidth(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    return value <= 0 ? 0 : value > 0xFFFF ? 0xFFFF : static_cast<WORD>(value);
}

// One record of the copy, edited for the element.
STATUS CopyRecord(const Image& im, const record_storage* node, CopyState& met, bool bracketed) {
    const WORD signature = node->signature;
    if (signature == SIG_CD_GRAPHIC && node->length >= sizeof(CDGRAPHIC) &&
        ((im.width && im.height) || im.context->allow_zero_size)) {
        CDGRAPHIC graphic;
        std::memcpy(&graphic, node->data, sizeof graphic);
        if (Tracing())
            AddInLogMessageText("Looking for graphic record #%d width=%ld height=%ld", 0, bracketed ? 2 : 4,
                                static_cast<long>(im.width), static_cast<long>(im.height));
        graphic.DestWidth = im.width;
        graphic.DestHeight = im.height;
        graphic.Flags |= 0x01;
        graphic.Version = 2;
        graphic.Resize = 1;
        std::string record(reinterpret_cast<const char*>(node->data), node->length);
        std::memcpy(&record[0], &graphic, sizeof graphic);
        return Send(im, record.data(), signature, record.size());
    }
    if (signature == SIG_CD_ALTTEXT && im.alt) {
        if (met.alt) return NOERROR;
        met.alt = true;
        return AltRecord(im);
    }
    if (signature == SIG_CD_BORDERINFO && im.border && !met.border && node->length >= sizeof(CDBORDERINFO)) {
        met.border = true;
        CDBORDERINFO border;
        std::memcpy(&border, node->data, sizeof border);
        const WORD width = BorderWidth(im.border);
        border.BorderWidthTop = border.BorderWidthLeft = border.BorderWidthBottom = border.BorderWidthRight = width;
        if (width == 0) border.BorderStyle = 0;
        else if (border.BorderStyle == 0) border.BorderStyle = 1;
        return Send(im, &border, signature, sizeof border);
    }
    if ((signature == SIG_CD_VERTICALALIGN || signature == SIG_CD_FLOATPOSITION) && im.align) {
        bool& seen = signature == SIG_CD_VERTICALALIGN ? met.vertical : met.floating;
        if (seen) return Send(im, node->data, signature, node->length);
        seen = true;
        const int value = signature == SIG_CD_VERTICALALIGN ? VerticalAlignment(im.align) : FloatValue(im.align);
        if (value <= 0 && !(value == 0 && signature == SIG_CD_VERTICALALIGN)) return NOERROR;
        return WordRecord(im, static_cast<BYTE>(signature), static_cast<WORD>(value));
    }
    if (signature == SIG_CD_IDNAME && bracketed) {
        met.attributes = true;
        return EditedAttributesRecord(im, node);
    }
    return Send(im, node->data, signature, node->length);
}

// What the element asks for that the copied records did not hold.
STATUS AddMissing(const Image& im, const CopyState& met) {
    STATUS status = NOERROR;
    if (im.alt && !met.alt) status = AltRecord(im);
    if (status == NOERROR && im.border && !met.border) status = BorderRecordOf(im, BorderWidth(im.border));
    if (status == NOERROR && im.align && !met.vertical) {
        const int vertical = VerticalAlignment(im.align);
        if (vertical >= 0) status = WordRecord(im, static_cast<BYTE>(SIG_CD_VERTICALALIGN), static_cast<WORD>(vertical));
    }
    if (status == NOERROR && (im.hspace || im.vspace) && !met.attributes) status = AttributesRecord(im);
    if (status == NOERROR && im.align && !met.floating && FloatValue(im.align))
        status = WordRecord(im, static_cast<BYTE>(SIG_CD_FLOATPOSITION), FloatValue(im.align));
    return status;
}

// Copies the graphic that starts at found into the import.
STATUS CopyGraphic(const Image& im, body_context* body, record_storage* found) {
    record_storage* graphic = found;
    while (graphic && graphic->signature != SIG_CD_GRAPHIC) graphic = GetNextCDRecord(body, graphic);
    if (!graphic) return STATUS_NOT_FOUND;
    record_storage* after = GetNextCDRecord(body, graphic);
    CopyState met;
    STATUS status = NOERROR;
    if (after && after->signature == SIG_CD_BEGIN && BracketSignature(after) == SIG_CD_GRAPHIC) {
        Trace("Looking for graphic record #1");
        status = Send(im, after->data, after->signature, after->length);
        for (record_storage* node = GetNextCDRecord(body, after); node && status == NOERROR;
             node = GetNextCDRecord(body, node)) {
            if (node->signature == SIG_CD_END && BracketSignature(node) == SIG_CD_GRAPHIC) {
                status = AddMissing(im, met);
                if (status == NOERROR) status = Send(im, node->data, node->signature, node->length);
                return status;
            }
            status = CopyRecord(im, node, met, true);
        }
        return status;
    }
    Trace("Looking for graphic record #3");
    for (record_storage* node = graphic; node && status == NOERROR && (node == graphic || !IsGraphicEnd(node->signature));
         node = GetNextCDRecord(body, node))
        status = CopyRecord(im, node, met, false);
    if (status == NOERROR) status = AddMissing(im, met);
    return status;
}

// The graphics of a body by the reference text the rendering writes for
// each ("item/sequence.offset?"), made on first use; the first of a text
// in the list is kept.
struct graphic_index {
    body_context* body = nullptr;
    bool made = false;
    size_t longest = 0;  // the longest reference text
    std::unordered_map<std::string, record_storage*> graphics;
};

std::string ReferenceText(const body_context* body, const record_storage* node) {
    const record_position_info* position = static_cast<const record_position_info*>(node->side_data);
    char text[32];
    std::snprintf(text, sizeof text, "/%d.%x?", position->sequence, static_cast<unsigned>(position->offset));
    return std::string(body->item_name ? body->item_name : "") + text;
}

// The graphic of the body whose reference text the address holds (the
// first in the list when it holds several); null for none.
record_storage* FindGraphic(graphic_index& index, const char* src) {
    if (!index.made) {
        index.made = true;
        for (record_storage* node = GetNextCDRecord(index.body, nullptr); node;
             node = GetNextCDRecord(index.body, node)) {
            if ((node->signature != SIG_CD_GRAPHIC && node->signature != 0x95) || !node->side_data) continue;
            std::string key = ReferenceText(index.body, node);
            if (key.size() > index.longest) index.longest = key.size();
            index.graphics.emplace(std::move(key), node);
        }
    }
    if (index.graphics.empty()) return nullptr;
    // A reference text ends in the "?"; every start before it that leaves
    // no more than the longest text is tried.
    record_storage* found = nullptr;
    const std::string address = src;
    for (size_t end = address.find('?'); end != std::string::npos; end = address.find('?', end + 1)) {
        for (size_t start = end + 1 > index.longest ? end + 1 - index.longest : 0; start <= end; ++start) {
            const auto hit = index.graphics.find(address.substr(start, end + 1 - start));
            if (hit != index.graphics.end() && (!found || hit->second->count < found->count)) found = hit->second;
        }
    }
    return found;
}

bool HexWord(const char* text, DWORD* value) {
    char digits[9];
    std::memcpy(digits, text, 8);
    digits[8] = 0;
    for (int i = 0; i < 8; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(digits[i]))) return false;
    *value = static_cast<DWORD>(std::strtoul(digits, nullptr, 16));
    return true;
}

// The universal id of 32 hexadecimal digits: file part second and first
// word, then note part second and first word.
bool ReadUnid(const char* text, UNID* unid) {
    DWORD words[4];
    for (int i = 0; i < 4; ++i)
        if (!HexWord(text + 8 * i, &words[i])) return false;
    unid->File.Innards[1] = words[0];
    unid->File.Innards[0] = words[1];
    unid->Note.Innards[1] = words[2];
    unid->Note.Innards[0] = words[3];
    return true;
}

// Source 8: ".../0/<32 hex digits>/$File/..." names a note of the item's
// database; its first attachment is the picture, and the profile its
// AttachKey names is deleted as the picture is taken.
int UnidPicture(const Image& im) {
    const char* src = im.src;
    const char* base = im.context->base_pathname;
    const char* file = stristr(src, "$File");
    if (!file || file - src < 36 || std::strncmp(file - 36, "/0/", 3) != 0 ||
        !(Holds(src, ".gif") || Holds(src, ".jp")) || !base[0] || !Holds(src, base))
        return -1;
    Trace("Resolved as local profile image");
    UNID unid;
    if (!ReadUnid(file - 33, &unid)) {
        if (Tracing()) AddInLogMessageText("Resolved as note id but error", STATUS_BAD_ARGUMENT);
        return STATUS_BAD_ARGUMENT;
    }
    Trace("Resolved as unid");
    const DBHANDLE db = Database(im);
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = NSFNoteOpenByUNID(db, &unid, 0, &note);
    if (status != NOERROR) {
        if (Tracing()) AddInLogMessageText("Resolved as unid but unable to open", status);
        return status;
    }
    char first[MAXPATH + 1] = {0};
    if (FileAttachmentExistsFromInternalSized(note, first, sizeof first, TRUE)) {
        Trace("Resolved to generate inline");
        Trace("About to GenerateCDRecordsFromGraphicFile");
        status = GenerateCDRecordsFromGraphicAttachment(db, note, first, Holds(first, ".gif") ? 1 : 2, &im.state->sink,
                                                        im.width, im.height, im.alt, im.align, im.hspace, im.vspace,
                                                        im.border);
    }
    // The whole key: a cut one could name another profile.
    const WORD kKeyRoom = 0xFFFF;
    char* key = new (std::nothrow) char[kKeyRoom];
    if (!key) {
        NSFNoteClose(note);
        return STATUS_OUT_OF_MEMORY;
    }
    const WORD keyLength = NSFItemGetText(note, "AttachKey", key, kKeyRoom);
    if (keyLength) {
        Trace("Recognized as profile note");
        // The picture is in; a profile already gone changes nothing.
        NSFProfileDelete(db, key, keyLength, nullptr, 0);
    }
    delete[] key;
    NSFNoteClose(note);
    return status;
}

// One rich text item loaded to copy graphics from: its note stays open
// and its records loaded until the import ends.
struct image_source {
    std::string unid;
    std::string item_name;
    NOTEHANDLE note = NULLHANDLE;
    TarvoRTItem* item = nullptr;
    graphic_index index;
};

}  // namespace

struct html_image_sources {
    std::vector<image_source*> loaded;
    graphic_index companion;
};

namespace {

html_image_sources* Sources(html_import_context* c) {
    if (!c->image_sources) c->image_sources = new (std::nothrow) html_image_sources();
    return c->image_sources;
}

// The records of the item of the note with the universal id, loaded once
// per import; null when the note or the item cannot be had.
graphic_index* LoadedItem(const Image& im, const char* unidText, const UNID& unid, const std::string& itemName) {
    html_import_context* c = im.context;
    html_image_sources* sources = Sources(c);
    if (!sources) return nullptr;
    for (image_source* source : sources->loaded)
        if (strncasecmp(source->unid.c_str(), unidText, 32) == 0 && strcasecmp(source->item_name.c_str(), itemName.c_str()) == 0)
            return source->index.body ? &source->index : nullptr;
    image_source* source = new (std::nothrow) image_source();
    if (!source) return nullptr;
    source->unid.assign(unidText, 32);
    source->item_name = itemName;
    sources->loaded.push_back(source);
    TarvoRTItem* item = im.state->sink.item;
    if (OpenNoteByUNIDInDB(c->session, item->db_handle, &unid, &source->note, 0, 0, nullptr) != NOERROR) {
        source->note = NULLHANDLE;
        return nullptr;
    }
    source->item = new (std::nothrow) TarvoRTItem(c->session);
    if (!source->item || source->item->ConnectBackend(source->note, itemName.c_str(), 0) != NOERROR ||
        !source->item->IsConnected)
        return nullptr;
    source->index.body = StoreItemsAndRecords(source->item, 0, 0, nullptr, 0, 0, source->note, source->item->item_name);
    return source->index.body ? &source->index : nullptr;
}

int RichTextGraphic(const Image& im) {
    const char* src = im.src;
    if (!Holds(src, "?OpenElement") || !Holds(src, "FieldElemFormat")) return -1;
    html_import_context* c = im.context;
    TarvoRTItem* item = im.state->sink.item;
    html_image_sources* sources = Sources(c);
    if (!sources) return STATUS_OUT_OF_MEMORY;
    graphic_index* index = nullptr;
    if (c->companion_body_context) {
        // The engine may hand another body between imports.
        if (sources->companion.body != c->companion_body_context) sources->companion = graphic_index();
        sources->companion.body = c->companion_body_context;
        index = &sources->companion;
    }
    // Another item, of this note or another.
    const char* zero = std::strstr(src, "/0/");
    if (zero && c->base_pathname[0] && Holds(src, c->base_pathname) && std::strlen(zero) > 35 && zero[35] == '/' &&
        item) {
        const char* nameStart = zero + 36;
        const char* nameEnd = std::strchr(nameStart, '/');
        std::string itemName;
        if (nameEnd) itemName.assign(nameStart, static_cast<size_t>(nameEnd - nameStart));
        if (itemName.size() > kImageViewKeyMax) itemName.resize(kImageViewKeyMax);
        UNID unid;
        if (!itemName.empty() && ReadUnid(zero + 3, &unid)) {
            ORIGINATORID own = {};
            if (item->note_handle) NSFNoteGetInfo(item->note_handle, _NOTE_OID, &own);
            const bool ownNote = own.File.Innards[0] == unid.File.Innards[0] &&
                                 own.File.Innards[1] == unid.File.Innards[1] &&
                                 own.Note.Innards[0] == unid.Note.Innards[0] &&
                                 own.Note.Innards[1] == unid.Note.Innards[1];
            const bool ownItem = ownNote && item->item_name && strcasecmp(itemName.c_str(), item->item_name) == 0;
            if (!ownItem) {
                if (graphic_index* loaded = LoadedItem(im, zero + 3, unid, itemName)) index = loaded;
            }
        }
    }
    if (!index) return -1;
    record_storage* found = FindGraphic(*index, src);
    if (!found) return -1;
    const STATUS status = CopyGraphic(im, index->body, found);
    return status == STATUS_NOT_FOUND ? -1 : status;
}

// Source 10 when no graphic is found: a stored link to the address.
STATUS StoredLink(const Image& im) {
    Trace("Resolved another way");
    std::string properties;
    AddSizeProperties(im, properties);
    return GenerateStorageLink(2, im.src, properties.c_str(), im.state);
}

// The click scripts of the image map's areas, offered to the host; a
// replacement it gives becomes the image's hotspot.
void ImageMap(const Image& im) {
    if (!im.usemap || im.usemap[0] != '#' || !im.context->document) return;
    html_node* map = FindTagWithAttributeValue(im.context->document, "map", "name", im.usemap + 1);
    if (!map) return;
    char attribute[PROPERTY_BUFFER_SIZE] = "onclick";
    if (im.context->properties && !ExtractProperty(im.context->properties, "UseForOnClick=", attribute))
        std::snprintf(attribute, sizeof attribute, "onclick");
    TarvoRTChunk* chunk = im.state->chunk;
    if (!chunk) return;
    for (html_node* area = map->content; area; area = area->next) {
        if (!IsNamed(area, "area")) continue;
        const char* script = LastValue(area, attribute);
        if (!script) continue;
        std::string code = script;
        if (chunk->RaiseReplaceHTMLScripting(const_cast<char*>("area"), attribute, const_cast<char*>("Javascript"),
                                             &code[0], im.context->properties) == 0)
            continue;
        // The host's replacement waits in the chunk's event strings.
        chunk->SetImageHotspot(const_cast<char*>("JAVASCRIPT"), &code[0], static_cast<WORD>(code.size()),
                               const_cast<char*>(""), const_cast<char*>(""), 0);
    }
}

STATUS Resolve(Image& im) {
    html_import_context* c = im.context;
    const bool inLink = c->link_open && IsNamed(im.node->parent, "a");
    if (inLink && IsLinkIcon(im)) {
        Trace("Inside first condition");
        return NOERROR;
    }
    int result = -1;
    if (inLink && c->resolve_local_resources) result = AttachmentIcon(im);
    if (result < 0 && c->resolve_local_resources) result = LocalResourcePrefix(im);
    if (result < 0 && c->resolve_local_resources) result = ResourceUrl(im);
    if (result < 0) result = LocalFile(im);
    if (result < 0) result = MimePart(im);
    if (result < 0) result = DeferredAttachment(im);
    if (result < 0) result = UnidPicture(im);
    if (result < 0) result = ImageViewPicture(im);
    if (result < 0) result = RichTextGraphic(im);
    if (result >= 0) return static_cast<STATUS>(result);
    return StoredLink(im);
}

}  // namespace

void ReleaseImageSources(html_import_context* context) {
    if (!context || !context->image_sources) return;
    for (image_source* source : context->image_sources->loaded) {
        if (source->index.body) DeleteBodyContext(context->session, source->index.body);
        delete source->item;
        if (source->note) NSFNoteClose(source->note);
        delete source;
    }
    delete context->image_sources;
    context->image_sources = nullptr;
}

STATUS ImportHTMLGraphic(chunk_process_state* state, html_import_context* context, html_node* element, WORD) {
    if (!state || !context || !element || !context->session) return STATUS_BAD_ARGUMENT;
    Image im{};
    im.state = state;
    im.context = context;
    im.node = element;
    STATUS status = Gather(im);
    if (status != NOERROR) return status;
    if (!im.src || std::strcmp(im.src, "cid:_a_tabletab") == 0) return NOERROR;
    if (std::strncmp(im.src, "../../", 6) == 0) {
        char editor[PROPERTY_BUFFER_SIZE];
        if (context->properties && ExtractProperty(context->properties, "ZarnEditor=", editor) &&
            strcasecmp(editor, "FCKeditor") == 0) {
            im.src += 5;
            im.pageSrc += 5;
        }
    }
    for (char* at = context->base_pathname; *at; ++at)
        if (*at == '\\') *at = '/';
    if (Tracing()) {
        AddInLogMessageText("Resolving an image address", 0);
        AddInLogMessageText("%s", 0, im.src);
        if (context->base_pathname[0]) AddInLogMessageText("%s", 0, context->base_pathname);
    }
    status = Resolve(im);
    ImageMap(im);
    return status;
}

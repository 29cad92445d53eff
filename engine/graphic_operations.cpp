// Graphic, hotspot, link and layer operations: the engine's cases and the
// start and stop steps that hand the appending actions to their builders.
#include "engine/graphic_operations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/messages.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "core/strings.h"
#include "engine/chunk.h"
#include "engine/process_chunk.h"
#include "generation/emit_brackets.h"
#include "generation/emit_text.h"
#include "generation/hotspot_builders.h"
#include "generation/image_maps.h"
#include "generation/layer_builder.h"
#include "generation/link_builders.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "generation/resource_builders.h"
#include "generation/section_builder.h"
#include "htmlimport/html_import_entries.h"
#include "htmlimport/text_file_import.h"
#include "core/attachment_names.h"
#include "core/attachment_reader.h"
#include "generation/cd_files.h"
#include "generation/filter_libraries.h"
#include "core/graphic_files.h"
#include "generation/graphic_stubs.h"

// ImportStep calls the text importer through this table, so assigning text_file changes what a
// built-in ".txt" import runs.
graphic_import_entries graphic_import_entry_points = {GenerateCDRecordsFromTextFile};

namespace {

enum : WORD {
    SIG_IMAGE_HEADER = 0x007D,
    SIG_BITMAP_HEADER = 0x0095,
    SIG_BITMAP_SEGMENT = 0x0096,
    SIG_COLOR_TABLE = 0x0097,
    SIG_PATTERN_TABLE = 0x0098,
    SIG_BITMAP_TABLE = 0x00C5,
    SIG_GRAPHIC = 0x0099,
    SIG_STORAGE_LINK = 0xFFC4,
    SIG_ALTTEXT = 0xFFCA,
    SIG_V4HOTSPOT_END = 0x00AE,
};

constexpr WORD kImageTypeGif = 1;
// The per-shape counters of a MAPELEMENT: default, rectangle, circle,
// polygon, one word each from here.
constexpr DWORD kMapCounterOffset = 10;
constexpr WORD kDefaultLineLength = 132;
constexpr long kLongestLine = 32000;
constexpr DWORD kAltTextFixed = 12;
constexpr const char* kDefaultImportFile = "default.cd";
// The status an export that meets a bitmap stops with.
constexpr WORD kExportStoppedByBitmap = STATUS_NOT_OPENED;
constexpr const char* kBitmapExportMessage =
    "DOVRA: ExportGraphic method for bitmaps requires Notes 6.0.2 or later, and appropriate Dovra version";

// A context without a chunk counts as "not before", so its insertion falls to the stop step.
bool Before(const chunk_process_state* context) { return context->chunk && context->chunk->insert_side == 0; }

void SetImportFailed(chunk_process_state* context) {
    // An error already recorded on the chunk is kept; the first one wins.
    if (context->chunk && !context->chunk->extended_error)
        context->chunk->extended_error = GRAPHIC_EXTENDED_IMPORT_FAILED;
}

NOTEHANDLE NoteOf(const chunk_process_state* context) {
    // The chunk's item is preferred to the one being written to, and the context's own note serves
    // when that item has none.
    const TarvoRTItem* item = context->chunk_item ? context->chunk_item : context->sink.item;
    return item && item->note_handle ? item->note_handle : context->note_handle;
}

// The property text of the running operation.
const char* OperationProperties(const chunk_process_state* context) {
    const char* own = context->session->internal->operation_properties;
    // Only a null falls back to the session's text; an empty own text is used as it is.
    return own ? own : context->session->property_text;
}

WORD Wrapped(const BYTE* data, WORD signature, DWORD length) {
    // Gives 0 unless the record is a BEGIN or END long enough to hold the whole wrapped signature.
    if ((signature != SIG_CD_BEGIN && signature != SIG_CD_END) ||
        length < offsetof(CDBEGINRECORD, Signature) + sizeof(WORD))
        return 0;
    WORD wrapped;
    std::memcpy(&wrapped, data + offsetof(CDBEGINRECORD, Signature), sizeof wrapped);
    return wrapped;
}

WORD WrappedOf(const record_storage* node) {
    return node && node->data ? Wrapped(node->data, node->signature, node->length) : 0;
}

CDTEXT CurrentFont(const chunk_process_state* context) {
    CDTEXT header = {{SIG_CD_TEXT, sizeof(CDTEXT)}, EMIT_DEFAULT_FONTID};
    const TarvoRTItem* item = context->sink.item;
    // The template of the item being written replaces the default font when there is one.
    if (item && item->internal) header = item->internal->cdtext_template;
    return header;
}

WORD EmptyText(chunk_process_state* context, const CDTEXT& font) {
    return GenerateCDText(reinterpret_cast<const BYTE*>(""), 0, &font, &context->sink);
}

// A chunk at the item's first record gets a paragraph and an empty text in
// the default font first, so that the construct does not open the item.
WORD FirstRecordRule(chunk_process_state* context) {
    if (context->record_number != 1) return NOERROR;
    WORD status = CopyCDUpdated(&context->current_paragraph, SIG_CD_PARAGRAPH, sizeof context->current_paragraph,
                                &context->sink);
    const CDTEXT font = {{SIG_CD_TEXT, sizeof(CDTEXT)}, EMIT_DEFAULT_FONTID};
    const WORD text = EmptyText(context, font);
    // Both records are tried; the paragraph's failure is reported before the text's.
    return status != NOERROR ? status : text;
}

// "LineLength=" of the options when 1 to 32,000, else 132.
WORD LineLengthOf(const char* options) {
    char value[SESSION_TEXT_SIZE];
    if (!options || !ExtractPropertySized(options, "LineLength=", value, sizeof value)) return kDefaultLineLength;
    const long length = std::strtol(value, nullptr, 10);
    // strtol gives 0 for a text without digits, so "LineLength=abc", "0" and "40000" all end at
    // 132, while "80" gives 80.
    return length >= 1 && length <= kLongestLine ? static_cast<WORD>(length) : kDefaultLineLength;
}

bool HasExtension(const char* name, const char* extension) {
    // The last '.' decides and the rest must match whole, ignoring case: "a.txt.cd" has the
    // extension ".cd".
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    return dot && strcasecmp(dot, extension) == 0;
}

// The built-in imports' options may go on after the extension
// ("Tarvo.txt LineLength=80").
bool StartsWithExtension(const char* name, const char* extension) {
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    // A prefix test, so ".html" also passes for ".htm". The last '.' of the whole options text is
    // the one examined.
    return dot && strncasecmp(dot, extension, std::strlen(extension)) == 0;
}

WORD EmitAltText(chunk_process_state* context, const char* text) {
    const size_t length = std::strlen(text);
    // Tested before the lengths are narrowed to WORD below.
    if (kAltTextFixed + length > SINK_MAX_RECORD_LENGTH) return STATUS_BAD_ARGUMENT;
    // The buffer is padded to an even size, but the record's length does not count the pad: 5
    // characters make a record of 17 in a buffer of 18. Bytes 6 to 11 of the fixed part stay zero.
    std::vector<BYTE> record(kAltTextFixed + length + (length & 1), 0);
    const WORD signature = SIG_ALTTEXT;
    const WORD recordLength = static_cast<WORD>(kAltTextFixed + length);
    const WORD textLength = static_cast<WORD>(length);
    std::memcpy(record.data(), &signature, sizeof signature);
    std::memcpy(record.data() + 2, &recordLength, sizeof recordLength);
    std::memcpy(record.data() + 4, &textLength, sizeof textLength);
    if (length) std::memcpy(record.data() + kAltTextFixed, text, length);
    return CopyCDUpdated(record.data(), SIG_ALTTEXT, recordLength, &context->sink);
}

// Import through a filter library: the file becomes a temporary rich text
// file that is appended and then removed, whatever happened.
WORD FilterImport(chunk_process_state* context, const char* library, const char* argument, bool atStop) {
    char altText[SESSION_TEXT_SIZE] = "";
    // The graphic bracket is written only when p4 is set and the properties give a non-empty
    // AltText.
    const bool wrap = context->p4 && ExtractPropertySized(OperationProperties(context), "AltText=", altText,
                                                          sizeof altText) &&
                      altText[0];
    WORD status = NOERROR;
    if (wrap) status = GenerateCDBegin(SIG_GRAPHIC, 1, &context->sink);
    const TarvoRTItem* item = context->chunk_item;
    const char* cdFile = item && item->ImportExportFile && *item->ImportExportFile ? item->ImportExportFile
                                                                                   : kDefaultImportFile;
    char output[FILTER_FILE_NAME_SIZE] = "";
    // Starts as the BEGIN's status, so a failed BEGIN skips the import yet is handled like a
    // failed import below.
    WORD imported = status;
    if (status == NOERROR) {
        imported = ImportFile(context, context->text1, library, argument, output,
                              item ? item->ImportNativeImages : 0, cdFile);
        // An importer that leaves output empty has its result read from cdFile instead.
        if (imported == NOERROR) imported = AppendImportFile(output[0] ? output : cdFile, context);
        // The converted file is ours on every path, appended or not.
        if (output[0]) std::remove(output);
    }
    if (imported != NOERROR) {
        // Read before SetImportFailed, which would set the very field this asks about.
        const bool hadError = context->chunk && context->chunk->extended_error;
        SetImportFailed(context);
        // After the chunk a failed import leaves the wrapper open no longer.
        if (atStop && !hadError) return imported;
    }
    if (wrap) {
        WORD closing = altText[0] ? EmitAltText(context, altText) : WORD(NOERROR);
        // The END is written even when the alternative text failed, so that the bracket is closed;
        // the first of the two failures is kept.
        const WORD end = GenerateCDEnd(SIG_GRAPHIC, 1, &context->sink);
        if (closing == NOERROR) closing = end;
        // A failed import is reported ahead of a failure in closing the bracket.
        if (imported == NOERROR) imported = closing;
    }
    return imported;
}

WORD ImportStep(chunk_process_state* context, bool atStop) {
    const char* file = context->text1;
    const char* options = context->text2;
    if (!file || !*file) return STATUS_BAD_ARGUMENT;
    // Marked before the import is tried, so a failing import leaves the mark as well.
    MarkModified(context);
    // Options that begin with "Tarvo", in any case, choose a built-in importer by extension. With
    // another extension the search goes on to the filter libraries below.
    if (options && strncasecmp(options, "Tarvo", 5) == 0) {
        WORD status = NOERROR;
        bool builtIn = true;
        if (StartsWithExtension(options, ".txt"))
            status = graphic_import_entry_points.text_file(file, LineLengthOf(options), context);
        else if (StartsWithExtension(options, ".htm"))
            status = html_import_entry_points.file(file, options, context);
        else
            builtIn = false;
        if (builtIn) {
            if (status != NOERROR) SetImportFailed(context);
            return status;
        }
    }
    char library[FILTER_FILE_NAME_SIZE] = "";
    char argument[FILTER_FILE_NAME_SIZE] = "";
    // The options are asked first for a filter library; the file's own name is asked only if they
    // name none.
    bool found = options && *options &&
                 DetermineImportExportDLL(context->session, options, library, sizeof library, argument,
                                          sizeof argument, 1, 1);
    if (!found)
        found = DetermineImportExportDLL(context->session, file, library, sizeof library, argument, sizeof argument,
                                         1, 0);
    if (found) return FilterImport(context, library, argument, atStop);

    // With no library found, only a ".cd" file can still be imported, and it is appended without
    // conversion. Options holding a '.' decide the type in place of the file name.
    const char* named = options && std::strrchr(options, '.') ? options : file;
    if (!HasExtension(named, ".cd")) return STATUS_BAD_ARGUMENT;
    const WORD status = AppendImportFile(file, context);
    if (status != NOERROR) SetImportFailed(context);
    return status;
}

WORD AttachmentStep(chunk_process_state* context) {
    const char* path = context->text1;
    if (!path || !*path) return STATUS_BAD_ARGUMENT;
    // text2, when given, supplies the attachment's name, while the file itself is still read from
    // path.
    const char* source = context->text2 && *context->text2 ? context->text2 : path;
    const std::string name = AttachmentNameOf(source);
    std::string chosen;
    const NOTEHANDLE note = NoteOf(context);
    // The name may already be taken in the note; chosen is then a generated one. The extension for
    // it comes from path, not from text2.
    const STATUS status = FreeAttachmentName(note, name, path, chosen);
    if (status != NOERROR) return status;
    const char* properties = OperationProperties(context);
    char already[16] = "";
    const bool attaches =
        !(ExtractPropertySized(properties, "AlreadyAttached=", already, sizeof already) && strcasecmp(already, "Yes") == 0);
    // Listed before the hotspot is generated, so the name is in the list even if that fails. With
    // "AlreadyAttached=Yes" this step attaches nothing and lists nothing.
    if (attaches) AttachmentsMadeByStep().push_back(chosen);
    MarkModified(context);
    // Both names are passed: chosen may be "Att0.pdf" while name is still the one taken from the
    // source.
    return GenerateFileHotspot(path, chosen.c_str(), name.c_str(), context->p1 ? 1 : 0, properties, context);
}

WORD ImageHotspot(chunk_process_state* context) {
    const _internal_SESS* internal = context->session->internal;
    const WORD status = GenerateImageHotspot(internal->hotspot_kind, internal->hotspot_code_type, context->text2,
                                             context->text1, context->p3, context);
    MarkModified(context);
    // Set whatever the status, so that neither a later record nor the stop step makes a second
    // area after a failure.
    context->target_found = 1;
    return status;
}

// Steps both sides share.
WORD InsertStep(chunk_process_state* context, bool atStop) {
    _internal_SESS* internal = context->session->internal;
    WORD status = NOERROR;
    switch (context->action) {
    case GRAPHIC_ACTION_IMPORT:
        // Import and attachment return directly because they mark the item modified themselves;
        // the cases that break share the mark at the end.
        return ImportStep(context, atStop);
    case GRAPHIC_ACTION_LINK:
        status = GenerateLinkFromEventData(context->text1, context->p1, context, 1);
        break;
    case GRAPHIC_ACTION_HOTSPOT:
        status = GenerateHotspot(internal->hotspot_kind, internal->hotspot_code_type, context->text2, context->p4,
                                 context->text1, context->p3, context);
        break;
    case GRAPHIC_ACTION_RESOURCE:
        // Only an insertion ahead of the chunk can open the item, so the rule is not applied at
        // the stop.
        if (!atStop) status = FirstRecordRule(context);
        if (status == NOERROR)
            status = GenerateResource(context->p1, context->p2, context->text1, context->text2, 0, context, 0, 0,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
        break;
    case GRAPHIC_ACTION_STORAGE_LINK:
        if (!atStop) status = FirstRecordRule(context);
        if (status == NOERROR) status = GenerateStorageLink(context->p1, context->text1, context->text2, context);
        break;
    case GRAPHIC_ACTION_LAYER:
        if (!atStop) status = FirstRecordRule(context);
        if (status == NOERROR) status = GenerateLayer(context->p1, context, context->text1, context->text2);
        break;
    case GRAPHIC_ACTION_ATTACHMENT:
        return AttachmentStep(context);
    default:
        // An action without an insertion leaves the item unmarked.
        return NOERROR;
    }
    MarkModified(context);
    return status;
}

WORD SectionStart(chunk_process_state* context) {
    const record_storage* node = context->current_record;
    WORD status = NOERROR;
    // An empty text goes in when the record before the chunk is not a text. At the head of the
    // list there is no such record and nothing is added.
    if (node && node->prev && node->prev->signature != SIG_CD_TEXT) status = EmptyText(context, CurrentFont(context));
    MarkModified(context);
    // Run even when the empty text failed; that earlier failure is still the one returned.
    const WORD section = GenerateSectionBegin(context);
    return status != NOERROR ? status : section;
}

WORD SectionStop(chunk_process_state* context) {
    MarkModified(context);
    // The hotspot's end comes first, then a new paragraph with its style reference and an empty
    // text, so that what follows starts outside the section. The first failure ends the sequence.
    WORD status = GenerateLinkEnd(context, SIG_V4HOTSPOT_END);
    if (status == NOERROR)
        status = CopyCDUpdated(&context->current_paragraph, SIG_CD_PARAGRAPH, sizeof context->current_paragraph,
                               &context->sink);
    if (status == NOERROR)
        status = CopyCDUpdated(&context->sink.current_pabref, SIG_CD_PABREFERENCE,
                               sizeof context->sink.current_pabref, &context->sink);
    if (status != NOERROR) return status;
    return EmptyText(context, CurrentFont(context));
}

// Action 2367: the first image of the chunk written to a file.
void ExportCase(chunk_process_state* context, WORD signature, const BYTE* record, DWORD length, bool& leave,
                WORD& status) {
    // One image per operation: once a header was met, later records are passed over.
    if (context->first_match) return;
    // A bitmap met before any image header ends the export with its own extended error and a
    // message.
    if (signature == SIG_BITMAP_HEADER) {
        if (context->chunk) context->chunk->extended_error = GRAPHIC_EXTENDED_BITMAP_EXPORT;
        SendToMessageHandler(kBitmapExportMessage);
        leave = true;
        status = kExportStoppedByBitmap;
        return;
    }
    if (signature != SIG_IMAGE_HEADER) return;
    // Set before the file is written, so a failure does not move the export on to the next image.
    context->first_match = 1;
    LSXLsiSession* session = context->session;
    char* name = session->main_scratch;
    // The session's work buffer carries the file name out: it holds the name after success and is
    // empty after a failure below.
    name[0] = '\0';
    WORD imageType = 0;
    // A header too short to hold the type leaves it 0, which is written as "jpg".
    if (length >= offsetof(CDIMAGEHEADER, ImageType) + sizeof imageType)
        std::memcpy(&imageType, record + offsetof(CDIMAGEHEADER, ImageType), sizeof imageType);
    const char* extension = imageType == kImageTypeGif ? "gif" : "jpg";
    const char* given = context->text1 ? context->text1 : "";
    int written;
    // A given name that contains either extension is used as it stands, whatever the image's type.
    if (stristr(given, ".gif") || stristr(given, ".jpg")) {
        written = std::snprintf(name, sizeof session->main_scratch, "%s", given);
    } else if (*given) {
        written = std::snprintf(name, sizeof session->main_scratch, "%s%s", given, extension);
    } else {
        const TarvoRTItem* item = context->chunk_item;
        const char* base = item && item->ImportExportFile ? item->ImportExportFile : kDefaultImportFile;
        // The name is cut at ".cd" and gets the image's extension: "default.cd" becomes
        // "default.gif" for a GIF.
        const char* cut = stristr(base, ".cd");
        const size_t kept = cut ? static_cast<size_t>(cut - base) : std::strlen(base);
        // A length beyond the buffer is turned into the failure value at once, before the cast to
        // int that "%.*s" needs.
        written = kept > sizeof session->main_scratch
                      ? -1
                      : std::snprintf(name, sizeof session->main_scratch, "%.*s.%s", static_cast<int>(kept), base,
                                      extension);
    }
    leave = true;
    // snprintf returns the length it wanted to write, so a value equal to the size or above means
    // the name was cut.
    if (written < 0 || static_cast<size_t>(written) >= sizeof session->main_scratch) {
        // A name the work buffer cannot hold is not cut: another file.
        name[0] = '\0';
        status = STATUS_BAD_ARGUMENT;
        return;
    }
    record_storage* node = context->current_record;
    // The writer works from the record list, so the current node must be the very record this call
    // was given.
    status = node && node->data == record ? GenerateGraphicFileFromCDRecords(0, name, node)
                                          : WORD(STATUS_BAD_ARGUMENT);
    if (status != NOERROR) name[0] = '\0';
    else status = STATUS_NOT_FOUND;  // done: the walk can stop
}

bool IsBitmapPart(WORD signature) {
    return signature == SIG_BITMAP_SEGMENT || signature == SIG_COLOR_TABLE || signature == SIG_PATTERN_TABLE ||
           signature == SIG_BITMAP_TABLE;
}

// Action 2807: a bitmap becomes image records when the converter writes
// any; otherwise the bitmap stays as it was.
void BitmapCase(chunk_process_state* context, WORD signature, DWORD& length, WORD& status) {
    if (IsBitmapPart(signature)) {
        // The header came first and decided: its segments and tables go only if it was converted,
        // else they stay with it.
        if (context->target_found) length = 0;
        return;
    }
    // Any record that is not a bitmap part ends the previous bitmap's decision.
    context->target_found = 0;
    if (signature != SIG_BITMAP_HEADER) return;
    record_storage* node = context->current_record;
    // A bitmap directly after a storage link is left as it is.
    if (!node || (node->prev && node->prev->signature == SIG_STORAGE_LINK)) return;
    record_sink_state& sink = context->sink;
    const BYTE* start = sink.buffer_start;
    const BYTE* position = sink.write_position;
    const WORD converted = GenerateGIFRecordsFromBitmapRecords(context, node);
    // The sink may change its buffer while writing, so a new buffer counts as output just as a
    // moved position does.
    const bool wrote = sink.buffer_start != start || sink.write_position != position;
    if (converted == NOERROR && wrote) {
        context->target_found = 1;
        length = 0;
    } else if (converted != NOERROR && wrote) {
        status = converted;
    }
}

// Action 2447: one area per operation, at the graphic's END (a new map) or
// at the END of its map (the area joins it).
void ImageHotspotCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length, bool& leave,
                      WORD& status) {
    // Tells CloseBeforeFollowingMap that this record has been through the case already.
    context->image_map_case_record = context->record_number;
    if (context->target_found) return;
    if (signature == SIG_CD_MAPELEMENT) {
        // The map the area will join counts it under its shape.
        const DWORD counter = kMapCounterOffset + 2u * (AreaShapeOf(context->text2) % AREA_SHAPE_DEFAULT);
        // A record too short for the counter, or too long for the work area, passes unchanged.
        if (length < counter + sizeof(WORD) || length > sizeof context->work_area) return;
        std::memcpy(context->work_area, record, length);
        WORD value;
        std::memcpy(&value, context->work_area + counter, sizeof value);
        ++value;
        std::memcpy(context->work_area + counter, &value, sizeof value);
        // The input is const, so the raised count is made in a copy and the caller's record is
        // pointed at it. The copy lasts until work_area is used again.
        record = context->work_area;
        return;
    }
    if (signature != SIG_CD_END) return;
    const WORD wrapped = Wrapped(record, signature, length);
    record_storage* node = context->current_record;
    if (wrapped == SIG_CD_MAPELEMENT) {
        // The END keeps its length and is still to be copied, so the area goes in before it,
        // inside the map.
        status = ImageHotspot(context);
        if (status != NOERROR) leave = true;
        return;
    }
    // A graphic followed directly by a map waits for that map's END, so the area joins it and no
    // second map is made.
    if (wrapped != SIG_GRAPHIC || (node && WrappedOf(node->next) == SIG_CD_MAPELEMENT &&
                                   node->next->signature == SIG_CD_BEGIN))
        return;
    // The END is written here, and its length cleared so it is not copied twice, because the new
    // map has to stand after the graphic's bracket.
    status = CopyCDUpdated(record, signature, length, &context->sink);
    length = 0;
    if (status == NOERROR) status = ImageHotspot(context);
    if (status != NOERROR) leave = true;
}

}  // namespace

std::string AttachmentNameOf(const char* source) {
    if (!source) return std::string();
    const char* name = source;
    for (const char* at = source; *at; ++at)
        if (*at == '\\' || *at == '/') name = at + 1;
    return std::string(name, strnlen(name, GRAPHIC_ATTACHMENT_NAME_MAX));
}

STATUS FreeAttachmentName(NOTEHANDLE note, const std::string& name, const char* extensionSource, std::string& out) {
    char found[ATTACHMENT_NAME_MAX + 1];
    out = name;
    // A lookup that fails, for whatever reason, is taken to mean that the name is free in the
    // note.
    if (ExternalFileNameFromInternalSized(note, name.c_str(), found, sizeof found) != NOERROR) return NOERROR;
    // The extension of the file's own name: a '.' in a directory is none.
    const std::string own = AttachmentNameOf(extensionSource);
    // The last '.' counts: "/tmp/v1.2/report" has no extension, "/tmp/a.tar.gz" has ".gz".
    const size_t dot = own.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : own.substr(dot);
    for (int counter = 0; counter < GRAPHIC_ATTACHMENT_NAME_TRIES; ++counter) {
        char candidate[ATTACHMENT_NAME_MAX + 1];
        // The candidates run "Att0.gz", "Att1.gz" and so on until one is not found in the note.
        const int written = std::snprintf(candidate, sizeof candidate, "Att%d%s", counter, extension.c_str());
        if (written < 0 || static_cast<size_t>(written) >= sizeof candidate) break;
        if (ExternalFileNameFromInternalSized(note, candidate, found, sizeof found) != NOERROR) {
            out = candidate;
            return NOERROR;
        }
    }
    // With no free name, out is left empty rather than holding the name that is taken.
    out.clear();
    return STATUS_TARGET_EXISTS;
}

std::vector<std::string>& AttachmentsMadeByStep() {
    // One list for the whole process, returned by reference; names stay in it until a caller
    // removes them.
    static std::vector<std::string> made;
    return made;
}

bool IsGraphicAction(WORD action) {
    // These actions work record by record inside the chunk; the others act at its start or stop.
    return action == GRAPHIC_ACTION_EXPORT || action == GRAPHIC_ACTION_BITMAPS_TO_GIF ||
           action == GRAPHIC_ACTION_IMAGE_HOTSPOT;
}

void RunGraphicCase(chunk_process_state* context, WORD signature, const BYTE*& record, DWORD& length, bool& leave,
                    WORD& status) {
    if (!context || !context->session || !context->session->internal || !record) return;
    switch (context->action) {
    case GRAPHIC_ACTION_EXPORT:
        ExportCase(context, signature, record, length, leave, status);
        break;
    case GRAPHIC_ACTION_BITMAPS_TO_GIF:
        BitmapCase(context, signature, length, status);
        break;
    case GRAPHIC_ACTION_IMAGE_HOTSPOT:
        ImageHotspotCase(context, signature, record, length, leave, status);
        break;
    default:
        break;
    }
}

bool HasGraphicStartStep(WORD action) {
    switch (action) {
    case GRAPHIC_ACTION_IMPORT:
    case GRAPHIC_ACTION_LINK:
    case GRAPHIC_ACTION_SECTION:
    case GRAPHIC_ACTION_HOTSPOT:
    case GRAPHIC_ACTION_RESOURCE:
    case GRAPHIC_ACTION_STORAGE_LINK:
    case GRAPHIC_ACTION_LAYER:
    case GRAPHIC_ACTION_ATTACHMENT: return true;
    default: return false;
    }
}

bool HasGraphicStopStep(WORD action) {
    // The image hotspot is also here because the chunk may end before a suitable END was met, and
    // the area is then made at the stop.
    return HasGraphicStartStep(action) || action == GRAPHIC_ACTION_IMAGE_HOTSPOT;
}

WORD RunGraphicStartStep(chunk_process_state* context, BYTE*, WORD, DWORD) {
    if (!context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    // A section encloses the chunk, so it needs both the start and the stop step, whatever the
    // insert side is.
    if (context->action == GRAPHIC_ACTION_SECTION) return SectionStart(context);
    // The same actions reach both steps, and the insert side lets exactly one of them write.
    if (!Before(context)) return NOERROR;
    return InsertStep(context, false);
}

// The close of 2447 on a closing record that is not part of the chunk (a
// graphic's END closing its inside): the map after it is copied ahead of
// the walk, which then passes over the END too, so the END goes first.
WORD CloseBeforeFollowingMap(chunk_process_state* context, BYTE* data, WORD signature) {
    const record_storage* node = context->current_record;
    // Nothing to do if the data is not the current node's, or if the record case has handled this
    // record already.
    if (!node || node->data != data || context->image_map_case_record == context->record_number) return NOERROR;
    // Goes on only when the current record is not itself a map's bracket and a map's BEGIN follows
    // directly.
    if (WrappedOf(node) == SIG_CD_MAPELEMENT || !node->next ||
        node->next->signature != SIG_CD_BEGIN || WrappedOf(node->next) != SIG_CD_MAPELEMENT)
        return NOERROR;
    // Pending copied records must reach the sink before the END, or they would land behind it.
    WORD status = FlushCopyRun(context);
    // Stop steps are handed no length: the END is copied whole.
    if (status == NOERROR && context->rewrites) status = CopyCDUpdated(data, signature, node->length, &context->sink);
    return status;
}

WORD RunGraphicStopStep(chunk_process_state* context, BYTE* data, WORD signature, DWORD /*length*/) {
    if (!context || !context->session || !context->session->internal) return STATUS_BAD_ARGUMENT;
    if (context->action == GRAPHIC_ACTION_SECTION) return SectionStop(context);
    if (context->action == GRAPHIC_ACTION_IMAGE_HOTSPOT) {
        // The record case has already made the area, or tried to.
        if (context->target_found) return NOERROR;
        const WORD status = CloseBeforeFollowingMap(context, data, signature);
        return status != NOERROR ? status : ImageHotspot(context);
    }
    if (Before(context)) return NOERROR;
    return InsertStep(context, true);
}

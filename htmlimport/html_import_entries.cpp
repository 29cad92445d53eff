// The HTML import's drivers: each makes the import's context, reads the
// import's properties, has its source parsed, and hands the parse to
// ProcessParsedHTML, which walks it and writes the collected records out.
#include "htmlimport/html_import_entries.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/cd_records.h"
#include "core/charset_names.h"
#include "core/default_definition.h"
#include "core/font_table_hold.h"
#include "core/item.h"
#include "core/lmbcs_characters.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/emit_text.h"
#include "generation/process_state.h"
#include "htmlimport/css_rules.h"
#include "htmlimport/definition_sharing.h"
#include "htmlimport/image_import.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_lock.h"
#include "htmlimport/import_record_list.h"
#include "htmlimport/parse_interface.h"
#include "htmlimport/sink_hooks.h"
#include "htmlimport/style_lookup.h"
#include "htmlimport/tree_walk.h"
#include "platform/settings.h"
#include "platform/status.h"

namespace {

// Every driver hands the parser and the walk this options text.
constexpr char kParseOptions[] = "indent";
constexpr char kBodyOptionsTail[] = " indent";
constexpr char kDefaultPrefix[] = "/images/";
constexpr char kDefaultImageView[] = "$ZNIV";
constexpr char kDefaultBlankAlt[] = "*";
constexpr BYTE kDefaultFontSizes[HTML_FONT_SIZE_ENTRIES] = {10, 8, 10, 12, 14, 18, 24, 32};
constexpr WORD kUtf8Charset = 171;
constexpr float kDefaultPixelMultiplier = 15.0f;
constexpr float kDefaultEmMultiplier = 0.15f;
// The property copy: a string of up to this many characters gets a copy
// of a fixed size, a longer one its length and spare room; the walk
// appends computed settings there.
constexpr size_t kShortProperties = 800;
constexpr DWORD kCopySize = 1024;
constexpr DWORD kCopySpare = 201;
constexpr DWORD kBodyCopySize = 2048;
constexpr DWORD kBodyCopySpare = 1401;
// ProcessParsedHTML's results besides a status.
constexpr STATUS kParsedWithWarnings = 1;
constexpr STATUS kParsedWithErrors = 2;
// Room for the charset= a page's meta names.
constexpr size_t kPageCharsetSize = 256;

enum class Source { file, memory, body };

bool Property(const char* properties, const char* key, char* value) {
    return properties && ExtractPropertySized(properties, key, value, PROPERTY_BUFFER_SIZE);
}

bool PropertyIs(const char* properties, const char* key, const char* word) {
    char value[PROPERTY_BUFFER_SIZE];
    return Property(properties, key, value) && strcasecmp(value, word) == 0;
}

// "Yes" sets the flag; with noTurnsOff, "NO" clears it; other values leave it.
void ReadSwitch(const char* properties, const char* key, DWORD& flag, bool noTurnsOff) {
    char value[PROPERTY_BUFFER_SIZE];
    if (!Property(properties, key, value)) return;
    if (strcasecmp(value, "Yes") == 0) flag = 1;
    else if (noTurnsOff && strcasecmp(value, "NO") == 0) flag = 0;
}

void ReadAutoAttach(const char* properties, html_import_context* c) {
    char value[PROPERTY_BUFFER_SIZE];
    if (Property(properties, "AutoAttachFiles=", value) && strcasecmp(value, "Yes") != 0) c->auto_attach_files = 0;
}

void NotOpened(chunk_process_state* state) {
    if (state->chunk) state->chunk->extended_error = HTML_IMPORT_NOT_OPENED;
}

html_import_context* NewContext(LSXLsiSession* session) {
    return static_cast<html_import_context*>(POOL_ALLOC(session, sizeof(html_import_context), 1));
}

// The item's text template back at face 1, plain, colour 0, 10 points: the
// import's base font.
void ResetFont(chunk_process_state* state, html_import_context* c) {
    TarvoRTItem* item = state->sink.item;
    if (item && item->internal) item->internal->cdtext_template.FontID = EMIT_DEFAULT_FONTID;
    c->default_font = EMIT_DEFAULT_FONTID;
    c->font_stack[0] = c->default_font;
    c->font_depth = 0;
}

// Size1= to Size7=, each kept within a byte's sizes.
void ReadFontSizes(const char* properties, html_import_context* c) {
    std::memcpy(c->html_font_sizes, kDefaultFontSizes, sizeof kDefaultFontSizes);
    char key[] = "Size1=";
    char value[PROPERTY_BUFFER_SIZE];
    for (int size = 1; size < HTML_FONT_SIZE_ENTRIES; ++size) {
        key[4] = static_cast<char>('0' + size);
        if (!Property(properties, key, value)) continue;
        long points = std::strtol(value, nullptr, 10);
        if (points < HTML_FONT_SIZE_MIN) points = HTML_FONT_SIZE_MIN;
        if (points > HTML_FONT_SIZE_MAX) points = HTML_FONT_SIZE_MAX;
        c->html_font_sizes[size] = static_cast<BYTE>(points);
    }
}

STATUS ReadResourcePrefix(const char* properties, html_import_context* c) {
    char value[PROPERTY_BUFFER_SIZE];
    const char* prefix = Property(properties, "LocalResourcePrefix=", value) && value[0] ? value : kDefaultPrefix;
    c->local_resource_prefix = POOL_COPY(c->session, prefix, 0);
    return c->local_resource_prefix ? STATUS(NOERROR) : STATUS(STATUS_OUT_OF_MEMORY);
}

// ImageView= is cut to what image_view holds, between characters.
void ReadImageView(const char* properties, html_import_context* c) {
    char value[PROPERTY_BUFFER_SIZE];
    const char* view = Property(properties, "ImageView=", value) ? value : kDefaultImageView;
    const DWORD length = WholeCharacterBytes(reinterpret_cast<const BYTE*>(view), static_cast<DWORD>(std::strlen(view)),
                                             HTML_IMAGE_VIEW_SIZE - 1);
    std::memcpy(c->image_view, view, length);
    c->image_view[length] = '\0';
}

// What every HTML driver sets before the properties that depend on the
// parse: the numbering, the fonts and the image settings.
STATUS ReadCommonSettings(const char* properties, chunk_process_state* state, html_import_context* c) {
    ResetFont(state, c);
    ReadFontSizes(properties, c);
    c->auto_attach_files = 1;
    const STATUS status = ReadResourcePrefix(properties, c);
    if (status != NOERROR) return status;
    ReadImageView(properties, c);
    c->preserve_image_notes = PropertyIs(properties, "PreserveImageNotes=", "Yes") ? 1 : 0;
    return NOERROR;
}

// ZarnEditor= resolves local resources and doc links; the FCKeditor takes
// its own name as the resource prefix unless one is given.
STATUS ReadEditor(const char* properties, html_import_context* c) {
    char editor[PROPERTY_BUFFER_SIZE];
    if (!Property(properties, "ZarnEditor=", editor)) return NOERROR;
    c->resolve_local_resources = 1;
    c->resolve_doclinks = 1;
    char prefix[PROPERTY_BUFFER_SIZE];
    if (strcasecmp(editor, "FCKeditor") != 0 || Property(properties, "LocalResourcePrefix=", prefix)) return NOERROR;
    const size_t length = std::strlen(editor);
    char* own = static_cast<char*>(POOL_ALLOC(c->session, static_cast<DWORD>(length + 3), 0));
    if (!own) return STATUS_OUT_OF_MEMORY;
    own[0] = '/';
    std::memcpy(own + 1, editor, length);
    own[length + 1] = '/';
    own[length + 2] = '\0';
    POOL_FREE(c->session, c->local_resource_prefix);
    c->local_resource_prefix = own;
    return NOERROR;
}

void ReadBasePathname(const char* properties, html_import_context* c, bool forwardSlashes) {
    c->base_pathname[0] = '\0';
    if (!properties || !ExtractPropertySized(properties, "BasePathname=", c->base_pathname, sizeof c->base_pathname))
        return;
    if (!forwardSlashes) return;
    for (char* p = c->base_pathname; *p; ++p)
        if (*p == '\\') *p = '/';
}

STATUS CopyProperties(const char* properties, Source source, html_import_context* c) {
    const char* text = properties ? properties : "";
    const size_t length = std::strlen(text);
    const bool body = source == Source::body;
    if (length > UINT32_MAX - kBodyCopySpare) return STATUS_BAD_ARGUMENT;
    DWORD size = body ? kBodyCopySize : kCopySize;
    if (length > kShortProperties) size = static_cast<DWORD>(length) + (body ? kBodyCopySpare : kCopySpare);
    char* copy = static_cast<char*>(POOL_ALLOC(c->session, size, 1));
    if (!copy) return STATUS_OUT_OF_MEMORY;
    std::memcpy(copy, text, length + 1);
    if (body) std::memcpy(copy + length, kBodyOptionsTail, sizeof kBodyOptionsTail);
    c->properties = copy;
    c->properties_size = size;
    return NOERROR;
}

// The folder of the file: up to its last backslash, else its last slash.
STATUS SetBaseFromPath(const char* path, html_import_context* c) {
    c->base_pathname[0] = '\0';
    if (!path) return NOERROR;
    const char* end = std::strrchr(path, '\\');
    if (!end) end = std::strrchr(path, '/');
    if (!end) return NOERROR;
    const size_t length = static_cast<size_t>(end - path) + 1;
    if (length >= sizeof c->base_pathname) return STATUS_BAD_ARGUMENT;
    std::memcpy(c->base_pathname, path, length);
    c->base_pathname[length] = '\0';
    return NOERROR;
}

// The rich-text import's stored paragraph definition: a 92-byte slot
// holding an 84-byte definition in native form (padding at 70-71, the
// margin extension at 72-83), zero elsewhere.
_CDPABDEFEXT ImportStoredDefinition() {
    _CDPABDEFEXT pab;
    SetStoredDefaultDefinition(&pab);
    pab.LeftMarginOffset = 1440;
    pab.LeftMarginPercent = 0;
    pab.FirstLineLeftMarginOffset = 1440;
    pab.FirstLineLeftMarginPercent = 0;
    pab.RightMarginOffset = 0;
    pab.RightMarginPercent = 100;
    return pab;
}

// The engine state's three stored paragraph definitions, as this engine
// holds them: the sink's current_pabdef (the engine writes the paragraph
// after the import from it), default_pabdef (the builders start their own
// paragraphs from it) and retrieved_pabdef (RetrievePABDEF's buffer). The
// two words after a slot are, for retrieved_pabdef, its retrieved and
// requested ids; the other two slots have none in this layout.
void ResetStoredDefinitions(chunk_process_state* state) {
    const _CDPABDEFEXT pab = ImportStoredDefinition();
    state->sink.current_pabdef = pab;
    state->default_pabdef = pab;
    state->retrieved_pabdef = pab;
    state->retrieved_pab_id = 0;
    state->requested_pab_id = 0;
}

STATUS WalkOutcome(STATUS processed) {
    if (processed == kParsedWithWarnings) return NOERROR;
    if (processed == kParsedWithErrors) return STATUS_INTERRUPTED;
    return processed;
}

// Frees what the import held: the parse, the collected records, the copies
// and, when the driver made it, the context.
void Release(html_import_context* c, bool freeContext) {
    if (c->lexer || c->document) html_parse_entry_points.free_parse(c);
    FreeImportRecordList(c);
    ReleaseImageSources(c);
    // Freeing moves the rules generation: no lookup answers from them later.
    FreeCSSRuleList(c->css_rules);
    FreeCSSRuleList(c->second_css_rules);
    c->css_rules = c->second_css_rules = nullptr;
    // The lookups' memo of this page goes with it, not with the next import.
    ForgetStyleLookupMemo();
    c->linked_sheet_bytes = 0;
    c->local_picture_bytes = 0;
    for (html_table_skeleton& skeleton : c->table_skeletons) {
        std::free(skeleton.cells);
        skeleton.cells = nullptr;
        skeleton.cells_room = 0;
    }
    LSXLsiSession* session = c->session;
    char** copies[] = {&c->local_resource_prefix, &c->blank_alt_string, &c->doclink_text,
                       &c->properties,            &c->passthru_start,   &c->passthru_end};
    for (char** copy : copies) {
        POOL_FREE(session, *copy);
        *copy = nullptr;
    }
    c->properties_size = 0;
    if (freeContext) POOL_FREE(session, c);
}

STATUS Finish(chunk_process_state* state, html_import_context* c, bool freeContext, STATUS status) {
    Release(c, freeContext);
    state->sink.import_context = nullptr;
    return status;
}

// The start of the file and rich-text imports: the trace level from
// notes.ini and a zeroed context of their own; null when it cannot be had,
// with the engine's import-context word cleared.
html_import_context* StartOwnImport(chunk_process_state* state) {
    debug_level = static_cast<int>(OSGetEnvironmentLong("ZarnEditDebug"));
    html_import_context* c = NewContext(state->session);
    if (!c) {
        state->sink.import_context = nullptr;
        return nullptr;
    }
    c->session = state->session;
    return c;
}

}  // namespace

STATUS AppendImportProperties(html_import_context* c, const char* text) {
    if (!c || !text || !c->properties) return STATUS_BAD_ARGUMENT;
    const size_t used = std::strlen(c->properties);
    const size_t added = std::strlen(text);
    if (added > UINT32_MAX / 2 - used - 1) return STATUS_BAD_ARGUMENT;
    const size_t needed = used + added + 1;
    if (needed > c->properties_size) {
        // Half as much again, so that many small appends stay linear.
        const DWORD size = static_cast<DWORD>(needed + needed / 2);
        void* grown = TarvoGrowPtr(c->session, __LINE__, DOVRA_SOURCE_FILE, c->properties, size);
        if (!grown) {
            c->out_of_memory = 1;
            return STATUS_OUT_OF_MEMORY;
        }
        c->properties = static_cast<char*>(grown);
        c->properties_size = size;
    }
    std::memcpy(c->properties + used, text, added + 1);
    return NOERROR;
}

STATUS ProcessParsedHTML(const char* options, chunk_process_state* state, html_import_context* c) {
    if (!state || !c) return STATUS_BAD_ARGUMENT;
    const auto lock = LockHtmlImport();
    char value[PROPERTY_BUFFER_SIZE];
    // Only the options text is consulted, and every driver gives "indent".
    c->pixel_multiplier = kDefaultPixelMultiplier;
    if (Property(options, "PixelMultiplier=", value)) {
        const double multiplier = std::atof(value);
        if (multiplier >= 1.0 && multiplier <= 99.0) c->pixel_multiplier = static_cast<float>(multiplier);
    }
    c->em_multiplier = kDefaultEmMultiplier;
    if (Property(c->properties, "EMMultiplier=", value)) {
        const double multiplier = std::atof(value);
        if (multiplier >= 0.05 && multiplier <= 1.0) c->em_multiplier = static_cast<float>(multiplier);
    }
    c->inches_per_point = 1.0f / 72.0f;
    c->inches_per_cm = 1.0f / 2.54f;
    c->inches_per_mm = 1.0f / 25.4f;
    c->suppress_black_background = PropertyIs(c->properties, "SuppressBlackBackground=", "Yes") ? 1 : 0;
    // Text the caller has made platform text already has no page set: a
    // meta naming the set it came in must not translate it again.
    if (!PropertyIs(c->properties, "PlatformText=", "Yes")) {
        char page_charset[kPageCharsetSize];
        const char* charset = Property(c->properties, "charset=", value) ? value
                              : html_parse_entry_points.page_charset(c, page_charset, sizeof page_charset)
                                  ? page_charset
                                  : nullptr;
        if (charset && *charset) c->charset_id = CSIDFromString(charset, kUtf8Charset);
    }

    const html_parse_totals totals = html_parse_entry_points.totals(c);
    STATUS written = NOERROR;
    if (!totals.errors_only && !totals.errors) {
        c->status = NOERROR;
        // The walk's specialists keep some of their work in standard
        // containers: a block they cannot get fails the import as any
        // other memory does, rather than leaving the library.
        // A style lookup that ran out of memory answered "nothing", which
        // may be a wrong look or block: that too fails the import.
        TakeStyleLookupMemoryFailures();
        // The faces the page names are stored together once the walk is done.
        HeldFontTable fonts(state->sink.item);
        try {
            html_parse_entry_points.walk(state, c, c->document, 1);
        } catch (const std::bad_alloc&) {
            c->status = STATUS_OUT_OF_MEMORY;
        }
        const STATUS faces = fonts.Release();
        if (faces == ERR_MEMORY)
            c->out_of_memory = 1;
        else
            written = faces;
        if (c->status == STATUS_OUT_OF_MEMORY || TakeStyleLookupMemoryFailures()) c->out_of_memory = 1;
        if (state->sink.item) state->sink.item->AutoMergeText = 0;
        if (!c->out_of_memory && ShareEqualDefinitions(state, c) != NOERROR) c->out_of_memory = 1;
        // Records that name faces the note's table lacks are not written.
        if (written == NOERROR) written = WriteOutImportRecords(state, c);
        if (written == NOERROR && !c->out_of_memory) written = StoreImportPageColour(state, c);
    }
    FreeImportRecordList(c);
    state->sink.import_context = nullptr;
    if (c->lexer || c->document) html_parse_entry_points.free_parse(c);

    // Records lost to memory make the import fail whatever came after; a
    // write-out that stopped tells so whatever the parser counted.
    if (c->out_of_memory) return STATUS_OUT_OF_MEMORY;
    if (written != NOERROR) return written;
    if (totals.errors) return kParsedWithErrors;
    if (totals.warnings) return kParsedWithWarnings;
    return c->status;
}

STATUS GenerateCDRecordsFromHTMLFile(const char* fileName, const char* properties, chunk_process_state* state) {
    if (!state || !state->session) return STATUS_BAD_ARGUMENT;
    const auto lock = LockHtmlImport();
    html_import_context* c = StartOwnImport(state);
    if (!c) return STATUS_OUT_OF_MEMORY;
    c->paragraph_number = state->sink.current_pabref.PABID ? state->sink.current_pabref.PABID : 1;
    STATUS status = ReadCommonSettings(properties, state, c);
    if (status != NOERROR) return Finish(state, c, true, status);
    c->allow_zero_size = PropertyIs(properties, "AllowZeroSize=", "Yes") ? 1 : 0;
    ReadSwitch(properties, "ResolveDoclinks=", c->resolve_doclinks, false);
    ReadSwitch(properties, "ResolveLocalResources=", c->resolve_local_resources, false);
    ReadAutoAttach(properties, c);

    InstallImportSinkHooks();
    state->sink.import_context = c;
    status = CopyProperties(properties, Source::file, c);
    if (status != NOERROR) return Finish(state, c, true, status);
    status = html_parse_entry_points.parse_file(fileName, kParseOptions, c);
    if (status == STATUS_NOT_OPENED) NotOpened(state);
    if (status != NOERROR) return Finish(state, c, true, status);
    status = SetBaseFromPath(fileName, c);
    if (status != NOERROR) return Finish(state, c, true, status);
    c->page_is_file = 1;
    return Finish(state, c, true, WalkOutcome(ProcessParsedHTML(kParseOptions, state, c)));
}

STATUS GenerateCDRecordsFromHTMLInline(const char* html, DWORD length, const char* properties,
                                       chunk_process_state* state, html_import_context* given, WORD phase) {
    if (!state || !state->session || phase > HTML_PHASE_WALK_ONLY) return STATUS_BAD_ARGUMENT;
    // A parse kept for a later call needs a context the caller holds.
    if (phase != HTML_PHASE_IMPORT && !given) return STATUS_BAD_ARGUMENT;
    if (phase == HTML_PHASE_WALK_ONLY && !given->properties) return STATUS_BAD_ARGUMENT;
    const auto lock = LockHtmlImport();
    debug_level = static_cast<int>(OSGetEnvironmentLong("ZarnEditDebug"));
    html_import_context* c = given;
    const bool own = !given;
    STATUS status = NOERROR;
    if (phase != HTML_PHASE_WALK_ONLY) {
        if (own) c = NewContext(state->session);
        if (!c) {
            state->sink.import_context = nullptr;
            return STATUS_OUT_OF_MEMORY;
        }
        std::memset(static_cast<void*>(c), 0, sizeof *c);
        c->session = state->session;
        status = CopyProperties(properties, Source::memory, c);
        if (status == NOERROR) status = html_parse_entry_points.parse_inline(html, length, kParseOptions, c);
        if (status == STATUS_NOT_OPENED && phase == HTML_PHASE_IMPORT) NotOpened(state);
        if (status != NOERROR) return Finish(state, c, own, status);
        if (phase == HTML_PHASE_PARSE_ONLY) {
            state->sink.import_context = nullptr;
            return NOERROR;
        }
    } else {
        if (!c->session) c->session = state->session;
        if (!properties) properties = c->properties;
    }

    if (phase == HTML_PHASE_IMPORT || !c->paragraph_number) c->paragraph_number = 1;
    status = ReadCommonSettings(properties, state, c);
    if (status != NOERROR) return Finish(state, c, own, status);
    c->allow_zero_size = PropertyIs(properties, "AllowZeroSize=", "Yes") ? 1 : 0;
    status = ReadEditor(properties, c);
    if (status != NOERROR) return Finish(state, c, own, status);
    ReadBasePathname(properties, c, true);
    ReadSwitch(properties, "ResolveLocalResources=", c->resolve_local_resources, true);
    ReadSwitch(properties, "ResolveDoclinks=", c->resolve_doclinks, true);
    ReadAutoAttach(properties, c);
    char value[PROPERTY_BUFFER_SIZE];
    const char* blank = Property(properties, "BlankAltString=", value) && value[0] ? value : kDefaultBlankAlt;
    c->blank_alt_string = POOL_COPY(c->session, blank, 0);
    if (!c->blank_alt_string) return Finish(state, c, own, STATUS_OUT_OF_MEMORY);

    InstallImportSinkHooks();
    state->sink.import_context = c;
    return Finish(state, c, own, WalkOutcome(ProcessParsedHTML(kParseOptions, state, c)));
}

STATUS GenerateCDRecordsFromHTMLBodyContext(void* bodyContext, void* companionContext, const char* properties,
                                            chunk_process_state* state) {
    if (!state || !state->session) return STATUS_BAD_ARGUMENT;
    const auto lock = LockHtmlImport();
    html_import_context* c = StartOwnImport(state);
    if (!c) return STATUS_OUT_OF_MEMORY;
    c->paragraph_number = 1;
    STATUS status = ReadCommonSettings(properties, state, c);
    if (status != NOERROR) return Finish(state, c, true, status);

    InstallImportSinkHooks();
    state->sink.import_context = c;
    ResetStoredDefinitions(state);
    c->source_body_context = static_cast<body_context*>(bodyContext);
    c->companion_body_context = static_cast<body_context*>(companionContext);
    status = CopyProperties(properties, Source::body, c);
    if (status != NOERROR) return Finish(state, c, true, status);
    // The caller's own properties, with "indent", are the parse options.
    status = html_parse_entry_points.parse_body_context(c->source_body_context, c->companion_body_context,
                                                        c->properties, c);
    if (status == STATUS_NOT_OPENED) NotOpened(state);
    if (status != NOERROR) return Finish(state, c, true, status);

    status = ReadEditor(properties, c);
    if (status != NOERROR) return Finish(state, c, true, status);
    ReadBasePathname(properties, c, false);
    ReadSwitch(properties, "ResolveLocalResources=", c->resolve_local_resources, true);
    ReadSwitch(properties, "ResolveDoclinks=", c->resolve_doclinks, true);
    c->allow_zero_size = PropertyIs(properties, "AllowZeroSize=", "Yes") ? 1 : 0;
    ReadAutoAttach(properties, c);
    return Finish(state, c, true, WalkOutcome(ProcessParsedHTML(kParseOptions, state, c)));
}

html_import_entries html_import_entry_points = {GenerateCDRecordsFromHTMLFile, GenerateCDRecordsFromHTMLInline,
                                                GenerateCDRecordsFromHTMLBodyContext};

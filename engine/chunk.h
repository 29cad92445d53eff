// A located region of a rich text item. A chunk registers itself in its
// session's chunk list for its whole life. It holds no records: every
// method becomes one action that AlterRichText hands to the engine, which
// walks the item's records afresh each time.
#ifndef ENGINE_CHUNK_H
#define ENGINE_CHUNK_H

#include <stddef.h>
#include <stdio.h>

#include "core/export.h"
#include "generation/chunk_access.h"
#include "platform/database.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTItem;
class TarvoRTChunk;
struct chunkdef_info;
struct html_generation_context;
struct sort_entry;

// Tag word of a live chunk's private record.
constexpr WORD RTCHUNK_TAG = 2633;

// Host callbacks of a rendering call; their results are not used.
typedef WORD (*ACTONTEXTPROC)(TarvoRTChunk* chunk, char* text, WORD length);
typedef WORD (*QUERYLINKDATAPROC)(TarvoRTChunk* chunk, WORD kind, char* text, WORD textLength, TIMEDATE* replicaID,
                                  UNIVERSALNOTEID* view, UNIVERSALNOTEID* note, char* extra1, WORD extra1Length,
                                  char* extra2, WORD extra2Length, char* extra3, WORD extra3Length);

// One GIF or JPEG image taken out of a MIME message, where the HTML import
// looks up "cid:" sources. The chunk's private record frees the chain.
constexpr WORD MIME_IMAGE_GIF = 1;
constexpr WORD MIME_IMAGE_JPEG = 2;
struct mime_image_node {
    BYTE* data;        // owned (malloc'd); never null in a listed image
    DWORD length;      // bytes of data
    WORD image_type;   // MIME_IMAGE_GIF or MIME_IMAGE_JPEG
    char* content_id;  // owned (malloc'd) Content-ID without angle brackets, or null
    mime_image_node* next;
};
typedef mime_image_node mime_image_storage;

// Frees a chain of images, each one's data and content id too.
void FreeMimeImages(mime_image_node* images);

// The chunk's private state. Everything but the tag is zero when made.
struct _internal_RTCHUNK {
    WORD tag;
    // Link matching asks for a further pass; also the pixel switch of the
    // graphic height action.
    DWORD repeat_pass;
    chunkdef_info* steps;  // the parsed definition; owned
    char* owned_text;      // malloc'd
    void* owned_block;     // malloc'd
    DHANDLE field_handles[CHUNK_FIELD_BUFFERS];
    BYTE* field_buffers[CHUNK_FIELD_BUFFERS];  // locked addresses of the handles
    mime_image_node* mime_images;
    html_generation_context* generation_context;  // of a rendering call; not owned
    DWORD simple_definition;  // every step plain: CONTAINS, one occurrence
    ACTONTEXTPROC ActOnText;
    QUERYLINKDATAPROC QueryLinkData;
    DWORD sort_entry_count;
    sort_entry* sort_entries;  // tracked pool, each key too
    // Style-sheet text that an import from another item brings along; the
    // HTML import reads it before the page's own rules. Not owned.
    const char* style_sheet_text;
    DWORD style_sheet_length;
    // The longest line of the last GenerateHTMLToMime's text, its end not
    // counted (the MIME writer's choice of transfer encoding reads it).
    DWORD rendered_longest_line;

    _internal_RTCHUNK();
    ~_internal_RTCHUNK();
    _internal_RTCHUNK(const _internal_RTCHUNK&) = delete;
    _internal_RTCHUNK& operator=(const _internal_RTCHUNK&) = delete;
};

// Makes the five field buffers; one that cannot be had stays null. Buffers
// still held are freed first.
void AllocateChunkFieldBuffers(_internal_RTCHUNK* internal);
// Unlocks and frees every field buffer held, clearing handle and address.
void FreeChunkFieldBuffers(_internal_RTCHUNK* internal);
// Gives the saved sort entries, each key first, back to the session's pool.
void FreeChunkSortEntries(LSXLsiSession* session, _internal_RTCHUNK* internal);

// Insert side: generated records go before the chunk (0) or after it.
constexpr DWORD CHUNK_INSERT_BEFORE = 0;
constexpr DWORD CHUNK_INSERT_AFTER = 1;

class DOVRA_EXPORT TarvoRTChunk {
public:
    LSXLsiSession* session;
    TarvoRTItem* item;
    TarvoRTChunk* next;  // link of the session's chunk list
    char* definition;            // owned (malloc'd) text of the definition
    char* unzoomed_definition;   // owned; null when not zoomed
    WORD target_type;            // of the innermost step
    WORD last_error;             // status of the last operation
    WORD extended_error;         // 20000 range, of the last failure
    // Search options, 0 or 1.
    WORD AccentSensitive;
    WORD CaseSensitive;
    WORD RegularExpression;
    WORD SearchWordBoundaries;
    WORD SetImpliedProperties;
    WORD TextWildcards;
    DWORD insert_side;  // CHUNK_INSERT_AFTER unless changed
    WORD working_word;  // cleared by the engine at each action
    // Kind of the event data an append leaves for the engine; for a field
    // the number of event slots in use.
    WORD event_data_kind;
    char* event_slots[CHUNK_EVENT_SLOTS];  // owned copies, slots 1 to 6
    _internal_RTCHUNK* internal;

    TarvoRTChunk(LSXLsiSession* session, TarvoRTItem* item);
    ~TarvoRTChunk();
    TarvoRTChunk(const TarvoRTChunk&) = delete;
    TarvoRTChunk& operator=(const TarvoRTChunk&) = delete;

    // Writes the definition text of a step chain ("Everything" for none)
    // into text, size bytes with its NUL. STATUS_BAD_ARGUMENT when it does
    // not fit (text then holds as much as fits) or text is null.
    STATUS CalculateDefinition(const chunkdef_info* steps, char* text, size_t size);

    // A new chunk of the same item: this chunk's steps followed by those of
    // definition. Null (and last error 1028) when the definition does not
    // parse or the whole text would not fit; this chunk is not changed.
    TarvoRTChunk* DefineSubChunk(const char* definition);
    // Narrows the chunk by further steps: 1, or 0 (last error 1028) with
    // the chain and its text as they were.
    int ZoomIn(const char* definition);
    // Back to the definition before the first ZoomIn. A saved text that no
    // longer parses leaves everything as it was, with last error 1028.
    void ZoomOut();
    // 1 when the definition locates something, else 0; never an error.
    int Exists();

    // Properties by name. Unknown names read 0 and an empty text; the
    // setters answer 1 on success, else 0.
    double GetPropertyNumber(const char* name);
    // The text into buffer (size bytes with its NUL, cut at a whole
    // character); the bytes copied for a text answer, else 0.
    int GetPropertyText(const char* name, char* buffer, WORD size);
    int SetPropertyNumber(const char* name, double value);
    // A null value makes name a property string of Key=Value pairs.
    int SetPropertyText(const char* name, const char* value, WORD length);
    // The getters' common path: a number (numberAsked 1) into value, or a
    // text into buffer.
    int GetPropertyInternal(const char* name, char* buffer, WORD size, double* value, WORD numberAsked);
    // The text of the chunk, or of subDefinition within it, into buffer
    // (size bytes with its NUL, cut at a whole character); the bytes copied.
    int GetText(const char* subDefinition, char* buffer, unsigned long size, int p1, const char* text1);
    // Replaces the text of subDefinition (required) with text, length
    // characters (0: up to its NUL), in the font string text2; the last
    // error.
    WORD SetText(const char* subDefinition, const char* text, WORD length, const char* text2);

    // Navigation (engine/navigation.cpp). The next, previous and last
    // moves change the innermost step's occurrences and answer 1 when the
    // chunk then exists; the argument is not used.
    int GetNextTarget(int notUsed);
    int GetPreviousTarget(int notUsed);
    int GetLastTarget(int notUsed);
    // Consecutive occurrences of target inside the chunk; -1 when the
    // target does not parse or does not fit the scratch buffer.
    int GetCount(char* target);
    // Ordinal of the first target of the named type whose name matches,
    // inside the chunk (inside non-zero) or after it; 0 when none, and
    // last error 20017 for a definition the search cannot follow.
    WORD FindNamedChunk(int inside, char* typeName, char* name, WORD nameLength, char* matchWord, char* notUsed);
    // Ordinal of the first text run that matches, optionally in a font.
    WORD FindTextChunk(int inside, char* text, WORD textLength, char* matchWord, char* font);

    // Paragraphs, insertions and removal (engine/removal.cpp,
    // engine/insertions.cpp, engine/paragraph_actions.cpp). Each clears
    // the last error first and answers it.
    // Deletes everything inside the chunk (and the attachments its file
    // hotspots name).
    WORD Remove();
    // Take away hotspots, links (URL links stay with keepUrlLinks) or
    // sections around the text and keep the text.
    WORD RemoveHotspots();
    WORD RemoveLinks(int keepUrlLinks);
    WORD RemoveSections();
    // Deletes the fields whose whole name matches name (wildcards on; a
    // length of 0 takes all of it); a null name deletes every field.
    WORD RemoveFields(char* name, WORD nameLength);
    // Changes the paragraph definitions that match the match string by the
    // change string; a null change string does nothing and answers 0.
    WORD ChangeParagraph(char* change, char* match, int number);
    // Widens every shorter paragraph definition to the 92-byte form.
    WORD ExpandPabDefs(char* text);
    // A new paragraph at the chunk from a paragraph string and a font (or
    // second paragraph string), hidden by formula when one is given.
    WORD AppendParagraph(char* text1, char* text2, char* formula, unsigned short formulaLength);
    // An anchor of the name (length bytes) at the chunk.
    WORD AppendAnchor(char* name, WORD length);
    // count line breaks (a new paragraph after them with the flag) or tabs,
    // at most 32.
    WORD AppendNewLines(WORD count, int newParagraph);
    WORD AppendTabs(WORD count);
    WORD AppendPageBreak();
    // length bytes of text in the font string's font (null: the current).
    WORD AppendText(char* text, WORD length, char* font);
    // HTML by mode: null, "" or "FILE" a file, "IN..." inline text,
    // "BodyContext" the item's body context, "URL" nothing; 1028 otherwise.
    WORD AppendHTML(char* mode, char* html, char* properties);
    WORD RefreshAttachmentIcon(int number, char* properties);
    WORD RenameAttachment(char* name, int number, char* properties);
    // Does nothing: 0.
    WORD ConvertBitmaps(char* notUsed);

    // Graphics (engine/append_graphic.cpp). Appends a graphic of the kind
    // ("File", "URL", "Attachment") from source at the chunk; the last error.
    WORD AppendGraphic(char* kind, char* source, char* properties);
    // Graphics, hotspots, links and layers (engine/append_graphic.cpp,
    // engine/hotspot_operations.cpp). Each answers the last error unless
    // said otherwise; a refused or failed call leaves the note as it was.
    // Attaches the file (as name, or its own name) with a file hotspot.
    WORD AppendFileAttachment(char* path, char* name, int flag, char* properties);
    // Imports a file through the built-in imports, a filter library or as a
    // stored ".CD" file.
    WORD AppendImportFile(char* file, char* filter);
    // Writes the chunk's first image to a file; the name used stays in the
    // session's main scratch (empty when nothing was written).
    WORD ExportGraphic(char* fileName, char* second);
    // A hotspot of the type ("BUTTON FORMULA", "POPUP", ...) around text.
    WORD AppendHotspot(char* type, char* code, WORD codeLength, char* properties, char* text, WORD textLength);
    // An area of the graphic's image map; 257 for an unknown code type,
    // 20017 for a formula that does not compile.
    WORD SetImageHotspot(char* codeType, char* code, WORD codeLength, char* properties, char* shape,
                         WORD shapeLength);
    // A URL link (the reference must hold ':').
    WORD AppendLink(char* text, WORD textLength, char* reference, char* viewUnid, char* noteUnid, char* popup,
                    WORD popupLength, char* hint, WORD hintLength, char* anchor, WORD anchorLength);
    // A layer; 20017 for a position value with a blank or ';', the hide
    // formula's compile failure when it had one.
    WORD AppendLayer(char* top, char* left, char* height, char* width, WORD zIndex, char* properties, char* extra,
                     char* hideFormula, WORD formulaLength);

    // Text and fonts (engine/text_methods.cpp). Each clears the last error
    // first and answers it, except where said.
    // Gives the text runs, and with flag non-zero the section title bars and
    // buttons, whose font passes filter the changes of font; a null font
    // does nothing and answers 0.
    WORD ChangeFont(char* font, char* filter, int flag);
    // The same with the item's highlight font and no filter.
    WORD Highlight(int flag);
    // Highlights every occurrence of text, length characters (0: all of
    // it); 20017 for a null text (not kept as the last error).
    WORD HighlightText(char* text, WORD length);
    // 1 when a text run of the chunk is in a font that passes font, else 0
    // (null font: 0); not a status.
    int FontInUse(char* font);
    // Replaces find by replace in the places the scope names ("TEXT",
    // "NONTEXT", "FORMULA", "HIDEWHEN", "URL", "EVERYTHING"; null or empty:
    // text runs). Lengths are bytes: 0 replace length means its strlen, 0
    // find length replaces nothing. 20017 for a null find or replace.
    WORD ReplaceTextQuick(char* find, WORD findLength, char* replace, WORD replaceLength, char* scope);

    // Rendering (render/generate.cpp, engine/event_strings.cpp).
    // The chunk (or subDefinition within it) as HTML, XHTML or plain text
    // (format) in a tracked block of the session, NUL-terminated, its
    // length in the session's return-length word; never null once the
    // session exists (an empty text on failure, the status in last_error).
    // Non-null callbacks replace the stored ones.
    char* GenerateHTML(char* subDefinition, char* format, char* properties, WORD propertiesLength,
                       ACTONTEXTPROC actOnText, QUERYLINKDATAPROC queryLinkData);
    // The common front end; needs the generation context that one of the
    // other two entry points made.
    void GenerateXML(int reserved, int mimeMode, char* subDefinition, char* format, char* properties,
                     WORD propertiesLength, char* buffer, unsigned long* bufferSize, WORD partNumber, FILE* file,
                     char* fileName, ACTONTEXTPROC actOnText, QUERYLINKDATAPROC queryLinkData);
    // For the MIME writer and the HTML-file saver: into buffer (or an own
    // one), a caller FILE or an MP file attached to the note (its name in
    // attachedName, at least 128 bytes; four NULs when none).
    void GenerateHTMLToMime(int reserved, int mimeMode, char* format, char* properties, WORD propertiesLength,
                            char* buffer, unsigned long* bufferSize, WORD partNumber, char* attachedName,
                            FILE* file, char* fileName, ACTONTEXTPROC actOnText, QUERYLINKDATAPROC queryLinkData,
                            int* counters, int* counter5);
    // Event return slots 1 to 6: a malloc'd copy of length bytes of text;
    // another slot number stores nothing and lowers event_data_kind by one.
    void SetEventRetString(WORD slot, char* text, WORD length);
    void CleanupEventRetString(WORD slot);
    // The host callbacks, when set; otherwise nothing.
    void RaiseActOnText(char* text, WORD length);
    void RaiseQueryLinkData(char* reserved, WORD reservedLength, WORD kind, char* text, char* viewText,
                            char* noteText, char* extra1, char* extra2, char* extra3);
    // Nothing is replaced: 0.
    WORD RaiseReplaceHTMLScripting(char* element, char* attribute, char* language, char* script, char* extra);

    // Target properties (engine/target_properties.cpp). Both answer in the
    // session's return text (its length in the word before it), never null.
    // The attribute ("NAME", "ID", "CLASS", "STYLE", "TITLE", "OTHER", any
    // case) of the last ID/NAME record in the chunk, of tables or cells only
    // with scope "Table" or "Cell"; an unknown attribute answers "".
    char* GetHTMLValue(char* attribute, char* scope);
    // The properties of the chunk's targets of the type as a property
    // string; with a property name only that property's value.
    char* GetTargetProperties(char* targetType, char* propertyName);

    // Body appends (engine/body_appends.cpp). Each clears the last error
    // first and answers it. The body of the form, page or subform of the
    // name (null: nothing, 0), with its paragraph ids above the item's.
    WORD AppendFormBody(char* formName);
    WORD AppendPageBody(char* pageName);
    WORD AppendSubformBody(char* subformName);
    // The rich text of another item, or of the chunk that definition
    // locates in it (546 when it locates nothing); with flag 0 the copied
    // paragraph ids are moved above the item's.
    WORD AppendRTItem(char* server, char* database, DWORD noteId, char* itemName);
    WORD AppendRTChunk(char* server, char* database, DWORD noteId, char* itemName, char* definition, int flag);

    // Tables (engine/table_methods.cpp). Each answers the last error unless
    // said otherwise; a refused call leaves the item as it was.
    // A table of rows (1-255) by columns (1-64); 20017 otherwise. The
    // column strings (an array of columns texts ended early by a null entry,
    // or null) give the first 20 columns their widths and properties.
    WORD AppendTable(WORD rows, WORD columns, int adjustable, char* properties, char** columnStrings);
    // The located row (or the table's row "row", 0 the first) once more at
    // the table's end; with mode 0 the column strings fill its cells.
    // 20016 off a table or row, 20017 for a row a span makes impossible or
    // a table of 255 rows.
    WORD AppendRow(int mode, WORD row, char** columnStrings);
    // The table properties of the text (length bytes of it).
    WORD ChangeTable(char* properties, WORD length);
    // In the session's return text: the first cell's border of the side
    // ("L", "R", "T", "B"; else all four), empty without a cell.
    char* GetCellBorder(char* side);
    // In the session's return text: the Table property of the name (all of
    // them for an unknown name).
    char* GetTableProperties(char* name);
    // Sorts the table's rows by the column (1 the first), the secondary keys
    // of the properties first; 20023 off a table.
    WORD SortByRow(WORD column, int keepTitle, int numeric, int reverse, char* properties);

    // Link and wiki matching (engine/link_matching.cpp,
    // engine/wiki_matching.cpp, engine/regex_link.cpp). Words of the chunk
    // that are keywords read from a view's documents become links, pop-ups,
    // highlights, inserted results or a keyword list (in the session's
    // return text). 0, 20017 or 20014 for arguments refused, 263, or the
    // platform's status; a refused call leaves the note as it was.
    WORD LinkMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                      char* properties, WORD mode);
    WORD AppendMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                        char* properties);
    WORD HighlightMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                           char* properties);
    WORD InsertMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                        char* properties);
    WORD KeywordMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                         char* properties);
    WORD PopupMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                       char* properties);
    WORD ReplaceMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                         char* properties);
    // Present and doing nothing: 0.
    WORD RegexLink(char* database, char* view, char* pattern, WORD mode);
    WORD RegexHighlight(char* database, char* view, char* pattern);
    WORD RegexKeywords(char* database, char* view, char* pattern);
    WORD RegexPopup(char* database, char* view, char* pattern);
    WORD RegexReplace(char* database, char* view, char* pattern);
    // Wiki references between delimiters become URL links, doc links to the
    // view's pages or hotspots that compose a missing page; links of an
    // earlier run are first turned back into references.
    WORD WikiMatching(char* server, char* database, char* view, char* referenceField, char* resultField,
                      char* properties);

    // Runs one action through the engine; the outcome is the last error.
    WORD AlterRichText(WORD action, WORD p1, WORD p2, WORD p3, WORD p4, char* text1, char* text2,
                       const char* subDefinition, TarvoRTChunk* otherChunk);
};

#endif

// A located region of a rich text item. A chunk registers itself in its
// session's chunk list for its whole life. It holds no records: every
// method becomes one action that AlterRichText hands to the engine, which
// walks the item's records afresh each time.
#ifndef ENGINE_CHUNK_H
#define ENGINE_CHUNK_H

#include <stddef.h>

#include "core/export.h"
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

// Working buffers of the field action: each a zeroed, locked block of
// platform memory.
constexpr int CHUNK_FIELD_BUFFERS = 5;
constexpr DWORD CHUNK_FIELD_BUFFER_SIZE = 65406;
constexpr WORD CHUNK_FIELD_BUFFER_TYPE = 0x8000;

// Host callbacks of a rendering call; their results are not used.
typedef WORD (*ACTONTEXTPROC)(TarvoRTChunk* chunk, char* text, WORD length);
typedef WORD (*QUERYLINKDATAPROC)(TarvoRTChunk* chunk, WORD kind, char* text, WORD textLength, TIMEDATE* replicaID,
                                  UNIVERSALNOTEID* view, UNIVERSALNOTEID* note, char* extra1, WORD extra1Length,
                                  char* extra2, WORD extra2Length, char* extra3, WORD extra3Length);

// One image taken out of a MIME body; the record's destructor frees the
// chain.
struct mime_image_node {
    char* text;  // owned (malloc'd)
    mime_image_node* next;
};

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

// Number of event slots of a chunk.
constexpr int CHUNK_EVENT_SLOTS = 6;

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

    // Runs one action through the engine; the outcome is the last error.
    WORD AlterRichText(WORD action, WORD p1, WORD p2, WORD p3, WORD p4, char* text1, char* text2,
                       const char* subDefinition, TarvoRTChunk* otherChunk);
};

#endif

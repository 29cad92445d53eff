// The doc-link rewrite of a mail's rich-text field: the field's stored
// values are walked record by record, every doc link (bare, or inside a
// hotspot) is handed to the link policy, and everything else is copied into
// new values that then replace the field.
#ifndef GATEWAY_LINK_REWRITE_H
#define GATEWAY_LINK_REWRITE_H

#include "core/cd_records.h"
#include "platform/types.h"

struct zn_context;
struct tarvo_zn_allocation;

// One output value: a platform memory block of this many bytes, the type
// word then records padded to even length.
constexpr DWORD ZN_BODY_ITEM_CAPACITY = 65406;
// Records held back while a hotspot or link sequence is open.
constexpr DWORD ZN_RESERVE_SIZE = 32768;
constexpr int ZN_ANCHOR_SIZE = 512;
constexpr int ZN_COMMENT_SIZE = 512;
constexpr int ZN_SERVER_SIZE = 80;

enum zn_body_item_state : WORD {
    ZN_ITEM_NONE = 0,
    ZN_ITEM_ALLOCATED = 1,
    ZN_ITEM_LOCKED = 2,
    ZN_ITEM_STORED = 3,
    ZN_ITEM_APPENDED = 4,  // the note owns the memory now
};

struct zn_body_item {
    BYTE* base;       // locked memory
    BYTE* write;      // next byte to write
    DWORD capacity;
    WORD state;       // zn_body_item_state
    DHANDLE memory;
    BLOCKID value;    // block id of the stored value
    DWORD length;     // bytes written, type word included
    zn_body_item* next;
};

struct zn_rewrite_state {
    WORD doc_link_type;
    WORD link_number;          // links handled so far (the policy counts them)
    DWORD links_met;           // links handed to the policy, excluded or skipped ones too
    zn_body_item* current;     // output item being filled
    zn_body_item* first;       // head of the output items
    NOTEHANDLE note;
    DWORD link_data_held;      // the NOTELINK below is valid
    DWORD collecting;          // records are being held in the reserve
    DWORD prepend_pending;     // a link was met by the check pass; the notice is still to be written
    DWORD link_in_reserve;
    BYTE reserve[ZN_RESERVE_SIZE];
    DWORD reserve_length;
    WORD begun_signature;      // announced by the begin record at which collecting last started
    WORD first_reserved_signature;
    char anchor[ZN_ANCHOR_SIZE];
    char server[ZN_SERVER_SIZE];
    char comment[ZN_COMMENT_SIZE];
    NOTELINK link;
    zn_context* context;
};

// Rewrites the doc links of the mail's Body as the context's settings say.
// 0 also when nothing was to be done; 257 for a damaged field, 263 out of
// memory, else the failing call's status. On failure the mail is as it was.
STATUS replace_links_in_note(zn_context* ctx, NOTEHANDLE note);

// Check pass, limit test, process pass and replacement of one field.
STATUS ProcessRichTextFieldZN(zn_context* ctx, NOTEHANDLE note, const char* field);

// Walk one stored value of the field (length includes the type word).
STATUS CheckOneRichTextItemZN(NOTEHANDLE note, BLOCKID item, BLOCKID value, DWORD length, zn_rewrite_state* state);
STATUS ProcessOneRichTextItemZN(NOTEHANDLE note, BLOCKID item, BLOCKID value, DWORD length,
                                zn_rewrite_state* state);

// One record in its stored form (length as its header gives it, unpadded).
STATUS CheckOneCDRecordZN(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state);
STATUS ProcessOneCDRecordZN(const BYTE* record, WORD signature, DWORD length, zn_rewrite_state* state);

// Output items.
STATUS CreateBodyItemZN(zn_rewrite_state* state);
void StoreBodyItemZN(zn_rewrite_state* state);
// Deletes the field's items and appends the stored output values in their
// place (the note takes their memory); the caller keeps the old values to
// put back when this fails.
STATUS AppendBodyItemsZN(zn_rewrite_state* state, const char* field);
// Frees the output items that the note did not take.
void ReleaseBodyItemsZN(zn_rewrite_state* state);
// Copies one record (padded to even length) into the output, starting a new
// value when it does not fit the current one.
STATUS CopyCDUpdatedZN(const void* record, DWORD length, zn_rewrite_state* state);

// Writes a text record (0xFF85) of the text, followed by `zeros` zero bytes
// (1 ends the line); with link_style the text is blue and underlined.
STATUS GenerateCDTextZN(const char* text, zn_rewrite_state* state, WORD zeros, BOOL link_style);
// Writes a URL hotspot of the text around an empty text record on each side.
STATUS GenerateURLHotspotZN(const char* text, const char* url, zn_rewrite_state* state);

// Holds a record back while a hotspot or link sequence is open; 263 when the
// reserve cannot take it.
STATUS StoreCDInReserve(const void* record, DWORD length, WORD signature, zn_rewrite_state* state);
// Writes the held records to the output as the mail had them and empties the
// reserve.
STATUS RestoreCDFromReserve(zn_rewrite_state* state);

#endif

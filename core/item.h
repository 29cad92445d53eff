// A rich text item: all values of one item name of one note, bound to a
// session. It registers itself in the session's item list for its whole
// life; connecting opens (or borrows) the note, makes sure the item exists
// as rich text and loads the note's font table; Commit writes edited
// records back and Save stores the note. Deleting it closes what it opened
// and takes its chunks with it.
#ifndef CORE_ITEM_H
#define CORE_ITEM_H

#include <stddef.h>

#include <memory>

#include "core/cd_records.h"
#include "core/export.h"
#include "core/font_table.h"
#include "platform/database.h"
#include "platform/types.h"

class LSXLsiSession;
class TarvoRTChunk;
struct body_context;

// Host callbacks of a rendering (as engine/chunk.h declares them).
typedef WORD (*ACTONTEXTPROC)(TarvoRTChunk* chunk, char* text, WORD length);
typedef WORD (*QUERYLINKDATAPROC)(TarvoRTChunk* chunk, WORD kind, char* text, WORD textLength, TIMEDATE* replicaID,
                                  UNIVERSALNOTEID* view, UNIVERSALNOTEID* note, char* extra1, WORD extra1Length,
                                  char* extra2, WORD extra2Length, char* extra3, WORD extra3Length);

// Names of 1 to this many characters are kept; others are refused.
constexpr size_t ITEM_NAME_MAX = 256;
// Extended error of an empty or over-long database or item name.
constexpr WORD EXTENDED_ERROR_BAD_NAME = 20013;

// Face table: the built-in faces, then the faces of the note's $Fonts.
constexpr WORD FACE_TABLE_SIZE = 255;
constexpr WORD BUILTIN_FACE_COUNT = 8;
constexpr size_t FACE_NAME_SIZE = 32;  // a face name and its NUL

// The record codec's two work buffers.
constexpr DWORD ITEM_CODEC_BUFFER_SIZE = 65406;

// Flags of a style mapping that GetStyleMappingByFontID answers for.
constexpr WORD STYLE_MAPPING_EXPORTED = 0x4;
constexpr WORD STYLE_MAPPING_INTERNAL = 0x10;

// One style mapping of the HTML export: a font and the style and class
// names it is written with.
struct style_mapping {
    FONTID font_id;
    char style_name[128];
    char class_name[32];
    WORD flags;
    style_mapping* next;
};

// The item's private state; zero when made, except as the constructor sets.
struct _internal_RTITEM {
    WORD item_mode;  // 2 after the MIME writer deleted the item; connects set 0
    DWORD borrowed;  // note and database handles belong to someone else
    char* codec_result;  // pool blocks of ITEM_CODEC_BUFFER_SIZE, made on use
    WORD codec_result_made;
    char* codec_copy;
    WORD codec_copy_made;
    body_context* pending;  // records as edited, not yet committed
    body_context* output;   // a rewrite in progress
    CDFACE faces[FACE_TABLE_SIZE];
    WORD face_count;
    font_table_cache_ptr font_cache;  // the note's $Fonts as last read, made on use
    style_mapping* style_mappings[2];  // first and second list
    CDTEXT cdtext_template;            // {0xFF85, 8, the default font}
    CDTEXT cdtext_template_copy;
    DWORD design_element;  // item of a design note
    DWORD image_data;      // the item is $ImageData
    DWORD pending_merge;   // set by the record sink: merge adjacent text
    WORD ClientPreference;
    WORD large_paragraph_switch;  // the record sink drops 0xFF68 records
    // On while a form body is connected: the record sink drops paragraph
    // definitions and references, text and text envelopes.
    WORD text_suppression_switch;
    WORD ForceToWindow;
    // The HTML an import from another item reads (that item's records, with
    // their text side data) and this item's own records beside it; filled
    // and freed by the conversion from HTML, read by AppendHTML's
    // body-context import.
    body_context* html_body_context;
    body_context* html_companion_context;
};

// Process-wide: the connected item's ClientPreference (0 web colour and font
// names, 1 the platform's).
extern WORD global_client_preference;

class DOVRA_EXPORT TarvoRTItem {
public:
    LSXLsiSession* session;
    TarvoRTItem* next;  // link of the session's item list
    TarvoRTChunk* default_chunk;
    // Owned texts (malloc'd): the server ("" when none), database path and
    // item name of the connected item.
    char* server;
    char* database;
    char* item_name;
    DBHANDLE db_handle;
    NOTEID note_id;
    NOTEHANDLE note_handle;
    // Options; every char* option is an owned, malloc'd text.
    char* ActionHotspotFont;
    WORD AutoDecrypt;
    WORD AutoMergeText;
    WORD AutoSave;
    WORD CacheRecords;
    WORD CacheLinkMatching;
    WORD ImportNativeImages;
    char* URLFont;
    char* HyperlinkFont;
    char* HighlightFont;
    char* PermanentPenFont;
    char* PopUpFont;
    WORD PermanentPen;
    char* ImportExportFile;
    WORD SuppressMessages;
    FONTID default_font;
    WORD DefaultTableWidth;  // twips
    WORD IsConnected;
    WORD Modified;
    WORD last_status;     // status of the last open or connect
    WORD extended_error;  // 20013 for a bad name; not cleared by connects
    ENCRYPTION_KEY attachment_key;
    _internal_RTITEM* internal;

    explicit TarvoRTItem(LSXLsiSession* session);
    ~TarvoRTItem();
    TarvoRTItem(const TarvoRTItem&) = delete;
    TarvoRTItem& operator=(const TarvoRTItem&) = delete;

    // Front-end connects: open the database and note themselves and own
    // the handles. Each first disconnects whatever the item held.
    STATUS Connect(const char* server, const char* database, NOTEID noteId, const char* itemName,
                   int createIfMissing, const char* notUsed);
    STATUS Create(const char* server, const char* database, NOTEID noteId, const char* itemName, int replace,
                  const char* notUsed);
    STATUS CopyItem(const char* server, const char* database, NOTEID noteId, const char* itemName, int notUsed);

    // Back-end connects: work on a note the caller holds; its handles are
    // borrowed and never closed here.
    STATUS ConnectBackend(NOTEHANDLE note, const char* itemName, int createIfMissing);
    STATUS CreateBackend(NOTEHANDLE note, const char* itemName, int replace);
    // Copies this item's rich text into the named item of the note.
    STATUS CopyBackend(NOTEHANDLE note, const char* itemName, int replace);
    // Attaches to another item of the note that other holds.
    void ConnectBackendInternal(TarvoRTItem* other, const char* itemName);

    // Design connects: the named design note's rich text item.
    STATUS ConnectForm(const char* server, const char* database, const char* designName, const char* copyName);
    STATUS ConnectFileResource(const char* server, const char* database, const char* designName,
                               const char* copyName);
    STATUS ConnectFrameSet(const char* server, const char* database, const char* designName,
                           const char* copyName);
    STATUS ConnectImageResource(const char* server, const char* database, const char* designName,
                                const char* copyName);
    STATUS ConnectPage(const char* server, const char* database, const char* designName, const char* copyName);
    STATUS ConnectSharedField(const char* server, const char* database, const char* designName,
                              const char* copyName);
    STATUS ConnectSubform(const char* server, const char* database, const char* designName,
                          const char* copyName);
    STATUS ConnectFormBody(const char* server, const char* database, const char* designName, const char* copyName,
                           const char* pattern, const char* itemName);

    // Replaces the item by one value holding a paragraph definition, its
    // reference and an empty text record. On failure the old values are put
    // back (a put-back that fails is reported) and the failure returned.
    STATUS CreateBlankRichTextItem();
    STATUS CreateFileResourceRichTextItem(const char* notUsed, const char* notUsed2);

    // A chunk of this item, or null when the item is not connected or the
    // definition does not parse.
    TarvoRTChunk* DefineChunk(const char* definition);

    // Writes the pending records back as the item's values; an item deleted
    // meanwhile is not made again. On failure the note's item is put back as
    // it was (a put-back that fails is reported) and the failure returned;
    // either way the pending records go.
    STATUS Commit();
    // Commits (with CacheRecords) and stores the note.
    STATUS Save();
    // The item as a MIME message (mime/mime_writer.h): MIME part items of
    // its note under target, a file, or the caller's buffer (part 0: the
    // whole message; N: the N-th part). The last status after the call.
    STATUS ConvertToMIME(char* target, char* htmlHeader, char* altHeader, char* flavour, char* options,
                         WORD optionsLength, char* renderOptions, WORD renderOptionsLength,
                         QUERYLINKDATAPROC queryLinkData);
    STATUS ExportToMIME(char* target, char* htmlHeader, char* altHeader, char* flavour, char* options,
                        WORD optionsLength, char* renderOptions, WORD renderOptionsLength,
                        QUERYLINKDATAPROC queryLinkData);
    STATUS GenerateMIMEForRTItem(WORD part, char* htmlHeader, char* altHeader, char* flavour, char* options,
                                 WORD optionsLength, char* renderOptions, WORD renderOptionsLength, char* buffer,
                                 DWORD* length, ACTONTEXTPROC actOnText, QUERYLINKDATAPROC queryLinkData);
    STATUS SaveAsMimeInternal(char* target, char* htmlHeader, char* altHeader, char* flavour, char* options,
                              WORD optionsLength, char* renderOptions, WORD renderOptionsLength, char* buffer,
                              DWORD* length, int wholeItem, int fileMode, ACTONTEXTPROC actOnText,
                              QUERYLINKDATAPROC queryLinkData);
    // The item as HTML (mime/html_export.h): a new rich text item or a text
    // item of the note under target, or a file. The outcome is the last
    // status and extended error; a failure leaves the note as it was.
    void ConvertToHTML(char* target, char* flavour, char* options, WORD optionsLength,
                       QUERYLINKDATAPROC queryLinkData);
    void ExportToHTML(char* target, char* flavour, char* options, WORD optionsLength,
                      QUERYLINKDATAPROC queryLinkData);
    // The worker of both; buffer, when given, holds HTML_WORK_BLOCK_SIZE
    // bytes. Returns the last status.
    STATUS SaveAsHTMLInternal(char* target, char* flavour, char* options, WORD optionsLength, char* buffer,
                              int fileMode, ACTONTEXTPROC actOnText, QUERYLINKDATAPROC queryLinkData);
    // Through an export filter, or as a CD file.
    STATUS Export(char* path, char* type);
    // Does nothing: 0.
    STATUS ConvertFromHTML(char* notUsed1, char* notUsed2, unsigned long notUsed3, char* notUsed4,
                           char* notUsed5, WORD notUsed6);
    // Replaces the item by rich text imported from the HTML that another
    // item of the note holds; the default chunk's last status, or 257.
    STATUS ConvertFromHTMLBackend(unsigned int notUsed, char* sourceItem, char* options, WORD optionsLength,
                                  char* resourcePrefix, WORD prefixLength);

    // Turns the item's MIME part items into rich text imported from the
    // message's HTML part (mime/mime_import.h); the note handle argument and
    // the last three are not read. 0 (connected, or no HTML part: nothing
    // changed); 14409 (images the import cannot take) and any failure leave
    // the note's items as they were and the item unconnected.
    STATUS ConvertFromMIMEBackend(unsigned int notUsed, char* itemName, char* properties, WORD notUsed2,
                                  char* notUsed3, WORD notUsed4);

    // Makes the item unconnected, keeping the object.
    void CleanupTraces();

    // Record codec (results live in the item's codec buffer until the next
    // conversion; null on failure).
    WORD CanonicalLength(WORD signature, WORD recordLength);
    WORD NonCanonicalLength(WORD signature, WORD recordLength);
    char* ConvertFromCanonicalData(const char* record, WORD signature, DWORD* length);
    char* ConvertToCanonicalData(const char* record, WORD signature, DWORD* length);

    // Font table.
    STATUS InitialFontTable();
    // Replaces the note faces of the face table from a canonical
    // CDFONTTABLE of available bytes (null: no note faces).
    STATUS RecordFontFaces(const char* table, DWORD available);
    // Face number of the name, added to $Fonts when missing; 0 when it
    // cannot be had.
    BYTE AddToFontTable(const char* faceName, BYTE family);
    BYTE DefineFont(const char* faceName);
    // 1 and the name (FACE_NAME_SIZE bytes at most) when a face has the
    // number; 0 and the destination untouched otherwise.
    int FindFaceByID(BYTE face, char* name);
    STATUS MergeFontTables(DWORD otherNote);
    STATUS MergeWithCDFONTTABLE(const char* record, WORD signature, DWORD length);
    STATUS MapFontTable(const char* record, WORD signature, DWORD length, void* notUsed);

    // Style mappings.
    void CreateInternalStyleMapping(const char* styleName, const char* className, DWORD fontId);
    style_mapping* GetStyleMappingByFontID(DWORD fontId, int second);
    void ClearStyleMappings(int second);

    // Paragraph property strings (core/paragraph_string.h).
    STATUS ParseParagraphString(const char* first, const char* second, _CDPABDEFEXT* definitions, WORD* flagsAdd,
                                WORD* flagsRemove, WORD* flags2Add, WORD* flags2Remove, WORD* flags3Add,
                                WORD* flags3Remove, unsigned long* listsWanted, unsigned long* listsRefused,
                                int* shiftLeftOffset, int* shiftRightOffset, int* shiftLeftPercent,
                                int* shiftRightPercent, int (*mask)[21]);

    // Settings by name (core/item_properties.h). Unknown names read as 0.0
    // or "" and set nothing; read-only names are reported and left alone.
    double GetPropertyNumber(const char* name);
    WORD SetPropertyNumber(const char* name, double value);  // always 0
    // The stored text, cut at a whole character so that it and its NUL fit
    // maximumLength bytes; the bytes copied.
    WORD GetPropertyText(const char* name, char* destination, WORD maximumLength);
    // 1 when a property was set, else 0. A null value reads name as a
    // property string; length 0 takes the value up to its NUL.
    WORD SetPropertyText(const char* name, const char* value, WORD length);
    // The decompiled formula of the note's formula item, cut to
    // FORMULA_TEXT_MAX bytes and a NUL; its length, 0 when there is none.
    WORD GetFormulaItem(const char* itemName, char* destination);
    // Compiles the text into the formula item (length 0 deletes the item);
    // on failure the item is as it was.
    STATUS SetFormulaItem(const char* itemName, const char* formula, WORD length);
    // Replaces $Header (header non-zero) or $Footer by one header record.
    STATUS ResetHeaderFooter(int header, const char* text, FONTID font, const char* faceName);
    // The item digest of core/item_digest.h; "" and 0 when not connected.
    STATUS CalculateRTItemCRC(char* destination, WORD lengthWidth, WORD sumWidth);
    WORD CleanupArgBuffer(WORD argument);  // returns its argument

private:
    STATUS ConnectOwnedNote(const char* server, const char* database, NOTEID noteId, const char* itemName,
                            bool create, int flag);
    void BorrowNote(NOTEHANDLE note, DBHANDLE ownDb);
    bool DisconnectFor(NOTEHANDLE note, DBHANDLE* ownDb);
    bool StartBackendConnect(NOTEHANDLE note, const char* itemName);
    bool ConnectExistingItem(bool createIfMissing);
    STATUS BackendResult();
    void ResetDefaultChunk();
    void Disconnect();
    void ReleaseNote();
    void ReleaseWorkState();
    char* CodecBuffer(int which);
    const char* CodecInput(const char* record, DWORD length);
};

#endif

/*
 * Moves rich text into CD files and back. Export copies an item's stored values byte for byte
 * behind the leading word, since they are canonical already, while a graphic file is read into
 * memory, built into native records and converted one record at a time. Import goes over the file
 * twice, first to check each record and then to append it. Each appended record except a font
 * table is converted to native form, has its face or paragraph ids renumbered and goes to the
 * record sink. The id offset lives in chunk_process_state and is set before the first pass.
 */
#include "generation/cd_files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cd_records.h"
#include "core/default_definition.h"
#include "core/face_remap.h"
#include "core/item.h"
#include "core/little_endian.h"
#include "core/record_codec.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/chunk_access.h"
#include "generation/process_state.h"
#include "generation/record_sink.h"
#include "core/file_output.h"
#include "core/graphic_files.h"
#include "generation/graphic_records.h"
#include "platform/composite.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

const WORD kCdFileWord = 1;
const char kFontsItem[] = "$Fonts";
// Face numbers a remap may give.
const BYTE kRemapTargetLimit = 200;
// A font table's signature, length and face count.
const DWORD kFontTableHeader = 6;
// Offset of the face byte in a TEXT record (the FONTID's first byte).
const DWORD kTextFaceOffset = 4;

// The 16-bit words, counted from the record's start, that hold paragraph
// ids; -1 ends a row.
struct ShiftRow {
    WORD signature;
    // Word n lies at byte 2 * n, and word 0 is the record's own signature, so no row names it.
    int words[3];
};
const ShiftRow kShiftRows[] = {
    {0x00BC, {1, 2, -1}},
    {SIG_CD_PABDEFINITION, {2, -1, -1}},
    {0xFFBB, {2, -1, -1}},
    {SIG_CD_PABREFERENCE, {1, -1, -1}},
    {0x00A6, {4, -1, -1}},
};

// The converted record of the last AppendCDFile_OneCDRecord: one conversion
// at a time, as the codec's own buffers.
char* ConversionBuffer() {
    // Allocated on a thread's first conversion and kept until the thread ends. The next conversion
    // on the same thread overwrites it, so nothing may hold a pointer into it across calls. A
    // failed allocation gives null and is tried again next time.
    static thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer.reset(new (std::nothrow) char[codec::kCodecBufferSize]);
    return buffer.get();
}

// The sink's item goes before the chunk's own, so fonts are merged into the item the sink names.
// Null when neither is set.
TarvoRTItem* StateItem(chunk_process_state* state) {
    return state->sink.item ? state->sink.item : state->chunk_item;
}

// Writes one item value (type word first) without its type word; 257 when
// it is not composite.
STATUS WriteValue(FileOutput* file, WORD dataType, BLOCKID value, DWORD valueLength) {
    if (dataType != TYPE_COMPOSITE || valueLength < sizeof(WORD)) return STATUS_INTERRUPTED;
    const char* bytes = static_cast<const char*>(OSLockBlock(value));
    if (!bytes) return ERR_BAD_HANDLE;
    // The length counts the type word: a value of 10 bytes puts 8 into the file.
    bool written = file->Write(bytes + sizeof(WORD), valueLength - sizeof(WORD));
    OSUnlockBlock(value);
    return written ? STATUS(NOERROR) : STATUS(STATUS_BAD_ARGUMENT);
}

// Writes $Fonts first, so that a reader meets the font table before the text that refers to it. An
// item without fonts is normal and adds nothing; other failures end the copy.
STATUS WriteItemValues(TarvoRTItem* item, FileOutput* file) {
    NOTEHANDLE note = item->note_handle;
    BLOCKID itemId, value;
    WORD dataType = 0;
    DWORD valueLength = 0;
    STATUS status = NSFItemInfo(note, kFontsItem, sizeof kFontsItem - 1, &itemId, &dataType, &value, &valueLength);
    if (status == NOERROR) {
        status = WriteValue(file, dataType, value, valueLength);
        if (status != NOERROR) return status;
    } else if (status != ERR_ITEM_NOT_FOUND) {
        return status;
    }
    const char* name = item->item_name ? item->item_name : "";
    const WORD nameLength = static_cast<WORD>(std::strlen(name));
    status = NSFItemInfo(note, name, nameLength, &itemId, &dataType, &value, &valueLength);
    while (status == NOERROR) {
        if (dataType != TYPE_COMPOSITE) {
            item->extended_error = CD_ITEM_EXTENDED_ERROR;
            return STATUS_INTERRUPTED;
        }
        status = WriteValue(file, dataType, value, valueLength);
        if (status != NOERROR) return status;
        // The lookup overwrites itemId with its result, so the place to go on from is kept in a
        // copy.
        BLOCKID previous = itemId;
        status = NSFItemInfoNext(note, previous, name, nameLength, &itemId, &dataType, &value, &valueLength);
    }
    // Running out of values is how the loop normally ends. A name with no value at all also comes
    // here and counts as success.
    return status == ERR_ITEM_NOT_FOUND ? STATUS(NOERROR) : status;
}

// First pass of an import: every record must convert before any is added.
STATUS CheckOneRecord(char* record, WORD signature, DWORD length, void* context) {
    char* buffer = static_cast<char*>(context);
    // A font table needs at least its face count to be merged.
    if (signature == SIG_CD_FONTTABLE) return length < kFontTableHeader ? STATUS(ERR_CD_BAD_LENGTH) : STATUS(NOERROR);
    // The conversion writes the native length back through this variable. The check needs only the
    // status and drops both length and data.
    DWORD converted = length;
    return codec::ConvertFromCanonicalData(record, signature, &converted, buffer, codec::kCodecBufferSize);
}

STATUS AppendOneRecord(char* record, WORD signature, DWORD length, void* context) {
    return AppendCDFile_OneCDRecord(record, signature, length, static_cast<chunk_process_state*>(context));
}

// Sets up the state that AppendCDFile_OneCDRecord reads for every record: with an append base of
// 300 the offset is 425, without a session it is 125. The import's paragraph definition starts
// again from the defaults.
void PrepareImportParagraphs(chunk_process_state* state) {
    const LSXLsiSession* session = state->session;
    WORD base = session && session->internal ? session->internal->generation.append_pab_base : 0;
    state->import_pab_offset = static_cast<WORD>(base + CD_IMPORT_PAB_SHIFT);
    SetDefaultDefinition(&state->import_pabdef);
}

struct FileConsumer {
    FileOutput* file;
    char* buffer;
    STATUS status;
};

// A native record of the image builder, made canonical and padded to even.
STATUS WriteCanonicalRecord(void* context, const void* record, WORD signature, DWORD length) {
    FileConsumer* consumer = static_cast<FileConsumer*>(context);
    DWORD converted = length;
    STATUS status = codec::ConvertToCanonicalData(static_cast<const char*>(record), signature, &converted,
                                                  consumer->buffer, codec::kCodecBufferSize);
    // The failure is both returned to the image builder and kept in the consumer.
    if (status != NOERROR) return consumer->status = status;
    static const char pad = 0;
    // Converted records may have an odd length: one of 7 bytes is followed by a zero byte and
    // takes up 8, which keeps the next record on an even offset.
    if (!consumer->file->Write(consumer->buffer, converted) || ((converted & 1) && !consumer->file->Write(&pad, 1)))
        return consumer->status = STATUS_BAD_ARGUMENT;
    return NOERROR;
}

// The whole file, or false when it cannot be read or passes the limit.
bool ReadWholeFile(const char* path, std::vector<BYTE>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    BYTE chunk[16384];
    size_t got;
    bool ok = true;
    while (ok && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Tested before the bytes are added, so the vector never grows past the limit; a file of
        // exactly the limit is accepted.
        if (bytes->size() + got > CD_GRAPHIC_FILE_MAX) ok = false;
        else bytes->insert(bytes->end(), chunk, chunk + got);
    }
    // fread gives 0 both at the end and on an error, and only this test tells a complete file from
    // one cut short.
    if (std::ferror(file)) ok = false;
    std::fclose(file);
    return ok;
}

}  // namespace

extern "C" {

STATUS CopyRTItemToFile(TarvoRTItem* item, const char* path) {
    if (!item || !path || !*path) return STATUS_BAD_ARGUMENT;
    FileOutput file;
    // A file that cannot be made is 1028, as for the graphic file writers.
    if (!file.Open(path) || !file.Write(&kCdFileWord, sizeof kCdFileWord)) return STATUS_BAD_ARGUMENT;
    STATUS status = WriteItemValues(item, &file);
    // Finish comes only after every value has been written. Leaving without it drops the
    // unfinished file.
    if (status == NOERROR && !file.Finish()) status = STATUS_BAD_ARGUMENT;
    return static_cast<STATUS>(status & 0x3FFF);
}

STATUS AppendCDFile_OneCDRecord(const char* record, WORD signature, DWORD length, chunk_process_state* state) {
    if (!record || !state) return STATUS_BAD_ARGUMENT;
    TarvoRTItem* item = StateItem(state);
    if (!item) return STATUS_BAD_ARGUMENT;
    // Font tables skip the conversion and the sink: the item merges the canonical record into its
    // own table.
    if (signature == SIG_CD_FONTTABLE) return item->MergeWithCDFONTTABLE(record, signature, length);

    char* native = ConversionBuffer();
    if (!native) return STATUS_OUT_OF_MEMORY;
    // On return, length is that of the native record. The range tests below and the sink depend on
    // this new value, not on the length in the file.
    STATUS status = codec::ConvertFromCanonicalData(record, signature, &length, native, codec::kCodecBufferSize);
    if (status != NOERROR) return status;

    const face_remap* remap = state->session && state->session->internal ? &state->session->internal->font_remap
                                                                          : nullptr;
    if (signature == SIG_CD_TEXT) {
        if (remap && remap->count && length > kTextFaceOffset) {
            BYTE face = static_cast<BYTE>(native[kTextFaceOffset]);
            // Standard faces mean the same in every item and are never remapped.
            if (face > STANDARD_FACE_LAST) {
                const WORD count = remap->count < FACE_REMAP_SIZE ? remap->count : FACE_REMAP_SIZE;
                for (WORD i = 0; i < count; ++i) {
                    if (remap->from[i] != face) continue;
                    // The first row for the face decides, even when its target is out of range and
                    // the face stays as it is. Stopping here also keeps a new face number from
                    // being mapped a second time.
                    if (remap->to[i] < kRemapTargetLimit) native[kTextFaceOffset] = static_cast<char>(remap->to[i]);
                    break;
                }
            }
        }
    } else if (state->import_pab_offset) {
        // An offset of 0 means that no import was prepared, and the ids then pass unchanged.
        // Otherwise, with an offset of 125, a paragraph reference to id 3 becomes 128. Definitions
        // and references must move by the same amount, or text would point at the wrong paragraph
        // style.
        for (const ShiftRow& row : kShiftRows) {
            if (row.signature != signature) continue;
            for (int word : row.words) {
                // Only words the record really holds.
                if (word < 0 || static_cast<DWORD>(word + 1) * 2 > length) continue;
                char* at = native + word * 2;
                PutWord(at, static_cast<WORD>(WordAt(at) + state->import_pab_offset));
            }
        }
    }
    return CopyCDUpdated(native, signature, length, &state->sink);
}

STATUS AppendImportFile(const char* cdFile, chunk_process_state* state) {
    if (!cdFile || !state) return STATUS_BAD_ARGUMENT;
    PrepareImportParagraphs(state);
    std::unique_ptr<char[]> check(new (std::nothrow) char[codec::kCodecBufferSize]);
    STATUS status = check ? EnumCompositeFile(cdFile, CheckOneRecord, check.get()) : STATUS(STATUS_OUT_OF_MEMORY);
    // The check buffer is released before the second pass, which converts into the thread's own
    // buffer.
    check.reset();
    if (status == NOERROR) status = EnumCompositeFile(cdFile, AppendOneRecord, state);
    if (status != NOERROR) SetChunkExtendedError(state->chunk, CD_FILE_EXTENDED_ERROR);
    return status;
}

STATUS GenerateCDFileFromGraphicFile(DWORD /*notUsed*/, const char* graphicPath, const char* cdPath,
                                     WORD imageType) {
    if (!graphicPath || !*graphicPath || !cdPath || !*cdPath) return STATUS_BAD_ARGUMENT;
    std::vector<BYTE> bytes;
    // The graphic is read in full before the CD file is opened, so an unreadable or oversized
    // graphic leaves an existing file at cdPath untouched.
    if (!ReadWholeFile(graphicPath, &bytes)) return STATUS_BAD_ARGUMENT;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[codec::kCodecBufferSize]);
    if (!buffer) return STATUS_OUT_OF_MEMORY;
    FileOutput file;
    if (!file.Open(cdPath) || !file.Write(&kCdFileWord, sizeof kCdFileWord)) return STATUS_BAD_ARGUMENT;
    FileConsumer consumer{&file, buffer.get(), NOERROR};
    // The sink holds plain pointers to locals of this function, which is enough because the
    // records are built and written within the call below.
    graphic_record_consumer sink{WriteCanonicalRecord, &consumer};
    STATUS status = BuildGraphicRecordsFromBuffer(bytes.data(), static_cast<DWORD>(bytes.size()), imageType, sink, 0,
                                                  0, nullptr);
    if (status != NOERROR) return status;  // the unfinished file is removed
    return file.Finish() ? STATUS(NOERROR) : STATUS(STATUS_BAD_ARGUMENT);
}

}  // extern "C"

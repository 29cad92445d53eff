#include "mime/html_export.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/item_internal.h"
#include "core/item_values.h"
#include "core/messages.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/cd_files.h"
#include "generation/filter_libraries.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/ods.h"
#include "platform/settings.h"
#include "platform/status.h"

namespace {

const char kDefaultExportFile[] = "export.htm";
const char kEverything[] = "Everything";
const char kPassthru[] = "PassthruHTML";
constexpr WORD kHtmlPartUse = 2;
constexpr WORD kWorkBlockType = 0x8000;
constexpr WORD kSigHtmlBegin = 0xFFCC;
constexpr WORD kSigHtmlEnd = 0xFFCD;
constexpr WORD kPassthruRecordLength = 8;
constexpr DWORD kTextRecordHeader = 8;
// GetNextTarget stops when the occurrences run out; this only bounds a walk
// that something else keeps alive.
constexpr DWORD kMostTargets = 65535;

// The first failure of an append that ActOnConvertToHTML made during the
// current save: the rendering does not read the callback's answer, and a
// lost piece must not pass for a whole document.
STATUS conversion_append_status = NOERROR;

// The level read on entry: a rendering sets the process-wide one from its
// own setting.
int trace_level = 0;

void Trace(const char* text) {
    if (trace_level > 2) AddInLogMessageText("%s", NOERROR, text);
}

void ReadTraceLevel() {
    debug_level = static_cast<int>(OSGetEnvironmentLong("ZarnEditDebug"));
    trace_level = debug_level;
}

// The option's value; "" when absent. The options bound every value.
std::string Option(const std::string& options, const char* key) {
    if (options.empty()) return "";
    std::vector<char> value(options.size() + 1, '\0');
    if (!ExtractPropertySized(options.c_str(), key, value.data(), value.size())) return "";
    return value.data();
}

bool OptionIs(const std::string& options, const char* key, const char* word) {
    return strcasecmp(Option(options, key).c_str(), word) == 0;
}

WORD NameLength(const char* name) { return static_cast<WORD>(std::strlen(name)); }

// The zero-filled block the rendering writes item mode's text into.
class WorkBlock {
public:
    WorkBlock() = default;
    ~WorkBlock() { Free(); }
    WorkBlock(const WorkBlock&) = delete;
    WorkBlock& operator=(const WorkBlock&) = delete;

    STATUS Allocate() {
        STATUS status = OSMemAlloc(kWorkBlockType, HTML_WORK_BLOCK_SIZE, &handle_);
        if (status != NOERROR) {
            handle_ = NULLHANDLE;
            return status;
        }
        data_ = static_cast<char*>(OSLockObject(handle_));
        if (!data_) {
            Free();
            return STATUS_OUT_OF_MEMORY;
        }
        std::memset(data_, 0, HTML_WORK_BLOCK_SIZE);
        return NOERROR;
    }
    char* data() const { return data_; }
    void Free() {
        if (!handle_) return;
        if (data_) OSUnlockObject(handle_);
        OSMemFree(handle_);
        handle_ = NULLHANDLE;
        data_ = nullptr;
    }

private:
    DHANDLE handle_ = NULLHANDLE;
    char* data_ = nullptr;
};

void WriteHeader(char* at, WORD signature, WORD length) {
    void* write = at;
    ODSWriteMemory(&write, _WORD, &signature, 1);
    ODSWriteMemory(&write, _WORD, &length, 1);
}

// Builds the item value around the text that stands at HTML_TEXT_OFFSET of
// block (HTML_WORK_BLOCK_SIZE bytes): the text record, and with passthru
// the HTMLBEGIN before it and the HTMLEND after it. False when the text
// leaves no room for them.
bool BuildTextValue(char* block, DWORD textLength, const CDTEXT& templateRecord, bool passthru, const char** value,
                    DWORD* valueLength) {
    if (textLength > HTML_TEXT_ROOM) return false;
    CDTEXT text = templateRecord;
    text.Header.Signature = SIG_CD_TEXT;
    text.Header.Length = static_cast<WORD>(kTextRecordHeader + textLength);
    void* write = block + HTML_TEXT_OFFSET - kTextRecordHeader;
    ODSWriteMemory(&write, _CDTEXT, &text, 1);
    DWORD end = HTML_TEXT_OFFSET + textLength;
    if (textLength & 1) block[end++] = '\0';
    if (!passthru) {
        *value = block + HTML_TEXT_OFFSET - kTextRecordHeader;
        *valueLength = end - (HTML_TEXT_OFFSET - kTextRecordHeader);
        return true;
    }
    WriteHeader(block, kSigHtmlBegin, kPassthruRecordLength);
    std::memset(block + 4, 0, kPassthruRecordLength - 4);
    WriteHeader(block + end, kSigHtmlEnd, kPassthruRecordLength);
    std::memset(block + end + 4, 0, kPassthruRecordLength - 4);
    *value = block;
    *valueLength = end + kPassthruRecordLength;
    return true;
}

// The extension of a name: its text from the last '.', "" without one.
const char* Extension(const char* name) {
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    return dot ? dot : "";
}

}  // namespace

WORD ActOnConvertToHTML(TarvoRTChunk* chunk, char* text, WORD length) {
    if (!chunk || !chunk->session || !chunk->session->internal) return NOERROR;
    TarvoRTChunk* target = chunk->session->internal->html_conversion_chunk;
    if (!target || !text || length == 0) return NOERROR;
    WORD status = target->AppendText(text, length, nullptr);
    if (status == NOERROR) status = target->AppendNewLines(0, 1);
    if (status != NOERROR && conversion_append_status == NOERROR) conversion_append_status = status;
    return NOERROR;
}

extern "C" LONG SampleForLOtusScript(WORD number) { return 2 * static_cast<LONG>(number); }

void TarvoRTItem::ConvertToHTML(char* target, char* flavour, char* options, WORD optionsLength,
                                QUERYLINKDATAPROC queryLinkData) {
    ReadTraceLevel();
    const int level = trace_level;
    Trace("ConvertToHTML - IN");
    SaveAsHTMLInternal(target, flavour, options, optionsLength, nullptr, 0, nullptr, queryLinkData);
    trace_level = level;
    Trace("ConvertToHTML - OUT");
}

void TarvoRTItem::ExportToHTML(char* target, char* flavour, char* options, WORD optionsLength,
                               QUERYLINKDATAPROC queryLinkData) {
    ReadTraceLevel();
    SaveAsHTMLInternal(target, flavour, options, optionsLength, nullptr, 1, nullptr, queryLinkData);
}

STATUS TarvoRTItem::SaveAsHTMLInternal(char* target, char* flavour, char* options, WORD optionsLength,
                                       char* buffer, int fileMode, ACTONTEXTPROC actOnText,
                                       QUERYLINKDATAPROC queryLinkData) {
    ReadTraceLevel();
    Trace("SaveAsHTMLInternal - IN");
    auto fail = [this](STATUS status) {
        last_status = static_cast<WORD>(status);
        extended_error = HTML_EXTENDED_ERROR;
        Trace("SaveAsHTMLInternal - OUT");
        return last_status;
    };
    const bool itemMode = !fileMode;

    // Step 1: the target and the options.
    Trace("SaveAsHTMLInternal - #1");
    std::string optionText;
    if (options) optionText.assign(options, optionsLength ? strnlen(options, optionsLength) : std::strlen(options));
    std::string targetName = target ? target : "";
    if (targetName.empty()) targetName = itemMode ? TextOrEmpty(item_name) : kDefaultExportFile;
    if (!IsConnected || !note_handle || !item_name || !*item_name || !session || !session->internal || !internal ||
        targetName.empty() || (itemMode && targetName.size() > ITEM_NAME_MAX) || optionText.size() > 0xFFFF)
        return fail(STATUS_BAD_ARGUMENT);
    const NOTEHANDLE note = note_handle;

    // Step 2: the records, edited ones written first. A list that holds
    // only part of the item would be saved as if it were all of it.
    Trace("SaveAsHTMLInternal - #2");
    if (CacheRecords && internal->pending) {
        const STATUS committed = Commit();
        if (committed != NOERROR) return fail(committed);
        Modified = 0;
    }
    bool loadedHere = false;
    auto loadRecords = [&]() -> STATUS {
        if (!internal->pending) {
            internal->pending = StoreItemsAndRecords(this, 0, 0, nullptr, 0, 0, NULLHANDLE, nullptr);
            loadedHere = true;
        }
        if (!internal->pending) return STATUS_OUT_OF_MEMORY;
        const body_context* records = internal->pending;
        if (records->status != NOERROR) return records->status;
        if (records->partial) return STATUS_PARTIAL_ITEM;
        return NOERROR;
    };
    auto releaseRecords = [&]() {
        if (loadedHere && internal->pending) {
            DeleteBodyContext(session, internal->pending);
            internal->pending = nullptr;
        }
    };
    STATUS status = loadRecords();
    if (status != NOERROR) {
        releaseRecords();
        return fail(status);
    }

    // Step 3: the work block of item mode.
    Trace("SaveAsHTMLInternal - #3");
    WorkBlock block;
    if (itemMode && !buffer) {
        status = block.Allocate();
        if (status != NOERROR) {
            releaseRecords();
            return fail(status);
        }
    }

    // Step 4: the default chunk.
    Trace("SaveAsHTMLInternal - #4");
    if (!default_chunk) default_chunk = DefineChunk(kEverything);
    if (!default_chunk) {
        releaseRecords();
        return fail(STATUS_OUT_OF_MEMORY);
    }

    // Everything the call changes in the note goes back on failure.
    SavedItemValues savedSource;
    SavedItemValues savedTarget;
    TarvoRTItem* created = nullptr;
    FILE* file = nullptr;
    auto rollBack = [&](STATUS why) {
        session->internal->html_conversion_chunk = nullptr;
        delete created;
        created = nullptr;
        if (file) {
            std::fclose(file);
            file = nullptr;
            // A cut document would pass for the whole one.
            std::remove(targetName.c_str());
        }
        savedTarget.Restore();
        savedSource.Restore();
        releaseRecords();
        return fail(why);
    };

    // Step 5: delimited HTML shown in bold black.
    Trace("SaveAsHTMLInternal - #5");
    if (OptionIs(optionText, "MarkDelimitedHTML=", "Yes")) {
        status = savedSource.Take(note, item_name);
        if (status != NOERROR) return rollBack(status);
        const std::string font = TextOrEmpty(HighlightFont);
        const WORD merge = AutoMergeText;
        SetOwnedText(&HighlightFont, "Bold Black");
        AutoMergeText = 0;
        char open[] = "[<";
        char close[] = ">]";
        status = default_chunk->HighlightText(open, 2);
        if (status == NOERROR) status = default_chunk->HighlightText(close, 2);
        SetOwnedText(&HighlightFont, font.c_str());
        AutoMergeText = merge;
        if (status == NOERROR) status = loadRecords();
        if (status != NOERROR) return rollBack(status);
    }

    // Step 6: the file.
    Trace("SaveAsHTMLInternal - #6");
    if (fileMode) {
        file = std::fopen(targetName.c_str(), "w");
        if (!file) {
            char text[SESSION_TEXT_SIZE];
            std::snprintf(text, sizeof text, "DOVRA: Export to HTML filename '%s' invalid", targetName.c_str());
            SendToMessageHandler(text);
            extended_error = HTML_EXTENDED_ERROR_FILE;
            savedSource.Restore();
            releaseRecords();
            Trace("SaveAsHTMLInternal - OUT");
            return last_status;
        }
    }

    // Step 7: the target item.
    Trace("SaveAsHTMLInternal - #7");
    const char* targetItem = targetName.c_str();
    const bool createItem = itemMode && !OptionIs(optionText, "CreateRTItem=", "No");
    if (itemMode) {
        if (NSFItemIsPresent(note, targetItem, NameLength(targetItem)) &&
            !OptionIs(optionText, "Overwrite=", "Yes"))
            return rollBack(STATUS_TARGET_EXISTS);
        status = savedTarget.Take(note, targetItem);
        if (status == NOERROR) status = NSFItemDelete(note, targetItem, NameLength(targetItem));
        if (status == ERR_ITEM_NOT_FOUND) status = NOERROR;
        if (status != NOERROR) return rollBack(status);
        if (createItem) {
            created = new TarvoRTItem(session);
            status = created->CreateBackend(note, targetItem, 1);
            if (status == NOERROR && !created->IsConnected) status = STATUS_INTERRUPTED;
            if (status == NOERROR && !created->default_chunk) created->default_chunk = created->DefineChunk(kEverything);
            if (status == NOERROR && !created->default_chunk) status = STATUS_OUT_OF_MEMORY;
            if (status != NOERROR) return rollBack(status);
            // The appended text stays in memory until the commit at the end.
            created->CacheRecords = 1;
            session->internal->html_conversion_chunk = created->default_chunk;
            conversion_append_status = NOERROR;
            if (!actOnText) actOnText = ActOnConvertToHTML;
        }
    }

    // Steps 8 and 9: the rendering, and its outcome.
    Trace("SaveAsHTMLInternal - #8");
    char* text = nullptr;
    if (buffer && (itemMode || !file))
        text = buffer + HTML_TEXT_OFFSET;
    else if (block.data() && (itemMode || !file))
        text = block.data() + HTML_TEXT_OFFSET;
    // The rendering ends its text with a NUL: where the text fills the
    // room, that NUL is the pad byte.
    unsigned long room = HTML_TEXT_ROOM + 1;
    std::vector<char> flavourText;
    const char* flavourName = flavour && *flavour ? flavour : "HTML";
    flavourText.assign(flavourName, flavourName + std::strlen(flavourName) + 1);
    std::vector<char> renderOptions(optionText.begin(), optionText.end());
    renderOptions.push_back('\0');
    std::vector<char> fileName(targetName.begin(), targetName.end());
    fileName.push_back('\0');
    char attached[256] = "";  // the rendering writes up to 128 bytes
    if (default_chunk->item != this) return rollBack(STATUS_BAD_ARGUMENT);
    Trace("SaveAsHTMLInternal - #9");
    // A target of the item's own name is gone from the note by now: the
    // engine works on the records held in memory, as for a MIME save.
    const WORD savedMode = internal->item_mode;
    const bool ownTarget = itemMode && strcasecmp(targetItem, item_name) == 0;
    if (ownTarget) internal->item_mode = 2;
    default_chunk->GenerateHTMLToMime(0, 0, flavourText.data(), renderOptions.data(),
                                      static_cast<WORD>(optionText.size()), text, text ? &room : nullptr,
                                      kHtmlPartUse, attached, file, fileName.data(), actOnText, queryLinkData,
                                      nullptr, nullptr);
    if (ownTarget) internal->item_mode = savedMode;
    status = default_chunk->last_error;
    // What the rendering wrote after its last hand-over (all of it without
    // OutputToEvent=) is still in the block: the new item takes it too.
    if (status == NOERROR && created && text && room)
        ActOnConvertToHTML(default_chunk, text, static_cast<WORD>(room));
    if (status == NOERROR && created) status = conversion_append_status;
    if (status != NOERROR) return rollBack(status);

    // Step 10: the file is whole.
    Trace("SaveAsHTMLInternal - #10");
    if (file) {
        FILE* written = file;
        file = nullptr;
        const bool flushed = std::fflush(written) == 0;
        const bool closed = std::fclose(written) == 0;
        if (!flushed || !closed) {
            std::remove(targetName.c_str());
            return rollBack(ERR_FILE_IO);
        }
    }

    // Step 11: the rendered text as one item.
    Trace("SaveAsHTMLInternal - #11");
    if (itemMode && !createItem) {
        char* base = buffer ? buffer : block.data();
        const char* value = nullptr;
        DWORD valueLength = 0;
        const bool passthru = !OptionIs(optionText, "PassthruHTML=", "No");
        if (!base || !BuildTextValue(base, room, internal->cdtext_template, passthru, &value, &valueLength))
            return rollBack(STATUS_OUT_OF_MEMORY);
        status = NSFItemAppend(note, 0, targetItem, NameLength(targetItem), TYPE_COMPOSITE, value, valueLength);
        if (status != NOERROR) return rollBack(status);
    }

    // Steps 12 and 13: the new item's text marked pass-thru, and committed.
    if (created) {
        const std::string passthru = Option(optionText, "PassthruHTML=");
        if (strcasecmp(passthru.c_str(), "ALL") == 0) {
            TarvoRTChunk* chunk = session->internal->html_conversion_chunk ? session->internal->html_conversion_chunk
                                                                           : created->default_chunk;
            if (chunk && !chunk->SetPropertyNumber(kPassthru, -1)) status = chunk->last_error;
        } else if (strcasecmp(passthru.c_str(), "Text") == 0) {
            TarvoRTChunk* chunk = created->DefineChunk("NonBlankText 1");
            if (!chunk) status = STATUS_OUT_OF_MEMORY;
            for (DWORD n = 0; status == NOERROR && chunk && chunk->Exists() && n < kMostTargets; ++n) {
                if (!chunk->SetPropertyNumber(kPassthru, -1)) status = chunk->last_error;
                if (status == NOERROR && !chunk->GetNextTarget(0)) break;
            }
            delete chunk;
        }
        if (status == NOERROR) status = created->Commit();
        if (status != NOERROR) return rollBack(status);
        session->internal->html_conversion_chunk = nullptr;
        delete created;
        created = nullptr;
    }

    savedTarget.Discard();
    savedSource.Discard();
    releaseRecords();
    last_status = NOERROR;
    extended_error = 0;
    Trace("SaveAsHTMLInternal - OUT");
    return last_status;
}

STATUS TarvoRTItem::Export(char* path, char* type) {
    extended_error = 0;
    if (!session || !path || !*path) return STATUS_BAD_ARGUMENT;
    const char* ioFile = ImportExportFile && *ImportExportFile ? ImportExportFile : "default.cd";
    char library[FILTER_FILE_NAME_SIZE] = "";
    char argument[SESSION_TEXT_SIZE] = "";
    const bool byType = type && *type;
    const WORD found = DetermineImportExportDLL(session, byType ? type : path, library, sizeof library, argument,
                                                sizeof argument, 0, byType ? 1 : 0);
    STATUS status = NOERROR;
    if (found) {
        status = CopyRTItemToFile(this, ioFile);
        if (status == NOERROR) {
            char output[FILTER_FILE_NAME_SIZE] = "";
            ExportFile(session, path, library, argument, output, ioFile);
            return NOERROR;
        }
    } else {
        // A type given without its dot names the extension all the same.
        const bool typeIsCd =
            byType && (strcasecmp(Extension(type), ".CD") == 0 || strcasecmp(type, "CD") == 0);
        if (!typeIsCd && strcasecmp(Extension(path), ".CD") != 0) return NOERROR;
        status = CopyRTItemToFile(this, path);
    }
    return extended_error ? extended_error : status;
}

// Rich text from HTML that another item of the same note holds
// (TarvoRTItem::ConvertFromHTMLBackend, declared in core/item.h), and the
// conversion entry that does nothing.
//
// The item is blanked before the import: its old values are copied aside
// first and put back when the import fails.
#include <cstring>
#include <string>
#include <vector>

#include "core/body_context.h"
#include "core/item.h"
#include "core/item_internal.h"
#include "core/item_values.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "generation/retrieval.h"
#include "platform/messages.h"
#include "platform/settings.h"

namespace {

const char kDefaultStyleSheet[] = "fck_editorarea.css";
const char kEverything[] = "Everything";

void Trace(const char* text) {
    if (debug_level > 2) AddInLogMessageText("Debug CvtFromHtmlBckEnd: %s", NOERROR, text);
}

// The style sheet file resource's text on one line, "" when there is none.
std::string StyleSheetText(LSXLsiSession* session, const char* server, const char* database, const char* name) {
    TarvoRTItem resource(session);
    if (resource.ConnectFileResource(server ? server : "", database ? database : "", name, nullptr) != NOERROR ||
        !resource.IsConnected || !resource.item_name)
        return "";
    char* data = nullptr;
    DWORD length = 0;
    std::string text;
    if (RetrieveAllText(resource.note_handle, resource.item_name, &data, &length, 0, RETRIEVE_FILE_DATA) ==
        NOERROR)
        text.assign(data, length);
    delete[] data;
    for (char& c : text)
        if (c == '\0' || c == '\r' || c == '\n' || c == '\t') c = ' ';
    return text;
}

// The records of another item's values (with their text side data when
// withText is set); null when they cannot all be had.
body_context* LoadWhole(LSXLsiSession* session, TarvoRTItem* item, WORD withText) {
    body_context* records = StoreItemsAndRecords(item, 0, 0, nullptr, 0, withText, NULLHANDLE, nullptr);
    if (records && (records->status != NOERROR || records->partial)) {
        DeleteBodyContext(session, records);
        records = nullptr;
    }
    return records;
}

}  // namespace

STATUS TarvoRTItem::ConvertFromHTML(char* /*notUsed1*/, char* /*notUsed2*/, unsigned long /*notUsed3*/,
                                    char* /*notUsed4*/, char* /*notUsed5*/, WORD /*notUsed6*/) {
    return NOERROR;
}

STATUS TarvoRTItem::ConvertFromHTMLBackend(unsigned int /*notUsed*/, char* sourceItem, char* options,
                                           WORD optionsLength, char* resourcePrefix, WORD prefixLength) {
    debug_level = static_cast<int>(OSGetEnvironmentLong("ZarnEditDebug"));
    if (!session || !internal || !IsConnected || !note_handle || !item_name || !*item_name || !sourceItem ||
        !*sourceItem)
        return STATUS_INTERRUPTED;
    std::string optionText;
    if (options) optionText.assign(options, optionsLength ? strnlen(options, optionsLength) : std::strlen(options));

    // The style sheet, read before anything changes.
    std::string sheetName = kDefaultStyleSheet;
    if (!optionText.empty()) {
        std::vector<char> value(optionText.size() + 1, '\0');
        if (ExtractPropertySized(optionText.c_str(), "UseCSSFile=", value.data(), value.size()))
            sheetName = value.data();
    }
    const std::string sheet =
        sheetName.empty() ? std::string() : StyleSheetText(session, server, database, sheetName.c_str());

    Trace("#1 Before ConnebdBackends");
    delete default_chunk;
    default_chunk = nullptr;
    TarvoRTItem source(session);
    TarvoRTItem own(session);
    source.ConnectBackendInternal(this, sourceItem);
    own.ConnectBackendInternal(this, item_name);
    if (!source.IsConnected || !own.IsConnected) return STATUS_INTERRUPTED;

    Trace("#2 Before StoreItemsAndRecords");
    body_context* html = LoadWhole(session, &source, 1);
    body_context* companion = html ? LoadWhole(session, &own, 0) : nullptr;
    auto release = [&]() {
        Trace("#7 Before ReleaseItems");
        internal->html_body_context = nullptr;
        internal->html_companion_context = nullptr;
        DeleteBodyContext(session, html);
        DeleteBodyContext(session, companion);
        html = companion = nullptr;
    };
    if (!html || !companion) {
        release();
        return STATUS_INTERRUPTED;
    }
    html->current_record = nullptr;
    html->text_position = 0;
    internal->html_body_context = html;
    internal->html_companion_context = companion;

    // The item as it was, put back when the import fails.
    Trace("#3 Before CreateBlankRichTextItem");
    SavedItemValues saved;
    STATUS status = saved.Take(note_handle, item_name);
    if (status != NOERROR) {
        release();
        return status;
    }
    // Records held for the old values would stand in for the blank item.
    DeleteBodyContext(session, internal->pending);
    internal->pending = nullptr;
    status = CreateBlankRichTextItem();
    if (status == NOERROR) {
        default_chunk = DefineChunk(kEverything);
        if (!default_chunk) status = STATUS_OUT_OF_MEMORY;
    }
    if (status != NOERROR) {
        saved.Restore();
        release();
        return status;
    }
    default_chunk->last_error = 0;

    Trace("#4 Before LocalResourcePrefix");
    std::string importOptions = optionText;
    if (prefixLength && resourcePrefix) {
        const std::string prefix(resourcePrefix, strnlen(resourcePrefix, prefixLength));
        if (!importOptions.empty()) importOptions += ' ';
        importOptions += "LocalResourcePrefix='" + prefix + "'";
    }
    std::vector<char> importText(importOptions.begin(), importOptions.end());
    importText.push_back('\0');

    Trace("#5 Before AppendHTML");
    default_chunk->internal->style_sheet_text = sheet.empty() ? nullptr : sheet.data();
    default_chunk->internal->style_sheet_length = static_cast<DWORD>(sheet.size());
    char kind[] = "BodyContext";
    const WORD appended = default_chunk->AppendHTML(kind, nullptr, importText.data());
    default_chunk->internal->style_sheet_text = nullptr;
    default_chunk->internal->style_sheet_length = 0;
    status = default_chunk->last_error ? default_chunk->last_error : appended;

    Trace("#6 After AppendHTML");
    if (status != NOERROR) {
        DeleteBodyContext(session, internal->pending);
        internal->pending = nullptr;
        saved.Restore();
        if (!default_chunk->last_error) default_chunk->last_error = static_cast<WORD>(status);
    } else {
        saved.Discard();
    }
    release();
    return status;
}

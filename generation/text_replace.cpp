#include "generation/text_replace.h"

#include <string.h>

#include "core/pool.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/text_search.h"

namespace {

// Bytes an area may need: the longest result and its NUL.
constexpr DWORD kLargestArea = REPLACE_RESULT_MAX + 1;

// Makes *area hold at least needed bytes (at most kLargestArea), keeping its
// first used bytes. A new area is made to the size asked; one that is too
// small doubles, so that a growing result is copied a few times only.
bool Reserve(LSXLsiSession* session, char** area, DWORD* size, DWORD used, DWORD needed) {
    if (*area && *size >= needed) return true;
    DWORD grown = *area ? *size : needed;
    while (grown < needed) grown *= 2;
    if (grown > kLargestArea) grown = kLargestArea;
    char* fresh = static_cast<char*>(POOL_ALLOC(session, grown, 0));
    if (fresh == nullptr) return false;
    if (*area) {
        memcpy(fresh, *area, used);
        POOL_FREE(session, *area);
    }
    *area = fresh;
    *size = grown;
    return true;
}

// The result as it is built in the context's result area.
class Result {
public:
    explicit Result(chunk_process_state* state) : state_(state) {}

    // Appends length bytes; false (status set) when the result would pass
    // its limit or no memory could be had.
    bool Append(const char* bytes, size_t length) {
        if (length == 0) return true;
        if (used_ + length > REPLACE_RESULT_MAX) return Fail(STATUS_BAD_ARGUMENT);
        if (!Reserve(state_->session, &state_->replace_result, &state_->replace_result_size, used_,
                     static_cast<DWORD>(used_ + length + 1)))
            return Fail(STATUS_OUT_OF_MEMORY);
        memcpy(state_->replace_result + used_, bytes, length);
        used_ += static_cast<DWORD>(length);
        return true;
    }
    // Makes room for a result of length bytes.
    bool Prepare(size_t length) {
        return Reserve(state_->session, &state_->replace_result, &state_->replace_result_size, used_,
                       static_cast<DWORD>(length + 1)) ||
               Fail(STATUS_OUT_OF_MEMORY);
    }
    WORD Finish() {
        state_->replace_result[used_] = '\0';
        return static_cast<WORD>(used_);
    }
    bool Fail(WORD status) {
        state_->replace_status = status;
        if (state_->replace_result) state_->replace_result[0] = '\0';
        return false;
    }

private:
    chunk_process_state* state_;
    DWORD used_ = 0;
};

// Copies the last match into the context's match area and, cut after its
// last whole character that fits, into the session's main scratch.
bool KeepMatch(chunk_process_state* state, const char* match, size_t length, NLS_PINFO info) {
    if (!Reserve(state->session, &state->replace_match, &state->replace_match_size, 0,
                 static_cast<DWORD>(length + 1)))
        return false;
    memcpy(state->replace_match, match, length);
    state->replace_match[length] = '\0';

    const BYTE* bytes = reinterpret_cast<const BYTE*>(match);
    size_t fits = 0;
    while (fits < length) {
        size_t next = fits + SearchCharacterBytes(bytes, length, fits, info);
        if (next >= sizeof state->session->main_scratch) break;
        fits = next;
    }
    memcpy(state->session->main_scratch, match, fits);
    state->session->main_scratch[fits] = '\0';
    return true;
}

}  // namespace

extern "C" WORD ReplaceTextInBuffer(char* buffer, WORD length, chunk_process_state* state) {
    if (state == nullptr) return 0;
    state->replace_status = 0;
    LSXLsiSession* session = state->session;
    if (session == nullptr || (buffer == nullptr && length != 0)) {
        state->replace_status = STATUS_BAD_ARGUMENT;
        return 0;
    }
    NLS_PINFO info = static_cast<NLS_PINFO>(session->internal->charset_info);

    const char* search = state->text2 ? state->text2 : "";
    size_t searchLength = state->p2 ? state->p2 : strlen(search);
    const char* replacement = state->text1 ? state->text1 : "";
    size_t replacementLength = state->p1 ? state->p1 : strlen(replacement);
    bool matchLengthOnly = state->action == REPLACE_MATCH_LENGTH_ACTION;

    Result result(state);
    if (!result.Prepare(length)) return 0;
    size_t at = 0;
    const char* lastMatch = nullptr;
    size_t lastMatchLength = 0;
    // A search text longer than any run matches nothing.
    while (at < length && searchLength <= REPLACE_RESULT_MAX) {
        WORD matched = 0;
        LONG found = SearchBuffer(reinterpret_cast<const BYTE*>(buffer + at), static_cast<WORD>(length - at),
                                  reinterpret_cast<const BYTE*>(search), static_cast<WORD>(searchLength),
                                  static_cast<DWORD>(state->text_wildcards), state->case_sensitive,
                                  state->accent_sensitive, state->search_word_boundaries,
                                  state->regular_expression, &matched, info);
        if (found < 0 || matched == 0) break;
        // Never more of text1 than it holds.
        size_t put = matchLengthOnly && matched < replacementLength ? matched : replacementLength;
        if (!result.Append(buffer + at, static_cast<size_t>(found)) || !result.Append(replacement, put)) return 0;
        lastMatch = buffer + at + found;
        lastMatchLength = matched;
        at += static_cast<size_t>(found) + matched;
    }
    if (!result.Append(buffer + at, length - at)) return 0;
    if (lastMatch && !KeepMatch(state, lastMatch, lastMatchLength, info)) {
        result.Fail(STATUS_OUT_OF_MEMORY);
        return 0;
    }
    return result.Finish();
}

void ReleaseReplaceAreas(chunk_process_state* state) {
    if (state == nullptr || state->session == nullptr) return;
    if (state->replace_result) POOL_FREE(state->session, state->replace_result);
    if (state->replace_match) POOL_FREE(state->session, state->replace_match);
    state->replace_result = nullptr;
    state->replace_match = nullptr;
    state->replace_result_size = 0;
    state->replace_match_size = 0;
}

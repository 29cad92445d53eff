/*
 * Encodes bytes as base64 in a state that outlives single calls, so input may come in fragments of
 * whatever length. A stream is begun, fed and ended in that order; the end writes the padding and
 * the last part line. Text gathers in the state's line and leaves through Write, except that whole
 * lines for a memory buffer are encoded in place. The first output failure stays in the status and
 * turns later output into no-ops.
 */
#include "mime/base64_encoder.h"

#include <string.h>

#include "core/status.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 19 groups, so a full line takes 57 input bytes.
constexpr DWORD kGroupsPerLine = BASE64_LINE_LENGTH / 4;

// The two characters of every 12-bit value: a 3-byte group takes two
// look-ups instead of four.
struct PairTable {
    char pairs[4096][2];
    constexpr PairTable() : pairs() {
        for (int value = 0; value < 4096; ++value) {
            pairs[value][0] = kAlphabet[value >> 6];
            pairs[value][1] = kAlphabet[value & 63];
        }
    }
};
constexpr PairTable kPairs{};

inline void EncodeGroups(char* out, const BYTE* in, DWORD groups) {
    for (; groups; --groups, in += 3, out += 4) {
        // "Man" is 0x4D616E: the upper 12 bits, 0x4D6, give "TW" and the lower 12, 0x16E, give
        // "Fu".
        DWORD value = (static_cast<DWORD>(in[0]) << 16) | (static_cast<DWORD>(in[1]) << 8) | in[2];
        memcpy(out, kPairs.pairs[value >> 12], 2);
        memcpy(out + 2, kPairs.pairs[value & 0xFFF], 2);
    }
}

inline DWORD BreakLength(const base64_encoder_state* state) {
    return state->line_breaks ? (state->lf_only ? 1 : 2) : 0;
}

void Write(base64_encoder_state* state, const char* text, DWORD length) {
    if (state->status != NOERROR || length == 0) return;
    if (state->counting) {
        state->written += length;
        return;
    }
    if (state->file) {
        if (fwrite(text, 1, length, state->file) != length) {
            state->status = STATUS_BAD_ARGUMENT;
            return;
        }
    } else {
        // position does not pass a nonzero capacity, here or in DirectLines, so the subtraction
        // cannot wrap. With capacity 0 nothing is checked and the caller's sizing must be right.
        if (!state->buffer || (state->capacity && length > state->capacity - state->position)) {
            state->status = STATUS_BAD_ARGUMENT;
            return;
        }
        memcpy(state->buffer + state->position, text, length);
        state->position += length;
    }
    state->written += length;
}

void EndLine(base64_encoder_state* state) {
    Write(state, state->line, state->line_length);
    if (state->line_breaks) Write(state, state->lf_only ? "\n" : "\r\n", BreakLength(state));
    // The line is emptied even when the write failed; otherwise further characters would run past
    // the end of the line array.
    state->line_length = 0;
}

inline void PutChar(base64_encoder_state* state, char c) {
    state->line[state->line_length++] = c;
    if (state->line_length == BASE64_LINE_LENGTH) EndLine(state);
}

// The accumulator's way: one byte in, every complete 6 bits out.
void AddByte(base64_encoder_state* state, BYTE byte) {
    state->accumulator = (state->accumulator << 8) | byte;
    state->pending_bits += 8;
    state->last_byte = byte;
    // Between bytes 0, 2 or 4 bits pend, so one byte gives one character, or two when 4 bits were
    // waiting. From empty, 'M' (77) gives 19, 'T', and leaves the 2 bits 01.
    while (state->pending_bits >= 6) {
        state->pending_bits -= 6;
        state->last_value = (state->accumulator >> state->pending_bits) & 63;
        PutChar(state, kAlphabet[state->last_value]);
    }
    state->accumulator &= (1u << state->pending_bits) - 1;
}

// Whole lines straight into the output buffer, when it is one and the line
// is empty; the number of bytes taken.
DWORD DirectLines(base64_encoder_state* state, const BYTE* data, DWORD length) {
    const DWORD breakLength = BreakLength(state);
    const DWORD lineBytes = kGroupsPerLine * 3;
    const DWORD lineOut = BASE64_LINE_LENGTH + breakLength;
    DWORD lines = length / lineBytes;
    if (state->capacity) {
        // Only lines that fit with their break count: 200 free bytes with CR LF take 200 / 78 = 2
        // lines, 114 input bytes. The rest goes through the line and Write, which reports the lack
        // of room.
        DWORD room = (state->capacity - state->position) / lineOut;
        if (lines > room) lines = room;
    }
    char* out = state->buffer + state->position;
    for (DWORD n = lines; n; --n, data += lineBytes) {
        EncodeGroups(out, data, kGroupsPerLine);
        out += BASE64_LINE_LENGTH;
        if (breakLength == 2) *out++ = '\r';
        if (breakLength) *out++ = '\n';
    }
    state->position += lines * lineOut;
    state->written += lines * lineOut;
    return lines * lineBytes;
}

}  // namespace

void Base64BeginStream(base64_encoder_state* state, char* buffer, DWORD capacity, FILE* file, int lfOnly,
                       int lineBreaks) {
    if (!state) return;
    // Zeroing also clears status, position and written, so a state can be reused after a failed
    // stream.
    memset(state, 0, sizeof *state);
    state->buffer = buffer;
    state->capacity = capacity;
    state->file = file;
    state->lf_only = lfOnly ? 1 : 0;
    state->line_breaks = lineBreaks ? 1 : 0;
}

void Base64BeginCount(base64_encoder_state* state, int lfOnly, int lineBreaks) {
    Base64BeginStream(state, nullptr, 0, nullptr, lfOnly, lineBreaks);
    if (state) state->counting = 1;
}

void Base64EncodeBytes(base64_encoder_state* state, const BYTE* data, DWORD length) {
    if (!state || length == 0 || state->status != NOERROR) return;
    const bool counting = state->counting != 0;
    if (!counting && !data) {
        state->status = STATUS_BAD_ARGUMENT;
        return;
    }
    DWORD i = 0;
    // A group begun in an earlier fragment is completed a byte at a time.
    while (i < length && state->pending_bits) {
        // Counting feeds zeros because data may be null; the number of characters depends on the
        // byte count alone.
        AddByte(state, counting ? 0 : data[i]);
        ++i;
    }
    const DWORD groupStart = i;
    // Whole groups: no bits pend here, so the line holds a multiple of 4.
    while (length - i >= 3 && state->status == NOERROR) {
        if (!counting && state->line_length == 0 && !state->file && state->buffer) {
            DWORD taken = DirectLines(state, data + i, length - i);
            i += taken;
            if (length - i < 3) break;
        }
        // The line is below 76 and a multiple of 4 here, so there is room for at least one group
        // and the loop advances even when DirectLines took nothing.
        DWORD groups = (BASE64_LINE_LENGTH - state->line_length) / 4;
        DWORD available = (length - i) / 3;
        if (groups > available) groups = available;
        if (!counting) EncodeGroups(state->line + state->line_length, data + i, groups);
        state->line_length += groups * 4;
        i += groups * 3;
        if (state->line_length == BASE64_LINE_LENGTH) EndLine(state);
    }
    if (state->status != NOERROR) return;
    if (!counting && i > groupStart) {
        state->last_byte = data[i - 1];
        // The last character of a whole group carries the low 6 bits of its third byte, so this
        // matches what AddByte would have left.
        state->last_value = data[i - 1] & 63;
    }
    // The rest waits in the accumulator.
    while (i < length) {
        AddByte(state, counting ? 0 : data[i]);
        ++i;
    }
}

STATUS Base64EndStream(base64_encoder_state* state) {
    if (!state) return STATUS_BAD_ARGUMENT;
    // Noted before the padding step clears the pending bits.
    state->end_pending_bits = state->pending_bits;
    // Exactly one character carries the 2 or 4 pending bits.
    if (state->pending_bits == 2) {
        // The pending bits move to the top of a 6-bit value, with zeros below: after a lone 'M'
        // the bits 01 become 16, 'Q', and the text is "TQ==".
        state->last_value = (state->accumulator & 3) << 4;
        PutChar(state, kAlphabet[state->last_value]);
        PutChar(state, '=');
        PutChar(state, '=');
    } else if (state->pending_bits == 4) {
        state->last_value = (state->accumulator & 15) << 2;
        PutChar(state, kAlphabet[state->last_value]);
        PutChar(state, '=');
    }
    state->pending_bits = 0;
    state->accumulator = 0;
    // A line that filled up exactly has already gone out with its break, so no empty line follows
    // it, and empty input gives no output at all.
    if (state->line_length) EndLine(state);
    if (!state->counting && !state->file && state->buffer && state->status == NOERROR &&
        (state->capacity == 0 || state->position < state->capacity))
        state->buffer[state->position] = '\0';
    return state->status;
}

DWORD Base64EncodedLength(DWORD byteCount, int lfOnly, int lineBreaks) {
    base64_encoder_state state;
    Base64BeginCount(&state, lfOnly, lineBreaks);
    // 58 bytes with CR LF breaks count 76 + 2 for the full line and 4 + 2 for the padded rest, 84
    // in all.
    Base64EncodeBytes(&state, nullptr, byteCount);
    Base64EndStream(&state);
    return state.written;
}

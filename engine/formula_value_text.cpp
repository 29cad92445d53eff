/*
 * Turns an evaluated formula value into display text. The leading type word picks the conversion,
 * and the data after it is read only as far as the given length reaches. Pieces are built in a
 * local buffer and added whole through Append, while plain text is cut at room. Missing data, a
 * failed conversion or an unhandled type gives an empty text or leaves out that entry.
 */
#include "engine/formula_value_text.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/little_endian.h"
#include "core/text_list.h"
#include "platform/database.h"
#include "platform/timedate.h"

namespace {

// Appends within room; false, appending nothing, when it does not fit.
bool Append(std::string* out, size_t room, const char* text, size_t length) {
    if (out->size() + length > room) return false;
    out->append(text, length);
    return true;
}

}  // namespace

std::string FormulaValueText(const BYTE* value, DWORD length, size_t room) {
    std::string out;
    if (!value || length < sizeof(WORD)) return out;
    const WORD type = WordAt(value);
    const BYTE* data = value + sizeof(WORD);
    const DWORD dataLength = length - sizeof(WORD);
    char piece[200];
    switch (type) {
    case TYPE_TEXT:
        out.assign(reinterpret_cast<const char*>(data), dataLength < room ? dataLength : room);
        break;
    case TYPE_NUMBER:
    case TYPE_NUMBER_RANGE: {
        // A range: its list count and range count, then the numbers.
        const DWORD offset = type == TYPE_NUMBER ? 0 : 2 * sizeof(WORD);
        // A range with no single numbers has no first number and gives an empty text. Otherwise
        // the number follows the two count words, at offset 4.
        const bool has = type == TYPE_NUMBER || (dataLength >= offset && WordAt(data) > 0);
        if (has && dataLength >= offset + sizeof(double)) {
            double n;
            // Copied out, because the data need not be aligned for a double.
            std::memcpy(&n, data + offset, sizeof n);
            // "%g" keeps six significant digits: 1234567 becomes 1.23457e+06.
            const int written = std::snprintf(piece, sizeof piece, "%g", n);
            if (written > 0) Append(&out, room, piece, static_cast<size_t>(written));
        }
        break;
    }
    case TYPE_TIME:
        if (dataLength >= sizeof(TIMEDATE)) {
            TIMEDATE t;
            std::memcpy(&t, data, sizeof t);
            WORD written = 0;
            if (ConvertTIMEDATEToText(nullptr, nullptr, &t, piece, sizeof piece, &written) == NOERROR)
                Append(&out, room, piece, written);
        }
        break;
    case TYPE_TIME_RANGE:
        if (dataLength >= 2 * sizeof(WORD)) {
            const WORD times = WordAt(data);
            const WORD pairs = WordAt(data + sizeof(WORD));
            DWORD offset = 2 * sizeof(WORD);
            for (DWORD i = 0; i < DWORD(times) + pairs; ++i) {
                // The single times come first, then the pairs: with 2 times and 1 pair, entries 0
                // and 1 are times and entry 2 is the pair.
                const bool pair = i >= times;
                const DWORD step = pair ? sizeof(TIMEDATE_PAIR) : sizeof(TIMEDATE);
                // The counts may promise more than the data holds; stop before reading past its
                // end.
                if (offset + step > dataLength) break;
                WORD written = 0;
                STATUS converted;
                if (pair) {
                    TIMEDATE_PAIR p;
                    std::memcpy(&p, data + offset, sizeof p);
                    converted = ConvertTIMEDATEPAIRToText(nullptr, nullptr, &p, piece, sizeof piece, &written);
                } else {
                    TIMEDATE t;
                    std::memcpy(&t, data + offset, sizeof t);
                    converted = ConvertTIMEDATEToText(nullptr, nullptr, &t, piece, sizeof piece, &written);
                }
                // Advanced before the status is tested, so a failed conversion loses just its own
                // entry.
                offset += step;
                if (converted != NOERROR) continue;
                if (!out.empty() && !Append(&out, room, ";", 1)) break;
                if (!Append(&out, room, piece, written)) break;
            }
        }
        break;
    case TYPE_TEXT_LIST: {
        // A list that does not fit keeps the entries that fitted whole.
        // The joined list is at most a 16-bit length: no more room than that.
        std::vector<char> joined((room < 0xFFFF ? room : 0xFFFF) + 1);
        WORD joinedLength = 0;
        ExtractTextList(data, dataLength, joined.data(), static_cast<DWORD>(joined.size()), ";", &joinedLength);
        out.assign(joined.data(), joinedLength < room ? joinedLength : room);
        break;
    }
    default:
        break;
    }
    return out;
}

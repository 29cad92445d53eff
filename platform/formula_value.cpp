// Formula values and their typed form: the layouts item values use, the
// text list through the item code's own encoder.
#include <cstring>

#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/formula_internal.h"
#include "platform/status.h"
#include "platform/typed_values.h"

namespace formula {
namespace {

using nsf::GetDword;
using nsf::GetWord;
using nsf::PutDword;
using nsf::PutWord;

// The bytes are copied rather than read through a cast pointer, because an entry starts 2 or 6
// bytes into a value and need not be aligned for a double. The caller has checked that 8 bytes are
// there.
double ReadDouble(const unsigned char* p) {
    double number;
    std::memcpy(&number, p, sizeof number);
    return number;
}

TIMEDATE ReadTime(const unsigned char* p) {
    TIMEDATE time = {{GetDword(p), GetDword(p + 4)}};
    return time;
}

void PutTime(unsigned char* p, const TIMEDATE& time) {
    PutDword(p, time.Innards[0]);
    PutDword(p + 4, time.Innards[1]);
}

// A number or time range: u16 list count, u16 range count, the entries,
// then {lower, upper} pairs; pairs read as their two ends.
template <typename T>
void ReadRange(const unsigned char* body, size_t size, size_t width, T (*read)(const unsigned char*),
               std::vector<T>* out) {
    // A body too short for the two counts adds nothing, and Decode then turns the empty value into
    // the empty text.
    if (size < 4) return;
    size_t listCount = GetWord(body);
    size_t rangeCount = GetWord(body + 2);
    size_t offset = 4;
    // The count comes from the data, so each entry is checked against size as well: a count of 5
    // in a 20-byte body with width 8 gives (20 - 4) / 8 = 2 entries.
    for (size_t i = 0; i < listCount && offset + width <= size; ++i, offset += width) out->push_back(read(body + offset));
    // offset carries on from the list entries, and 3 ranges are read as 6 single values. If the
    // list was cut short, no room is left and this loop ends at once.
    for (size_t i = 0; i < 2 * rangeCount && offset + width <= size; ++i, offset += width)
        out->push_back(read(body + offset));
}

}  // namespace

size_t Value::Count() const {
    switch (kind) {
    case Kind::Number: return numbers.size();
    case Kind::Time: return times.size();
    default: return texts.size();
    }
}

// No kind is set, so this relies on a new Value starting out as text, as the text cases of Decode
// do.
Value Value::OfText(std::string text) {
    Value v;
    v.texts.push_back(std::move(text));
    return v;
}

Value Value::OfNumber(double number) {
    Value v;
    v.kind = Kind::Number;
    v.numbers.push_back(number);
    return v;
}

Value Value::OfTime(TIMEDATE time) {
    Value v;
    v.kind = Kind::Time;
    v.times.push_back(time);
    return v;
}

// Must agree with what Encode writes, since Encode sizes its buffer by it. One number takes 2 + 8
// = 10 bytes, three take 2 + 4 + 24 = 30; a count of zero uses the list form.
size_t EncodedSize(const Value& value) {
    size_t count = value.Count();
    switch (value.kind) {
    case Kind::Number:
        return count == 1 ? 2 + 8 : 2 + 4 + 8 * count;
    case Kind::Time:
        return count == 1 ? 2 + 8 : 2 + 4 + 8 * count;
    default: {
        // A list adds a count and one length word per entry: "ab" and "cde" take 2 + 2 + 4 + 5 =
        // 13 bytes.
        size_t size = count == 1 ? 2 : 2 + 2 + 2 * count;
        for (const std::string& text : value.texts) size += text.size();
        return size;
    }
    }
}

// The size is checked before out is touched, so a value that is too big leaves the old contents of
// out in place.
STATUS Encode(const Value& value, std::vector<unsigned char>* out) {
    size_t size = EncodedSize(value);
    if (size > kMaxValueBytes) return ERR_FORMULA_RESULT_TOO_BIG;
    // Only the type word has room at first. The text cases append behind it; the number and time
    // cases resize to the full length further down.
    out->assign(2, 0);
    size_t count = value.Count();
    if (value.kind == Kind::Text) {
        if (count == 1) {
            PutWord(out->data(), TYPE_TEXT);
            out->insert(out->end(), value.texts[0].begin(), value.texts[0].end());
        } else {
            PutWord(out->data(), TYPE_TEXT_LIST);
            std::vector<unsigned char> list = nsf::EncodeTextList(value.texts);
            out->insert(out->end(), list.begin(), list.end());
        }
        return NOERROR;
    }
    bool number = value.kind == Kind::Number;
    WORD single = number ? TYPE_NUMBER : TYPE_TIME;
    // Relies on each range type being numbered one above its single type.
    PutWord(out->data(), count == 1 ? single : static_cast<WORD>(single + 1));
    size_t offset = 2;
    out->resize(size);
    if (count != 1) {
        PutWord(out->data() + 2, static_cast<WORD>(count));
        // The range count is zero because Decode flattens pairs into plain entries; a decoded
        // range is therefore written back as two list entries.
        PutWord(out->data() + 4, 0);
        offset = 6;
    }
    for (size_t i = 0; i < count; ++i, offset += 8) {
        if (number) std::memcpy(out->data() + offset, &value.numbers[i], 8);
        else PutTime(out->data() + offset, value.times[i]);
    }
    return NOERROR;
}

// Has no failure result: null, short, damaged or unknown input ends as the empty text, so callers
// can count on at least one entry.
Value Decode(const unsigned char* data, size_t length) {
    Value v;
    if (!data || length < 2) return Value::OfText(std::string());
    const unsigned char* body = data + 2;
    size_t size = length - 2;
    switch (GetWord(data)) {
    case TYPE_TEXT:
        v.texts.emplace_back(reinterpret_cast<const char*>(body), size);
        break;
    case TYPE_TEXT_LIST: {
        if (size < 2) break;
        size_t count = GetWord(body);
        size_t offset = 2 + 2 * count;
        if (offset > size) break;  // damaged: no entries rather than an over-read
        for (size_t i = 0; i < count; ++i) {
            size_t entryLength = GetWord(body + 2 + 2 * i);
            // offset never exceeds size here, so the subtraction cannot wrap. An entry that runs
            // past the end stops the loop, and the entries before it are kept.
            if (entryLength > size - offset) break;
            v.texts.emplace_back(reinterpret_cast<const char*>(body + offset), entryLength);
            offset += entryLength;
        }
        break;
    }
    case TYPE_NUMBER:
        v.kind = Kind::Number;
        // With fewer than 8 bytes the list stays empty, and the check at the end replaces the
        // number value by an empty text, changing its kind too.
        if (size >= 8) v.numbers.push_back(ReadDouble(body));
        break;
    case TYPE_NUMBER_RANGE:
        v.kind = Kind::Number;
        ReadRange(body, size, 8, ReadDouble, &v.numbers);
        break;
    case TYPE_TIME:
        v.kind = Kind::Time;
        if (size >= 8) v.times.push_back(ReadTime(body));
        break;
    case TYPE_TIME_RANGE:
        v.kind = Kind::Time;
        ReadRange(body, size, 8, ReadTime, &v.times);
        break;
    default:
        break;
    }
    // Every value has an entry: an empty or unreadable one is the empty text.
    if (v.Count() == 0) return Value::OfText(std::string());
    return v;
}

}  // namespace formula

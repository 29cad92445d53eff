// Formula evaluation. Lists combine pairwise, the shorter list's last entry
// standing in for the missing ones; a comparison is true when any pair (any
// combination, when permuted) holds. Conditions are numbers, true when the
// first entry is not 0. Every value stays within the size of an item value.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/charset.h"
#include "platform/database.h"
#include "platform/db_internal.h"
#include "platform/formula_internal.h"
#include "platform/lmbcs.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace formula {
namespace {

// Walks a parsed program's trees and computes their values against a note. Evaluate checks the
// note and hands the program to an Evaluator, whose Run takes the statements in order. Eval
// recurses through a tree, reading fields from the note, sending functions through Call and
// folding operators from the left through Infix. A value has one kind and keeps its entries in the
// vector for that kind. A failing status passes straight up and ends the run.
const DWORD kDayMask = 0x00FFFFFF;
// Hundredths of a second in a day: 24 * 3600 * 100.
const long long kTicksPerDay = 8640000;

// %g keeps six significant digits and drops trailing zeros: 0.5 stays 0.5, while 1234567 becomes
// 1.23457e+06.
std::string NumberText(double number) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "%g", number);
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string TimeText(const TIMEDATE& time) {
    char text[80];
    WORD length = 0;
    // A time that cannot be converted gives an empty text, not an error, so Text still yields one
    // entry per time.
    if (ConvertTIMEDATEToText(nullptr, nullptr, &time, text, sizeof text, &length) != NOERROR) return std::string();
    return std::string(text, length);
}

// Orders times: the day first, then the time of day; a missing part counts
// as 0.
long long TimeKey(const TIMEDATE& time) {
    // The mask drops the top byte, so times that differ only there have the same key and compare
    // as equal.
    long long day = time.Innards[1] == ANYDAY ? 0 : static_cast<long long>(time.Innards[1] & kDayMask);
    long long ticks = time.Innards[0] == ALLDAY ? 0 : static_cast<long long>(time.Innards[0]);
    // Day 2 with 5 ticks gives 17280005, so any later day outweighs any time of day.
    return day * kTicksPerDay + ticks;
}

// What the time holds decides the case: a time of day alone goes round the clock, a date alone
// moves by whole days, and a full time carries from one part to the other. With neither part there
// is nothing to shift, which is an error.
STATUS AddSeconds(const TIMEDATE& time, double seconds, TIMEDATE* out) {
    // Past about 30,000 years there is no day to land on.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return ERR_TIME_CONVERSION;
    // The limit above keeps this within 1e14 either way, far inside a long long.
    long long hundredths = std::llround(seconds * 100);
    *out = time;
    if (time.Innards[1] == ANYDAY) {
        if (time.Innards[0] == ALLDAY) return ERR_TIME_CONVERSION;
        // The remainder keeps the sign of its left side: 100 ticks less 2 seconds is -100, and
        // adding a day makes it 8639900, one second before midnight.
        long long ticks = (static_cast<long long>(time.Innards[0]) + hundredths) % kTicksPerDay;
        out->Innards[0] = static_cast<DWORD>(ticks < 0 ? ticks + kTicksPerDay : ticks);
        return NOERROR;
    }
    long long day = time.Innards[1] & kDayMask;
    if (time.Innards[0] == ALLDAY) {
        // Rounds down, so one second less moves a bare date back a whole day, while 86399 seconds
        // more leave it where it is.
        day += static_cast<long long>(std::floor(seconds / 86400));
    } else {
        long long total = day * kTicksPerDay + time.Innards[0] + hundredths;
        // Division truncates towards 0, so negative totals are rounded down by hand: -1 gives day
        // -1 and tick 8639999. The tick stored below is therefore within one day.
        day = total >= 0 ? total / kTicksPerDay : -((-total + kTicksPerDay - 1) / kTicksPerDay);
        out->Innards[0] = static_cast<DWORD>(total - day * kTicksPerDay);
    }
    // Keeps the day inside its 24 bits, so it cannot spill into the top byte that the next line
    // carries over. By now out may be partly changed; callers must ignore it after an error.
    if (day <= 0 || day >= static_cast<long long>(kDayMask)) return ERR_TIME_CONVERSION;
    out->Innards[1] = (time.Innards[1] & ~kDayMask) | static_cast<DWORD>(day);
    return NOERROR;
}

// A date without a time; ERR_TIME_CONVERSION for a date that does not exist.
STATUS DateOnly(double year, double month, double day, TIMEDATE* out) {
    // Written as a negated whole so that a NaN, which fails each comparison, is refused. The upper
    // bounds are exclusive because fractions are cut off below: month 12.9 becomes 12.
    if (!(year >= 1 && year < 10000 && month >= 1 && month < 13 && day >= 1 && day < 32))
        return ERR_TIME_CONVERSION;
    TIME t;
    std::memset(&t, 0, sizeof t);
    t.year = static_cast<int>(year);
    t.month = static_cast<int>(month);
    t.day = static_cast<int>(day);
    // The ranges above let 31 February through; refusing it is left to this conversion.
    if (TimeLocalToGM(&t)) return ERR_TIME_CONVERSION;
    out->Innards[0] = ALLDAY;
    // Drops the top byte, so the same day gives the same word whatever the conversion put there.
    out->Innards[1] = t.GM.Innards[1] & kDayMask;
    return NOERROR;
}

// The date of a time, in the zone it was made in.
STATUS DateOf(const TIMEDATE& time, TIMEDATE* out) {
    // A bare date has no time of day to convert between zones, so its day number is taken as it
    // is.
    if (time.Innards[0] == ALLDAY && time.Innards[1] != ANYDAY) {
        out->Innards[0] = ALLDAY;
        out->Innards[1] = time.Innards[1] & kDayMask;
        return NOERROR;
    }
    TIME t;
    std::memset(&t, 0, sizeof t);
    t.GM = time;
    // A negative year is treated as a time that has no date to give.
    if (TimeGMToLocal(&t) || t.year < 0) return ERR_TIME_CONVERSION;
    return DateOnly(t.year, t.month, t.day, out);
}

// Changes the case of the letters of LMBCS text; every other character
// keeps its bytes.
std::string ChangeCase(const std::string& text, bool upper) {
    std::string out;
    const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        lmbcs::Char c = lmbcs::Decode(p + i, text.size() - i);
        // Moves on at least one byte when nothing could be decoded, or the loop would stand still.
        size_t step = c.length ? c.length : 1;
        uint32_t mapped = c.valid ? (upper ? charset::ToUpper(c.code) : charset::ToLower(c.code)) : c.code;
        // Encoding again need not give back the same bytes, so it is done only when the case
        // really changes. The new character may also take more bytes, which is why Call measures
        // the result.
        if (c.valid && mapped != c.code) lmbcs::Encode(mapped, out);
        else out.append(text, i, step);
        i += step;
    }
    return out;
}

// Serves one Evaluate call and holds nothing but the note. Operators work in place: the left
// operand's value is replaced by the result.
class Evaluator {
public:
    explicit Evaluator(NOTEHANDLE note) : note_(note) {}

    // Each statement overwrites the result, so the last one's value remains, and in the same way
    // the last SELECT decides matches. After a failure both hold whatever had been reached and
    // must not be used.
    STATUS Run(const Program& program, Value* result, bool* matches) {
        *matches = true;
        for (const Statement& statement : program.statements) {
            STATUS status = Eval(*statement.expression, result);
            if (status != NOERROR) return status;
            if (statement.select) {
                bool truth = false;
                status = Truth(*result, &truth);
                if (status != NOERROR) return status;
                *matches = truth;
            }
        }
        return NOERROR;
    }

private:
    // Reads entry 0 without looking at the count, so a number value must have at least one entry.
    // Texts and times are not conditions: a quoted 1 gives ERR_FORMULA_TYPE.
    static STATUS Truth(const Value& v, bool* truth) {
        if (v.kind != Kind::Number) return ERR_FORMULA_TYPE;
        *truth = v.numbers[0] != 0;
        return NOERROR;
    }

    static Value Boolean(bool truth) { return Value::OfNumber(truth ? 1 : 0); }

    static STATUS Checked(Value* v) { return EncodedSize(*v) > kMaxValueBytes ? ERR_FORMULA_RESULT_TOO_BIG : NOERROR; }

    // A missing field is one empty text, not an empty list: the operators index the last entry as
    // count - 1, which would wrap round for a count of 0.
    STATUS Field(const std::string& name, Value* out) {
        *out = Value::OfText(std::string());
        // A name longer than a WORD can count would be cut by the cast below and might match
        // another field.
        if (note_ == NULLHANDLE || name.size() > 0xFFFF) return NOERROR;
        BLOCKID value;
        DWORD length = 0;
        STATUS status =
            NSFItemInfo(note_, name.data(), static_cast<WORD>(name.size()), nullptr, nullptr, &value, &length);
        if (status == ERR_ITEM_NOT_FOUND) return NOERROR;
        if (status != NOERROR) return status;
        // Refused before the block is locked and decoded; the 2 allows for the type word in front
        // of the value.
        if (length > kMaxValueBytes + 2) return ERR_FORMULA_RESULT_TOO_BIG;
        const unsigned char* p = static_cast<const unsigned char*>(OSLockBlock(value));
        if (!p) return ERR_BAD_HANDLE;
        *out = Decode(p, length);
        OSUnlockBlock(value);
        return NOERROR;
    }

    // Recurses as deep as the tree goes, so it relies on formulas that nest too deeply having been
    // refused when parsed.
    STATUS Eval(const Node& node, Value* out) {
        switch (node.type) {
        case Node::Literal:
            *out = node.literal;
            return NOERROR;
        case Node::Field:
            return Field(node.name, out);
        case Node::Call:
            return Call(node, out);
        case Node::Prefix: {
            STATUS status = Eval(*node.operands[0], out);
            if (status != NOERROR) return status;
            return PrefixOp(node.ops[0].op, out);
        }
        // Folds from the left: 10 - 4 - 3 becomes 6, then 3. ops[i - 1] stands between operands i
        // - 1 and i. The size is checked after each step, so a long chain stops growing at the
        // limit instead of being measured once at the end.
        case Node::Chain: {
            STATUS status = Eval(*node.operands[0], out);
            for (size_t i = 1; i < node.operands.size() && status == NOERROR; ++i) {
                Value right;
                status = Eval(*node.operands[i], &right);
                if (status == NOERROR) status = Infix(node.ops[i - 1], out, right);
                if (status == NOERROR) status = Checked(out);
            }
            return status;
        }
        }
        return ERR_FORMULA_SYNTAX;
    }

    // Not reduces a list to one truth value taken from its first entry, while Negate changes each
    // entry. Another prefix operator leaves numbers as they are but still refuses texts and times.
    static STATUS PrefixOp(Op op, Value* v) {
        if (op == Op::Not) {
            bool truth = false;
            STATUS status = Truth(*v, &truth);
            if (status == NOERROR) *v = Boolean(!truth);
            return status;
        }
        if (v->kind != Kind::Number) return ERR_FORMULA_TYPE;
        if (op == Op::Negate)
            for (double& n : v->numbers) n = -n;
        return NOERROR;
    }

    STATUS Infix(const Node::Joint& joint, Value* left, const Value& right) {
        switch (joint.op) {
        // Only the vector of the shared kind holds entries, so appending all three needs no switch
        // on the kind.
        case Op::List:
            if (left->kind != right.kind) return ERR_FORMULA_TYPE;
            left->texts.insert(left->texts.end(), right.texts.begin(), right.texts.end());
            left->numbers.insert(left->numbers.end(), right.numbers.begin(), right.numbers.end());
            left->times.insert(left->times.end(), right.times.begin(), right.times.end());
            return NOERROR;
        case Op::And:
        // Both sides have been evaluated by now, so nothing is short-circuited: a division by zero
        // to the right of an Or fails the formula even when the left side is true.
        case Op::Or: {
            bool a = false, b = false;
            STATUS status = Truth(*left, &a);
            if (status == NOERROR) status = Truth(right, &b);
            if (status == NOERROR) *left = Boolean(joint.op == Op::And ? a && b : a || b);
            return status;
        }
        case Op::Compare:
            return Compare(joint, left, right);
        default:
            return Arithmetic(joint.op, left, right);
        }
    }

    // -1, 0 or 1 for entries i and j of two values of one kind.
    static int Order(const Value& a, size_t i, const Value& b, size_t j) {
        switch (a.kind) {
        case Kind::Number:
            return a.numbers[i] < b.numbers[j] ? -1 : a.numbers[i] > b.numbers[j] ? 1 : 0;
        case Kind::Time: {
            long long x = TimeKey(a.times[i]), y = TimeKey(b.times[j]);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default: {
            // Byte order, so case matters and a capital Z (0x5A) comes before a small a (0x61).
            int c = a.texts[i].compare(b.texts[j]);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        }
    }

    static bool Holds(CompareOp op, int order) {
        switch (op) {
        case CompareOp::Equal: return order == 0;
        case CompareOp::NotEqual: return order != 0;
        case CompareOp::Less: return order < 0;
        case CompareOp::Greater: return order > 0;
        case CompareOp::LessEqual: return order <= 0;
        case CompareOp::GreaterEqual: return order >= 0;
        }
        return false;
    }

    // With 1:2 against 2:1, Equal is false pair by pair but true when permuted. Since one pair is
    // enough, Equal and NotEqual can both be true: 1:2 against 1:3 has an equal pair and an
    // unequal one.
    static STATUS Compare(const Node::Joint& joint, Value* left, const Value& right) {
        if (left->kind != right.kind) return ERR_FORMULA_TYPE;
        size_t a = left->Count(), b = right.Count();
        bool any = false;
        if (joint.permuted) {
            for (size_t i = 0; i < a && !any; ++i)
                for (size_t j = 0; j < b && !any; ++j) any = Holds(joint.compare, Order(*left, i, right, j));
        } else {
            // min repeats the last entry of the shorter side: one entry against three is read at
            // index 0 each time. Both counts must be at least 1.
            for (size_t k = 0; k < std::max(a, b) && !any; ++k)
                any = Holds(joint.compare, Order(*left, std::min(k, a - 1), right, std::min(k, b - 1)));
        }
        *left = Boolean(any);
        return NOERROR;
    }

    // The kinds and the operator together choose the case, and a combination not listed is
    // ERR_FORMULA_TYPE. The result is built apart and moved into left at the end, so a failure
    // leaves left as it was.
    static STATUS Arithmetic(Op op, Value* left, const Value& right) {
        size_t a = left->Count(), b = right.Count(), n = std::max(a, b);
        Value out;
        if (left->kind == Kind::Text && right.kind == Kind::Text && op == Op::Add) {
            // Measured as it grows: many short entries joined to one long
            // text would otherwise take far more memory than any value holds.
            size_t size = 0;
            for (size_t k = 0; k < n; ++k) {
                const std::string& x = left->texts[std::min(k, a - 1)];
                const std::string& y = right.texts[std::min(k, b - 1)];
                // The 2 is the length word an entry has in a stored list. The running sum leaves
                // out the list's own head, so Eval still measures the finished value.
                size += 2 + x.size() + y.size();
                if (size > kMaxValueBytes) return ERR_FORMULA_RESULT_TOO_BIG;
                out.texts.push_back(x + y);
            }
        } else if (left->kind == Kind::Number && right.kind == Kind::Number) {
            out.kind = Kind::Number;
            for (size_t k = 0; k < n; ++k) {
                double x = left->numbers[std::min(k, a - 1)], y = right.numbers[std::min(k, b - 1)];
                // Tested entry by entry: a single 0 in the divisor list fails the whole operation.
                if (op == Op::Divide && y == 0) return ERR_FORMULA_DIVIDE_BY_ZERO;
                out.numbers.push_back(op == Op::Add        ? x + y
                                      : op == Op::Subtract ? x - y
                                      : op == Op::Multiply ? x * y
                                                           : x / y);
            }
        } else if (left->kind == Kind::Time && right.kind == Kind::Time && op == Op::Subtract) {
            // The difference of two times is in seconds.
            out.kind = Kind::Number;
            // Keys count hundredths, hence the division: 250 apart gives 2.5. A time without a
            // date counts as day 0, so subtracting it from a full time gives a very large number.
            for (size_t k = 0; k < n; ++k)
                out.numbers.push_back(
                    static_cast<double>(TimeKey(left->times[std::min(k, a - 1)]) - TimeKey(right.times[std::min(k, b - 1)])) /
                    100);
        } else if ((op == Op::Add || op == Op::Subtract) && left->kind == Kind::Time && right.kind == Kind::Number) {
            out.kind = Kind::Time;
            for (size_t k = 0; k < n; ++k) {
                double seconds = right.numbers[std::min(k, b - 1)];
                TIMEDATE t;
                STATUS status = AddSeconds(left->times[std::min(k, a - 1)], op == Op::Add ? seconds : -seconds, &t);
                if (status != NOERROR) return status;
                out.times.push_back(t);
            }
        } else if (op == Op::Add && left->kind == Kind::Number && right.kind == Kind::Time) {
            // Adding works in either order, so the sides are swapped and the case above does the
            // work; the recursion goes one level. Number minus time has no meaning and falls
            // through to the type error.
            Value swapped = right;
            STATUS status = Arithmetic(Op::Add, &swapped, *left);
            if (status != NOERROR) return status;
            out = std::move(swapped);
        } else {
            return ERR_FORMULA_TYPE;
        }
        *left = std::move(out);
        return NOERROR;
    }

    STATUS Arguments(const Node& node, std::vector<Value>* values) {
        values->resize(node.operands.size());
        for (size_t i = 0; i < node.operands.size(); ++i) {
            STATUS status = Eval(*node.operands[i], &(*values)[i]);
            if (status != NOERROR) return status;
        }
        return NOERROR;
    }

    STATUS Call(const Node& node, Value* out) {
        // These functions run before any argument is evaluated. If needs that, because it must not
        // evaluate the values it does not choose, and Command fails without looking at its
        // arguments.
        switch (node.function) {
        case Function::All:
        case Function::True:
        case Function::Yes:
            *out = Boolean(true);
            return NOERROR;
        case Function::False:
        case Function::No:
        case Function::IsDocBeingEdited:  // a server edits no document
            *out = Boolean(false);
            return NOERROR;
        case Function::Command:
            return ERR_FORMULA_COMMAND;
        case Function::If:
            return If(node, out);
        case Function::Now: {
            TIMEDATE now;
            OSCurrentTIMEDATE(&now);
            *out = Value::OfTime(now);
            return NOERROR;
        }
        case Function::Today: {
            TIMEDATE now, today;
            OSCurrentTIMEDATE(&now);
            STATUS status = DateOf(now, &today);
            if (status == NOERROR) *out = Value::OfTime(today);
            return status;
        }
        default:
            break;
        }
        std::vector<Value> args;
        // Nothing below checks how many arguments there are: reading args[0] to args[2] relies on
        // the parser having refused a wrong number.
        STATUS status = Arguments(node, &args);
        if (status != NOERROR) return status;
        switch (node.function) {
        case Function::Text:
            return Text(args[0], out);
        case Function::LowerCase:
        case Function::UpperCase:
            if (args[0].kind != Kind::Text) return ERR_FORMULA_TYPE;
            *out = Value();
            for (const std::string& t : args[0].texts) out->texts.push_back(ChangeCase(t, node.function == Function::UpperCase));
            // Changing case can lengthen a text, so the result is measured even though the
            // argument was within the limit.
            return Checked(out);
        case Function::Contains: {
            if (args[0].kind != Kind::Text || args[1].kind != Kind::Text) return ERR_FORMULA_TYPE;
            bool any = false;
            // True when any part occurs in any text. The search compares bytes, so case matters,
            // and an empty part is found in every text.
            for (const std::string& text : args[0].texts)
                for (const std::string& part : args[1].texts) any = any || text.find(part) != std::string::npos;
            *out = Boolean(any);
            return NOERROR;
        }
        case Function::Date:
            return Date(args, out);
        default:
            return ERR_FORMULA_SYNTAX;
        }
    }

    // Conditions in order; the value of the first that holds, else the last.
    STATUS If(const Node& node, Value* out) {
        // Operands are pairs of condition and value with a last value after them, so the count
        // must be odd. With five, last is 4, the conditions are 0 and 2, and operand 4 is the
        // else. An error in a value that is not chosen does not surface.
        size_t last = node.operands.size() - 1;
        for (size_t i = 0; i < last; i += 2) {
            Value condition;
            bool truth = false;
            STATUS status = Eval(*node.operands[i], &condition);
            if (status == NOERROR) status = Truth(condition, &truth);
            if (status != NOERROR) return status;
            if (truth) return Eval(*node.operands[i + 1], out);
        }
        return Eval(*node.operands[last], out);
    }

    // Only one of the three vectors holds entries, so exactly one step adds anything; texts pass
    // through unchanged.
    static STATUS Text(const Value& v, Value* out) {
        *out = Value();
        for (double n : v.numbers) out->texts.push_back(NumberText(n));
        for (const TIMEDATE& t : v.times) out->texts.push_back(TimeText(t));
        out->texts.insert(out->texts.end(), v.texts.begin(), v.texts.end());
        return Checked(out);
    }

    // @Date(time) per entry; @Date(year; month; day) from the first numbers.
    static STATUS Date(const std::vector<Value>& args, Value* out) {
        *out = Value();
        out->kind = Kind::Time;
        // The number of arguments alone picks the form, so a single number is a type error and not
        // taken as a year.
        if (args.size() == 1) {
            if (args[0].kind != Kind::Time) return ERR_FORMULA_TYPE;
            for (const TIMEDATE& t : args[0].times) {
                TIMEDATE date;
                STATUS status = DateOf(t, &date);
                if (status != NOERROR) return status;
                out->times.push_back(date);
            }
            return NOERROR;
        }
        for (const Value& arg : args)
            if (arg.kind != Kind::Number) return ERR_FORMULA_TYPE;
        TIMEDATE date;
        STATUS status = DateOnly(args[0].numbers[0], args[1].numbers[0], args[2].numbers[0], &date);
        if (status == NOERROR) out->times.push_back(date);
        return status;
    }

    // NULLHANDLE means no note, and Field then answers with an empty text.
    NOTEHANDLE note_;
};

}  // namespace

STATUS Evaluate(const Program& program, NOTEHANDLE note, Value* result, bool* matches) {
    // Checked once before the run, so a bad handle is reported even by a formula that reads no
    // field.
    if (note != NULLHANDLE && !nsf::FindNote(note)) return ERR_BAD_NOTE_HANDLE;
    return Evaluator(note).Run(program, result, matches);
}

}  // namespace formula

/*
 * Evaluates formulas against a note and keeps a text list of attachment names on it. Both formula
 * tests end in EvaluatesNonZero, which runs the formula and has ResultIsZero read the typed
 * result; one test first compiles a fixed formula, the other is handed a compiled one. The name
 * list shares no state with them.
 */
#include "gateway/note_checks.h"

#include <string.h>

#include "gateway/gateway_globals.h"
#include "platform/database.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/status.h"

namespace {

constexpr DWORD kNumberSize = sizeof(double);
constexpr DWORD kRangeHeaderSize = 4;  // entry count, range count

// Whether the typed result is the number 0 or a number range whose first
// value is 0.
bool ResultIsZero(DHANDLE result, WORD length) {
    const BYTE* value = static_cast<const BYTE*>(OSLockObject(result));
    if (!value) return false;
    bool zero = false;
    WORD type = 0;
    if (length >= sizeof type) memcpy(&type, value, sizeof type);
    double number = 1;
    // The value follows the two-byte type word and may be misaligned for a double, hence memcpy. A
    // number needs 2 + 8 = 10 bytes, a range 2 + 4 + 8 = 14; a shorter result, or one of another
    // type, does not count as zero.
    if (type == TYPE_NUMBER && length >= sizeof type + kNumberSize) {
        memcpy(&number, value + sizeof type, kNumberSize);
        zero = number == 0;
    } else if (type == TYPE_NUMBER_RANGE && length >= sizeof type + kRangeHeaderSize + kNumberSize) {
        WORD count = 0;
        memcpy(&count, value + sizeof type, sizeof count);
        memcpy(&number, value + sizeof type + kRangeHeaderSize, kNumberSize);
        zero = count > 0 && number == 0;
    }
    OSUnlockObject(result);
    return zero;
}

// 0 when the formula (compiled, or text) evaluates to 0 on the note, else 1.
int EvaluatesNonZero(const void* formula, NOTEHANDLE note) {
    HCOMPUTE compute = NULLHANDLE;
    // A formula that cannot be started or evaluated gives 1, so check_match_formula takes it for a
    // match.
    if (NSFComputeStart(0, formula, &compute) != NOERROR) return 1;
    DHANDLE result = NULLHANDLE;
    WORD length = 0;
    STATUS status = NSFComputeEvaluate(compute, note, &result, &length, nullptr, nullptr, nullptr);
    NSFComputeStop(compute);
    if (status != NOERROR || result == NULLHANDLE) return 1;
    const bool zero = ResultIsZero(result, length);
    OSMemFree(result);
    return zero ? 0 : 1;
}

}  // namespace

int check_is_doc_being_edited(NOTEHANDLE note) {
    static const char kFormula[] = "@IsDocBeingEdited";
    FORMULAHANDLE formula = NULLHANDLE;
    WORD length = 0;
    if (NSFFormulaCompile(nullptr, 0, kFormula, sizeof kFormula - 1, &formula, &length, nullptr, nullptr, nullptr,
                          nullptr, nullptr) != NOERROR) {
        AddInLogMessageText("%s: Unable to compile @IsDocBeingModified formula", 0, gProgramName);
        return 0;
    }
    // The compiled formula is used by address, so its handle stays locked until the evaluation is
    // over and is freed only after the unlock.
    const void* compiled = OSLockObject(formula);
    const int edited = compiled ? EvaluatesNonZero(compiled, note) : 0;
    if (compiled) OSUnlockObject(formula);
    OSMemFree(formula);
    return edited;
}

int check_match_formula(zn_context*, NOTEHANDLE note, const char* formula) {
    if (!formula || !formula[0]) return 1;
    return EvaluatesNonZero(formula, note);
}

STATUS temp_store_attchment_name_to_note(void*, NOTEHANDLE note, const char* name, WORD* count) {
    if (count) *count = 0;
    if (!name) return ERR_BAD_PARAMETER;
    const size_t length = strlen(name);
    if (length > 0xFFFF) return ERR_BAD_PARAMETER;
    // TRUE admits duplicates: a name stored twice takes two entries.
    STATUS status = NSFItemAppendTextList(note, gAttachmentNames, name, static_cast<WORD>(length), TRUE);
    if (status == NOERROR && count) *count = NSFItemGetTextListEntries(note, gAttachmentNames);
    return status;
}

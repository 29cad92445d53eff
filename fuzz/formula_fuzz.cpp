// Formulas from arbitrary input: compiled as formula text and, when that
// works, decompiled (it must come back unchanged), started and evaluated
// against a note with fields of every kind; and the same bytes taken as a
// compiled formula: measured within their exact length, then decompiled and
// started by the pointer alone with a NUL after them. Every copy is a heap
// array of exactly its size, so an over-read is caught by the sanitizer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_note.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

NOTEHANDLE FormulaNote() {
    static NOTEHANDLE note = NULLHANDLE;
    if (!note) {
        note = TheFuzzNote().note;
        double price = 12.5;
        TIMEDATE when = {{3600000UL, 2460369UL}};
        const unsigned char sizes[] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};
        if (NSFItemSetText(note, "Subject", "Hello World", 0xFFFF) != NOERROR ||
            NSFItemAppendTextList(note, "Tags", "red", 3, TRUE) != NOERROR ||
            NSFItemAppendTextList(note, "Tags", "green", 5, TRUE) != NOERROR ||
            NSFItemSetNumber(note, "Price", &price) != NOERROR || NSFItemSetTime(note, "When", &when) != NOERROR ||
            NSFItemAppend(note, 0, "Sizes", 5, TYPE_NUMBER_RANGE, sizes, sizeof sizes) != NOERROR)
            std::abort();
    }
    return note;
}

// Evaluates a started computation; a result is a typed value of its length.
void EvaluateAndStop(HCOMPUTE compute) {
    DHANDLE result = NULLHANDLE;
    WORD length = 0;
    BOOL matches = FALSE;
    if (NSFComputeEvaluate(compute, FormulaNote(), &result, &length, &matches, nullptr, nullptr) == NOERROR) {
        DWORD size = 0;
        Require(length >= 2 && OSMemGetSize(result, &size) == NOERROR && size == length);
        Require(matches == TRUE || matches == FALSE);
        OSMemFree(result);
    } else {
        Require(result == NULLHANDLE);
    }
    Require(NSFComputeStop(compute) == NOERROR);
}

void AsText(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) return;
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    if (size) std::memcpy(text.get(), data, size);
    FORMULAHANDLE formula = NULLHANDLE;
    WORD length = 0;
    STATUS error = NOERROR;
    WORD line = 0, column = 0, offset = 0, faultLength = 0;
    STATUS status = NSFFormulaCompile(nullptr, 0, text.get(), static_cast<WORD>(size), &formula, &length, &error,
                                      &line, &column, &offset, &faultLength);
    if (status != NOERROR) {
        Require(formula == NULLHANDLE && error == status && offset <= size && line >= 1 && column >= 1);
        return;
    }
    Require(length % 2 == 0);
    const char* compiled = static_cast<const char*>(OSLockObject(formula));
    Require(compiled && NSFFormulaCompiledLength(compiled, length) == length);
    // The compiled form survives a copy of exactly its length.
    std::unique_ptr<char[]> copy(new char[length]);
    std::memcpy(copy.get(), compiled, length);
    OSUnlockObject(formula);
    OSMemFree(formula);
    DHANDLE back = NULLHANDLE;
    WORD backLength = 0;
    Require(NSFFormulaDecompile(copy.get(), FALSE, &back, &backLength) == NOERROR);
    Require(backLength == size && std::memcmp(OSLockObject(back), data, size) == 0);
    OSUnlockObject(back);
    OSMemFree(back);
    HCOMPUTE compute = NULLHANDLE;
    Require(NSFComputeStart(0, copy.get(), &compute) == NOERROR);
    EvaluateAndStop(compute);
}

void AsCompiled(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    WORD length = NSFFormulaCompiledLength(exact.get(), static_cast<DWORD>(size));
    Require(length <= size && length % 2 == 0);
    std::unique_ptr<char[]> terminated(new char[size + 1]);
    if (size) std::memcpy(terminated.get(), data, size);
    terminated[size] = '\0';
    DHANDLE text = NULLHANDLE;
    WORD textLength = 0;
    if (NSFFormulaDecompile(terminated.get(), FALSE, &text, &textLength) == NOERROR) {
        Require(textLength < size);
        OSMemFree(text);
    }
    HCOMPUTE compute = NULLHANDLE;
    if (NSFComputeStart(0, terminated.get(), &compute) == NOERROR) EvaluateAndStop(compute);
    else Require(compute == NULLHANDLE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AsText(data, size);
    AsCompiled(data, size);
    return 0;
}

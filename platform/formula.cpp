// Compiling, decompiling and computing formulas. A compiled formula keeps
// its source, so decompiling gives back exactly what was compiled; a
// computation parses it once when it starts.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/formula.h"
#include "platform/formula_internal.h"
#include "platform/memory.h"
#include "platform/status.h"

namespace formula {
namespace {

// Turns formula text into a self-checking block and back, and keeps the computations that evaluate
// it. Compiling parses the text to find faults, then wraps the source itself behind a signature, a
// length and a hash; the parsed program is dropped. Starting a computation unwraps the block, or
// takes plain text, parses it again and files the program under a handle. Evaluating looks the
// handle up and runs the program, and stopping removes it. The table of computations is shared by
// all threads behind one mutex.
const WORD kFormulaBlockType = 0x0600;
const char kSignature[] = "\x1F" "DF1";
const size_t kSignatureLength = 4;
const size_t kLengthDigits = 4;
const size_t kCheckDigits = 8;
// 16 bytes: 4 of signature, 4 digits of length, 8 of hash. Writing the numbers as hexadecimal text
// keeps NUL bytes out of the header, which binary numbers would not.
const size_t kHeaderLength = kSignatureLength + kLengthDigits + kCheckDigits;

// Relies on DWORD multiplication wrapping modulo 2^32. Wrap stores the result and Unwrap
// recomputes it, so a change here makes blocks already stored unreadable.
DWORD Check(const char* source, size_t length) {
    DWORD hash = 2166136261UL;  // FNV-1a
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(source[i]);
        hash *= 16777619UL;
    }
    hash ^= static_cast<DWORD>(length);
    return hash * 16777619UL;
}

// Most significant digit first, padded with zeros: 26 in four digits is 001A. Digits that do not
// fit are dropped from the high end.
void PutHex(unsigned char* out, DWORD value, size_t digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < digits; ++i) out[i] = kDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
}

// Reads hexadecimal digits (upper case, as written); false at anything else,
// a NUL included, so nothing past a NUL is read.
bool GetHex(const unsigned char* in, size_t digits, DWORD* value) {
    *value = 0;
    for (size_t i = 0; i < digits; ++i) {
        unsigned char c = in[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        *value = (*value << 4) | static_cast<DWORD>(digit);
    }
    return true;
}

struct Computation {
    Program program;
};

struct Computations {
    std::mutex mutex;
    std::map<HCOMPUTE, std::shared_ptr<Computation>> running;
    // Handles run from here to 0xEFFFFFFF and then start over.
    HCOMPUTE next = 0xE0000000UL;
};

// Never destroyed: a computation may be stopped from a static destructor.
Computations& Running() {
    static Computations* computations = new Computations;
    return *computations;
}

// Returns a shared owner, not a pointer into the map, so NSFComputeStop on another thread can
// erase the entry while an evaluation still uses its program. Null for an unknown handle.
std::shared_ptr<Computation> FindComputation(HCOMPUTE handle) {
    Computations& c = Running();
    std::lock_guard<std::mutex> guard(c.mutex);
    auto it = c.running.find(handle);
    return it == c.running.end() ? nullptr : it->second;
}

// Copies bytes into a new memory handle, with a NUL after them when asked.
STATUS NewBlock(const void* bytes, size_t length, bool terminate, DHANDLE* retHandle) {
    STATUS status = OSMemAlloc(kFormulaBlockType, static_cast<DWORD>(length + (terminate ? 1 : 0)), retHandle);
    if (status != NOERROR) return status;
    unsigned char* p = static_cast<unsigned char*>(OSLockObject(*retHandle));
    if (!p) {
        // Frees the block and clears the handle, so a failed lock leaves the caller nothing to
        // release.
        OSMemFree(*retHandle);
        *retHandle = NULLHANDLE;
        return ERR_BAD_HANDLE;
    }
    // An empty buffer may have a null address, which memcpy must not be given even for 0 bytes.
    if (length) std::memcpy(p, bytes, length);
    OSUnlockObject(*retHandle);
    return NOERROR;
}

void LineAndColumn(const char* text, size_t offset, WORD* line, WORD* column) {
    size_t lines = 1, lineStart = 0;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++lines;
            lineStart = i + 1;
        }
    // Capped because the cast alone would wrap a large count round to a small one.
    if (line) *line = static_cast<WORD>(std::min<size_t>(lines, 0xFFFF));
    if (column) *column = static_cast<WORD>(std::min<size_t>(offset - lineStart + 1, 0xFFFF));
}

}  // namespace

std::vector<unsigned char> Wrap(const char* source, size_t length) {
    // Sized once: one NUL at least after the text, and an even length for
    // items and records.
    size_t total = kHeaderLength + length + 1;
    // A 3-byte source makes 20 bytes and ends in one NUL; a 4-byte source makes 21, rounded to 22,
    // and ends in two. The zero fill below supplies them.
    total += total % 2;
    std::vector<unsigned char> out(total, 0);
    std::memcpy(out.data(), kSignature, kSignatureLength);
    PutHex(out.data() + kSignatureLength, static_cast<DWORD>(length), kLengthDigits);
    PutHex(out.data() + kSignatureLength + kLengthDigits, Check(source, length), kCheckDigits);
    if (length) std::memcpy(out.data() + kHeaderLength, source, length);
    return out;
}

// Stops at the first byte that differs. The signature holds no NUL, so a shorter text is not read
// past its terminator; NSFComputeStart depends on this when it is given plain text.
bool HasSignature(const unsigned char* bytes) {
    for (size_t i = 0; i < kSignatureLength; ++i)
        if (bytes[i] != static_cast<unsigned char>(kSignature[i])) return false;
    return true;
}

// Either output may be null, and both are written only after all the checks have passed, so a
// refusal leaves them untouched.
bool Unwrap(const unsigned char* bytes, size_t available, std::string* source, size_t* compiledLength) {
    // In order, and a NUL or the end of what is available stops the read.
    if (available < kHeaderLength) return false;
    DWORD length = 0, check = 0;
    if (!HasSignature(bytes) || !GetHex(bytes + kSignatureLength, kLengthDigits, &length) ||
        !GetHex(bytes + kSignatureLength + kLengthDigits, kCheckDigits, &check))
        return false;
    // Must mirror Wrap's rounding: 16 + 3 is odd and takes 1 byte of padding, 16 + 4 is even and
    // takes 2.
    size_t padding = (kHeaderLength + length) % 2 ? 1 : 2;
    size_t total = kHeaderLength + length + padding;
    // Four hexadecimal digits hold at most 65535, so total cannot have overflowed before this
    // test.
    if (length > kMaxSourceLength || total > available) return false;
    const unsigned char* text = bytes + kHeaderLength;
    // Looks for a NUL before the hash reads the text: with a pointer alone, nothing after the
    // first NUL may be touched, and the declared length could reach beyond it.
    for (size_t i = 0; i < length; ++i)
        if (text[i] == 0) return false;
    // The first NUL ends what may be read; a second padding byte is not.
    if (text[length] != 0) return false;
    if (Check(reinterpret_cast<const char*>(text), length) != check) return false;
    if (source) source->assign(reinterpret_cast<const char*>(text), length);
    if (compiledLength) *compiledLength = total;
    return true;
}

}  // namespace formula

using namespace formula;

extern "C" {

STATUS NSFFormulaCompile(const char* formulaName, WORD formulaNameLength, const char* formulaText,
                         WORD formulaTextLength, FORMULAHANDLE* rethFormula, WORD* retFormulaLength,
                         STATUS* retCompileError, WORD* retCompileErrorLine, WORD* retCompileErrorColumn,
                         WORD* retCompileErrorOffset, WORD* retCompileErrorLength) {
    (void)formulaName;
    (void)formulaNameLength;
    // Outputs are cleared before any argument is checked, so they hold defined values on each way
    // out.
    if (retFormulaLength) *retFormulaLength = 0;
    if (retCompileError) *retCompileError = NOERROR;
    if (retCompileErrorLine) *retCompileErrorLine = 0;
    if (retCompileErrorColumn) *retCompileErrorColumn = 0;
    if (retCompileErrorOffset) *retCompileErrorOffset = 0;
    if (retCompileErrorLength) *retCompileErrorLength = 0;
    if (!rethFormula) return ERR_BAD_PARAMETER;
    *rethFormula = NULLHANDLE;
    if (!formulaText && formulaTextLength) return ERR_BAD_PARAMETER;
    Fault fault;
    Program program;
    STATUS status;
    // An overlong text is not parsed at all. The fault starts at the first byte over the limit and
    // covers the whole excess.
    if (formulaTextLength > kMaxSourceLength) {
        status = fault.status = ERR_FORMULA_TOO_LONG;
        fault.offset = kMaxSourceLength;
        fault.length = formulaTextLength - kMaxSourceLength;
    } else {
        status = Parse(formulaText ? formulaText : "", formulaTextLength, &program, &fault);
    }
    if (status != NOERROR) {
        if (retCompileError) *retCompileError = status;
        LineAndColumn(formulaText, fault.offset, retCompileErrorLine, retCompileErrorColumn);
        if (retCompileErrorOffset) *retCompileErrorOffset = static_cast<WORD>(fault.offset);
        if (retCompileErrorLength) *retCompileErrorLength = static_cast<WORD>(std::min<size_t>(fault.length, 0xFFFF));
        return status;
    }
    std::vector<unsigned char> compiled = Wrap(formulaText ? formulaText : "", formulaTextLength);
    status = NewBlock(compiled.data(), compiled.size(), false, rethFormula);
    if (status == NOERROR && retFormulaLength) *retFormulaLength = static_cast<WORD>(compiled.size());
    return status;
}

STATUS NSFFormulaDecompile(const char* formulaBuffer, BOOL fSelectionFormula, DHANDLE* rethFormulaText,
                           WORD* retFormulaTextLength) {
    (void)fSelectionFormula;
    if (retFormulaTextLength) *retFormulaTextLength = 0;
    if (rethFormulaText) *rethFormulaText = NULLHANDLE;
    if (!formulaBuffer || !rethFormulaText) return ERR_BAD_PARAMETER;
    std::string source;
    // Read by the pointer alone: the header and the first NUL bound it.
    if (!Unwrap(reinterpret_cast<const unsigned char*>(formulaBuffer), static_cast<size_t>(-1) / 2, &source, nullptr))
        return ERR_FORMULA_NOT_COMPILED;
    STATUS status = NewBlock(source.data(), source.size(), true, rethFormulaText);
    if (status == NOERROR && retFormulaTextLength) *retFormulaTextLength = static_cast<WORD>(source.size());
    return status;
}

// The length includes the padding, so a block cut short by even its last NUL gives 0.
WORD NSFFormulaCompiledLength(const void* bytes, DWORD available) {
    size_t length = 0;
    if (!bytes || !Unwrap(static_cast<const unsigned char*>(bytes), available, nullptr, &length)) return 0;
    return static_cast<WORD>(length);
}

STATUS NSFComputeStart(WORD flags, const void* compiledFormula, HCOMPUTE* rethCompute) {
    (void)flags;
    if (rethCompute) *rethCompute = NULLHANDLE;
    if (!compiledFormula || !rethCompute) return ERR_BAD_PARAMETER;
    const unsigned char* bytes = static_cast<const unsigned char*>(compiledFormula);
    std::string source;
    // The signature alone decides which way the bytes are read; a damaged block is refused, not
    // tried again as text.
    if (HasSignature(bytes)) {
        // Half the range of size_t stands for an unknown size, so the size test cannot refuse and
        // the NUL tests bound the read.
        if (!Unwrap(bytes, static_cast<size_t>(-1) / 2, &source, nullptr)) return ERR_FORMULA_NOT_COMPILED;
    } else {
        const char* text = static_cast<const char*>(compiledFormula);
        // Looks one byte past the limit, which tells a text of exactly the maximum length from a
        // longer one without searching further for its end.
        size_t length = strnlen(text, kMaxSourceLength + 1);
        if (length > kMaxSourceLength) return ERR_FORMULA_TOO_LONG;
        source.assign(text, length);
    }
    std::shared_ptr<Computation> computation(new Computation);
    Fault fault;
    // Parsed before the lock is taken: other computations are not held up, and a faulty formula
    // leaves no entry in the table.
    STATUS status = Parse(source.data(), source.size(), &computation->program, &fault);
    if (status != NOERROR) return status;
    Computations& c = Running();
    std::lock_guard<std::mutex> guard(c.mutex);
    HCOMPUTE handle;
    // After the numbers have started over, a handle may still belong to a running computation, so
    // those in use are skipped.
    do {
        handle = c.next;
        c.next = c.next >= 0xEFFFFFFFUL ? 0xE0000000UL : c.next + 1;
    } while (c.running.count(handle));
    c.running[handle] = computation;
    *rethCompute = handle;
    return NOERROR;
}

STATUS NSFComputeEvaluate(HCOMPUTE hCompute, NOTEHANDLE hNote, DHANDLE* rethResult, WORD* retResultLength,
                          BOOL* retNoteMatchesFormula, BOOL* retNoteShouldBeDeleted, BOOL* retNoteModified) {
    if (rethResult) *rethResult = NULLHANDLE;
    if (retResultLength) *retResultLength = 0;
    if (retNoteMatchesFormula) *retNoteMatchesFormula = FALSE;
    if (retNoteShouldBeDeleted) *retNoteShouldBeDeleted = FALSE;
    if (retNoteModified) *retNoteModified = FALSE;
    std::shared_ptr<Computation> computation = FindComputation(hCompute);
    if (!computation) return ERR_BAD_COMPUTE_HANDLE;
    // Results are gathered in locals and handed out at the end, so a failure leaves the cleared
    // outputs in place.
    Value result;
    bool matches = true;
    STATUS status = Evaluate(computation->program, hNote, &result, &matches);
    if (status != NOERROR) return status;
    std::vector<unsigned char> typed;
    // Done even when the caller wants no handle, since the length and an encoding failure are
    // reported all the same.
    status = Encode(result, &typed);
    if (status != NOERROR) return status;
    if (rethResult) {
        status = NewBlock(typed.data(), typed.size(), false, rethResult);
        if (status != NOERROR) return status;
    }
    if (retResultLength) *retResultLength = static_cast<WORD>(typed.size());
    if (retNoteMatchesFormula) *retNoteMatchesFormula = matches ? TRUE : FALSE;
    return NOERROR;
}

STATUS NSFComputeStop(HCOMPUTE hCompute) {
    Computations& c = Running();
    std::lock_guard<std::mutex> guard(c.mutex);
    // erase gives the number of entries removed, so an unknown handle shows without a separate
    // lookup.
    return c.running.erase(hCompute) ? NOERROR : ERR_BAD_COMPUTE_HANDLE;
}

}  // extern "C"

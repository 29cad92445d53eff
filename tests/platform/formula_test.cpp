// Formulas: compiling keeps the source (decompiling gives it back, also from
// a copy in an item), compile faults with their place, evaluation of every
// operator and @-function the system uses, and bytes that are not a compiled
// formula failing cleanly without being read past their end.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/db_testing.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "platform/timedate.h"
#include "tests/support/note_fixture.h"

namespace {

// Typed values, byte by byte (little-endian, as items hold them).
std::string Word(unsigned w) { return std::string{static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)}; }
// Low word first, each word low byte first: 0x12345678 becomes 78 56 34 12.
std::string Dword(unsigned long d) { return Word(d & 0xFFFF) + Word((d >> 16) & 0xFFFF); }
std::string Double(double d) {
    char bytes[8];
    std::memcpy(bytes, &d, 8);  // i386 doubles are little-endian IEEE 754
    return std::string(bytes, 8);
}
// The type word is followed directly by the characters, with no length and no terminator; the
// length of the whole value implies the text's.
std::string Text(const std::string& text) { return Word(0x0500) + text; }
// Layout: type word, entry count, the length of each entry, then the texts run together. {"red",
// "ee"} gives the words 0x0501, 2, 3, 2 and then "redee", 13 bytes in all.
std::string TextList(const std::vector<std::string>& entries) {
    std::string out = Word(0x0501) + Word(static_cast<unsigned>(entries.size()));
    for (const std::string& e : entries) out += Word(static_cast<unsigned>(e.size()));
    for (const std::string& e : entries) out += e;
    return out;
}
std::string Number(double n) { return Word(0x0300) + Double(n); }
// A list of numbers has a zero word after its count, before the doubles, so {1, 2} takes 2 + 2 + 2
// + 16 = 22 bytes.
std::string Numbers(const std::vector<double>& numbers) {
    std::string out = Word(0x0301) + Word(static_cast<unsigned>(numbers.size())) + Word(0);
    for (double n : numbers) out += Double(n);
    return out;
}
// Ticks are hundredths of a second since midnight, so 10:00:00 is 36,000 seconds or 3600000. The
// day is a Julian day number.
std::string Time(unsigned long ticks, unsigned long day) { return Word(0x0400) + Dword(ticks) + Dword(day); }
// The same header as a list of numbers, followed by a ticks and day pair for each time.
std::string Times(const std::vector<std::pair<unsigned long, unsigned long>>& times) {
    std::string out = Word(0x0401) + Word(static_cast<unsigned>(times.size())) + Word(0);
    for (const auto& t : times) out += Dword(t.first) + Dword(t.second);
    return out;
}

// Stands in the ticks of a value that has a date but no time of day, as @Date and @Today return.
const unsigned long kAllDay = 0xFFFFFFFFUL;
// Julian day numbers.
const unsigned long kFeb28_2024 = 2460369;
const unsigned long kJan1_1970 = 2440588;

// The bytes of a memory handle, freed.
std::string TakeBlock(DHANDLE handle, size_t length) {
    // Takes over the handle: the bytes are copied out while it is locked, then it is freed, so the
    // caller must not use it again. A lock that fails gives an empty string.
    const char* p = static_cast<const char*>(OSLockObject(handle));
    std::string bytes = p ? std::string(p, length) : std::string();
    OSUnlockObject(handle);
    OSMemFree(handle);
    return bytes;
}

// With no status pointer the text is expected to compile and a failure is reported against the
// test; with one, the status is handed back for the caller to judge. The returned bytes are empty
// on failure.
std::string Compile(const std::string& text, STATUS* status = nullptr) {
    FORMULAHANDLE handle = NULLHANDLE;
    WORD length = 0;
    STATUS s = NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &handle, &length, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
    if (status) {
        *status = s;
    } else {
        EXPECT_EQ(s, NOERROR) << text;
    }
    // Only a successful compile gives a handle to read and free.
    return s == NOERROR ? TakeBlock(handle, length) : std::string();
}

// No length goes in with the bytes, so the library has to find the end of the formula itself; that
// is why the tests hand it guarded copies. On failure the text is left as it was and no handle may
// come back.
STATUS Decompile(const void* bytes, std::string* text) {
    DHANDLE handle = NULLHANDLE;
    WORD length = 0;
    STATUS status = NSFFormulaDecompile(static_cast<const char*>(bytes), FALSE, &handle, &length);
    if (status == NOERROR) {
        *text = TakeBlock(handle, length);
    } else {
        EXPECT_EQ(handle, NULLHANDLE);
    }
    return status;
}

// Bytes placed so that their last byte is the last one before a page that
// cannot be read: a read past them faults, in every build.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::string& bytes) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds the bytes up to whole pages and adds one for the guard. With 4096-byte pages, 10
        // bytes need 2 pages and start at offset 4086, right up against the guard at 4096. No
        // bytes at all need only the guard page.
        size_t pages = (bytes.size() + page_ - 1) / page_ + 1;
        size_ = pages * page_;
        void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(map, MAP_FAILED);
        base_ = static_cast<char*>(map);
        // Only the last page loses its access; the pages before it stay writable for the copy
        // below.
        mprotect(base_ + size_ - page_, page_, PROT_NONE);
        data_ = base_ + size_ - page_ - bytes.size();
        // For an empty string the pointer is the start of the guard page itself, so even a single
        // byte read through it faults.
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    }
    // Unmaps the data and guard pages together, after which the pointer from data() is no longer
    // valid.
    ~GuardedBytes() { munmap(base_, size_); }
    // Copying is ruled out because two objects would unmap the same pages.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const char* data() const { return data_; }

private:
    size_t page_ = 0;
    size_t size_ = 0;
    char* base_ = nullptr;
    char* data_ = nullptr;
};

// Gives the note one field of each kind: text, text list, number, number list and time. The
// expected results in the tests below are worked out from these values, so changing one here means
// changing them there.
class FormulaTest : public NoteFixture {
protected:
    void SetUp() override {
        NoteFixture::SetUp();
        ASSERT_EQ(NSFItemSetText(note_, "Subject", "Hello World", 0xFFFF), NOERROR);
        // Appended one at a time, and the order matters: results such as RED, GREEN, BLUE follow
        // it.
        for (const char* tag : {"red", "green", "blue"})
            ASSERT_EQ(NSFItemAppendTextList(note_, "Tags", tag, static_cast<WORD>(std::strlen(tag)), TRUE), NOERROR);
        double price = 12.5;
        ASSERT_EQ(NSFItemSetNumber(note_, "Price", &price), NOERROR);
        std::string sizes = Numbers({1, 2, 3});
        // The type goes in as its own argument, so the two type bytes at the front of the built
        // value are skipped: 30 bytes become 28.
        ASSERT_EQ(NSFItemAppend(note_, 0, "Sizes", 5, TYPE_NUMBER_RANGE, sizes.data() + 2,
                                static_cast<DWORD>(sizes.size() - 2)),
                  NOERROR);
        // 2024-02-28 10:00:00 GMT, made in zone 0.
        TIMEDATE when = {{3600000UL, kFeb28_2024}};
        ASSERT_EQ(NSFItemSetTime(note_, "When", &when), NOERROR);
        // Fixes the zone so that results do not depend on the machine's; @Text(When) has to print
        // 10:00:00 AM.
        PlatformTestSetTimeZone(0, 0);
    }
    // The zone and clock overrides would outlast this test and change later ones, so both are
    // dropped here, even though few tests set the clock.
    void TearDown() override {
        PlatformTestClearTimeZone();
        PlatformTestClearClock();
        NoteFixture::TearDown();
    }

    // Starts and evaluates text against the note: the typed result.
    STATUS Evaluate(const std::string& text, std::string* result, BOOL* matches = nullptr) {
        // Goes through the full life of a compute handle: start from text, evaluate against the
        // note, stop. If the start fails there is nothing to stop and the status is returned at
        // once.
        HCOMPUTE compute = NULLHANDLE;
        STATUS status = NSFComputeStart(0, text.c_str(), &compute);
        if (status != NOERROR) return status;
        DHANDLE handle = NULLHANDLE;
        WORD length = 0;
        status = NSFComputeEvaluate(compute, note_, &handle, &length, matches, nullptr, nullptr);
        if (status == NOERROR) {
            *result = TakeBlock(handle, length);
        } else {
            // A failed evaluation must hand out no result, since nobody would free it.
            EXPECT_EQ(handle, NULLHANDLE);
        }
        // Reached whether or not the evaluation worked, so the compute handle does not leak in the
        // fault tests.
        EXPECT_EQ(NSFComputeStop(compute), NOERROR);
        return status;
    }
};

TEST_F(FormulaTest, CompiledFormulasKeepTheirSourceAndAnEvenLength) {
    const std::string texts[] = {
        "1",
        "12",
        "SELECT @All",
        "  @If(Form = \"Memo\"; \"m\"; \"x\")\r\n",
        "{a\"b};\n\"\\\"\\\\\"",
        "\"\x14\x03\x22\"",  // a character whose second byte is a quote
        "@Command([FileSave]; \"x\")",
        "Price *>= 1:2 & !(Tags = \"red\")",
        std::string("1") + std::string(65515, ' '),  // the longest source
    };
    for (const std::string& text : texts) {
        // Cut to 40 characters because the longest source has 65,516.
        SCOPED_TRACE(text.substr(0, 40));
        std::string compiled = Compile(text);
        ASSERT_FALSE(compiled.empty());
        // The compiled form has an even length and ends in a NUL, and it is recognised only when
        // wholly present: measured with one byte less, its length is reported as 0.
        EXPECT_EQ(compiled.size() % 2, 0u);
        EXPECT_EQ(compiled.back(), '\0');
        EXPECT_EQ(NSFFormulaCompiledLength(compiled.data(), static_cast<DWORD>(compiled.size())), compiled.size());
        EXPECT_EQ(NSFFormulaCompiledLength(compiled.data(), static_cast<DWORD>(compiled.size() - 1)), 0u);

        GuardedBytes copy(compiled);
        std::string back;
        ASSERT_EQ(Decompile(copy.data(), &back), NOERROR);
        EXPECT_EQ(back, text);

        // Stored in an item and read back from it.
        ASSERT_EQ(NSFItemAppend(note_, 0, "$Formula", 8, TYPE_FORMULA, compiled.data(),
                                static_cast<DWORD>(compiled.size())),
                  NOERROR);
        BLOCKID value;
        DWORD length = 0;
        ASSERT_EQ(NSFItemInfo(note_, "$Formula", 8, nullptr, nullptr, &value, &length), NOERROR);
        const char* stored = static_cast<const char*>(OSLockBlock(value));
        ASSERT_NE(stored, nullptr);
        back.clear();
        // The item's value starts with its type word, so the formula itself begins two bytes in.
        EXPECT_EQ(Decompile(stored + 2, &back), NOERROR);
        EXPECT_EQ(back, text);
        HCOMPUTE compute = NULLHANDLE;
        // Starts from the compiled bytes, where Evaluate starts from formula text; the same call
        // accepts both.
        EXPECT_EQ(NSFComputeStart(0, stored + 2, &compute), NOERROR);
        EXPECT_EQ(NSFComputeStop(compute), NOERROR);
        // Unlocked only after the last use of the stored pointer, and before the item is deleted.
        OSUnlockBlock(value);
        // An append does not replace an item of the same name, so without this the next pass could
        // look up the old formula.
        NSFItemDelete(note_, "$Formula", 8);
    }
}

TEST_F(FormulaTest, CompileFaultsSayWhatAndWhere) {
    struct Case {
        std::string text;
        STATUS status;
        WORD offset, length, line, column;
    } cases[] = {
        {"@Foo(1)", ERR_FORMULA_UNKNOWN_FUNCTION, 0, 4, 1, 1},
        {"1 + @iff(1)", ERR_FORMULA_UNKNOWN_FUNCTION, 4, 4, 1, 5},
        {"1 +", ERR_FORMULA_SYNTAX, 3, 1, 1, 4},
        {"1 2", ERR_FORMULA_SYNTAX, 2, 1, 1, 3},
        {"(1 + 2", ERR_FORMULA_SYNTAX, 6, 1, 1, 7},
        {"a := 1", ERR_FORMULA_SYNTAX, 3, 1, 1, 4},
        {"\"x\";\n  #", ERR_FORMULA_SYNTAX, 7, 1, 2, 3},
        {"", ERR_FORMULA_SYNTAX, 0, 1, 1, 1},
        {" ; ;", ERR_FORMULA_SYNTAX, 4, 1, 1, 5},
        {"SELECT", ERR_FORMULA_SYNTAX, 6, 1, 1, 7},
        {"1 + SELECT 2", ERR_FORMULA_SYNTAX, 4, 6, 1, 5},
        {"2abc", ERR_FORMULA_SYNTAX, 0, 1, 1, 1},
        {"1 +\x01", ERR_FORMULA_SYNTAX, 3, 1, 1, 4},
        {std::string("1\0+2", 4), ERR_FORMULA_SYNTAX, 1, 1, 1, 2},
        {"@", ERR_FORMULA_SYNTAX, 0, 1, 1, 1},
        {"\"abc", ERR_FORMULA_UNTERMINATED, 0, 4, 1, 1},
        {"{abc", ERR_FORMULA_UNTERMINATED, 0, 4, 1, 1},
        {"@Command([Quit)", ERR_FORMULA_UNTERMINATED, 9, 6, 1, 10},
        {"@If(1; 2)", ERR_FORMULA_ARGUMENTS, 0, 3, 1, 1},
        {"@If(1; 2; 3; 4)", ERR_FORMULA_ARGUMENTS, 0, 3, 1, 1},
        {"@Text()", ERR_FORMULA_ARGUMENTS, 0, 5, 1, 1},
        {"@Date(1; 2)", ERR_FORMULA_ARGUMENTS, 0, 5, 1, 1},
        {"@True(1)", ERR_FORMULA_ARGUMENTS, 0, 5, 1, 1},
        {"@Contains(\"a\")", ERR_FORMULA_ARGUMENTS, 0, 9, 1, 1},
        {std::string(65, '(') + "1" + std::string(65, ')'), ERR_FORMULA_TOO_DEEP, 64, 1, 1, 65},
        {std::string(65, '-') + "1", ERR_FORMULA_TOO_DEEP, 64, 1, 1, 65},
        {std::string(65, '!') + "1", ERR_FORMULA_TOO_DEEP, 64, 1, 1, 65},
        {std::string(64, '(') + "@If(1;2;3" + std::string(65, ')'), ERR_FORMULA_TOO_DEEP, 67, 1, 1, 68},
        {std::string("1") + std::string(65516, ' '), ERR_FORMULA_TOO_LONG, 65516, 1, 1, 65517},
    };
    // The nesting limit is 64 levels, shared by parentheses, minus signs, ! and function calls.
    // The 65th opening parenthesis, at offset 64, is the one reported; inside 64 of them, @If
    // fails at its own parenthesis, offset 64 + 3 = 67.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        // The handle and length start out as junk, so the checks below prove that a failing
        // compile overwrites them and does not merely leave them alone.
        FORMULAHANDLE handle = 0x1234;
        WORD length = 99, line = 0, column = 0, offset = 0, faultLength = 0;
        STATUS error = NOERROR;
        EXPECT_EQ(NSFFormulaCompile(nullptr, 0, c.text.data(), static_cast<WORD>(c.text.size()), &handle, &length,
                                    &error, &line, &column, &offset, &faultLength),
                  c.status);
        EXPECT_EQ(handle, NULLHANDLE);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(error, c.status);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(faultLength, c.length);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
        HCOMPUTE compute = 0x1234;
        // A C string ends at its first NUL, so a text with one inside would reach the call cut
        // short: 1, NUL, +2 would arrive as a valid "1".
        if (c.text.find('\0') == std::string::npos) {
            EXPECT_EQ(NSFComputeStart(0, c.text.c_str(), &compute), c.status) << "started from its text";
            EXPECT_EQ(compute, NULLHANDLE);
        }
    }
    // One level less than too deep compiles.
    Compile(std::string(64, '(') + "1" + std::string(64, ')'));
    Compile(std::string(64, '-') + "1");
}

TEST_F(FormulaTest, EvaluationGivesTypedValues) {
    struct Case {
        // The expressions also pin down precedence. -1:2 gives -1 and -2, so the colon binds
        // tighter than the minus; !1 = 2 gives 1, so the comparison comes before the !; 0 | 0 & 1
        // only shows 0 either way, while 1 & 1 | 0 gives 1.
        const char* text;
        // Lists combine pair by pair, the shorter one repeating its last entry: 1:2:3 + 10:20 is
        // 1+10, 2+20, 3+20. A starred operator tries every combination instead, so "red":"x"
        // matches "y":"red" only with *=. Time arithmetic is in seconds and carries into the day:
        // 10:00:00 less 36,001 seconds is 23:59:59 the day before, ticks 8639900.
        std::string result;
    } cases[] = {
        // Literals and fields.
        {"\"abc\"", Text("abc")},
        {"{a\"b}", Text("a\"b")},
        {"\"a\\\"b\\\\c\"", Text("a\"b\\c")},
        {"[FileSave]", Text("FileSave")},
        {"42", Number(42)},
        {"1.5e1", Number(15)},
        {".5", Number(0.5)},
        {"Subject", Text("Hello World")},
        {"sUBJECT", Text("Hello World")},
        {"Missing", Text("")},
        {"Tags", TextList({"red", "green", "blue"})},
        {"Price", Number(12.5)},
        {"Sizes", Numbers({1, 2, 3})},
        {"When", Time(3600000, kFeb28_2024)},
        // Lists and arithmetic.
        {"\"a\":\"b\":\"c\"", TextList({"a", "b", "c"})},
        {"1:2", Numbers({1, 2})},
        {"-1:2", Numbers({-1, -2})},
        {"1:-2", Numbers({1, -2})},
        {"+3", Number(3)},
        {"-Price", Number(-12.5)},
        {"1 + 2 * 3", Number(7)},
        {"(1 + 2) * 3", Number(9)},
        {"10 / 4", Number(2.5)},
        {"7 - 2 - 1", Number(4)},
        {"\"a\" + \"b\"", Text("ab")},
        {"Tags + \"!\"", TextList({"red!", "green!", "blue!"})},
        {"1:2:3 + 10:20", Numbers({11, 22, 23})},
        {"Sizes * 2", Numbers({2, 4, 6})},
        {"1:2 + 3", Numbers({4, 5})},
        // Comparisons: any pair; permuted: any combination.
        {"1 = 1", Number(1)},
        {"1 != 2", Number(1)},
        {"1 <> 1", Number(0)},
        {"1 < 2", Number(1)},
        {"2 > 1", Number(1)},
        {"2 <= 2", Number(1)},
        {"3 >= 4", Number(0)},
        {"\"a\" < \"b\"", Number(1)},
        {"\"a\" = \"A\"", Number(0)},
        {"Tags = \"green\"", Number(1)},
        {"Tags = \"pink\"", Number(0)},
        {"\"red\":\"x\" = \"y\":\"red\"", Number(0)},
        {"\"red\":\"x\" *= \"y\":\"red\"", Number(1)},
        {"1:2 != 1:2", Number(0)},
        {"1:2 *!= 1:2", Number(1)},
        {"1:5 *< 2", Number(1)},
        {"3:5 *<= 2", Number(0)},
        {"3:5 *> 4", Number(1)},
        {"3:5 *>= 6", Number(0)},
        {"3:5 *<> 3", Number(1)},
        {"When < When + 1", Number(1)},
        {"@Date(2024; 2; 28) = @Date(When)", Number(1)},
        // Logic.
        {"!0", Number(1)},
        {"!1", Number(0)},
        {"!1 = 2", Number(1)},
        {"!!7", Number(1)},
        {"1 & 0", Number(0)},
        {"1 | 0", Number(1)},
        {"1 & 1 | 0", Number(1)},
        {"0 | 0 & 1", Number(0)},
        {"Price > 10 & Tags = \"red\"", Number(1)},
        // Sequences and selection.
        {"\"x\"; 2", Number(2)},
        {"1;;", Number(1)},
        {"SELECT Price > 10; \"done\"", Text("done")},
        {"select 1", Number(1)},
        // @-functions.
        {"@All", Number(1)},
        {"@True", Number(1)},
        {"@Yes", Number(1)},
        {"@False", Number(0)},
        {"@No", Number(0)},
        {"@true()", Number(1)},
        {"@If(1; \"a\"; \"b\")", Text("a")},
        {"@If(0; \"a\"; \"b\")", Text("b")},
        {"@If(0; \"a\"; 1; \"b\"; \"c\")", Text("b")},
        {"@If(0; \"a\"; 0; \"b\"; \"c\")", Text("c")},
        {"@If(1; \"a\"; @Command([Quit]))", Text("a")},
        {"@Text(Price)", Text("12.5")},
        {"@Text(1:2)", TextList({"1", "2"})},
        {"@Text(\"x\")", Text("x")},
        {"@Text(When)", Text("02/28/2024 10:00:00 AM")},
        {"@LowerCase(\"MiXed\")", Text("mixed")},
        {"@UpperCase(Tags)", TextList({"RED", "GREEN", "BLUE"})},
        {"@UpperCase(\"\x82t\x82\")", Text("\x90T\x90")},               // code page 850 e acute
        {"@LowerCase(\"A\x14\x03\x41\")", Text("a\x14\x03\x41")},       // a group's trailing 'A' stays
        {"@UpperCase(\"\x14\x03\xB1\")", Text("\x02\xA4")},  // Greek alpha, written as the codec writes it
        {"@Contains(Subject; \"World\")", Number(1)},
        {"@Contains(Subject; \"world\")", Number(0)},
        {"@Contains(Tags; \"x\":\"ee\")", Number(1)},
        {"@Contains(\"abc\"; \"\")", Number(1)},
        {"@Date(2024; 2; 28)", Time(kAllDay, kFeb28_2024)},
        {"@Date(2024.9; 2; 28)", Time(kAllDay, kFeb28_2024)},
        {"@Date(When)", Time(kAllDay, kFeb28_2024)},
        {"@Date(When : (When + 86400))", Times({{kAllDay, kFeb28_2024}, {kAllDay, kFeb28_2024 + 1}})},
        {"@Date(2024; 2; 28) + 86400", Time(kAllDay, kFeb28_2024 + 1)},
        {"@Date(2024; 3; 1) - @Date(2024; 2; 28)", Number(172800)},
        {"When + 60", Time(3606000, kFeb28_2024)},
        {"60 + When", Time(3606000, kFeb28_2024)},
        {"When - 36001", Time(8639900, kFeb28_2024 - 1)},
        {"When - When", Number(0)},
        {"@IsDocBeingEdited", Number(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string result;
        // An expression that fails to evaluate ends the test here, while a wrong value only marks
        // its own case and the loop goes on.
        ASSERT_EQ(Evaluate(c.text, &result), NOERROR);
        // Compares the raw bytes, type word included, so a number where a text is expected fails
        // even if both would print alike.
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(FormulaTest, NowAndTodayFollowTheClock) {
    // 1970-01-02 01:02:03.45 GMT.
    PlatformTestSetClock(86400 + 3723, 45);
    std::string result;
    ASSERT_EQ(Evaluate("@Now", &result), NOERROR);
    // 3723 seconds and 45 hundredths make 3723 * 100 + 45 = 372345 ticks; the 86,400 seconds move
    // the day on by one.
    EXPECT_EQ(result, Time(372345, kJan1_1970 + 1));
    ASSERT_EQ(Evaluate("@Today", &result), NOERROR);
    EXPECT_EQ(result, Time(kAllDay, kJan1_1970 + 1));
    // Two hours west, the local day is still the first.
    PlatformTestSetTimeZone(2, 0);
    ASSERT_EQ(Evaluate("@Today", &result), NOERROR);
    // 01:02 GMT less two hours is 23:02 on January 1, so the date steps back although the clock
    // was not touched.
    EXPECT_EQ(result, Time(kAllDay, kJan1_1970));
}

TEST_F(FormulaTest, EvaluationFaults) {
    // Fits in a field on its own, but two of them joined make 80,000 bytes, more than the 65,535 a
    // WORD length can express.
    std::string big(40000, 'x');
    ASSERT_EQ(NSFItemSetText(note_, "Big", big.data(), static_cast<WORD>(big.size())), NOERROR);
    // 20,000 empty entries: each joined to Big would make 800 MB of text.
    std::string many = TextList(std::vector<std::string>(20000));
    // The type word is dropped again, leaving the count and 20,000 zero lengths, 40,002 bytes.
    ASSERT_EQ(NSFItemAppend(note_, 0, "Many", 4, TYPE_TEXT_LIST, many.data() + 2, static_cast<DWORD>(many.size() - 2)),
              NOERROR);
    struct Case {
        // A missing field reads as empty text, so Missing > 5 compares text with a number. 1:2 /
        // 1:0 fails on its second pair though the first divides evenly. @Command faults only when
        // reached: here the @If falls through to it, whereas @If(1; "a"; @Command([Quit])) in the
        // value table returns "a".
        const char* text;
        STATUS status;
    } cases[] = {
        {"1 + \"a\"", ERR_FORMULA_TYPE},
        {"\"a\" * 2", ERR_FORMULA_TYPE},
        {"1 : \"a\"", ERR_FORMULA_TYPE},
        {"!\"a\"", ERR_FORMULA_TYPE},
        {"-\"a\"", ERR_FORMULA_TYPE},
        {"\"a\" & 1", ERR_FORMULA_TYPE},
        {"1 < \"a\"", ERR_FORMULA_TYPE},
        {"Missing > 5", ERR_FORMULA_TYPE},
        {"When * 2", ERR_FORMULA_TYPE},
        {"SELECT \"x\"", ERR_FORMULA_TYPE},
        {"@If(\"x\"; 1; 2)", ERR_FORMULA_TYPE},
        {"@LowerCase(1)", ERR_FORMULA_TYPE},
        {"@Contains(1; \"a\")", ERR_FORMULA_TYPE},
        {"@Date(\"x\"; 1; 1)", ERR_FORMULA_TYPE},
        {"@Date(1)", ERR_FORMULA_TYPE},
        {"@Date(2023; 2; 29)", ERR_TIME_CONVERSION},
        {"@Date(1e300; 1; 1)", ERR_TIME_CONVERSION},
        {"When + 1e300", ERR_TIME_CONVERSION},
        {"1 / 0", ERR_FORMULA_DIVIDE_BY_ZERO},
        {"1:2 / 1:0", ERR_FORMULA_DIVIDE_BY_ZERO},
        {"@Command([FileSave])", ERR_FORMULA_COMMAND},
        {"@If(0; 1; @Command([Quit]))", ERR_FORMULA_COMMAND},
        {"Big + Big", ERR_FORMULA_RESULT_TOO_BIG},
        {"Big : Big", ERR_FORMULA_RESULT_TOO_BIG},
        {"Many + Big", ERR_FORMULA_RESULT_TOO_BIG},
        {"@UpperCase(Big + Big)", ERR_FORMULA_RESULT_TOO_BIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string result;
        // The helper also checks on each fault that no result handle comes back and that the
        // compute handle can still be stopped.
        EXPECT_EQ(Evaluate(c.text, &result), c.status);
    }
}

TEST_F(FormulaTest, SelectDecidesWhetherTheNoteMatches) {
    struct Case {
        // With several SELECTs the last one decides, as the two orders of 1 and 0 show; a formula
        // without any matches the note.
        const char* text;
        BOOL matches;
    } cases[] = {
        {"SELECT Price > 10", TRUE},
        {"SELECT Price > 20", FALSE},
        {"\"no select\"", TRUE},
        {"SELECT 1; SELECT 0", FALSE},
        {"SELECT 0; SELECT 1", TRUE},
        {"SELECT @All", TRUE},
        {"SELECT Tags = \"blue\" | @False", TRUE},
        {"SELECT @If(@IsDocBeingEdited; 1; 0)", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string result;
        // Neither TRUE nor FALSE, so an evaluation that does not set the answer is caught.
        BOOL matches = 2;
        ASSERT_EQ(Evaluate(c.text, &result, &matches), NOERROR);
        EXPECT_EQ(matches, c.matches);
    }
}

TEST_F(FormulaTest, BytesThatAreNotACompiledFormulaFailCleanly) {
    std::string good = Compile("Subject");
    std::string badCheck = good;
    // Alters a single byte and keeps the length, so neither the size nor the closing NUL gives the
    // damage away.
    badCheck[16] = 's';
    std::string longer = good;
    longer[7] = 'F';  // declares more source than there is
    std::string lower = Compile("1234567890123456");
    lower[8] = 'a';
    std::string noPadding = good;
    // Changes the byte before the last one, so the data still ends in a NUL.
    noPadding[noPadding.size() - 2] = 'x';
    std::string raw = good.substr(0, good.size() - 2);  // no NUL at all
    struct Case {
        std::string bytes;  // handed over with a NUL after them
        // Starting takes text or compiled bytes, so the status tells which way the input was read.
        // Bytes that open with the full compiled marker are refused as not compiled; shorter
        // pieces of it and the empty string are parsed as text and give a syntax fault.
        STATUS start;       // NSFComputeStart
    } cases[] = {
        {"", ERR_FORMULA_SYNTAX},
        {"Subject", NOERROR},  // formula text: starts, but is not compiled
        {"\x1F", ERR_FORMULA_SYNTAX},
        {"\x1F" "D", ERR_FORMULA_SYNTAX},
        {"\x1F" "DF1", ERR_FORMULA_NOT_COMPILED},
        {"\x1F" "DF1" "0007", ERR_FORMULA_NOT_COMPILED},
        {badCheck, ERR_FORMULA_NOT_COMPILED},
        {longer, ERR_FORMULA_NOT_COMPILED},
        {lower, ERR_FORMULA_NOT_COMPILED},
        {noPadding, ERR_FORMULA_NOT_COMPILED},
        {raw, ERR_FORMULA_NOT_COMPILED},
    };
    // Compared at the end of the test: none of the refused inputs may leave a handle allocated.
    int handles = PlatformTestLiveHandleCount();
    for (const Case& c : cases) {
        // Printed with escapes, because the cases contain control characters and may contain a
        // NUL.
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // The NUL is the last readable byte.
        GuardedBytes bytes(c.bytes + std::string(1, '\0'));
        std::string text;
        EXPECT_EQ(Decompile(bytes.data(), &text), ERR_FORMULA_NOT_COMPILED);
        HCOMPUTE compute = 0x1234;
        EXPECT_EQ(NSFComputeStart(0, bytes.data(), &compute), c.start);
        if (c.start == NOERROR) {
            EXPECT_EQ(NSFComputeStop(compute), NOERROR);
        } else {
            EXPECT_EQ(compute, NULLHANDLE);
        }
        // Without a NUL, measured within their length only.
        GuardedBytes exact(c.bytes);
        // Measures the last length bytes of the case, not the first, so that each piece ends right
        // at the guard page. At length 0 the pointer is the guard page itself and must not be
        // read; at full length the whole case is measured.
        for (size_t length = 0; length <= c.bytes.size(); ++length)
            EXPECT_EQ(NSFFormulaCompiledLength(exact.data() + c.bytes.size() - length, static_cast<DWORD>(length)), 0u);
    }
    // The good one, for contrast, measured within exactly its length.
    GuardedBytes exact(good);
    EXPECT_EQ(NSFFormulaCompiledLength(exact.data(), static_cast<DWORD>(good.size())), good.size());
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
}

TEST_F(FormulaTest, HandlesAndArgumentsAreChecked) {
    int handles = PlatformTestLiveHandleCount();
    HCOMPUTE compute = NULLHANDLE;
    EXPECT_EQ(NSFComputeStart(0, nullptr, &compute), ERR_BAD_PARAMETER);
    EXPECT_EQ(NSFComputeStart(0, "1", nullptr), ERR_BAD_PARAMETER);
    ASSERT_EQ(NSFComputeStart(0, "Subject", &compute), NOERROR);
    DHANDLE result = NULLHANDLE;
    // A handle that is not null but names no note is an error, unlike NULLHANDLE below, which is a
    // valid way to evaluate without a note.
    EXPECT_EQ(NSFComputeEvaluate(compute, 0xC7777777UL, &result, nullptr, nullptr, nullptr, nullptr),
              ERR_BAD_NOTE_HANDLE);
    // No note: every field is empty.
    WORD length = 0;
    ASSERT_EQ(NSFComputeEvaluate(compute, NULLHANDLE, &result, &length, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(TakeBlock(result, length), Text(""));
    // Every output may be left out.
    EXPECT_EQ(NSFComputeEvaluate(compute, note_, nullptr, nullptr, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(NSFComputeStop(compute), NOERROR);
    // Stopping ends the handle's life, so a second stop and a later evaluation are both refused.
    EXPECT_EQ(NSFComputeStop(compute), ERR_BAD_COMPUTE_HANDLE);
    EXPECT_EQ(NSFComputeEvaluate(compute, note_, &result, nullptr, nullptr, nullptr, nullptr), ERR_BAD_COMPUTE_HANDLE);
    // The variable still held the handle freed by TakeBlock, so a null here shows that the failing
    // call cleared it.
    EXPECT_EQ(result, NULLHANDLE);

    FORMULAHANDLE formula = NULLHANDLE;
    // The handle is the one output that compiling cannot do without; the calls below leave out the
    // others.
    EXPECT_EQ(NSFFormulaCompile(nullptr, 0, "1", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_BAD_PARAMETER);
    EXPECT_EQ(NSFFormulaCompile(nullptr, 0, nullptr, 1, &formula, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_BAD_PARAMETER);
    DHANDLE text = NULLHANDLE;
    EXPECT_EQ(NSFFormulaDecompile(nullptr, FALSE, &text, nullptr), ERR_BAD_PARAMETER);
    // A null pointer measures as 0 even with a length that claims 100 bytes.
    EXPECT_EQ(NSFFormulaCompiledLength(nullptr, 100), 0u);

    // A failed allocation leaves nothing behind.
    PlatformTestFailAllocation(1);
    // The text is valid, so only the injected failure can stop it, and the handle must come back
    // null.
    EXPECT_EQ(NSFFormulaCompile(nullptr, 0, "1", 1, &formula, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_MEMORY);
    EXPECT_EQ(formula, NULLHANDLE);
    // Disarmed here because this fixture's tear-down does not reset the switches.
    PlatformTestResetFailures();
    // Back to the count taken at the top: the refused calls, the stopped compute and the failed
    // compile have left no handle.
    EXPECT_EQ(PlatformTestLiveHandleCount(), handles);
}

}  // namespace

/*
 * Drives SetupFieldData, which turns a field's name, type and kind words, property string,
 * formulas and choices into records held in the chunk's five field buffers. A test fills a Call,
 * MakeField passes it on, and the buffers are then compared by single values, with a stored
 * fixture, or with a snapshot taken before the call. An edit works on whatever the buffers hold,
 * so it needs a new field or a loaded fixture first. Prepare() separates the rows of a table,
 * since the buffers are shared by all calls of a test.
 */
#include "generation/field_data.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/formula.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "tests/support/field_fixture.h"

namespace {

class FieldDataTest : public FieldFixture {
protected:
    // The arguments of one SetupFieldData call; the defaults describe a new text field named
    // Total. The const char* members own nothing, so strings assigned to them must live until
    // MakeField has run.
    struct Call {
        int isNew = 1;
        const char* name = "Total";
        const char* type = "Text";
        const char* kind = "Edit";
        std::string properties;
        const char* choices = nullptr;
        const char* description = nullptr;
        const char* font = nullptr;
        // In the order default value, input translation, input validation, as FIELD_DV_LENGTH,
        // FIELD_IT_LENGTH and FIELD_IV_LENGTH name them in the record; an empty string means no
        // formula.
        std::string formulas[3];
    };
    // Formula and choice lengths are passed as 16-bit words without the closing NUL, while name,
    // description and properties go as NUL-terminated strings. Absent choices are passed as a null
    // pointer with length 0.
    STATUS MakeField(const Call& call) {
        const std::string& dv = call.formulas[0];
        const std::string& it = call.formulas[1];
        const std::string& iv = call.formulas[2];
        return SetupFieldData(call.isNew, item_, call.name, call.type, call.kind, dv.c_str(),
                              static_cast<WORD>(dv.size()), it.c_str(), static_cast<WORD>(it.size()), iv.c_str(),
                              static_cast<WORD>(iv.size()), call.font, call.choices,
                              static_cast<WORD>(call.choices ? strlen(call.choices) : 0), call.description,
                              call.properties.c_str(), session_, chunk_);
    }
    static Call New(const char* type, const std::string& properties, const char* kind = "Edit") {
        Call call;
        call.type = type;
        call.kind = kind;
        call.properties = properties;
        return call;
    }
    // Means a change to a stored field, isNew being 0. It has nothing to do with the kind word
    // "Edit", which New() uses as its default as well.
    static Call Edit(const char* type, const std::string& properties) {
        Call call = New(type, properties);
        call.isNew = 0;
        return call;
    }
    // Gives the bytes the platform's own compiler makes of a formula, so that expected records
    // need no hand-written formula code.
    static Bytes Compiled(const std::string& formula) {
        FORMULAHANDLE handle = NULLHANDLE;
        WORD length = 0;
        EXPECT_EQ(NSFFormulaCompile(nullptr, 0, formula.data(), static_cast<WORD>(formula.size()), &handle, &length,
                                    nullptr, nullptr, nullptr, nullptr, nullptr),
                  NOERROR);
        const BYTE* bytes = static_cast<const BYTE*>(OSLockObject(handle));
        // The copy is made while the handle is locked, because the pointer is no longer valid once
        // the memory is unlocked and freed.
        Bytes compiled(bytes, bytes + length);
        OSUnlockObject(handle);
        OSMemFree(handle);
        return compiled;
    }
    // The end of the range is offset plus count, and neither is compared with the buffer's size.
    Bytes Part(int buffer, DWORD offset, DWORD count) {
        return Bytes(Buffer(buffer) + offset, Buffer(buffer) + offset + count);
    }
};

// One field of a buffer after the call: buffer 1 to 5, byte offset, width
// in bytes (1, 2 or 4) and value.
struct Check {
    // An index into kBuffer of the test below, not a FIELD_BUFFER_ constant.
    int buffer;
    DWORD offset;
    int width;
    DWORD value;
};

// One row of the big table: how the field is made and which values must then stand in its buffers.
// Values not listed are not compared.
struct SetupCase {
    const char* what;
    const char* type;
    const char* kind;
    // Pairs of key and value separated by spaces; a value may itself be a list separated by
    // commas, as in InputDelimiters=Space,NewLine.
    std::string properties;
    std::vector<Check> checks;
    // For an edit: the properties of the new field made first.
    const char* first = nullptr;
};

// Short names for the buffer number of a Check: field, extended, second extended and control
// record.
constexpr int F = 1, X = 2, X2 = 3, C = 4;

// Covers the words and keys one small group at a time. Rows with a first property string make the
// field and then edit it, which shows what an edit clears and what it leaves: after Multiple=Yes,
// an edit with Multiple=No turns the type word 0x0301 into 0x0300, while an edit that does not
// mention Multiple keeps 0x0501.
TEST_F(FieldDataTest, TypeWordsKindsAndKeys) {
    // Widths and heights are stored as 1440 units to the inch: 2in gives 2880 and a height of 0.5
    // gives 720. A plain width of 20 is taken as 20 per cent, but with Unit=INCH it is 20 * 1440 =
    // 28800. A width of 0.0001 ends as one inch, 1440. Values are matched by exact case where the
    // row says so: an edit with TimeZone=always leaves the 2 that ALWAYS had stored.
    const std::vector<SetupCase> cases = {
        // Data types and flags; "Computed when" keeps the type's own flags.
        {"rich", "RichText", "Computed when", "", {{F, 6, 2, 0x0001}, {F, 4, 2, 0x0080}}},
        {"formula", "Formula", "Computed when", "", {{F, 6, 2, 0x0600}, {F, 4, 2, 0}}},
        {"radio", "Radiobutton", "Computed when", "", {{F, 6, 2, 0x0500}, {F, 4, 2, 0x8280}}},
        {"check", "Checkbox", "Computed when", "", {{F, 6, 2, 0x0501}, {F, 4, 2, 0x4280}}},
        {"names", "Names", "Computed when", "", {{F, 6, 2, 0x0500}, {F, 4, 2, 0x0084}, {X, 4, 4, 0}}},
        {"authors", "Authors", "Computed when", "", {{F, 4, 2, 0x0085}, {X, 4, 4, 0x80040000}}},
        {"readers", "Readers", "Computed when", "", {{F, 4, 2, 0x0094}, {X, 4, 4, 0x80040000}}},
        {"listbox",
         "Listbox",
         "Computed when",
         "OSStyle=Native",
         {{F, 4, 2, 0x0280}, {X, 4, 4, 0x80040000}, {C, 4, 4, 0x80000002}}},
        {"combo",
         "Combobox",
         "Computed when",
         "OSStyle=Native",
         {{F, 4, 2, 0xC280}, {X, 4, 4, 0x40040000}, {C, 4, 4, 0x80000001}}},
        {"password",
         "Password",
         "Computed when",
         "OSStyle=Native",
         {{F, 4, 2, 0x2080}, {X, 4, 4, 0x80040000}, {X, 8, 4, 0xA0}, {C, 4, 4, 0x80000004}}},
        {"dialog list", "Dialoglist", "Computed when", "", {{F, 4, 2, 0x0280}, {X, 4, 4, 0}}},
        {"keywords", "Keywords", "Computed when", "", {{F, 4, 2, 0x0280}}},
        {"empty word", "", "Computed when", "", {{F, 6, 2, 0}, {F, 4, 2, 0}}},
        // Kinds.
        {"edit", "Text", "Edit", "", {{F, 4, 2, 0x008A}}},
        {"computed", "Text", "Computed", "", {{F, 4, 2, 0x0188}}},
        {"computed for display", "Text", "Computed for display", "", {{F, 4, 2, 0x0180}}},
        {"computed when composed", "Text", "Computed when composed", "", {{F, 4, 2, 0x0080}}},
        {"other kind", "Text", "Whatever", "", {{F, 4, 2, 0x008A}}},
        // Multiple values and delimiters.
        {"number list", "Number", "Edit", "Multiple=Yes", {{F, 6, 2, 0x0301}, {F, 8, 2, 0x3006}}},
        {"number made single", "Number", "Edit", "Multiple=No", {{F, 6, 2, 0x0300}, {F, 8, 2, 0}}, "Multiple=Yes"},
        {"edited list stays", "Text", "Edit", "", {{F, 6, 2, 0x0501}, {F, 8, 2, 0x3006}}, "Multiple=Yes"},
        {"input delimiters",
         "Text",
         "Edit",
         "Multiple=Yes InputDelimiters=Space,NewLine DisplayDelimiter=Comma",
         {{F, 8, 2, 0x2009 | 0x0002}}},
        {"delimiters of a single value", "Text", "Edit", "InputDelimiters=Space", {{F, 8, 2, 0}}},
        {"date list",
         "Date/Time",
         "Edit",
         "OSStyle=Native Multiple=Yes",
         {{F, 6, 2, 0x0401}, {F, 8, 2, 0x3006}, {C, 4, 4, 0x80000004}}},
        {"calendar", "Date", "Edit", "OSStyle=Native TimeStyle=Calendar", {{F, 6, 2, 0x0400}, {C, 4, 4, 0x80000001}}},
        {"time", "Time", "Edit", "OSStyle=Native", {{C, 4, 4, 0x80000002}}},
        // The embedded control.
        {"width in inches",
         "Text",
         "Edit",
         "OSStyle=Native Width=2in",
         {{C, 8, 2, 0}, {C, 10, 2, 2880}, {C, 22, 2, 100}, {C, 12, 2, 288}, {X, 8, 4, 0x80}}},
        {"width in per cent",
         "Text",
         "Edit",
         "OSStyle=Native Width=50%",
         {{C, 8, 2, 0x20}, {C, 10, 2, 1440}, {C, 22, 2, 50}}},
        {"a large width is a percentage", "Text", "Edit", "OSStyle=Native Width=20", {{C, 8, 2, 0x20}, {C, 22, 2, 20}}},
        {"unless inches are asked",
         "Text",
         "Edit",
         "OSStyle=Native Width=20 Unit=INCH",
         {{C, 8, 2, 0}, {C, 10, 2, 28800}}},
        {"unit per cent", "Text", "Edit", "OSStyle=Native Width=1 Unit=Percent", {{C, 8, 2, 0x20}, {C, 22, 2, 100}}},
        {"one inch", "Text", "Edit", "OSStyle=Native Width=1 Unit=INCH", {{C, 10, 2, 1440}}},
        {"tiny width", "Text", "Edit", "OSStyle=Native Width=0.0001", {{C, 10, 2, 1440}}},
        {"height and limits",
         "Text",
         "Edit",
         "OSStyle=Native Height=0.5 MaxChars=12 MaxLines=3 DynamicSize=YES MultiLine=YES VertScroll=Yes",
         {{C, 12, 2, 720}, {C, 18, 2, 12}, {C, 20, 2, 3}, {X, 8, 4, 0x280}, {C, 4, 4, 0x80000003}}},
        {"no control for a notes style",
         "Text",
         "Edit",
         "OSStyle=Notes",
         {{C, 0, 4, 0}, {C, 4, 4, 0}},
         "OSStyle=Native"},
        // Number options.
        {"number format",
         "Number",
         "Edit",
         "NumberFormat=fixed NumberDigits=2 ThousandsPunctuated=Yes",
         {{F, 10, 1, 2}, {F, 11, 1, 1}, {F, 12, 1, 1}}},
        {"number attributes", "Number", "Edit", "NumberPercent=Yes NumberAttribs=Percent,Paren", {{F, 12, 1, 0x2}}},
        {"attribute cleared", "Number", "Edit", "VaryingDecimal=No", {{F, 12, 1, 0}}, "VaryingDecimal=Yes"},
        {"country alone", "Number", "Edit", "ISOCountry=250", {{X2, 40, 4, 250}, {X2, 30, 1, 0}, {X2, 2, 2, 88}}},
        {"currency cleared",
         "Number",
         "Edit",
         "CurrencySpaceAfter=No",
         {{X2, 32, 1, 0x04}, {X2, 30, 1, 1}},
         "CurrencySpaceAfter=Yes CurrencyISOSym=Yes"},
        // Date and time options.
        {"date formats",
         "Date",
         "Edit",
         "DateFormat=yyMMDD TimeFormat=hhmmss TimeZone=ALWAYS TimeDateDisplay=Date&Time",
         {{F, 14, 1, 1}, {F, 15, 1, 0}, {F, 16, 1, 2}, {F, 17, 1, 2}}},
        {"exact case only",
         "Date",
         "Edit",
         "TimeFormat=hhmm TimeZone=always",
         {{F, 15, 1, 2}, {F, 16, 1, 2}},
         "TimeFormat=HH TimeZone=ALWAYS"},
        {"year format", "Date", "Edit", "DTYearFormat=YYYY", {{X2, 65, 1, 2}, {X2, 52, 1, 1}}},
        // Month and day formats never touch the year format.
        {"month and day after the year",
         "Date",
         "Edit",
         "DTYearFormat=GE DTMonthFormat=MM DTDayFormat=D",
         {{X2, 65, 1, 3}, {X2, 52, 1, 1}}},
        {"month alone",
         "Date",
         "Edit",
         "DTMonthFormat=MMMM DTDayFormat=DD",
         {{X2, 65, 1, 1}, {X2, 52, 1, 1}},
         "DTYearFormat=YY"},
        {"four-digit input off",
         "Date",
         "Edit",
         "Input4DigitYear=No",
         {{X2, 56, 4, 0x8000}, {X2, 32, 1, 0}},
         "Input4DigitYear=Yes"},
        {"alphabetic month", "Date", "Edit", "InputAlphaMonth=Yes", {{X2, 56, 4, 0x8002}, {X2, 52, 1, 1}}},
        {"other century", "Date", "Edit", "Output4DigitYear=No", {{X2, 73, 1, 0x04}}, "Output4DigitYear=OtherCentury"},
        {"always four digits",
         "Date",
         "Edit",
         "Output4DigitYear=Always DTDateToday=Yes DTHideCurrentYear=Yes",
         {{X2, 73, 1, 0x0B}}},
        {"displays",
         "Date",
         "Edit",
         "DTDateDisplay=mdy DTTimeDisplay=HMS DTDayOfWeekFormat=WWWWP",
         {{X2, 72, 1, 7}, {X2, 74, 1, 3}, {X2, 64, 1, 4}}},
        {"unlisted value", "Date", "Edit", "DTYearFormat=Q", {{X2, 65, 1, 0}, {X2, 52, 1, 1}}},
        // Keywords and switches.
        {"keyword columns and border",
         "Keywords",
         "Edit",
         "NumberKeywordColumns=3 KeywordBorder=Single",
         {{X, 4, 4, 0x14000000}}},
        {"many columns", "Keywords", "Edit", "NumberKeywordColumns=12", {{X, 4, 4, 0x0E000000}}},
        {"columns of a text field", "Text", "Edit", "NumberKeywordColumns=3", {{X, 4, 4, 0}}},
        {"extended switches",
         "Text",
         "Edit",
         "HideDelimiters=YES RefreshFields=yes RefreshChoices=YES DisplayEntryHelper=YES LookupNamesByChar=YES "
         "UseApplet=YES DefaultField=YES",
         {{X, 8, 4, 0x45}, {X, 4, 4, 0x170000}}},
        {"field switches",
         "Text",
         "Edit",
         "ChoicesNotInList=YES RestrictToEditor=YES SignField=YES EncryptField=YES TabOrder=7",
         {{F, 4, 2, 0xF48A}, {F, 28, 2, 7}}},
        {"switches cleared",
         "Text",
         "Edit",
         "EncryptField=No HideDelimiters=No",
         {{F, 4, 2, 0x008A}, {X, 8, 4, 0}},
         "EncryptField=YES HideDelimiters=YES"},
    };
    // The first entry is a filler, because the buffer numbers F, X, X2 and C start at 1. A further
    // number needs an entry here too.
    const int kBuffer[] = {0, FIELD_BUFFER_FIELD, FIELD_BUFFER_EXTENDED, FIELD_BUFFER_EXTENDED2, FIELD_BUFFER_CONTROL};
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a fresh start, an edit would build on the records of the row before.
        Prepare();
        if (c.first) {
            // A field that cannot be made ends the whole table, since the values read afterwards
            // would mean nothing; a wrong value further down lets the remaining rows run.
            ASSERT_EQ(MakeField(New(c.type, c.first, c.kind)), NOERROR);
            // Uses the same type word as the first call, but the kind is the default "Edit" and
            // not the row's own.
            ASSERT_EQ(MakeField(Edit(c.type, c.properties)), NOERROR);
        } else {
            ASSERT_EQ(MakeField(New(c.type, c.properties, c.kind)), NOERROR);
        }
        for (const Check& check : c.checks) {
            const BYTE* at = Buffer(kBuffer[check.buffer]) + check.offset;
            // Width 1 reads the byte itself, 2 a word, and any other width four bytes.
            DWORD value = check.width == 1 ? at[0] : check.width == 2 ? Word(at) : Dword(at);
            EXPECT_EQ(value, check.value) << "buffer " << check.buffer << " offset " << check.offset;
        }
    }
}

// Compares the buffers with stored fixtures and so also catches changes in bytes that the table
// above does not list.
TEST_F(FieldDataTest, NewFieldsByteForByte) {
    struct Case {
        const char* fixture;
        Call call;
    };
    Call text = New("Text", "");
    Call currency = New("Number", "CurrencySymFollows=Yes");
    currency.name = "Price";
    Call native = New("Text", "OSStyle=Native Width=2in MultiLine=YES FieldHTMLID=f1 FieldHTMLClass=c");
    native.name = "Note";
    native.description = "Say";
    Call listbox = New("Listbox", "ChoiceStyle=LIST");
    listbox.name = "Pick";
    // Has an empty entry, a blank after b and a comma at the end, so the fixture fixes how each of
    // these is stored.
    listbox.choices = "a,,b ,";
    Call list = New("Text", "Multiple=Yes DisplayDelimiter=NEWLINE");
    list.name = "Many";
    const Case cases[] = {
        {"setup_new_text", text},       {"setup_new_number_currency", currency}, {"setup_new_native_text", native},
        {"setup_new_listbox", listbox}, {"setup_new_text_list", list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The fill has to follow Prepare() and come before the call, or the call would not meet
        // the leftover bytes.
        Prepare();
        // Whatever a buffer held before, a new field starts afresh.
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) memset(Buffer(i), 0x5A, 200);
        EXPECT_EQ(MakeField(c.call), NOERROR);
        ExpectBuffers(c.fixture);
    }
}

// Editing under a longer name moves what follows the name; the records the
// call does not change stay as they were.
TEST_F(FieldDataTest, EditMovesTheNameAndKeepsTheRest) {
    Load("stored_total");
    // With isNew 0 and no keys, the stored options are not asked to change.
    Call call = Edit("Text", "");
    call.name = "Subtotal";
    EXPECT_EQ(MakeField(call), NOERROR);
    ExpectBuffers("setup_edit_rename");
}

// Checks where compiled formulas go and how the lengths add up, first for a new field and then for
// an edit that leaves them out.
TEST_F(FieldDataTest, FormulasAreStoredAsCompiled) {
    // The single quotes enclose the value inside the property string; the formula that gets
    // compiled is what stands between them, double quotes included.
    Call call = New("Keywords", "ChoiceStyle=FORMULA ComputedHTML='\"<b>\"'");
    // The entry between this one and the next is left empty, so the input translation length must
    // come out as 0.
    call.formulas[0] = "1+2";
    call.formulas[2] = "@UpperCase(\"a\")";
    call.choices = "\"a\":\"b\"";
    call.description = "D";
    ASSERT_EQ(MakeField(call), NOERROR);
    Bytes dv = Compiled("1+2"), iv = Compiled("@UpperCase(\"a\")"), choices = Compiled("\"a\":\"b\""),
          html = Compiled("\"<b>\"");
    // This pointer and the one to the extended record are used again after the edit, so the test
    // counts on the buffers keeping their addresses.
    const BYTE* field = Buffer(FIELD_BUFFER_FIELD);
    EXPECT_EQ(Word(field + FIELD_DV_LENGTH), dv.size());
    EXPECT_EQ(Word(field + FIELD_IT_LENGTH), 0);
    EXPECT_EQ(Word(field + FIELD_IV_LENGTH), iv.size());
    // With ChoiceStyle=FORMULA the stored values are two zero bytes followed by the compiled
    // choices, and the value length counts both.
    Bytes values = {0, 0};
    values.insert(values.end(), choices.begin(), choices.end());
    EXPECT_EQ(Word(field + FIELD_TEXT_VALUE_LENGTH), values.size());
    // The variable parts follow the 40 fixed bytes in this order: default value, input validation,
    // name, description, choice values. Nothing separates them, so each is found by adding up the
    // lengths before it.
    Bytes parts = dv;
    parts.insert(parts.end(), iv.begin(), iv.end());
    // The name Total and the description D, run together without NULs.
    for (char c : std::string("TotalD")) parts.push_back(static_cast<BYTE>(c));
    parts.insert(parts.end(), values.begin(), values.end());
    // The word at offset 2 is the length of the whole record, fixed part included.
    EXPECT_EQ(Word(field + 2), 40 + parts.size());
    EXPECT_EQ(Part(FIELD_BUFFER_FIELD, 40, static_cast<DWORD>(parts.size())), parts);

    const BYTE* extended = Buffer(FIELD_BUFFER_EXTENDED);
    // The formula starts at offset 24, behind the 20 bytes of the plain record and a four-byte
    // length at offset 20.
    EXPECT_EQ(Word(extended + 2), 24 + html.size());
    EXPECT_EQ(Dword(extended + EXTFIELD_FLAGS2) & 0x2, 0x2u);
    EXPECT_EQ(Dword(extended + 20), html.size());
    EXPECT_EQ(Part(FIELD_BUFFER_EXTENDED, 24, static_cast<DWORD>(html.size())), html);

    // An edit without formulas removes them; an empty ComputedHTML= cuts
    // the extended record back.
    Call edit = Edit("Keywords", "ComputedHTML=");
    // Passed again because the expected length below still counts the description's one byte.
    edit.description = "D";
    ASSERT_EQ(MakeField(edit), NOERROR);
    EXPECT_EQ(Word(field + FIELD_DV_LENGTH), 0);
    EXPECT_EQ(Word(field + FIELD_IV_LENGTH), 0);
    // 40 fixed bytes, 5 for Total, 1 for D and the choice values. The edit passes no choices, yet
    // the stored ones stay; the two formulas are gone.
    EXPECT_EQ(Word(field + 2), 40 + 5 + 1 + values.size());
    // Back to the 20 bytes without the length and the formula, and the flag 0x2 is cleared with
    // them.
    EXPECT_EQ(Word(extended + 2), 20);
    EXPECT_EQ(Dword(extended + EXTFIELD_FLAGS2) & 0x2, 0u);
}

// A field the call refuses leaves all five buffers as they were.
TEST_F(FieldDataTest, RefusalsLeaveTheBuffersAlone) {
    // Too long for a record by itself, though 64,400 plus the 40 fixed bytes would still fit a
    // 16-bit length. Two of the halves make 66,000, which does not. Both strings are locals of the
    // test because the calls keep just their pointers.
    const std::string huge(64400, 'n');
    const std::string half(33000, 'd');
    struct Case {
        const char* what;
        STATUS status;
        // Changes the loaded records or takes a buffer away just before the call.
        std::function<void()> damage;
        Call call;
    };
    Call longName = Edit("Text", "");
    longName.name = huge.c_str();
    Call longParts = Edit("Text", "");
    longParts.name = half.c_str();
    longParts.description = half.c_str();
    Call plain = Edit("Text", "");
    Call date = Edit("Date", "DTYearFormat=YY");
    Call html = Edit("Text", "FieldHTMLID=x");
    Call badFormula = Edit("Text", "");
    badFormula.formulas[1] = "1+";
    Call badChoices = Edit("Keywords", "ChoiceStyle=FORMULA");
    badChoices.choices = "@(";
    Call badHtml = Edit("Text", "ComputedHTML=1+");
    // The damage writes single bytes of words stored low byte first. In the row with the stored
    // record past its buffer, offsets 2 and 3 make the record length 0xFFFF, and the high byte of
    // the value length makes that at least 0xFF00. The row that writes 40 to offset 2 makes the
    // second extended record shorter than the 88 bytes a full one has. A missing buffer is
    // reported as out of memory, not as a bad argument.
    const std::vector<Case> cases = {
        {"name past the record limit", STATUS_BAD_ARGUMENT, [] {}, longName},
        {"parts past the record limit", STATUS_BAD_ARGUMENT, [] {}, longParts},
        {"name past the stored record", STATUS_BAD_ARGUMENT, [this] { Buffer(0)[FIELD_NAME_LENGTH] = 60; }, plain},
        {"stored record past its buffer", STATUS_BAD_ARGUMENT,
         [this] {
             Buffer(0)[2] = 0xFF;
             Buffer(0)[3] = 0xFF;
             Buffer(0)[FIELD_TEXT_VALUE_LENGTH + 1] = 0xFF;
         },
         plain},
        {"entries past the extended record", STATUS_BAD_ARGUMENT, [this] { Buffer(1)[EXTFIELD_ENTRY2_LENGTH] = 9; },
         plain},
        {"parts past the second extended record", STATUS_BAD_ARGUMENT, [this] { Buffer(2)[69] = 200; }, date},
        {"second extended record shorter than its fixed part", STATUS_BAD_ARGUMENT, [this] { Buffer(2)[2] = 40; },
         date},
        {"stored ID/NAME past its buffer", STATUS_BAD_ARGUMENT,
         [this] {
             Buffer(4)[2] = 0xFF;
             Buffer(4)[3] = 0xFF;
         },
         html},
        {"field buffer missing", STATUS_OUT_OF_MEMORY, [this] { chunk_->internal->field_buffers[0] = nullptr; }, plain},
        {"extended buffer missing", STATUS_OUT_OF_MEMORY, [this] { chunk_->internal->field_buffers[1] = nullptr; },
         plain},
        {"second extended buffer missing", STATUS_OUT_OF_MEMORY,
         [this] { chunk_->internal->field_buffers[2] = nullptr; }, plain},
        {"control buffer missing", STATUS_OUT_OF_MEMORY, [this] { chunk_->internal->field_buffers[3] = nullptr; },
         plain},
        {"formula error", ERR_FORMULA_SYNTAX, [] {}, badFormula},
        {"choices formula error", ERR_FORMULA_SYNTAX, [] {}, badChoices},
        {"computed HTML error", ERR_FORMULA_SYNTAX, [] {}, badHtml},
    };
    BYTE* kept[CHUNK_FIELD_BUFFERS];
    // Saved before the loop, because several rows replace one of the pointers with null.
    for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) kept[i] = Buffer(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        // The stored field comes before the damage, which would otherwise be overwritten by the
        // load.
        Load("stored_total");
        c.damage();
        // Taken after the damage, so the comparison asks that the call leave even the damaged
        // records as it found them.
        std::vector<Bytes> before = Snapshot();
        STATUS status = MakeField(c.call);
        // For these rows the table's status is a marker for any failure, since the exact code
        // comes from compiling the formula.
        if (c.status == ERR_FORMULA_SYNTAX)
            EXPECT_NE(status, NOERROR);
        else
            EXPECT_EQ(status, c.status);
        EXPECT_TRUE(Snapshot() == before);
        // Puts back a pointer the row may have cleared, so that the next row's Prepare() and
        // Load() have all five buffers.
        for (int i = 0; i < CHUNK_FIELD_BUFFERS; ++i) chunk_->internal->field_buffers[i] = kept[i];
    }
}

// Without a fifth buffer the field is made without its ID/NAME record.
TEST_F(FieldDataTest, NoIdNameBuffer) {
    BYTE* kept = Buffer(FIELD_BUFFER_IDNAME);
    // The FieldHTMLID key in the call asks for the very record whose buffer is taken away here;
    // unlike the other four buffers, its absence is no error.
    chunk_->internal->field_buffers[FIELD_BUFFER_IDNAME] = nullptr;
    EXPECT_EQ(MakeField(New("Text", "FieldHTMLID=x")), NOERROR);
    // Restored before the check, so the fixture has its full set of buffers again when the test
    // ends.
    chunk_->internal->field_buffers[FIELD_BUFFER_IDNAME] = kept;
    EXPECT_EQ(Word(Buffer(FIELD_BUFFER_FIELD)), SIG_CD_FIELD_RECORD);
}

// An edited field that had no extended records: their keys set the
// signatures; a second extended record without a length stays unwritten.
TEST_F(FieldDataTest, EditedFieldWithoutExtendedRecords) {
    // The loaded field is kept, and the two extended records are then zeroed, which leaves them
    // with neither signature nor length.
    Load("stored_total");
    memset(Buffer(FIELD_BUFFER_EXTENDED), 0, 20);
    memset(Buffer(FIELD_BUFFER_EXTENDED2), 0, 88);
    EXPECT_EQ(MakeField(Edit("Date", "DTYearFormat=YYYY HideDelimiters=YES")), NOERROR);
    EXPECT_EQ(Word(Buffer(FIELD_BUFFER_EXTENDED2)), SIG_CD_EXT2FIELD);
    // The length stays 0 although the signature and the year format are written into the buffer.
    EXPECT_EQ(Word(Buffer(FIELD_BUFFER_EXTENDED2) + 2), 0);
    EXPECT_EQ(Buffer(FIELD_BUFFER_EXTENDED2)[EXT2_YEAR_FORMAT], 2);
    EXPECT_EQ(Word(Buffer(FIELD_BUFFER_EXTENDED)), SIG_CD_EXTFIELD);
    EXPECT_EQ(Word(Buffer(FIELD_BUFFER_EXTENDED) + 2), 0);
}

// The same font string is passed twice, first to an edit and then to a new field, and takes effect
// in the edit alone.
TEST_F(FieldDataTest, FontStringOfAnEditedField) {
    Load("stored_total");
    Call call = Edit("Text", "");
    call.font = "14pt";
    EXPECT_EQ(MakeField(call), NOERROR);
    // The top byte 0x0E is the 14 of "14pt".
    EXPECT_EQ(Dword(Buffer(FIELD_BUFFER_FIELD) + FIELD_FONT), 0x0E000102u);
    call.font = "14pt";
    call.isNew = 1;
    EXPECT_EQ(MakeField(call), NOERROR);
    // A new field gets font 0 in spite of the string passed with it.
    EXPECT_EQ(Dword(Buffer(FIELD_BUFFER_FIELD) + FIELD_FONT), 0u);
}

}  // namespace

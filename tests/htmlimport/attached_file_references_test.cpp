// References to attached files in imported text, "(See attached file:
// 'name')", become file hotspots of the note's attachments; every stretch of
// other text around them is imported once, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "generation/process_state.h"
#include "htmlimport/import_context.h"
#include "htmlimport/import_html_text.h"
#include "htmlimport/import_record_list.h"
#include "platform/database.h"
#include "platform/db_testing.h"
#include "tests/support/import_element_fixture.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t Signature(const Bytes& record) {
    if (record.size() < 2) return 0;
    return record[1] == 0xFF ? static_cast<uint16_t>(record[0] | record[1] << 8) : record[0];
}

// What the records show: "[name]" for each file hotspot (the attachment's
// name from its begin record), the text of each text record.
class ReferenceImport : public ImportElementFixture {
protected:
    ReferenceImport() : ImportElementFixture("refs.nsf", false) {}

    void Attach(const std::string& name) {
        const std::string path = dir_.File("attached.bin");
        std::ofstream(path, std::ios::binary) << "attachment bytes";
        ASSERT_EQ(NSFNoteAttachFile(note_, "$FILE", 5, path.c_str(), name.c_str(), 0), NOERROR) << name;
    }

    // Imports the text of the page's one paragraph, parsed with the
    // options; the records as above.
    std::vector<std::string> Import(const std::string& text, STATUS* status = nullptr,
                                    const char* options = "indent") {
        Release();
        const std::string page = "<html><body><p>" + text + "</p></body></html>";
        EXPECT_EQ(LoadAndParseHTMLInline(page.c_str(), static_cast<DWORD>(page.size()), options, context_.get()),
                  NOERROR);
        ResetSinkState();
        std::vector<html_node*> paragraphs = Elements("p");
        EXPECT_EQ(paragraphs.size(), 1u);
        if (paragraphs.empty() || !paragraphs[0]->content) return {"no text"};
        const STATUS made = ImportHTMLText(state_.get(), context_.get(), paragraphs[0]->content);
        if (status) *status = made;
        EXPECT_EQ(made, NOERROR) << text;
        std::vector<std::string> shown;
        record_storage* node = context_->first_record;
        while (node && node->prev) node = node->prev;
        bool inHotspot = false;
        for (; node; node = node->next) {
            const Bytes record(node->data, node->data + node->length);
            const uint16_t signature = Signature(record);
            // The hotspot's own icon and text are the builder's.
            if (signature == 0xAA || signature == 0xAE || signature == 0x7F) inHotspot = false;
            if (inHotspot) continue;
            if (signature == 0xFF85 && record.size() >= 8) {
                const uint16_t length = static_cast<uint16_t>(record[2] | record[3] << 8);
                if (length > 8) shown.push_back(std::string(record.begin() + 8, record.begin() + length));
            } else if (signature == 0xFFA9 && record.size() > 16) {
                shown.push_back("[" + std::string(reinterpret_cast<const char*>(record.data() + 16)) + "]");
                inHotspot = true;
            }
        }
        return shown;
    }

    static std::string Ref(const std::string& name) { return "(See attached file: '" + name + "')"; }
};

using Shown = std::vector<std::string>;

TEST_F(ReferenceImport, ReferencesAndTheTextAroundThem) {
    Attach("report.doc");
    Attach("plan.xls");
    const std::string longest = std::string(123, 'n') + ".txt";  // 127 characters
    Attach(longest);
    struct Case {
        std::string text;
        Shown want;
    } cases[] = {
        {Ref("report.doc"), {"[report.doc]"}},
        {" " + Ref("report.doc"), {"[report.doc]"}},
        {Ref("missing.doc"), {Ref("missing.doc")}},
        // Two references separated by a blank: two hotspots, nothing else.
        {Ref("report.doc") + " " + Ref("plan.xls"), {"[report.doc]", "[plan.xls]"}},
        // Text after the last reference, however short, is kept.
        {Ref("report.doc") + " ok", {"[report.doc]", " ok"}},
        {Ref("report.doc") + " and that is all of it, really.",
         {"[report.doc]", " and that is all of it, really."}},
        // Text between references is kept, in its place.
        {Ref("report.doc") + " and " + Ref("plan.xls") + ".", {"[report.doc]", " and ", "[plan.xls]", "."}},
        // A reference whose file the note lacks ends the hotspots: the rest
        // is text, imported once.
        {Ref("report.doc") + " then " + Ref("missing.doc") + " end",
         {"[report.doc]", " then " + Ref("missing.doc") + " end"}},
        {Ref("report.doc") + " (see below) for the rest of the story",
         {"[report.doc]", " (see below) for the rest of the story"}},
        // Only a reference at the start counts.
        {"Hello " + Ref("report.doc"), {"Hello " + Ref("report.doc")}},
        // The longest name: its ")" 149 characters after the "("; one more
        // and the reference is text.
        {Ref(longest), {"[" + longest + "]"}},
        {Ref("n" + longest), {Ref("n" + longest)}},
        {"(see attached file: 'report.doc')", {"[report.doc]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Import(c.text), c.want);
    }
}

// The name in the page is UTF-8; the note's attachment names are platform
// text.
TEST_F(ReferenceImport, NonAsciiNameFindsItsAttachment) {
    const std::string umlaut = "\xC3\x9C" "bersicht.pdf";
    Attach(LmbcsFromUtf8(umlaut));
    EXPECT_EQ(Import(Ref(umlaut)), (Shown{"[" + LmbcsFromUtf8(umlaut) + "]"}));
}

// A page of platform text (read raw) is read by whole characters: a name
// whose first character ends in the byte ')' (U+5929) is whole, and a
// character ending in '(' (U+5F28) starts no reference.
TEST_F(ReferenceImport, PlatformTextIsReadByWholeCharacters) {
    const std::string name = LmbcsFromUtf8("\u5929\u6C14.doc");
    Attach(name);
    Attach("plan.xls");
    const std::string after = LmbcsFromUtf8(" \u5F28") + "See attached file: 'plan.xls')";
    const struct {
        std::string text;
        Shown want;
    } cases[] = {
        {Ref(name), {"[" + name + "]"}},
        {Ref("plan.xls") + after, {"[plan.xls]", after}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Import(c.text, nullptr, "indent CharEncoding=raw"), c.want);
    }
}

}  // namespace

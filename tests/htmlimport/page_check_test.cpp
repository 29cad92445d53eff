// The page check's reading of what a browser shows where it is easy to get
// wrong: a select shows its options only, a caption stands at the top of
// its table after the text the table moves out, a rule stands on a line of
// its own. A page named with a cause is read, when asked, as libtidy
// reads it: a block inside a heading joins its texts, a C1 control
// character is the Windows-1252 character of its code. Records are written
// byte by byte; the checker runs once for all the cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cd_bytes.h"
#include "tests/support/import_check.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_records.h"

namespace {

struct page_case {
    const char* name;
    const char* page;
    std::vector<cdbytes::Bytes> records;
    const char* answer;  // the start of the checker's answer
    const char* readings = "";  // the page read as the import reads it
};

std::vector<cdbytes::Bytes> Paragraphs(const std::vector<std::string>& texts) {
    std::vector<cdbytes::Bytes> out = {cdbytes::PabDefinition(1)};
    for (const std::string& text : texts) {
        if (out.size() > 1) out.push_back(cdbytes::Paragraph());
        out.push_back(cdbytes::PabReference(1));
        out.push_back(cdbytes::Text(text));
    }
    return out;
}

TEST(PageCheck, ReadsWhatABrowserShows) {
    std::vector<cdbytes::Bytes> ruled = Paragraphs({"a"});
    ruled.push_back(cdbytes::HorizontalRule());
    ruled.push_back(cdbytes::Text("b"));
    std::vector<cdbytes::Bytes> joined = Paragraphs({"ab"});
    std::vector<cdbytes::Bytes> captioned = Paragraphs({"moved", "Caption"});
    captioned.push_back(tablerecords::TableBegin(tablerecords::Begin()));
    tablerecords::Cell cell;
    captioned.push_back(tablerecords::TableCell(cell));
    captioned.push_back(cdbytes::PabReference(1));
    captioned.push_back(cdbytes::Text("cell"));
    captioned.push_back(tablerecords::TableEnd(tablerecords::kTableEnd));
    const std::vector<page_case> cases = {
        {"text between options", "<p>pick <select>{% for %}<option>one</option>{% end %}</select></p>",
         Paragraphs({"pick one"}), "ok\n"},
        {"an option lost", "<p>pick <select><option>one</option><option>two</option></select></p>",
         Paragraphs({"pick one"}), "text:"},
        {"options run together", "<p>pick <select><option>one</option><option>two</option></select></p>",
         Paragraphs({"pick onetwo"}), "text:"},
        {"options apart", "<p>pick <select><option>one</option><option>two</option></select></p>",
         Paragraphs({"pick", "one", "two"}), "ok\n"},
        {"a caption after the text a table moves out",
         "<table><caption>Caption</caption><tbody>moved<tr><td>cell</td></tr></tbody></table>", captioned, "ok\n"},
        {"a rule between two texts", "<pre>a</pre><hr>b", ruled, "ok\n"},
        {"two texts run together", "<pre>a</pre><hr>b", joined, "text:"},
        {"a block inside a heading", "<h1><div>core/</div>fmt.rs</h1>", Paragraphs({"core/fmt.rs"}), "text:"},
        {"a block inside a heading, its texts joined", "<h1><div>core/</div>fmt.rs</h1>",
         Paragraphs({"core/fmt.rs"}), "ok\n", "--heading-blocks-joined"},
        {"blocks outside headings stay apart", "<div>a</div>b<h1>c</h1>", Paragraphs({"ab", "c"}), "text:",
         "--heading-blocks-joined"},
        {"a C1 control character", "<p>x\xC2\x9C</p>", Paragraphs({LmbcsFromUtf8("x\xC5\x93")}), "text:"},
        {"a C1 control character as Windows-1252 reads it", "<p>x\xC2\x9C</p>", Paragraphs({LmbcsFromUtf8("x\xC5\x93")}), "ok\n",
         "--c1-as-windows-1252"},
    };
    ScratchDataDir dir;
    std::vector<importcheck::file> files;
    std::string list;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string page = "page" + std::to_string(i) + ".html";
        const std::string records = "records" + std::to_string(i);
        const cdbytes::Bytes bytes = importcheck::Joined(cases[i].records);
        files.push_back({page, cases[i].page});
        files.push_back({records, std::string(bytes.begin(), bytes.end())});
        list += std::string(cases[i].name) + "\t" + page + "\t" + records + "\t" + cases[i].readings + "\n";
    }
    files.push_back({"list", list});
    const std::string out = "\n" + importcheck::RunCheck(dir.path(), files, "pages list");
    for (const page_case& c : cases)
        EXPECT_NE(out.find("\n" + std::string(c.name) + ": " + c.answer), std::string::npos) << c.name << "\n"
                                                                                          << c.page << "\n"
                                                                                          << out;
}

}  // namespace

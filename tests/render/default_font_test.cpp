// A document's text runs state their emphasis against the item's default
// font (plain), whatever font the item's last text run leaves as its
// current font.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/cd_bytes.h"
#include "tests/support/chunk_fixture.h"

namespace {

class DefaultFontRendering : public ChunkOnNoteFixture {};

TEST_F(DefaultFontRendering, LastRunsEmphasisIsWritten) {
    const struct {
        uint32_t font;  // of the last run
        const char* markup;
    } cases[] = {
        {0x0A000201, "<i>last</i>"},
        {0x0A000101, "<b>last</b>"},
        {0x0A001001, "<sup>last</sup>"},
        {0x0A000204, "<i>last</i>"},  // in another face too
    };
    for (const auto& c : cases) {
        StoreBody({cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("first "),
                   cdbytes::Text("last", c.font)},
                  "Everything");
        for (const char* format : {"xhtml", "HTML"}) {
            for (const char* options : {"", "StandardFontTags=Yes", "Generation=Fragment", "MoveStylesInline=Yes"}) {
                const std::string text = Rendered(format, options);
                EXPECT_NE(text.find(c.markup), std::string::npos) << format << " " << options << "\n" << text;
                // The text before it stays plain.
                EXPECT_EQ(text.find("<i>first"), std::string::npos) << text;
                EXPECT_EQ(text.find("<b>first"), std::string::npos) << text;
            }
        }
    }
}

}  // namespace

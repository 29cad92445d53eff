// The deleted-definition store under a lack of memory: a definition that
// cannot be kept fails the action (263) and leaves the item as it was; only
// a full store loses a definition on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "core/status.h"
#include "engine/chunk.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/rich_text_bytes.h"

namespace {

using cdbytes::Bytes;

enum : WORD {
    kPabReference = 0x83,
    kPabDefinition = 0xFF82,
    kText = 0xFF85,
};
constexpr size_t kId = 4;
constexpr size_t kLeftMargin = 14;
constexpr size_t kFlags = 62;
constexpr WORD kHideIf = 0x0800;

// Three paragraphs sharing definition 1 (left margin 1440).
std::vector<Bytes> ThreeParagraphs() {
    return {cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
            cdbytes::PabReference(1), cdbytes::Text("b"), cdbytes::Paragraph(), cdbytes::PabReference(1),
            cdbytes::Text("c")};
}

// The second paragraph brings a definition of its own (2), which the third
// paragraph, outside a chunk of the second, uses too.
std::vector<Bytes> DefinitionInside() {
    return {cdbytes::PabDefinition(1), cdbytes::PabReference(1), cdbytes::Text("a"), cdbytes::Paragraph(),
            cdbytes::PabDefinition(2), cdbytes::PabReference(2), cdbytes::Text("b"), cdbytes::Paragraph(),
            cdbytes::PabReference(2), cdbytes::Text("c")};
}

enum class Action { ChangeMargin, HideWhen, Remove };

class DefinitionStoreTest : public EditFixture {
protected:
    void TearDown() override {
        PlatformTestResetFailures();
        EditFixture::TearDown();
    }
    // The body stored afresh in a new session: its pool holds no freed
    // block, so every allocation of the action is one the switch can fail.
    void FreshBody(const std::vector<Bytes>& body, const char* definition) {
        delete chunk_;
        chunk_ = nullptr;
        delete item_;
        delete session_;
        session_ = new LSXLsiSession();
        item_ = new TarvoRTItem(session_);
        StoreBody(body, definition);
    }
    WORD Run(Action action) {
        switch (action) {
        case Action::ChangeMargin: return chunk_->ChangeParagraph(const_cast<char*>("LEFTMARGIN=2"), nullptr, 0);
        case Action::HideWhen:
            // The setter answers 0 for a failure; its cause is the chunk's
            // last error, also for one before the action (the compile).
            if (chunk_->SetPropertyText("HideFormula", "@True", 0)) return NOERROR;
            return chunk_->last_error ? chunk_->last_error : WORD(STATUS_INTERRUPTED);
        case Action::Remove: return chunk_->Remove();
        }
        return 0;
    }
    // For each text that is left: its characters and the left margin of the
    // definition its paragraph names (0 when no definition of the id comes
    // before it), "hidden" when that definition has a hide formula.
    std::vector<std::string> TextsAndFormats() {
        const std::vector<Record> out = Output();
        std::vector<std::string> shown;
        WORD reference = 1;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i].signature == kPabReference) reference = Word(out[i], 2);
            if (out[i].signature != kText || out[i].bytes.size() <= 8) continue;
            WORD margin = 0, flags = 0;
            for (size_t j = 0; j < i; ++j)
                if (out[j].signature == kPabDefinition && Word(out[j], kId) == reference) {
                    margin = Word(out[j], kLeftMargin);
                    flags = Word(out[j], kFlags);
                }
            shown.push_back(std::string(out[i].bytes.begin() + 8, out[i].bytes.end()) + " " +
                            std::to_string(margin) + (flags & kHideIf ? " hidden" : ""));
        }
        return shown;
    }
};

// Every allocation of the action made to fail in turn: a call that fails
// leaves the stored item byte for byte; a call that reports success wrote
// what a run without failures writes. A copy for the store that finds no
// memory is one of the failure points: taken for a full store it changed
// the definition in place (the paragraphs outside the chunk took the new
// margin) or dropped the definition the next paragraph names.
TEST_F(DefinitionStoreTest, NoMemoryForTheStoreFailsTheAction) {
    const struct Case {
        const char* what;
        Action action;
        std::vector<Bytes> body;
        const char* definition;
        std::vector<std::string> good;
    } cases[] = {
        {"reference moved to a copy", Action::ChangeMargin, ThreeParagraphs(), "Paragraph 2",
         {"a 1440", "b 2880", "c 1440"}},
        {"definition inside the chunk", Action::ChangeMargin, DefinitionInside(), "Paragraph 2",
         {"a 1440", "b 2880", "c 1440"}},
        {"changed at the chunk's start", Action::ChangeMargin, ThreeParagraphs(), "Text 2",
         {"a 1440", "b 2880", "c 1440"}},
        {"hide-when definition inside the chunk", Action::HideWhen, DefinitionInside(), "Paragraph 2",
         {"a 1440", "b 1440 hidden", "c 1440"}},
        {"removed definition", Action::Remove, ThreeParagraphs(), "Paragraph 1", {"b 1440", "c 1440"}},
        {"removed definition inside the chunk", Action::Remove, DefinitionInside(), "Paragraph 2",
         {"a 1440", "c 1440"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshBody(c.body, c.definition);
        ASSERT_EQ(Run(c.action), NOERROR);
        ASSERT_EQ(TextsAndFormats(), c.good);
        const std::vector<StoredValue> good = ItemValues(note_, "Body");
        int failedCalls = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            FreshBody(c.body, c.definition);
            const std::vector<StoredValue> before = ItemValues(note_, "Body");
            PlatformTestResetFailures();
            PlatformTestFailAllocation(n);
            const WORD status = Run(c.action);
            const bool fired = PlatformTestFailuresFired() != 0;
            PlatformTestResetFailures();
            if (!fired) {
                EXPECT_EQ(status, NOERROR);
                break;
            }
            if (status != NOERROR) {
                ++failedCalls;
                EXPECT_EQ(ItemValues(note_, "Body"), before) << "status " << status;
            } else {
                EXPECT_EQ(TextsAndFormats(), c.good);
                EXPECT_EQ(ItemValues(note_, "Body"), good);
            }
            ASSERT_LT(n, 500) << "the failures never stop";
        }
        EXPECT_GT(failedCalls, 0) << "no failure point was reached";
    }
}

}  // namespace

// The closing-tag stack: pushing, popping with its guards into the output
// or a target buffer, and the look-ups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/status.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/tag_stack.h"

namespace {

using Texts = std::vector<std::string>;

// Gives each test a fresh context that writes into a 256-byte buffer. A test pushes closing tags
// bottom first, calls a pop or a look-up, then compares three things: the return value, the text
// written, and the entries Stack() reads back from the linked nodes. Tests that loop over cases
// reuse one context, so they must free the stacks themselves before the next case.
class TagStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_.reset(new html_generation_context());
        AttachOutputBuffer(context_.get(), buffer_, sizeof(buffer_));
    }
    // Runs before the members are destroyed, so the nodes are released while the context and the
    // strings in kept_ still exist.
    void TearDown() override { FreeXMLStacks(context_.get()); }

    // Pushes literals bottom first; the texts live as long as the test.
    void Push(const Texts& texts, WORD selector = 0) {
        // The ASSERT inside the loop leaves this helper only; the calling test carries on with
        // whatever was pushed so far.
        for (const std::string& t : texts) {
            // Each string gets its own heap object because kept_ may reallocate as it grows.
            // Moving a short std::string can move its characters, which would invalidate the
            // c_str() pointer already handed to PushXMLStack.
            kept_.push_back(std::unique_ptr<std::string>(new std::string(t)));
            ASSERT_NE(nullptr, PushXMLStack(context_.get(), selector, kept_.back()->c_str()));
        }
    }
    // The stack, bottom first.
    Texts Stack(WORD selector = 0) const {
        Texts texts;
        // The list runs from the top entry down through next, so inserting at the front turns it
        // into bottom-first order, the same order Push takes.
        for (const xml_stack_node* n = selector ? context_->tag_stack_alt : context_->tag_stack; n; n = n->next)
            texts.insert(texts.begin(), n->text);
        return texts;
    }
    // Takes the length from buffer_used, so the comparison does not depend on a terminator in the
    // buffer.
    std::string Output() const { return std::string(context_->buffer, context_->buffer_used); }

    std::unique_ptr<html_generation_context> context_;
    char buffer_[256];
    std::vector<std::unique_ptr<std::string>> kept_;
};

// Each row starts from its own stack and makes one pop. The guards can refuse a pop outright, in
// which case nothing is written and the stack is unchanged. Without a refusal, entries come off
// from the top down to the named text.
TEST_F(TagStackTest, PopsWithTheirGuards) {
    struct {
        const char* what;
        Texts stack;
        const char* text;
        // With mustBeStacked, a text that is absent pops nothing instead of emptying the stack.
        // With stopBefore, the named entry itself stays. The table guard refuses row, cell and
        // list item ends that have no table or cell around them. The cell guard keeps a pop from
        // reaching out of an open cell, though a row end may still close its own cell.
        DWORD mustBeStacked, stopBefore, tableGuard, cellGuard;
        const char* written;
        Texts left;
        // Is 1 when at least one entry came off and 0 when the stack is left as it was.
        int result;
    } cases[] = {
        {"row closes what its cell opened", {"</table>", "</tr>", "</td>", "</div>"}, "</tr>", 0, 0, 0, 1,
         "</div></td></tr>", {"</table>"}, 1},
        {"a division outside the cell stays", {"</div>", "</td>"}, "</div>", 0, 0, 0, 1, "", {"</div>", "</td>"}, 0},
        {"a cell end outside a table stays", {"</div>"}, "</td>", 0, 0, 1, 0, "", {"</div>"}, 0},
        {"a row end needs a table", {"</tr>"}, "</tr>", 0, 0, 1, 0, "", {"</tr>"}, 0},
        {"a row end inside a table", {"</table>", "</tr>"}, "</tr>", 0, 0, 1, 0, "</tr>", {"</table>"}, 1},
        {"a list item end needs a table", {"</ul>", "</li>"}, "</li>", 0, 0, 1, 0, "", {"</ul>", "</li>"}, 0},
        {"a list item end in a cell", {"</td>", "</ul>", "</li>"}, "</li>", 0, 0, 1, 1, "</li>", {"</td>", "</ul>"},
         1},
        {"guards compare without case", {"</TD>", "</div>"}, "</div>", 0, 0, 1, 1, "</div>", {"</TD>"}, 1},
        {"cell guard without case", {"</div>", "</TD>"}, "</div>", 0, 0, 0, 1, "", {"</div>", "</TD>"}, 0},
        {"unguarded texts pass the guards", {"</b>"}, "</b>", 0, 0, 1, 1, "</b>", {}, 1},
        {"a never stacked text empties the stack", {"</table>", "</tr>", "</td>"}, "*", 0, 0, 0, 0,
         "</td></tr></table>", {}, 1},
        {"no text pops one", {"</b>", "</i>"}, nullptr, 0, 0, 0, 0, "</i>", {"</b>"}, 1},
        {"must be stacked", {"</b>"}, "</ul>", 1, 0, 0, 0, "", {"</b>"}, 0},
        {"must be stacked and is", {"</ul>", "</b>"}, "</ul>", 1, 0, 0, 0, "</b></ul>", {}, 1},
        {"stop before", {"</ul>", "</li>", "</b>"}, "</ul>", 0, 1, 0, 0, "</b></li>", {"</ul>"}, 1},
        {"stop before the top", {"</ul>"}, "</ul>", 0, 1, 0, 0, "", {"</ul>"}, 0},
        {"the pop compares exactly", {"</UL>", "</b>"}, "</ul>", 0, 0, 0, 0, "</b></UL>", {}, 1},
        {"empty stack", {}, "</b>", 0, 0, 0, 0, "", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that refuse the pop leave entries behind, which would otherwise lie beneath the
        // next row's stack.
        FreeXMLStacks(context_.get());
        AttachOutputBuffer(context_.get(), buffer_, sizeof(buffer_));
        Push(c.stack);
        // Starts at 1 so that the check below shows the call stores a status even when it pops
        // nothing.
        STATUS status = 1;
        EXPECT_EQ(c.result, PopXMLStack(context_.get(), 0, c.text, 1, c.mustBeStacked, c.stopBefore, c.tableGuard,
                                        c.cellGuard, &status));
        EXPECT_EQ(NOERROR, status);
        EXPECT_EQ(c.written, Output());
        // Texts are matched exactly by the pop but without case by the guards: popping "</ul>"
        // from "</UL>", "</b>" finds no match and so empties the stack.
        EXPECT_EQ(c.left, Stack());
    }
}

// The argument after the text switches writing off: the entries are still removed, but the output
// stays empty.
TEST_F(TagStackTest, PopWithoutWriting) {
    Push({"</p>", "</b>"});
    EXPECT_EQ(1, PopXMLStack(context_.get(), 0, "</p>", 0, 0, 0, 0, 0));
    EXPECT_EQ("", Output());
    EXPECT_EQ(Texts{}, Stack());
}

// Either line option adds a line feed after the paragraph and division ends but not after the
// inline "</b>". Quoted-printable encoding suppresses it even with the option set.
TEST_F(TagStackTest, LineFeedsAfterBlockEndsWithAddNewlines) {
    struct {
        DWORD options1, encoding;
        const char* written;
    } cases[] = {
        {0, 0, "</b></p></div>"},
        {OPT1_NUL_LINES, 0, "</b></p>\n</div>\n"},
        {OPT1_CRLF_LINES, 0, "</b></p>\n</div>\n"},
        {OPT1_NUL_LINES, ENCODING_QUOTED_PRINTABLE, "</b></p></div>"},
    };
    for (const auto& c : cases) {
        FreeXMLStacks(context_.get());
        AttachOutputBuffer(context_.get(), buffer_, sizeof(buffer_));
        // Both settings are assigned in every pass because the context is shared by the cases and
        // would keep the previous values.
        context_->options1 = c.options1;
        context_->encoding = c.encoding;
        Push({"</div>", "</p>", "</b>"});
        EXPECT_EQ(1, PopXMLStack(context_.get(), 0, "*", 1, 0, 0, 0, 0));
        EXPECT_EQ(c.written, Output());
    }
}

// The target's size is given: a text that does not fit stops the pop with
// 263, and its node stays on the stack.
TEST_F(TagStackTest, PopIntoASmallTargetBuffer) {
    // The three texts take 5 + 5 + 8 = 18 characters and the terminator one more, so 19 is the
    // smallest size that holds them. At 18 the pop stops after "</td></tr>". Text already in the
    // target counts too: "<x>" plus 10 characters plus the terminator fills 14 exactly.
    struct {
        const char* before;
        DWORD size;
        const char* after;
        Texts left;
        // Tells whether something was popped, not whether the pop finished: a row can give 1
        // together with STATUS_OUT_OF_MEMORY.
        int result;
        STATUS status;
    } cases[] = {
        {"", 64, "</td></tr></table>", {}, 1, NOERROR},
        {"", 19, "</td></tr></table>", {}, 1, NOERROR},
        {"", 18, "</td></tr>", {"</table>"}, 1, STATUS_OUT_OF_MEMORY},
        {"", 5, "", {"</table>", "</tr>", "</td>"}, 0, STATUS_OUT_OF_MEMORY},
        {"<x>", 14, "<x></td></tr>", {"</table>"}, 1, STATUS_OUT_OF_MEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        FreeXMLStacks(context_.get());
        Push({"</table>", "</tr>", "</td>"});
        // Exactly the given size, so that a write past it is caught.
        std::vector<char> target(c.size, 'z');
        std::string(c.before).copy(target.data(), c.size);
        // The pop appends after the text it finds in the target, so the 'z' filling needs a
        // terminator first. Each row's text is shorter than its size, which keeps this index in
        // range.
        target[std::string(c.before).size()] = '\0';
        STATUS status = 1;
        EXPECT_EQ(c.result, PopXMLStackToBuffer(context_.get(), 0, "*", 1, 0, target.data(), c.size, 0, 0, 0, &status));
        EXPECT_EQ(c.status, status);
        EXPECT_STREQ(c.after, target.data());
        EXPECT_EQ(c.left, Stack());
        EXPECT_EQ("", Output());
    }
}

TEST_F(TagStackTest, PopIntoAFullOutputStopsWith263) {
    // Twelve bytes hold "</td></tr>", which is 10 characters, but not the 8 of "</table>" after
    // it. Two entries are therefore written and popped, and the third stays.
    char small[12];
    AttachOutputBuffer(context_.get(), small, sizeof(small));
    Push({"</table>", "</tr>", "</td>"});
    STATUS status = 0;
    EXPECT_EQ(1, PopXMLStack(context_.get(), 0, "*", 1, 0, 0, 0, 0, &status));
    EXPECT_EQ(STATUS_OUT_OF_MEMORY, status);
    EXPECT_EQ((Texts{"</table>"}), Stack());
    EXPECT_LT(context_->buffer_used, sizeof(small));
}

TEST_F(TagStackTest, PopToANode) {
    Push({"</a>", "</b>"});
    // Remembers the node of "</b>", which is the top entry at this moment. Popping to it removes
    // what was pushed later and leaves the marked node in place.
    const xml_stack_node* mark = context_->tag_stack;
    Push({"</c>", "</d>"});
    char target[32] = "";
    EXPECT_EQ(1, PopXMLStackToPointToBuffer(context_.get(), 0, mark, target, sizeof(target)));
    EXPECT_STREQ("</d></c>", target);
    EXPECT_EQ((Texts{"</a>", "</b>"}), Stack());
    // Already on top: nothing to pop.
    EXPECT_EQ(0, PopXMLStackToPointToBuffer(context_.get(), 0, mark, target, sizeof(target)));
    // A node that is not on this stack pops nothing.
    Push({"</e>"}, 1);
    // Passes a node of the second stack with selector 0. It is not found on the first stack, and
    // the pop must then remove nothing rather than run to the bottom.
    EXPECT_EQ(0, PopXMLStackToPointToBuffer(context_.get(), 0, context_->tag_stack_alt, target, sizeof(target)));
    EXPECT_EQ((Texts{"</a>", "</b>"}), Stack());
    // Too small: stops before the text that does not fit.
    Push({"</long-one>"});
    char tiny[4] = "";
    STATUS status = 0;
    // Returns 0 because the first text already fails to fit in 4 bytes; the status is what tells
    // this apart from having nothing to pop.
    EXPECT_EQ(0, PopXMLStackToPointToBuffer(context_.get(), 0, mark, tiny, sizeof(tiny), &status));
    EXPECT_EQ(STATUS_OUT_OF_MEMORY, status);
    EXPECT_EQ((Texts{"</a>", "</b>", "</long-one>"}), Stack());
}

TEST_F(TagStackTest, TheSecondStackIsApart) {
    Push({"</ul>"}, 0);
    // Any nonzero selector means the second stack: entries pushed with 7 are read back with 1 and
    // looked up with 3.
    Push({"</ol>", "</li>"}, 7);
    EXPECT_EQ((Texts{"</ul>"}), Stack(0));
    EXPECT_EQ((Texts{"</ol>", "</li>"}), Stack(1));
    EXPECT_EQ(1, PopXMLStack(context_.get(), 7, "</ol>", 1, 0, 0, 0, 0));
    EXPECT_EQ("</li></ol>", Output());
    EXPECT_EQ((Texts{"</ul>"}), Stack(0));
    EXPECT_EQ(1, TagOnXMLStack(context_.get(), 0, "</ul>", 1));
    EXPECT_EQ(0, TagOnXMLStack(context_.get(), 3, "</ul>", 0));
}

TEST_F(TagStackTest, LookUps) {
    Push({"</table>", "</tr>", "</td>", "</div>"});
    PushXMLStackWithID(context_.get(), 0, "</div>", 0);
    PushXMLStackWithID(context_.get(), 0, "</span>", 12);
    PushXMLStackWithID(context_.get(), 0, "</a>", 0);
    // Bottom to top: table tr td div div(0) span(12) a(0).
    html_generation_context* c = context_.get();
    EXPECT_EQ(1, TagOnXMLStack(c, 0, "</td>", 0));
    // A last argument of 1 asks about the top entry alone. "</td>" is stacked but "</a>" is on
    // top, so the answer changes from 1 to 0.
    EXPECT_EQ(0, TagOnXMLStack(c, 0, "</td>", 1));
    EXPECT_EQ(1, TagOnXMLStack(c, 0, "</a>", 1));
    EXPECT_EQ(0, TagOnXMLStack(c, 0, "</TD>", 0));
    EXPECT_EQ(12, TagOnXMLStackWithID(c, 0, "</span>", 0));
    EXPECT_EQ(0, TagOnXMLStackWithID(c, 0, "</span>", 1));
    // The look-up returns the ID itself, so an entry stacked with ID 0 gives the same answer as
    // one that is not there.
    EXPECT_EQ(0, TagOnXMLStackWithID(c, 0, "</a>", 1));
    EXPECT_EQ(0, TagOnXMLStackWithID(c, 0, "</div>", 0));
    // Searches from the top and gives up at a stop text. The division is met before "</td>",
    // whereas "</tr>" lies beneath it and is not reached. Any one of the three stop arguments is
    // enough to end the search, and null means no stop.
    EXPECT_EQ(1, TagOnXMLStackBefore(c, 0, "</div>", "</td>", nullptr, nullptr));
    EXPECT_EQ(0, TagOnXMLStackBefore(c, 0, "</tr>", "</td>", nullptr, nullptr));
    EXPECT_EQ(0, TagOnXMLStackBefore(c, 0, "</tr>", nullptr, "</div>", nullptr));
    EXPECT_EQ(0, TagOnXMLStackBefore(c, 0, "</tr>", nullptr, nullptr, "</span>"));
    EXPECT_EQ(1, TagOnXMLStackBefore(c, 0, "</tr>", nullptr, nullptr, nullptr));
    EXPECT_EQ(0, TagOnXMLStackBefore(c, 0, "</p>", nullptr, nullptr, nullptr));
    EXPECT_EQ(1, TagOnXMLStackBeforeTag(c, 0, "</td>", "</table>", nullptr));
    EXPECT_EQ(0, TagOnXMLStackBeforeTag(c, 0, "</td>", "</table>", "</div>"));
    EXPECT_EQ(0, TagOnXMLStack(nullptr, 0, "</td>", 0));
}

// What was pushed since a push count was read: the entries above it, and
// after a pop below it every entry pushed again.
TEST_F(TagStackTest, PushedSince) {
    html_generation_context* c = context_.get();
    Push({"</ol>", "</li>"});
    // Keeps the number of pushes so far, not the depth of the stack, so the mark keeps its meaning
    // when entries below it are popped.
    const DWORD mark = c->tag_pushes;
    EXPECT_EQ(0, TagOnXMLStackSince(c, 0, "</ol>", mark));
    Push({"</a>", "</ul>"});
    EXPECT_EQ(1, TagOnXMLStackSince(c, 0, "</ul>", mark));
    EXPECT_EQ(1, TagOnXMLStackSince(c, 0, "</a>", mark));
    EXPECT_EQ(0, TagOnXMLStackSince(c, 0, "</ol>", mark));
    EXPECT_EQ(0, TagOnXMLStackSince(c, 0, "</li>", mark));
    // Pops all four entries, including "</ol>" from before the mark. The "</ol>" pushed next sits
    // at the bottom again, yet counts as new because its push came after the mark.
    EXPECT_EQ(1, PopXMLStack(c, 0, "</ol>", 0, 1, 0, 0, 0));
    Push({"</ol>"});
    EXPECT_EQ(1, TagOnXMLStackSince(c, 0, "</ol>", mark));
    Push({"</dl>"}, 1);
    // The same mark serves the second stack as well, while the entry is still found only under its
    // own selector.
    EXPECT_EQ(1, TagOnXMLStackSince(c, 1, "</dl>", mark));
    EXPECT_EQ(0, TagOnXMLStackSince(c, 0, "</dl>", mark));
    EXPECT_EQ(0, TagOnXMLStackSince(nullptr, 0, "</ol>", 0));
}

// Null contexts, texts and nodes are answered with null or 0, and the stack of the valid context
// stays empty.
TEST_F(TagStackTest, NullArgumentsChangeNothing) {
    EXPECT_EQ(nullptr, PushXMLStack(nullptr, 0, "</b>"));
    EXPECT_EQ(nullptr, PushXMLStack(context_.get(), 0, nullptr));
    EXPECT_EQ(0, PopXMLStack(nullptr, 0, "*", 1, 0, 0, 0, 0));
    EXPECT_EQ(0, PopXMLStackToPointToBuffer(context_.get(), 0, nullptr, nullptr, 0));
    EXPECT_EQ(Texts{}, Stack());
}

}  // namespace

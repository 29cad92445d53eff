/*
 * Keeps two stacks of end tags that the HTML output still owes, as linked lists with the newest
 * tag on top. A push records the end tag's text when an element opens. A pop takes nodes from the
 * top and can write each text to the output or to a caller's buffer, so elements close in the
 * reverse order of their opening. Before a pop starts, optional guards check whether the wanted
 * tag may be closed across table boundaries. The queries walk the same lists without changing
 * them.
 */
#include "render/tag_stack.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "core/status.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"

namespace {

// Selector 0 picks the main stack and any other value the alternative one. The result is a
// reference to the context's own pointer, so assigning to it changes the top of that stack.
xml_stack_node*& StackOf(html_generation_context* context, int selector) {
    return selector == 0 ? context->tag_stack : context->tag_stack_alt;
}

const xml_stack_node* TopOf(const html_generation_context* context, int selector) {
    if (context == nullptr) return nullptr;
    return selector == 0 ? context->tag_stack : context->tag_stack_alt;
}

// Exact, case-sensitive match. Null matches nothing, not even null, so a null stop text never ends
// a search.
bool Same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

bool SameIgnoringCase(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
    }
    // The loop ends with the shorter text, so the two are equal only if both stand at their NUL
    // here.
    return *a == *b;
}

bool OneOf(const char* text, std::initializer_list<const char*> texts) {
    for (const char* t : texts)
        if (SameIgnoringCase(text, t)) return true;
    return false;
}

bool Stacked(const xml_stack_node* top, std::initializer_list<const char*> texts) {
    for (const xml_stack_node* n = top; n != nullptr; n = n->next)
        if (OneOf(n->text, texts)) return true;
    return false;
}

const std::initializer_list<const char*> kTableEnds = {"</td>", "</th>", "</tr>", "</table>"};

// An element opened outside a table is never closed from inside it.
bool TableGuardHolds(const xml_stack_node* top, const char* text) {
    // A cell end passes only while a row or table end is stacked as well; otherwise the pop is
    // refused and takes nothing.
    if (OneOf(text, {"</td>", "</th>"})) return Stacked(top, {"</tr>", "</table>"});
    if (OneOf(text, {"</tr>"})) return Stacked(top, {"</table>"});
    if (OneOf(text, {"</li>", "</div>", "</p>"})) return Stacked(top, kTableEnds);
    return true;
}

// Whichever comes first from the top decides. With </p>, </td>, </div> stacked from the top down,
// </p> passes, but </div> is refused because </td> is met before it.
bool CellGuardHolds(const xml_stack_node* top, const char* text) {
    if (!OneOf(text, {"</li>", "</ul>", "</ol>", "</div>", "</p>"})) return true;
    for (const xml_stack_node* n = top; n != nullptr; n = n->next) {
        if (SameIgnoringCase(n->text, text)) return true;
        if (OneOf(n->text, kTableEnds)) return false;
    }
    return true;
}

bool EndsLine(const char* text) {
    return OneOf(text, {"</table>", "</tr>", "</body>", "</ul>", "</ol>", "</div>", "</p>"});
}

// Appends text after the text already in target; false when it does not
// fit in targetSize bytes with its NUL (target unchanged).
bool AppendToTarget(char* target, DWORD targetSize, const char* text) {
    DWORD used = 0;
    while (used < targetSize && target[used] != '\0') ++used;
    DWORD length = static_cast<DWORD>(std::strlen(text));
    // The first test keeps the subtraction from wrapping and also refuses a target without a NUL.
    // With 8 bytes holding "</p>", 4 remain: a text of 3 characters fits with its NUL, one of 4
    // does not.
    if (used >= targetSize || length >= targetSize - used) return false;
    std::memcpy(target + used, text, length + 1);
    return true;
}

STATUS WriteText(html_generation_context* context, const char* text, char* target, DWORD targetSize) {
    if (target != nullptr) return AppendToTarget(target, targetSize, text) ? NOERROR : STATUS(STATUS_OUT_OF_MEMORY);
    STATUS status = AppendOutputString(context, text);
    // The line break follows only text that went to the output; a caller's buffer has already
    // returned above.
    if (status == NOERROR && (context->options1 & (OPT1_NUL_LINES | OPT1_CRLF_LINES)) != 0 &&
        (context->encoding & ENCODING_QUOTED_PRINTABLE) == 0 && EndsLine(text))
        status = AppendOutput(context, "\n", 1);
    return status;
}

}  // namespace

// The node keeps the pointer, not a copy, so the text must outlive it. When memory runs out, the
// result is null and both the stack and the push count stay as they were.
xml_stack_node* PushXMLStackWithID(html_generation_context* context, WORD selector, const char* text, WORD id) {
    if (context == nullptr || text == nullptr) return nullptr;
    xml_stack_node*& top = StackOf(context, selector);
    xml_stack_node* node = new (std::nothrow) xml_stack_node{text, id, top, context->tag_pushes + 1};
    if (node != nullptr) {
        top = node;
        ++context->tag_pushes;
    }
    return node;
}

xml_stack_node* PushXMLStack(html_generation_context* context, WORD selector, const char* text) {
    return PushXMLStackWithID(context, selector, text, 0);
}

// Closes everything above text and then text itself: with </b>, </i>, </td> from the top, asking
// for </td> writes all three, and stopBefore leaves </td> stacked. A null text pops one node.
// Without mustBeStacked, a text that is not found empties the stack. The result is 1 if anything
// was popped, even when status reports a later failure.
int PopXMLStackToBuffer(html_generation_context* context, int16_t selector, const char* text, DWORD write,
                        DWORD mustBeStacked, char* target, DWORD targetSize, DWORD stopBefore, DWORD tableGuard,
                        DWORD cellGuard, STATUS* status) {
    if (status != nullptr) *status = NOERROR;
    if (context == nullptr) return 0;
    xml_stack_node*& top = StackOf(context, selector);
    if (top == nullptr) return 0;
    if (text != nullptr) {
        if (mustBeStacked && !TagOnXMLStack(context, static_cast<WORD>(selector), text, 0)) return 0;
        if (tableGuard && !TableGuardHolds(top, text)) return 0;
        if (cellGuard && !CellGuardHolds(top, text)) return 0;
    }
    int popped = 0;
    while (top != nullptr) {
        xml_stack_node* node = top;
        if (stopBefore && Same(node->text, text)) break;
        if (write) {
            // Written before it is unlinked, so a tag whose write fails stays on the stack.
            STATUS written = WriteText(context, node->text, target, targetSize);
            if (written != NOERROR) {
                if (status != nullptr) *status = written;
                break;
            }
        }
        top = node->next;
        // Compared before the delete, because the text is read through the node.
        const bool reached = text == nullptr || Same(node->text, text);
        delete node;
        popped = 1;
        if (reached) break;
    }
    return popped;
}

int PopXMLStack(html_generation_context* context, WORD selector, const char* text, DWORD write,
                DWORD mustBeStacked, DWORD stopBefore, DWORD tableGuard, DWORD cellGuard, STATUS* status) {
    return PopXMLStackToBuffer(context, static_cast<int16_t>(selector), text, write, mustBeStacked, nullptr, 0,
                               stopBefore, tableGuard, cellGuard, status);
}

// Removes the nodes above the given one, which itself stays. Without a target they are dropped
// unwritten.
int PopXMLStackToPointToBuffer(html_generation_context* context, int16_t selector, const xml_stack_node* node,
                               char* target, DWORD targetSize, STATUS* status) {
    if (status != nullptr) *status = NOERROR;
    if (context == nullptr || node == nullptr) return 0;
    xml_stack_node*& top = StackOf(context, selector);
    const xml_stack_node* n = top;
    while (n != nullptr && n != node) n = n->next;
    // A node that is not on this stack pops nothing; without this check the loop below would run
    // past the end of the list.
    if (n == nullptr) return 0;
    int popped = 0;
    while (top != node) {
        xml_stack_node* above = top;
        if (target != nullptr && !AppendToTarget(target, targetSize, above->text)) {
            if (status != nullptr) *status = STATUS_OUT_OF_MEMORY;
            break;
        }
        top = above->next;
        delete above;
        popped = 1;
    }
    return popped;
}

int TagOnXMLStack(const html_generation_context* context, WORD selector, const char* text, DWORD topOnly) {
    for (const xml_stack_node* n = TopOf(context, selector); n != nullptr; n = n->next) {
        if (Same(n->text, text)) return 1;
        if (topOnly) break;
    }
    return 0;
}

WORD TagOnXMLStackWithID(const html_generation_context* context, WORD selector, const char* text, DWORD topOnly) {
    for (const xml_stack_node* n = TopOf(context, selector); n != nullptr; n = n->next) {
        // A match with id 0, as PushXMLStack leaves it, is passed over and the search goes on
        // below it, so a result of 0 means no id was found.
        if (Same(n->text, text) && n->id != 0) return n->id;
        if (topOnly) break;
    }
    return 0;
}

int TagOnXMLStackBefore(const html_generation_context* context, WORD selector, const char* text,
                        const char* stop1, const char* stop2, const char* stop3) {
    for (const xml_stack_node* n = TopOf(context, selector); n != nullptr; n = n->next) {
        // Tested before the stops, so a text equal to one of them still counts as found.
        if (Same(n->text, text)) return 1;
        if (Same(n->text, stop1) || Same(n->text, stop2) || Same(n->text, stop3)) return 0;
    }
    return 0;
}

// Orders fall from the top down, so the walk can end at the first node not newer than order. With
// order 5, nodes 7 and 6 are compared and node 5 ends it.
int TagOnXMLStackSince(const html_generation_context* context, WORD selector, const char* text, DWORD order) {
    // The later pushes are the top of the stack.
    for (const xml_stack_node* n = TopOf(context, selector); n != nullptr && n->order > order; n = n->next)
        if (Same(n->text, text)) return 1;
    return 0;
}

int TagOnXMLStackBeforeTag(const html_generation_context* context, WORD selector, const char* text,
                           const char* stop, const char* stop2) {
    return TagOnXMLStackBefore(context, selector, text, stop, stop2, nullptr);
}

// Drops the tags without writing them and leaves both tops null, so a second call finds nothing to
// free.
void FreeXMLStacks(html_generation_context* context) {
    if (context == nullptr) return;
    for (xml_stack_node** top : {&context->tag_stack, &context->tag_stack_alt}) {
        while (*top != nullptr) {
            xml_stack_node* node = *top;
            *top = node->next;
            delete node;
        }
    }
}

// The closing-tag stack of a rendering: a writer that opens an element
// pushes the text that closes it ("</td>", "</li>" ...) and later pops down
// to it. Two stacks live in the generation context, chosen by a selector:
// 0 the writers' stack, any other value the second one.
#ifndef RENDER_TAG_STACK_H
#define RENDER_TAG_STACK_H

#include <stdint.h>

#include "platform/types.h"

struct html_generation_context;

struct xml_stack_node {
    const char* text;  // the closing text; a literal, never owned
    WORD id;           // given at push time, 0 when none
    xml_stack_node* next;  // the entry below
    DWORD order;           // the context's push count after this push
};

// Pushes a closing text; the new node, or null (nothing pushed) when memory
// runs out or the context or text is null.
xml_stack_node* PushXMLStackWithID(html_generation_context* context, WORD selector, const char* text, WORD id);
xml_stack_node* PushXMLStack(html_generation_context* context, WORD selector, const char* text);

// Pops down to text (through it; with stopBefore, up to it): a null text
// pops one node, a text that is not stacked ("*") empties the stack.
// mustBeStacked: nothing is popped unless text is on the stack. The table
// guard keeps cell, row, list, division and paragraph ends from being
// popped outside a table; the cell guard keeps "</li>", "</ul>", "</ol>",
// "</div>" and "</p>" from being popped across a cell, row or table end.
// With write, each popped text is appended to target when one is given
// (after its text, within targetSize bytes including the NUL), else to the
// output, with a line feed after block ends when AddNewlines= is on and the
// output is not quoted-printable.
// Returns 1 when at least one node was popped, else 0. A text that does not
// fit stops the pop before its node (the node stays) and sets *status
// (when given) to 263 or the output's failure; *status is 0 otherwise.
int PopXMLStackToBuffer(html_generation_context* context, int16_t selector, const char* text, DWORD write,
                        DWORD mustBeStacked, char* target, DWORD targetSize, DWORD stopBefore, DWORD tableGuard,
                        DWORD cellGuard, STATUS* status = nullptr);
int PopXMLStack(html_generation_context* context, WORD selector, const char* text, DWORD write,
                DWORD mustBeStacked, DWORD stopBefore, DWORD tableGuard, DWORD cellGuard, STATUS* status = nullptr);

// Pops every node above node (not node itself), appending each text to
// target as above. Nothing is popped when node is not on the stack.
int PopXMLStackToPointToBuffer(html_generation_context* context, int16_t selector, const xml_stack_node* node,
                               char* target, DWORD targetSize, STATUS* status = nullptr);

// 1 when text is on the stack (topOnly: is its top entry), else 0.
int TagOnXMLStack(const html_generation_context* context, WORD selector, const char* text, DWORD topOnly);
// The id of the first entry from the top with that text and a non-zero id
// (topOnly: of the top entry only), else 0.
WORD TagOnXMLStackWithID(const html_generation_context* context, WORD selector, const char* text, DWORD topOnly);
// Walking from the top, 1 when text comes before any of the stop texts
// (each may be null), 0 when a stop text comes first or neither is met.
int TagOnXMLStackBefore(const html_generation_context* context, WORD selector, const char* text,
                        const char* stop1, const char* stop2, const char* stop3);
// 1 when text is among the entries pushed after the push count was order
// (html_generation_context::tag_pushes read then), else 0.
int TagOnXMLStackSince(const html_generation_context* context, WORD selector, const char* text, DWORD order);
int TagOnXMLStackBeforeTag(const html_generation_context* context, WORD selector, const char* text,
                           const char* stop, const char* stop2);

// Frees both stacks; the rendering's end calls it for what is left.
void FreeXMLStacks(html_generation_context* context);

#endif

/*
 * Turns a list of composite-data records into HTML by walking the context's current_record forward
 * and picking a writer by record signature. ProcessXMLStream is the way in: at depth 0 it writes
 * the head, runs MainLoop and closes what is still open, while a BEGIN record makes MainLoop call
 * it again one level deeper. The levels share one context, so the cursor, the tag stack and the
 * output buffer carry over between a nested call and its caller. A nested level hands back by
 * returning with the cursor placed where the outer loop is to go on, either past an END or still
 * on a table or section record the caller must read itself. The first failing status ends the
 * walk, though closing tags and the last flush are still tried at depth 0.
 */
#include "render/stream_writer.h"

#include <cstring>
#include <strings.h>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/item.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "generation/colour_values.h"
#include "platform/messages.h"
#include "platform/settings.h"
#include "render/generation_context.h"
#include "render/document_head.h"
#include "render/output_buffer.h"
#include "render/output_stage.h"
#include "render/graphics.h"
#include "render/hotspots.h"
#include "render/paragraphs.h"
#include "render/record_walk.h"
#include "render/tables.h"
#include "render/tag_stack.h"
#include "render/text_runs.h"
#include "render/xml_stream.h"
#include "render/layers_links.h"
#include "render/list_helpers.h"
#include "render/passthru_fields.h"
#include "render/section_bars.h"

namespace {

// These are compared with a record's own signature, except kLayer, which is compared with the
// construct a BEGIN or END names. kV4HotspotBegin is used both ways.
constexpr WORD kText = 0xFF85;
constexpr WORD kBidiText = 0xFFE4;
constexpr WORD kParagraph = 0x81;
constexpr WORD kParagraphRef = 0x83;
constexpr WORD kLargeParagraph = 0xFF68;
constexpr WORD kV4HotspotBegin = 0xFFAD;
constexpr WORD kBegin = 0xDD;
constexpr WORD kEnd = 0xDE;
constexpr WORD kLayer = 0x6C;
constexpr WORD kRule = 0xFFC9;
constexpr WORD kAnchor = 0xFFCB;
constexpr WORD kTextColor = 0xD2;
// Bytes that precede the characters in a text record; a record of 8 bytes or fewer therefore holds
// no text.
constexpr DWORD kTextHeader = 8;
// Margin kept below flush_size: with a flush_size of 1000 a flush starts once 961 bytes are
// pending.
constexpr DWORD kFlushSlack = 40;
// Room that must be left before a record when the buffer cannot be emptied: with a buffer_size of
// 4096, 3596 used bytes still pass and 3597 do not.
constexpr DWORD kBufferSlack = 500;

const char* LineBreak(const html_generation_context* context) {
    return context->flavour == FLAVOUR_HTML ? "<br>" : "<br />";
}

// The link has to be closed before the bytes leave the buffer, so CloseOpenURL comes first. The
// flush runs even when that fails, and its own failure is the one reported if both fail.
STATUS Flush(html_generation_context* context, DWORD final) {
    const STATUS closed = CloseOpenURL(context);
    const STATUS flushed = FlushOutput(context, final);
    return flushed != NOERROR ? flushed : closed;
}

// The room check before each record. Text a pass could not hand out stays
// in the buffer, so only the text since then counts towards flush_size;
// when nothing takes text the buffer's own room decides.
STATUS BeforeRecord(html_generation_context* context) {
    const DWORD pending = PendingOutput(context);
    // A flush_size of 0 turns flushing between records off altogether.
    if (context->flush_size && pending + kFlushSlack > context->flush_size) {
        const STATUS status = Flush(context, 0);
        if (status != NOERROR) return status;
    }
    // This is tested after the flush, so it sees the room the flush may have gained. It applies
    // both without a flush_size and with one whose output has no destination.
    if ((context->flush_size == 0 || !OutputHasDestination(context)) &&
        context->buffer_used + kBufferSlack > context->buffer_size)
        return STATUS_OUT_OF_MEMORY;
    return NOERROR;
}

// The plain flavour: text bytes go out as they are, with no tags and no tag stack. Zero bytes
// become line ends and 0xFF bytes become spaces, so "ab", 0, "cd" gives "ab", a line end and "cd".
// Records other than text and paragraphs add nothing.
STATUS PlainWalk(html_generation_context* context) {
    STATUS status = NOERROR;
    for (; status == NOERROR && InRenderRange(context, context->current_record);
         context->current_record = context->current_record->next) {
        const record_storage* node = context->current_record;
        if ((node->signature == kText || node->signature == kBidiText) && node->data && node->length > kTextHeader) {
            const char* text = reinterpret_cast<const char*>(node->data) + kTextHeader;
            const DWORD length = node->length - kTextHeader;
            DWORD start = 0;
            for (DWORD i = 0; i < length && status == NOERROR; ++i) {
                const unsigned char byte = static_cast<unsigned char>(text[i]);
                if (byte != 0 && byte != 0xFF) continue;
                // Writes the run since the last separator in one piece; two separators in a row
                // give an empty run, and start then moves past the separator itself.
                status = AppendOutput(context, text + start, i - start);
                if (status == NOERROR) status = AppendOutputString(context, byte ? " " : "\r\n");
                start = i + 1;
            }
            // The text after the last separator, or the whole text when there was none.
            if (status == NOERROR) status = AppendOutput(context, text + start, length - start);
        } else if (node->signature == kParagraph && context->newline_on_paragraph) {
            status = AppendOutputString(context, "\r\n");
        }
        if (status == NOERROR && context->flush_size && PendingOutput(context) + kFlushSlack > context->flush_size)
            status = FlushOutput(context, 0);
    }
    // The final flush runs even after a failure, so what was already written is handed on; the
    // earlier failure is still the one returned.
    const STATUS flushed = FlushOutput(context, 1);
    return status != NOERROR ? status : flushed;
}

// Tells a caller whose nested writer has just returned that the END passed last was its own. The
// test looks at the record behind the cursor, so it holds only while the cursor has not moved
// since. Depth 0 and a stop signature of 0 have no END to wait for and give false.
bool LevelEnds(const html_generation_context* context, WORD stopSignature, WORD depth) {
    const record_storage* cursor = context->current_record;
    return stopSignature != 0 && depth != 0 && cursor && cursor->prev && cursor->prev->signature == kEnd &&
           RecordConstruct(cursor->prev) == stopSignature;
}

// The justification of the paragraph in force at node: the definition of
// the nearest earlier paragraph reference, found as the paragraph writer
// finds it. -1 when none is known.
int Justification(const html_generation_context* context, const record_storage* node) {
    const record_storage* reference = node->prev;
    while (reference && reference->signature != kParagraphRef) reference = reference->prev;
    // Offsets given to RecordWord count from the start of the record, header included. Each failed
    // lookup here gives -1, which matches none of the alignments the callers test for, so they
    // write none.
    WORD id = 0;
    if (!reference || !RecordWord(reference, 2, &id)) return -1;
    const record_storage* definition = FindParagraphDefinition(context, reference, ConvertPABIDToMapping(context, id));
    WORD justify = 0;
    if (!definition || !RecordWord(definition, 6, &justify)) return -1;
    return justify;
}

// The colour record that gives a rule its colour: right after it, or one
// record further.
const record_storage* RuleColour(const record_storage* rule) {
    const record_storage* node = rule->next;
    // Looks at two records at most. The length test covers the three colour bytes that WriteRule
    // reads from the result, and a colour record whose low flag bit is clear is passed over.
    for (int i = 0; i < 2 && node; ++i, node = node->next)
        if (node->signature == kTextColor && node->data && node->length >= sizeof(CDCOLOR) && (node->data[2] & 1))
            return node;
    return nullptr;
}

// Writes one hr element. A field the record is too short to hold leaves its attribute out instead
// of writing a zero.
STATUS WriteRule(html_generation_context* context, const record_storage* node) {
    const bool xhtml = context->flavour == FLAVOUR_XHTML;
    DWORD flags = 0;
    WORD width = 0;
    WORD height = 0;
    WORD colour = 0;
    const bool hasFlags = RecordDword(node, 4, &flags);
    const bool hasWidth = RecordWord(node, 8, &width);
    const bool hasHeight = RecordWord(node, 10, &height);
    const bool hasColour = RecordWord(node, 12, &colour);

    STATUS status = AppendOutputString(context, "<hr");
    if (status == NOERROR && hasWidth) {
        // With flag 0x04 the width is a percentage and is written as it stands; otherwise it is
        // divided by 15, so 1440 gives 96. The division drops the remainder, and the height below
        // is scaled in the same way.
        if (hasFlags && (flags & 0x04))
            status = AppendOutputFormat(context, " width=\"%d%%\"", width);
        else
            status = AppendOutputFormat(context, " width=\"%d\"", width / 15);
    }
    if (status == NOERROR && hasHeight) status = AppendOutputFormat(context, " size=\"%d\"", height / 15);
    // Only 0, 1 and 3 have an attribute here; 2 and the unknown -1 leave the rule without one.
    const int justify = Justification(context, node);
    if (status == NOERROR && justify == 0) status = AppendOutputString(context, " align='left'");
    if (status == NOERROR && justify == 1) status = AppendOutputString(context, " align='right'");
    if (status == NOERROR && justify == 3) status = AppendOutputString(context, " align='center'");
    if (status == NOERROR && hasFlags && (flags & 0x08))
        status = AppendOutputString(context, xhtml ? " noshade=\"noshade\"" : " noshade");
    // A colour record near the rule wins over the colour index in the rule itself. The style
    // attribute is opened when either is there and closed after whichever was written.
    const record_storage* colourRecord = RuleColour(node);
    if (status == NOERROR && (colourRecord || hasColour)) {
        status = AppendOutputString(context, " style=\"color: ");
        if (status == NOERROR && colourRecord) {
            status = AppendOutputFormat(context, "rgb(%d,%d,%d)", colourRecord->data[4], colourRecord->data[5],
                                        colourRecord->data[6]);
        } else if (status == NOERROR) {
            char text[COLOR_STRING_SIZE] = {0};
            CalculateColorString(colour, text, 1);
            status = AppendOutputString(context, text);
        }
        if (status == NOERROR) status = AppendOutputString(context, ";\"");
    }
    if (status == NOERROR) status = AppendOutputString(context, xhtml ? " />" : ">");
    return status;
}

// An empty named anchor; a name that claims more than the record holds is
// cut at the record's end. Links from other documents name the anchor as it
// is written, so it is kept whole (escaped as text), name token or not.
STATUS WriteAnchor(html_generation_context* context, const record_storage* node) {
    // Stays 0 when the record is too short to hold the field, which leads to an anchor with an
    // empty name.
    WORD claimed = 0;
    RecordWord(node, 4, &claimed);
    const DWORD available = node->data && node->length > sizeof(CDANCHOR) ? node->length - sizeof(CDANCHOR) : 0;
    // A record that claims 20 bytes but holds 12 gives 12. The smaller of the two is at most
    // claimed, which is a WORD, so the cast loses nothing.
    const WORD length = static_cast<WORD>(claimed < available ? claimed : available);
    STATUS status = AppendOutputString(context, "<a name=\"");
    if (status == NOERROR && length)
        status = AppendRunText(context, reinterpret_cast<const char*>(node->data) + sizeof(CDANCHOR), length);
    if (status == NOERROR) status = AppendOutputString(context, "\"></a>");
    return status;
}

// Writes the text record at the cursor, after the line break that an earlier paragraph record left
// owing. Except for the bracketed case below, moving the cursor is left to ProcessXMLText, with
// MainLoop stepping on if it did not.
STATUS WriteText(html_generation_context* context, WORD stopSignature) {
    record_storage* node = context->current_record;
    STATUS status = NOERROR;
    // The break waits for text, so a paragraph record with no text after it writes none here. The
    // field is a flag and not a count: two paragraph records in a row still owe one break.
    if (context->pending_break) {
        context->pending_break = 0;
        status = AppendOutputString(context, LineBreak(context));
        ClearCellEmpty(context);
        if (status != NOERROR) return status;
    }
    const DWORD length = node->data && node->length > kTextHeader ? node->length - kTextHeader : 0;
    // An empty text right after a paragraph reference is passed on with 1 as the last argument,
    // unless it ends the list or a hotspot begins next, either as a bare record or inside a BEGIN
    // bracket.
    if (length == 0 && node->prev && node->prev->signature == kParagraphRef) {
        const record_storage* next = node->next;
        const bool flag = !(next == nullptr || next->signature == kV4HotspotBegin ||
                            (next->signature == kBegin && RecordConstruct(next) == kV4HotspotBegin));
        return ProcessXMLText(context, stopSignature, flag ? 1 : 0);
    }
    const char* text = length ? reinterpret_cast<const char*>(node->data) + kTextHeader : nullptr;
    // With OPT5_PRESET, text of the form "[<...>]" loses its outer brackets and the rest is
    // appended directly instead of through ProcessXMLText: "[<b>]" has length 5, so bytes 1 to 3
    // go out as "<b>". A zero byte inside becomes a space.
    if ((context->options5 & OPT5_PRESET) && length > 4 && text[0] == '[' && text[1] == '<' &&
        text[length - 1] == ']') {
        for (DWORD i = 1; i + 1 < length && status == NOERROR; ++i)
            status = AppendOutput(context, text[i] ? text + i : " ", 1);
        // ProcessXMLText is not called on this path, so the cursor has to be moved here.
        context->current_record = node->next;
        return status;
    }
    return ProcessXMLText(context, stopSignature, 0);
}

// True only when the properties hold SkipPassthru= with Yes in any letter case; without properties
// or without the entry, passthru HTML is written.
bool SkipPassthru(const html_generation_context* context) {
    char value[PROPERTY_BUFFER_SIZE];
    return context->properties &&
           ExtractPropertySized(context->properties, "SkipPassthru=", value, sizeof value) &&
           strcasecmp(value, "Yes") == 0;
}

// Closes the divisions that belong to the current section when its body ends. Without either
// section option, or with a section_stack_id of 0, nothing is popped.
STATUS SectionBodyEnds(html_generation_context* context) {
    if (!(context->options2 & OPT2_SECTIONS_IN_CSS) && !(context->options5 & OPT5_OSTREL_SECTIONS)) return NOERROR;
    STATUS status = NOERROR;
    // The id is looked up again after each pop, so the loop stops at the first division that
    // belongs to something else. A pop that reports false also ends it, which keeps it from
    // spinning.
    while (status == NOERROR && context->section_stack_id != 0 &&
           TagOnXMLStackWithID(context, 0, "</div>", 0) == context->section_stack_id)
        if (!PopXMLStack(context, 0, "</div>", 1, 1, 0, 0, 0, &status)) break;
    return status;
}

// Before a table: the table's records are remembered for the table
// writer; with StandardFontTags= the paragraph's alignment becomes a
// division around the table.
STATUS TableStart(html_generation_context* context, record_storage* node) {
    if (node->signature == 0xFFFB) {
        context->pretable_record = node;
    } else {
        // MainLoop calls the table writer straight after this. A table begin met here directly has
        // no preceding 0xFFFB record of its own, so one left from an earlier table must be
        // dropped.
        context->table_record = node;
        context->pretable_record = nullptr;
    }
    if (!(context->options1 & OPT1_STANDARD_FONT_TAGS)) return NOERROR;
    STATUS status = NOERROR;
    // A p element cannot hold a table, so an open paragraph is ended before the division or the
    // table begins.
    if (TagOnXMLStack(context, 0, "</p>", 0)) PopXMLStack(context, 0, "</p>", 1, 1, 0, 0, 1, &status);
    if (status != NOERROR) return status;
    static const char* const kAligned[4] = {nullptr, "<div align='right'>", "<div align='justify'>",
                                            "<div align='center'>"};
    const int justify = Justification(context, node);
    // Only 1 to 3 index a division; 0 and the unknown -1 fall through to a plain line break. The
    // closing tag goes on the stack so that a later pop can end the division after the table.
    if (justify >= 1 && justify <= 3) {
        status = AppendOutputString(context, kAligned[justify]);
        if (status == NOERROR && !PushXMLStack(context, 0, "</div>")) status = STATUS_OUT_OF_MEMORY;
        return status;
    }
    // Avoids a second break when the output already ends with one.
    if (OutputEndsWith(context, LineBreak(context), false)) return NOERROR;
    return AppendOutputString(context, LineBreak(context));
}

// Handles records one by one until the range ends, a writer fails or the level is over. Each case
// must move the cursor or call something that does; a case that did neither would meet the same
// record for ever. node keeps the record the turn began with, so a case can tell whether its
// writer moved.
STATUS MainLoop(html_generation_context* context, WORD stopSignature, WORD depth, bool* levelDone) {
    STATUS status = NOERROR;
    *levelDone = false;
    while (status == NOERROR && InRenderRange(context, context->current_record)) {
        status = BeforeRecord(context);
        if (status != NOERROR) break;
        record_storage* node = context->current_record;
        switch (node->signature) {
        case kText:
        case kBidiText: {
            // The cell's empty mark is cleared only if the buffer count changed, so a text record
            // that adds nothing does not make the cell count as filled.
            const DWORD before = context->buffer_used;
            status = WriteText(context, stopSignature);
            if (context->buffer_used != before) ClearCellEmpty(context);
        }
            // A writer always moves on.
            if (context->current_record == node) context->current_record = node->next;
            break;
        case kParagraph:
            // Only notes the break; WriteText writes it once text follows. Inside a large
            // paragraph the record gives no break.
            if (!context->large_paragraph_open) context->pending_break = 1;
            context->current_record = node->next;
            break;
        case kLargeParagraph: {
            WORD flags = 0;
            RecordWord(node, 6, &flags);
            // Bit 0 opens a large paragraph and its absence ends one. flags starts at 0, so a
            // record too short to hold them counts as an end.
            context->large_paragraph_open = flags & 1;
            context->current_record = node->next;
            break;
        }
        case 0xA3:
        case 0xCF:
        case 0xFFFB:
            status = TableStart(context, node);
            // TableStart leaves the cursor on the table, so this asks whether the record just
            // before it was the END of this level. If so, the table stays unread for the outer
            // loop.
            if (status == NOERROR && LevelEnds(context, stopSignature, depth)) {
                *levelDone = true;
                return NOERROR;
            }
            if (status == NOERROR) status = ProcessXMLTable(context, stopSignature, static_cast<WORD>(depth + 1));
            // A writer always moves on.
            if (status == NOERROR && context->current_record == node) context->current_record = node->next;
            break;
        case 0xA4:
        case 0xD0:
            // Inside a level, these records belong to the table being written further out, so the
            // walk returns without stepping over the record.
            if (depth > 0) {
                // After a row-spanning cell the walk goes back to the
                // positions it passed.
                table_level_state* level = TableLevel(context, context->table_level);
                if (level && level->resume_record && level->row_span_open) {
                    // The resume position is used once: both fields are cleared so that the next
                    // such record does not jump back again.
                    context->current_record = level->resume_record;
                    level->resume_record = nullptr;
                    level->row_span_open = 0;
                }
                *levelDone = true;
                return NOERROR;
            }
            status = ProcessXMLTable(context, stopSignature, static_cast<WORD>(depth + 1));
            if (status == NOERROR && context->current_record == node) context->current_record = node->next;
            break;
        case 0xA5:
        case 0xD1:
            if (depth > 0) {
                *levelDone = true;
                return NOERROR;
            }
            // At depth 0 no table writer is waiting for this record, so a table still open on the
            // stack is closed here; otherwise the record is just skipped.
            if (TagOnXMLStack(context, 0, "</table>", 0)) PopXMLStack(context, 0, "</table>", 1, 1, 0, 0, 0, &status);
            context->current_record = node->next;
            break;
        case 0xAA:
        case 0xAE:
        case 0x7F:
            // The section's divisions are closed before the level is left. In a nested level the
            // cursor stays on this record, so the caller meets it again.
            status = SectionBodyEnds(context);
            if (depth > 0) {
                *levelDone = true;
                return status;
            }
            context->current_record = node->next;
            break;
        case kBegin: {
            const WORD construct = RecordConstruct(node);
            if (construct == kLayer && !(context->options1 & OPT1_STANDARD_FONT_TAGS)) {
                ++context->layer_depth;
                // Holds the level of the outermost layer. A layer met at depth 0 sets it to 1; one
                // inside it at depth 1 leaves it alone, and on return 2 is not within 1, so it
                // stays. Back in the outer layer 1 is within 1 and it returns to 0.
                if (context->outer_layer_level == 0) context->outer_layer_level = static_cast<WORD>(depth + 1);
                status = ProcessXMLLayer(context, stopSignature, static_cast<WORD>(depth + 1));
                if (depth + 1 <= context->outer_layer_level) context->outer_layer_level = 0;
                // A writer always moves on.
                if (context->current_record == node) context->current_record = node->next;
                break;
            }
            // The nested call starts from the cursor, so it has to stand after the BEGIN first.
            // The construct named by the BEGIN becomes the stop signature of the new level.
            context->current_record = node->next;
            status = ProcessXMLStream(context, construct, static_cast<WORD>(depth + 1), XML_STREAM_WHOLE);
            // The nested walk may have passed the END that closes this level too, in which case
            // this level must return as well.
            if (status == NOERROR && LevelEnds(context, stopSignature, depth)) {
                *levelDone = true;
                return NOERROR;
            }
            break;
        }
        case kEnd:
            if (RecordConstruct(node) == kLayer && !(context->options1 & OPT1_STANDARD_FONT_TAGS) && context->layer_depth) {
                --context->layer_depth;
                // Down to the layer's own "</div>", which the layer writes.
                status = CloseToLayer(context, false);
            }
            // The cursor passes the END before the return, which is what lets the caller's
            // LevelEnds find it right behind the cursor. In a nested level the first END met here
            // ends the walk whatever construct it names; at depth 0 it is skipped.
            context->current_record = node->next;
            if (depth > 0) {
                *levelDone = true;
                return status;
            }
            break;
        case kRule:
            // A p element cannot hold a rule: the paragraph ends before it.
            if (TagOnXMLStack(context, 0, "</p>", 0)) PopXMLStack(context, 0, "</p>", 1, 1, 0, 0, 1, &status);
            if (status == NOERROR) status = WriteRule(context, node);
            context->current_record = node->next;
            break;
        case SIG_CD_GRAPHIC:
            RenderTrace("About to enter PXMLGr");
        {
            // An image file or resource that could not be written costs
            // that picture only (its tag is written); the rest of the
            // document still renders.
            const STATUS graphic = ProcessXMLGraphic(context, stopSignature, depth);
            if (graphic == STATUS_OUT_OF_MEMORY)
                status = graphic;
            else if (graphic != NOERROR)
                AddInLogMessageText("Image file or resource not written", graphic);
            RenderTrace("After PXMLGr");
        }
            // Steps on from wherever the graphic writer left the cursor, not from node, so the
            // record it stops on is counted as used. The writer may also leave it null.
            context->current_record = context->current_record ? context->current_record->next : nullptr;
            break;
        case kAnchor:
            status = WriteAnchor(context, node);
            context->current_record = node->next;
            break;
        case kParagraphRef:
            // The cursor is not moved here, so ProcessParagraphReference has to do it; the same
            // holds for ProcessXMLPassthruHTML below.
            status = ProcessParagraphReference(context);
            break;
        case SIG_CD_HTMLBEGIN:
            if (SkipPassthru(context))
                context->current_record = node->next;
            else
                status = ProcessXMLPassthruHTML(context, stopSignature);
            break;
        case SIG_CD_LINK:
        case SIG_CD_LINKEXPORT2:
            RenderTrace("PrXMLStr - About to ProcessXMLDoclink");
            status = ProcessXMLDoclink(context, stopSignature, depth, 1, nullptr);
            RenderTrace("PrXMLStr - Done with ProcessXMLDoclink");
            // Set from node, so any move the link writer made is overruled and the walk goes on
            // right after the link record. Fields are treated in the same way.
            context->current_record = node->next;
            break;
        case SIG_CD_LAYOUT:
            status = ProcessXMLLayout(context, static_cast<WORD>(depth + 1));
            if (context->current_record == node) context->current_record = node->next;
            break;
        case SIG_CD_FIELD:
            status = ProcessXMLField(context, stopSignature);
            context->current_record = node->next;
            break;
        case SIG_CD_HOTSPOTBEGIN:
        case SIG_CD_V4HOTSPOTBEGIN:
        case 0xFF7E:
            status = ProcessXMLHotspot(context, stopSignature, static_cast<WORD>(depth + 1));
            // The hotspot writer normally consumes the records up to its end; the step is needed
            // only when it left the cursor where it was. The level test that follows then looks at
            // the END it may have passed.
            if (context->current_record == node) context->current_record = node->next;
            if (status == NOERROR && LevelEnds(context, stopSignature, depth)) {
                *levelDone = true;
                return NOERROR;
            }
            break;
        case SIG_CD_SECTIONBAR:
            // Inside its section hotspot the bar comes here through its
            // BEGIN bracket: it is kept for the hotspot's closing rules.
            status = ProcessXMLSectionBar(context, depth, context->section_stack_id != 0);
            if (context->current_record == node) context->current_record = node->next;
            break;
        default:
            // Paragraph definitions, style names, tables,
            // graphics, hotspots, links, layouts, fields, section bars and
            // everything unknown.
            context->current_record = node->next;
            break;
        }
    }
    return status;
}

// Leaves the charsets loaded while an outer call still runs.
class StreamCall {
public:
    explicit StreamCall(html_generation_context* context) : context_(context) { ++context_->stream_calls; }
    // Nested calls count up and down in pairs, as in 1, 2, 1, 0, so the release happens once, when
    // the outermost call returns.
    ~StreamCall() {
        if (--context_->stream_calls == 0) ReleaseRenderCharsets(context_);
    }
    // A copy would count down a second time for one count up and release the charsets too early.
    StreamCall(const StreamCall&) = delete;
    StreamCall& operator=(const StreamCall&) = delete;

private:
    html_generation_context* context_;
};

STATUS CloseTable(html_generation_context* context) { return CloseEncapsulatingTable(context); }

}  // namespace

// Renders from the cursor on. XML_STREAM_WHOLE walks and then writes the end of the output,
// XML_STREAM_FINISH writes just that end, and any other mode walks without it, so a rendering can
// be fed in parts and finished by a last call. stopSignature names the construct whose END closes
// this level and matters only in nested calls.
STATUS ProcessXMLStream(html_generation_context* context, WORD stopSignature, WORD depth, DWORD mode) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    // Comes after the argument check because it writes to the context, and it covers each return
    // below, the early ones included.
    StreamCall call(context);
    debug_level = static_cast<int>(OSGetEnvironmentLong("OstrelDebug"));
    RenderTrace("PrXMLStr - IN");
    RenderTrace("PrXMLStr - Step 2");
    // Runs before the mode is looked at, so a finishing call at depth 0 passes here too before it
    // closes the table.
    if (depth == 0) ReopenEncapsulatingTable(context);
    RenderTrace("PrXMLStr - Step 3");
    if (mode == XML_STREAM_FINISH) {
        STATUS status = CloseTable(context);
        if (status == NOERROR && context->closing_text) status = AppendOutputString(context, context->closing_text);
        // The flush is tried even when closing failed, and the earlier failure is the one
        // returned.
        const STATUS flushed = Flush(context, 1);
        return status != NOERROR ? status : flushed;
    }
    RenderTrace("PrXMLStr - Step 4");
    if (context->flavour == FLAVOUR_PLAIN) return PlainWalk(context);
    RenderTrace("PrXMLStr - Step 5");

    STATUS status = NOERROR;
    if (depth == 0) {
        // A base font that is already set is kept; the item's default only fills a gap.
        if (!context->base_font && context->item) context->base_font = context->item->default_font;
        // Nesting counts start afresh in each outermost call, so a part that ended inside a table
        // or layer does not shift the levels of the next one.
        context->table_level = 0;
        context->layer_depth = 0;
        // The head is closed and the body opened once per rendering, not
        // once per part.
        status = WriteDocumentHead(context);
        PopXMLStack(context, 0, "*", 0, 0, 0, 0, 0);
        ResetTableLevels(context);
        context->section_count = 0;
    }
    bool levelDone = false;
    if (status == NOERROR) status = MainLoop(context, stopSignature, depth, &levelDone);
    // Nested levels end here: the tags still open, the closing text and the last flush belong to
    // the outermost call.
    if (depth > 0) return status;

    // Kept apart from status so that a failure while closing tags does not hide one from the walk.
    STATUS closing = NOERROR;
    PopXMLStack(context, 0, "*", 1, 0, 0, 0, 0, &closing);
    if (status == NOERROR) status = closing;
    if (mode == XML_STREAM_WHOLE) {
        STATUS tail = CloseTable(context);
        if (tail == NOERROR && context->closing_text) tail = AppendOutputString(context, context->closing_text);
        // Set only around this flush, so the output code can tell the last pass from the flushes
        // between records. With OPT3_OUTPUT_ALL_TO_EVENT the flush is not marked final, which
        // makes last_pass the one sign of the end.
        context->last_pass = 1;
        const STATUS flushed = Flush(context, (context->options3 & OPT3_OUTPUT_ALL_TO_EVENT) ? 0 : 1);
        context->last_pass = 0;
        // The earliest failure wins: the walk and its closing tags first, then the closing table
        // and text, then the flush.
        if (status == NOERROR) status = tail != NOERROR ? tail : flushed;
    }
    return status;
}

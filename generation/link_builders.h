// The link builders: doc links, URL links and text pop-ups, each a "begin"
// builder that opens the hotspot and writes its visible text and a "whole"
// builder that also closes it; GenerateLinkEnd closes any of them. Every
// record goes through the record sink of the context; a builder stops at the
// first failing record and returns that status.
#ifndef GENERATION_LINK_BUILDERS_H
#define GENERATION_LINK_BUILDERS_H

#include "core/cd_records.h"
#include "core/export.h"
#include "generation/process_state.h"
#include "generation/record_buffer.h"
#include "platform/database.h"
#include "platform/types.h"

// Event-data kinds of a chunk that the link builders read.
constexpr WORD LINK_EVENT_DOCLINK = 1;            // doc link without text
constexpr WORD LINK_EVENT_DOCLINK_WITH_TEXT = 3;  // doc link with text
constexpr WORD LINK_EVENT_URL = 4;

// The pop-up text of a doc link whose pop-up slot is empty.
constexpr const char* LINK_DEFAULT_POPUP = "Click here to view...";

extern "C" {

// Process-wide markers of the link being built: to_doclink bytes 0-2 are
// 'Y' when the replica id, view UNID and note UNID were taken into the
// session's note link (cleared with it); the texts of the link. The from_
// set is a filter that nothing sets.
extern DOVRA_EXPORT char to_doclink[5];
extern DOVRA_EXPORT const char* to_popup;
extern DOVRA_EXPORT const char* to_hint;
extern DOVRA_EXPORT const char* to_anchor;
extern DOVRA_EXPORT char from_doclink[5];
extern DOVRA_EXPORT const char* from_popup;
extern DOVRA_EXPORT const char* from_hint;
extern DOVRA_EXPORT const char* from_anchor;

// A doc link or URL from the event data of the context's chunk (kind, slots
// 1 replica id or URL, 2 view UNID, 3 note UNID, 4 pop-up, 5 hint, 6
// anchor). Link text given (length 0: its string length) and a slot 1
// holding ':', '/' or '.' make a URL. 1028 without a chunk or slot 1, 257
// for a replica id of other than 16 characters, both with nothing written.
// A view UNID of other than 32 characters leaves it and the note UNID zero;
// a note UNID of other than 32 characters leaves it zero; the anchor is kept
// only with all three ids.
DOVRA_EXPORT STATUS GenerateLinkBeginFromEventData(const char* linkText, WORD textLength,
                                                   chunk_process_state* context, DWORD notRead, DWORD wrap);
// The begin (no wrap), then GenerateLinkEnd(0xAE) unless the kind is 1.
DOVRA_EXPORT STATUS GenerateLinkFromEventData(const char* linkText, WORD textLength, chunk_process_state* context,
                                              DWORD notRead);

// A URL hotspot (URL length 0: its string length) and, unless noText, the
// link text (length 0: its string length) in the URL font.
DOVRA_EXPORT STATUS GenerateURLBeginFromReference(const char* linkText, WORD textLength, const char* url,
                                                  WORD urlLength, chunk_process_state* context, DWORD noText);
DOVRA_EXPORT STATUS GenerateURLFromReference(const char* linkText, WORD textLength, const char* url,
                                             WORD urlLength, chunk_process_state* context);

// A text pop-up (Hotspot=Mouseover, Style=Highlight or None from
// properties) and, unless noText, the visible text in the pop-up font.
DOVRA_EXPORT STATUS GeneratePopupBeginFromReference(const char* visibleText, const char* popupText,
                                                    const char* properties, chunk_process_state* context,
                                                    DWORD noText);
DOVRA_EXPORT STATUS GeneratePopupFromReference(const char* visibleText, const char* popupText,
                                               const char* properties, chunk_process_state* context);

// A doc link to the note of the item's database; the note's failure to be
// found is returned with nothing written.
DOVRA_EXPORT STATUS GenerateHyperlinksFromNoteID(const char* linkText, const char* commentText, NOTEID noteId,
                                                 const char* properties, chunk_process_state* context);
// One doc link for each note that the view or selection yields.
DOVRA_EXPORT STATUS GenerateHyperlinksFromReference(const char* view, const char* linkText,
                                                    const char* commentText, chunk_process_state* context);

// The 2-byte hotspot end (0xAE) handed to the sink under signature, then
// END with that signature; the first failure.
DOVRA_EXPORT STATUS GenerateLinkEnd(chunk_process_state* context, WORD signature);
}


// Shared by the link, section, layer and image map builders.

// A work block of the session's pool for one record of any length the sink
// takes (SINK_MAX_RECORD_LENGTH bytes).
class LinkWork {
public:
    explicit LinkWork(LSXLsiSession* session);
    ~LinkWork();
    LinkWork(const LinkWork&) = delete;
    LinkWork& operator=(const LinkWork&) = delete;
    bool Ok() const { return data_ != nullptr; }
    record_buffer buffer;

private:
    LSXLsiSession* session_;
    BYTE* data_;
};

// A TEXT template in the item's current text font with the font text (null:
// none) applied; *rgb (when given) gets the RGB colour it set, else 0.
CDTEXT LinkTextFont(chunk_process_state* context, const char* fontText, DWORD* rgb);

// The message made by format (one "%.*s") from text, cut so that it fits
// the session's message buffer, to the message handler.
void ShowProgress(chunk_process_state* context, const char* format, const char* text);

#endif

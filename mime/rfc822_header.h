// The RFC 822 header block that opens a MIME message in file and buffer
// mode: sixteen header lines, each from an Exp option of the MIME options,
// from the note's mail items (UseMailFields=Yes) or a fixed text.
//
// Every value goes out as UTF-8 (a plain ASCII value byte for byte), and a
// run of line breaks inside a value is folded into one line feed and a tab
// (or a line feed alone where a blank or tab follows already), so no value
// can end the header block or start a line that is not a header. Lines end
// in a line feed in both modes.
#ifndef MIME_RFC822_HEADER_H
#define MIME_RFC822_HEADER_H

#include <cstdio>
#include <string>

#include "platform/database.h"

// Where the header lines go: file mode when file is set, else buffer mode,
// which writes at offset into buffer (capacity bytes) and moves offset on.
struct rfc822_header_output {
    FILE* file;
    char* buffer;
    DWORD capacity;
    DWORD offset;
};

// Writes the block for itemName of the note (oid names it in the default
// Subject line) with the MIME options (Key=Value text, may be null).
// Buffer mode writes whole lines only, keeps a NUL after the text and never
// a byte past the capacity: a line that does not fit ends the block with
// 263, the lines before it kept. File mode: ERR_FILE_IO when the file
// reports a write error. 0 otherwise; an item that cannot be read gives its
// "<Not successfully retrieved>" line or no line, never a failure.
STATUS WriteRFC822HeaderBlock(NOTEHANDLE note, const char* itemName, const ORIGINATORID* oid, const char* options,
                              rfc822_header_output* output);

// How GenerateBufferFromFieldValue puts each item's text into out.
enum field_text_form {
    FIELD_TEXT_AS_STORED,    // the platform's bytes
    FIELD_TEXT_HEADER_VALUE  // as a header value: UTF-8, line breaks folded
};

// Appends to out, for each item of the name in note order, the prefix and
// the item's value as text, items separated by itemSeparator: text as
// stored; text list entries joined by valueSeparator; numbers and the
// first number of a range "%g"; times as ConvertTIMEDATEToText writes them;
// a time range each time, then each pair, joined by valueSeparator; an RFC
// 822 text its native text (never past the value); any other type, and a
// value too short for its type, otherText. 0 when done; the platform's
// status when the note has no such item or a value cannot be read (out
// then holds what was appended before).
STATUS GenerateBufferFromFieldValue(NOTEHANDLE note, const char* itemName, const char* prefix,
                                    const char* valueSeparator, const char* itemSeparator, const char* otherText,
                                    std::string* out, field_text_form form);

// Copies name into out (outSize bytes with the NUL, cut to fit) and looks
// it up in view of the address book on server; on a match out becomes the
// first text value of itemName (cut to fit). 1028 when the lookup fails or
// finds no text (out keeps the name), else 0.
STATUS LookupKeynameForUser(const char* server, const char* view, const char* itemName, const char* name,
                            char* out, WORD outSize);

// Appends value to out as a header value: translated from the platform's
// text to UTF-8 (plain ASCII as it is), each run of CR and LF folded into
// "\n\t" ("\n" alone before a blank or tab), a run at the end dropped.
void AppendHeaderValue(std::string* out, const char* value, size_t length);

// The platform's text as UTF-8 (plain ASCII as it is), line breaks kept.
std::string HeaderTextUtf8(const char* value, size_t length);

#endif

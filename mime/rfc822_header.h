// The RFC 822 header block that opens a MIME message in file and buffer
// mode: sixteen header lines, each from an Exp option of the MIME options,
// from the note's mail items (UseMailFields=Yes) or a fixed text.
//
// Every value goes out in ASCII (a plain ASCII value byte for byte, other
// text as UTF-8 encoded words) and folded at blanks before 78 characters,
// and a run of line breaks inside a value is folded into one line feed and
// a tab (or a line feed alone where a blank or tab follows already), so no
// value can end the header block or start a line that is not a header.
// Lines end in a line feed in both modes.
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

// How a header value may fold: at blanks, or as an address list, where
// a fold goes after a comma where it can (and may put a blank after a comma
// that had none).
enum header_value_form { HEADER_UNSTRUCTURED, HEADER_ADDRESS_LIST };

// Appends value to out (whose last line holds the header's name, or
// nothing for a value that is a whole line) as a header value, all ASCII:
// translated from the platform's text to UTF-8, each run of CR and LF
// folded into "\n\t" ("\n" alone before a blank or tab), a run at the end
// dropped; the line folded at blanks before it passes 78 characters; words
// that are not plain ASCII (and words too long for a line of 998) as UTF-8
// encoded words of RFC 2047, each at most 75 characters of whole
// characters. In an address list a display name that is not plain ASCII
// (or reads as an encoded word) goes out as one phrase of encoded words
// before its address, quote marks and escapes taken off: one encoded word
// where it fits, else encoded words with the name's plain words between
// them; lines fold only between whole words.
void AppendHeaderValue(std::string* out, const char* value, size_t length,
                       header_value_form form = HEADER_UNSTRUCTURED);

// The parameter key=utf8 with the "; " before it, for a header line whose
// last line holds column characters: a quoted string where the value is
// plain ASCII, else RFC 2231 (key*=utf-8''%XX), in continuations
// (key*0*, key*1*, ...) where it is long; folded ("\n\t") before the
// line passes 78 characters where that helps. A run of line breaks reads
// as a tab.
std::string HeaderParameter(const char* key, const std::string& utf8, size_t column);

// The platform's text as UTF-8 (plain ASCII as it is), line breaks kept.
std::string HeaderTextUtf8(const char* value, size_t length);

#endif

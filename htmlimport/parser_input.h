// The HTML parser's input: characters read one at a time from an open file,
// from text in memory, or from the TEXT records of a rich text item held in
// memory, decoded in the process's input encoding, with tabs expanded and
// control characters filtered.
#ifndef HTMLIMPORT_PARSER_INPUT_H
#define HTMLIMPORT_PARSER_INPUT_H

#include <stdio.h>

#include "platform/types.h"

struct body_context;
struct html_lexer;

// Input encodings.
enum : int {
    HTML_INPUT_RAW = 0,
    HTML_INPUT_ASCII = 1,
    HTML_INPUT_LATIN1 = 2,
    HTML_INPUT_UTF8 = 3,
    HTML_INPUT_ISO2022 = 4,
    HTML_INPUT_MACROMAN = 5,
};

// End of stream, from every reader.
constexpr int HTML_END_OF_STREAM = -1;
// Columns per tab stop.
constexpr int HTML_TAB_SIZE = 4;

// The process-wide input encoding (UTF-8 until set); a stream takes it when
// opened and an encoding chosen by one import stays for the next one.
int InputEncoding();
// Ignores a value that is not one of the encodings.
void SetInputEncoding(int encoding);
// Sets it from a CharEncoding= value ("raw", "ascii", "latin1", "utf8" or
// "utf-8", "iso2022", "mac", without regard to case): 1; any other value
// (or null) leaves it unchanged: 0.
int SetInputEncodingFromName(const char* name);

// ISO-2022 shift states.
enum : int {
    ISO2022_ASCII = 0,
    ISO2022_ESC,      // after ESC
    ISO2022_ESC_D,    // after ESC $
    ISO2022_ESC_D_P,  // after ESC $ (
    ISO2022_ESC_P,    // after ESC (
    ISO2022_NONASCII, // bytes come back with bit 7 set
};

// One input stream; exactly one source is set.
struct html_input_stream {
    int iso2022_state;
    int pushed;       // a character was pushed back
    int pushed_char;
    int tabs;         // blanks still owed to a tab
    int last_column;  // column before the last character read
    int column;       // from 1
    int line;         // from 1
    int encoding;
    FILE* file;
    const BYTE* text;
    DWORD text_length;
    DWORD text_position;
    body_context* body;
    DWORD companion;
    html_lexer* lexer;  // counts the encoding warnings; may be null
    // Bytes read past a UTF-8 lead byte that did not complete it, read
    // again before the source (oldest first).
    BYTE held_bytes[10];
    int held_count;
    int held_next;
    // A decoded character read ahead to see whether a CR came before LF;
    // HTML_END_OF_STREAM counts.
    int peeked;
    int has_peeked;
    // Raw encoding: bytes of the platform character (LMBCS group) begun by
    // the last group byte still to come.
    int group_left;
};

// Streams from MemAlloc; null when memory runs out. The encoding is the
// process's at the time.
//
// Over an open file (the caller closes it; a null file reads as empty).
html_input_stream* OpenInput(FILE* file);
// Over length bytes of text; length 0 means up to its terminating null. A
// null text reads as empty.
html_input_stream* OpenInputFromText(const BYTE* text, DWORD length);
// Over the text of the body context's TEXT records (0xFF85, 0xFFE4): it
// goes on after the context's current record (from the first when null) to
// the first text or PARAGRAPH record, where it stands; a PARAGRAPH there
// gives nothing. Each PARAGRAPH after it gives one blank. The context's
// current_record and text_position follow the reading. A null context
// reads as empty.
html_input_stream* OpenInputFromBodyContext(body_context* body, DWORD companion);
// Frees the stream only (not its file or its lexer); null is ignored.
void FreeInputStream(html_input_stream* in);

// The next character of the source in the stream's encoding (UTF-8
// decoded, ISO-2022 shifts applied), or HTML_END_OF_STREAM. Bytes that do
// not form a whole UTF-8 sequence come back one by one as themselves; a
// whole sequence libtidy refuses (overlong, past U+10FFFF, 5 or 6 bytes,
// U+FFFE, U+FFFF) as U+FFFD with a warning to the lexer. Surrogates pass,
// as libtidy passes them.
// Raw text is platform text (LMBCS), read a character at a time: a group
// byte comes back as itself and each byte of its group after it, whatever
// its value, as RawByteCodePoint(byte) (htmlimport/tree_copy.h), so that no
// rule takes it for a line end, a tab, a blank or markup; the lexer stores
// it as the byte. A NUL or the end of a rich text record ends a group cut
// short. (A page in a set of its own, named by its meta, holds no control
// bytes that are group bytes.)
int ReadCharFromStream(html_input_stream* in);
// The next character the lexer sees: the pushed-back one first; CR and CR LF
// read as LF; a tab as blanks up to the next tab stop; control characters
// dropped except ESC (and, in raw encoding, kept); Mac Roman mapped to
// Unicode; 128-159 taken as Windows-1252 (a warning to the lexer each; those
// Windows-1252 lacks dropped). HTML_END_OF_STREAM at the end.
int ReadChar(html_input_stream* in);
// Pushes one character back (one at most): the next ReadChar returns it.
void UngetChar(int c, html_input_stream* in);
// Up to room of the next characters that ReadChar would return as the
// one byte they are (printable ASCII and LF), copied to out in one go; the
// count, 0 when the next one needs ReadChar (or the source is a body
// context, or the bytes of a platform character are due). The stream
// stands as after as many ReadChar calls.
DWORD ReadPlainRun(html_input_stream* in, BYTE* out, DWORD room);

#endif

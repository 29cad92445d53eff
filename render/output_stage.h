// The output stage of a rendering: a flush pass encodes the text appended
// since the last pass (quoted-printable), wraps it into lines and delivers
// it to the caller's FILE, to a temporary MP file (MIME mode) or to the
// host's ActOnText; text that nothing takes stays in the buffer, already
// processed, so that no byte is encoded or wrapped twice.
#ifndef RENDER_OUTPUT_STAGE_H
#define RENDER_OUTPUT_STAGE_H

#include <stddef.h>

#include "platform/types.h"

struct html_generation_context;

// A growable byte run of the C heap; data is NUL-terminated when not null.
struct output_bytes {
    char* data;
    size_t length;
    size_t capacity;
};
// 263 when memory runs out (the run is left as it was).
STATUS OutputBytesAppend(output_bytes* run, const char* text, size_t length);
void OutputBytesFree(output_bytes* run);

// Nothing to translate before encoding (the text is kept in the platform
// character set); 0.
WORD ProcessHTMLTranslation(html_generation_context* context);
// Quoted-printable encoding of the text not yet processed, in place; 0, or
// 263 when the encoded text does not fit the buffer or memory runs out.
WORD ProcessHTMLEncoding(html_generation_context* context);
// Wraps the text not yet processed and delivers it; with final set no MP
// file is opened and ActOnText is not raised. 0, 263 when memory runs out
// or kept text does not fit the buffer, or the failing write's status.
WORD ProcessHTMLOutput(html_generation_context* context, DWORD final);
// The whole pass: translation, encoding and output as the options ask.
WORD FlushOutput(html_generation_context* context, DWORD final);

// True when a non-final pass can hand the text to somebody.
bool OutputHasDestination(const html_generation_context* context);

// The pieces of the pass, exposed for their tests. Encoding: out receives
// length bytes of text encoded; a NUL line mark becomes =0A with a caller
// FILE (toFile), else =0D=0A; each escape of a multi-byte character is
// followed by a NUL (a place to break the line). charsetInfo is the
// session's character-set information.
STATUS EncodeQuotedPrintable(const char* text, size_t length, bool toFile, void* charsetInfo, output_bytes* out);

// Where wrapping stands in the markup: inside a tag, inside an attribute's
// value (the quote mark that opened it; 0 none), inside a closing tag
// before any blank. continues: the text goes on a line that an earlier
// pass began and wrote in part, so far back that only its first place to
// break can end it; written is how much of that line stands since its last
// line mark.
struct wrap_tag_state {
    bool in_tag;
    char quote;
    bool closing = false;
    bool continues = false;
    size_t written = 0;
};

struct wrap_settings {
    WORD max_line_length;  // L, not 0
    bool quoted_printable;
    bool crlf;      // options1 0x400
    bool nul_lines; // options1 0x800
    bool to_file;   // no CR with a caller FILE
    // Without quoted-printable, a last line of at most this many bytes
    // that runs to the end of the text is not written: more text may
    // continue its word. A longer one that offers no break up to the end
    // is written in part, without a line end, and the rest kept (the state
    // then says that the line continues). 0: every line is written.
    size_t keep_last_line = 0;
    // In: the state where the text starts; out: where the written text
    // ends. Null: the text starts outside any tag.
    wrap_tag_state* tags = nullptr;
};
// Wraps length bytes into lines of at most L bytes where the text allows a
// break (with quoted-printable always, soft breaks and "=20=" counted).
// Without quoted-printable a line never ends inside a word: it runs on to
// the first place that allows a break. *longest, when given, is raised to
// the longest line written (its end not counted); *taken, when given, is
// how many bytes of text were written (all but a line kept back).
STATUS WrapOutputLines(const char* text, size_t length, const wrap_settings& settings, output_bytes* out,
                       size_t* longest = nullptr, size_t* taken = nullptr);

#endif

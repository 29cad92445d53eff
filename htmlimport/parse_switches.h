// The HTML parser's process-wide switches and totals. They are shared by
// every import in the process, which take turns (htmlimport/import_lock.h),
// and a switch that one import sets stays for the next one unless the per-run
// reset clears it: an encoding chosen by one import is kept by the next
// import that names none.
#ifndef HTMLIMPORT_PARSE_SWITCHES_H
#define HTMLIMPORT_PARSE_SWITCHES_H

#include "platform/types.h"

class LSXLsiSession;

struct html_parse_switches {
    // Kept across imports.
    DWORD quiet;
    DWORD word2000;          // libtidy's Word 2000 clean-up
    DWORD wrap;              // output wrap length (not used by the import)
    DWORD tab_size;
    DWORD drop_empty_paras;
    DWORD fix_comments;
    DWORD quote_nbsp;
    DWORD quote_ampersand;
    DWORD fix_backslash;
    DWORD indent;
    DWORD xhtml;             // the document type is fixed up as XHTML
    DWORD numeric_entities;
    DWORD logical_emphasis;  // i and b become em and strong
    DWORD burst_slides;
    // Cleared before every parse.
    DWORD errors_only;       // ProcessParsedHTML walks nothing
    DWORD write_back;
    DWORD clean;             // libtidy's presentational clean-up
    DWORD upper_case_tags;
    DWORD hide_end_tags;
    DWORD xml_output;
    DWORD xml_input;         // parse as XML: no repair, no image test
};

// The switches in force.
html_parse_switches& ParseSwitches();

// Warnings and errors the parses counted since the last per-run reset.
struct html_parse_process_totals {
    DWORD warnings;
    DWORD errors;
};
html_parse_process_totals& ParseProcessTotals();

// The per-run reset: the totals, errors-only, write-back, clean, upper-case
// tags, hide end tags, XML output and XML input. Everything else stays.
void ResetPerRunParseSwitches();
// Tests: every switch (the input encoding too) and the totals back to their
// values before any import.
void ResetParseSwitchesForTests();

// The option words of an options text, each as a whole word in any case:
// xml, clean, errors, quiet, indent, asxml, asxhtml, omit, upper, numeric,
// change, slides, and Wrap=. A null text changes nothing.
void ApplyParseOptionWords(const char* options);

// The input encoding of a file or rich-text import: CharEncoding= of the
// options; an unknown or absent value leaves it.
void SelectFileEncoding(const char* options);
// The input encoding of a memory-text import: Charset= of the properties
// (ascii or us-ascii ASCII, latin1 Latin-1, any other value UTF-8), else
// their CharEncoding=, else CharEncoding= of the options.
void SelectMemoryTextEncoding(const char* properties, const char* options);

// Characters kept of the doc-link text.
constexpr int HTML_DOCLINK_TEXT_MAX = 64;
// notes.ini OstrelDocLinkText (empty when set empty), else "Link"; a value both starting and
// ending with a double quote (two characters at least) loses both; cut to
// 64 characters. text holds HTML_DOCLINK_TEXT_MAX + 1 bytes.
void ReadDocLinkText(char* text);

#endif

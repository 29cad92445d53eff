/*
 * Keeps the one set of switches and totals that the process shares, and turns option and property
 * text into switch values and an input encoding. The encoding itself is held by the input stream
 * code and only set from here. Option words switch things on and never off, so the per-run reset
 * must come before them: run afterwards, it would wipe words such as clean or xml.
 */
#include "htmlimport/parse_switches.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "core/property.h"
#include "htmlimport/parser_input.h"
#include "platform/settings.h"

namespace {

// The values are matched to fields by position alone. All fields are DWORDs, so a field added or
// moved in the struct without the same change here shifts values silently.
constexpr html_parse_switches kInitialSwitches = {
    /*quiet*/ 1, /*word2000*/ 1, /*wrap*/ 68, /*tab_size*/ 4, /*drop_empty_paras*/ 1, /*fix_comments*/ 1,
    /*quote_nbsp*/ 1, /*quote_ampersand*/ 1, /*fix_backslash*/ 1, /*indent*/ 0, /*xhtml*/ 0,
    /*numeric_entities*/ 0, /*logical_emphasis*/ 0, /*burst_slides*/ 0,
    /*errors_only*/ 0, /*write_back*/ 0, /*clean*/ 0, /*upper_case_tags*/ 0, /*hide_end_tags*/ 0,
    /*xml_output*/ 0, /*xml_input*/ 0,
};

html_parse_switches switches = kInitialSwitches;
html_parse_process_totals totals = {};

// value must have room for PROPERTY_BUFFER_SIZE bytes. A null text counts as the key being absent.
bool Value(const char* text, const char* key, char* value) {
    return text && ExtractPropertySized(text, key, value, PROPERTY_BUFFER_SIZE);
}

}  // namespace

html_parse_switches& ParseSwitches() { return switches; }

html_parse_process_totals& ParseProcessTotals() { return totals; }

void ResetPerRunParseSwitches() {
    totals = {};
    switches.errors_only = 0;
    switches.write_back = 0;
    switches.clean = 0;
    switches.upper_case_tags = 0;
    switches.hide_end_tags = 0;
    switches.xml_output = 0;
    switches.xml_input = 0;
}

void ResetParseSwitchesForTests() {
    switches = kInitialSwitches;
    totals = {};
    SetInputEncoding(HTML_INPUT_UTF8);
}

void ApplyParseOptionWords(const char* options) {
    if (!options) return;
    const struct {
        const char* word;
        DWORD html_parse_switches::*field;
    } kWords[] = {
        {"xml", &html_parse_switches::xml_input},        {"clean", &html_parse_switches::clean},
        {"errors", &html_parse_switches::errors_only},   {"quiet", &html_parse_switches::quiet},
        {"indent", &html_parse_switches::indent},        {"omit", &html_parse_switches::hide_end_tags},
        {"upper", &html_parse_switches::upper_case_tags}, {"numeric", &html_parse_switches::numeric_entities},
        {"change", &html_parse_switches::write_back},    {"slides", &html_parse_switches::burst_slides},
    };
    for (const auto& entry : kWords)
        if (ExtractFlag(options, entry.word)) switches.*entry.field = 1;
    // Both ask for XHTML written as XML.
    if (ExtractFlag(options, "asxml") || ExtractFlag(options, "asxhtml")) {
        // The per-run reset clears xml_output but not this switch, so xhtml stays 1 for later
        // imports.
        switches.xhtml = 1;
        switches.xml_output = 1;
    }
    char value[PROPERTY_BUFFER_SIZE];
    // strtoul stops at the first non-digit: "72x" gives 72, and a value without leading digits
    // gives 0.
    if (Value(options, "Wrap=", value)) switches.wrap = static_cast<DWORD>(strtoul(value, nullptr, 10));
}

void SelectFileEncoding(const char* options) {
    char value[PROPERTY_BUFFER_SIZE];
    if (Value(options, "CharEncoding=", value)) SetInputEncodingFromName(value);
}

void SelectMemoryTextEncoding(const char* properties, const char* options) {
    char value[PROPERTY_BUFFER_SIZE];
    if (Value(properties, "Charset=", value)) {
        // Only these two names are known here: iso-8859-1 too reads as UTF-8.
        if (strcasecmp(value, "ascii") == 0 || strcasecmp(value, "us-ascii") == 0)
            SetInputEncoding(HTML_INPUT_ASCII);
        else if (strcasecmp(value, "latin1") == 0)
            SetInputEncoding(HTML_INPUT_LATIN1);
        else
            SetInputEncoding(HTML_INPUT_UTF8);
    } else if (Value(properties, "CharEncoding=", value)) {
        // A name not known here leaves the encoding as it was; the options are not tried then.
        SetInputEncodingFromName(value);
    } else {
        SelectFileEncoding(options);
    }
}

void ReadDocLinkText(char* text) {
    char value[256];
    // A setting present but empty gives no text at all.
    if (!OSGetEnvironmentString("OstrelDocLinkText", value, sizeof value)) strcpy(value, "Link");
    char* start = value;
    size_t length = strlen(value);
    // The length test keeps a lone quote from matching as both ends. "Go" in quotes has length 4
    // and leaves 2 characters from the second one on.
    if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
        start++;
        length -= 2;
    }
    // Cutting after the quotes are gone lets a quoted value of 66 bytes keep all 64 inside.
    if (length > HTML_DOCLINK_TEXT_MAX) length = HTML_DOCLINK_TEXT_MAX;
    memcpy(text, start, length);
    text[length] = '\0';
}

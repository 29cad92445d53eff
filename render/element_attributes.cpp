/*
 * Writes the HTML attributes held in a CDIDNAME record into the tag being output, and turns a
 * CDBORDERINFO record into CSS declarations. For attributes, ReadIDNameTexts checks the record and
 * points into it, then CalculateXMLIDName writes the texts one by one and finishes with the extra
 * text, rewritten by AutoQuoteHTMLParams when the option asks for it. The caller must already have
 * opened the tag, since the output starts with a blank and an attribute name. Border declarations
 * are not written out: CalculateXMLBorderString leaves them in the session's message_text, where
 * the caller must pick them up before that buffer is used again.
 */
#include "render/element_attributes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/little_endian.h"
#include "core/pool.h"
#include "core/property.h"
#include "core/session.h"
#include "core/status.h"
#include "render/generation_context.h"
#include "render/output_buffer.h"
#include "render/text_runs.h"

namespace {

// The six texts follow the fixed part of the record back to back, so this is both the smallest
// valid length and the offset of the first text.
constexpr DWORD kIDNameTexts = sizeof(CDIDNAME);

// Keys the table and graphic writers read from the extra text themselves;
// they are not attributes.
const char* const kWriterKeys[] = {
    "Caption=", "DovraDataTable=", "DovraTH=", "DovraTHEAD=", "DovraTBODY=", "DovraTFOOT=", "src="};

// Edits the text in place, so it needs a writable, zero-terminated string. The inner loop repeats
// for a key that occurs more than once.
void RemoveWriterKeys(char* text) {
    for (const char* key : kWriterKeys) {
        // Each removal shortens the text, so the loop ends.
        while (EliminateProperty(text, key)) {
        }
    }
}

// The extra text as " %s", or as it is when it already starts with a blank.
STATUS WriteExtra(html_generation_context* context, const char* text) {
    if (!text[0]) return NOERROR;
    if (text[0] != ' ') {
        const STATUS status = AppendOutput(context, " ", 1);
        if (status != NOERROR) return status;
    }
    return AppendOutputString(context, text);
}

// The name brings its own leading blank, equals sign and opening quote, as in " id=\"", and only
// the closing quote is added here. An empty text writes no attribute at all.
STATUS WriteAttribute(html_generation_context* context, const char* name, const char* text, WORD length) {
    if (!length) return NOERROR;
    STATUS status = AppendOutputString(context, name);
    if (status == NOERROR) status = CopyTranslatedText(context, text, length, nullptr, 1, 0, 0);
    if (status == NOERROR) status = AppendOutput(context, "\"", 1);
    return status;
}

}  // namespace

// The texts are pointers into data, not copies, and have no terminating zero: use them with their
// lengths and only while the record stays in memory. On false they all point to an empty string.
bool ReadIDNameTexts(const BYTE* data, DWORD length, idname_texts* texts) {
    *texts = idname_texts();
    static const char kEmpty[] = "";
    texts->id = texts->class_name = texts->style = texts->title = texts->extra = texts->name = kEmpty;
    if (!data || length < kIDNameTexts) return false;
    WORD lengths[6];
    // Counted from the start of the record so that it compares directly with length. Six lengths
    // of 65535 add up to 393210, which would wrap in a WORD but fits a DWORD.
    DWORD total = kIDNameTexts;
    for (int i = 0; i < 6; ++i) {
        lengths[i] = WordAt(data, 4 + 2 * i);
        total += lengths[i];
    }
    // Lengths that run past the record are not the record's: none is used.
    if (total > length) return false;
    const char* at = reinterpret_cast<const char*>(data) + kIDNameTexts;
    const char** texts6[6] = {&texts->id,    &texts->class_name, &texts->style,
                              &texts->title, &texts->extra,      &texts->name};
    WORD* lengths6[6] = {&texts->id_length,    &texts->class_length, &texts->style_length,
                         &texts->title_length, &texts->extra_length, &texts->name_length};
    // The order of both tables is the order of the texts in the record; swapping entries would
    // assign texts to the wrong attribute.
    for (int i = 0; i < 6; ++i) {
        *texts6[i] = at;
        *lengths6[i] = lengths[i];
        at += lengths[i];
    }
    return true;
}

// Puts unquoted values in quotes: width=50 border=0 becomes width="50" border="0". The blank
// closes the first value and the end of the text closes the second. Angle brackets are tested
// first, so they are escaped inside quoted values too.
std::string AutoQuoteHTMLParams(const char* text, size_t length) {
    std::string out;
    if (!text) return out;
    out.reserve(length + 16);
    // An opened value is one this rewrite put in quotes; a quoted value is
    // one the author quoted, copied to its closing quote.
    bool opened = false;
    char quote = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (quote) {
            out += c;
            if (c == quote) quote = 0;
        } else if (opened) {
            if (c == '"' || c == '\'') {
                out += "&quot;";
            } else if (c == ' ') {
                out += "\" ";
                opened = false;
            } else {
                out += c;  // an "=" inside a value belongs to it
            }
        } else if (c == '=') {
            out += c;
            // Zero when "=" is the last character; the value is then opened here and closed after
            // the loop, so a= gives a="".
            const char after = i + 1 < length ? text[i + 1] : 0;
            if (after == '"' || after == '\'') {
                out += after;
                quote = after;
                // Steps over the opening quote just copied; otherwise the next pass would take it
                // for the closing one.
                ++i;
            } else {
                out += '"';
                opened = true;
            }
        } else {
            out += c;
        }
    }
    if (opened) out += '"';
    if (quote) out += quote;  // an author's value left open would swallow the tag's end
    return out;
}

// The leading blank is written even for an empty text, which is why CalculateXMLIDName calls this
// only when something is left.
STATUS AppendAutoQuotedParams(html_generation_context* context, const char* text, DWORD length) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    const std::string rewritten = " " + AutoQuoteHTMLParams(text, length);
    return AppendOutput(context, rewritten.data(), static_cast<DWORD>(rewritten.size()));
}

// A non-null extra replaces the record's own extra text; it is edited in place and written without
// auto-quoting. A record that cannot be read counts as success and writes nothing, extra included.
STATUS CalculateXMLIDName(const BYTE* data, DWORD length, html_generation_context* context, char* extra) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    idname_texts texts;
    if (!ReadIDNameTexts(data, length, &texts)) return NOERROR;
    STATUS status = WriteAttribute(context, " id=\"", texts.id, texts.id_length);
    if (status == NOERROR) status = WriteAttribute(context, " name=\"", texts.name, texts.name_length);
    if (status == NOERROR) status = WriteAttribute(context, " class=\"", texts.class_name, texts.class_length);
    if (status == NOERROR) status = WriteAttribute(context, " style=\"", texts.style, texts.style_length);
    if (status == NOERROR) status = WriteAttribute(context, " title=\"", texts.title, texts.title_length);
    if (status != NOERROR) return status;

    if (extra) {
        RemoveWriterKeys(extra);
        return WriteExtra(context, extra);
    }
    if (!texts.extra_length) return NOERROR;
    // Removing keys edits the string and needs its end marked, while the record's text must stay
    // unchanged and has no terminator, hence a pool copy. It is freed below whether or not the
    // write succeeded.
    char* copy = POOL_COPY(context->session, texts.extra, texts.extra_length);
    if (!copy) return STATUS_OUT_OF_MEMORY;
    // The writers' own keys are no attributes, quoted or not.
    RemoveWriterKeys(copy);
    if (!(context->options3 & OPT3_AUTO_QUOTE_HTML_PARAMS))
        status = WriteExtra(context, copy);
    else if (copy[0])
        status = AppendAutoQuotedParams(context, copy, static_cast<DWORD>(std::strlen(copy)));
    POOL_FREE(context->session, copy);
    return status;
}

STATUS CalculateXMLIDName(const record_storage* idname, html_generation_context* context, char* extra) {
    if (!context || !context->buffer) return STATUS_BAD_ARGUMENT;
    if (!idname) return NOERROR;
    return CalculateXMLIDName(idname->data, idname->length, context, extra);
}

// The result always starts with a blank, and is just that blank when the record is missing or too
// short.
STATUS CalculateXMLBorderString(const BYTE* data, DWORD length, html_generation_context* context, DWORD) {
    if (!context || !context->session) return STATUS_BAD_ARGUMENT;
    std::string css = " ";
    // Each declaration is written only when the record holds its fields.
    if (data && length >= offsetof(CDBORDERINFO, DropShadowWidth)) {
        const bool shadow = (WordAt(data, offsetof(CDBORDERINFO, BorderFlags)) & 0x0001) != 0;
        const WORD style = WordAt(data, offsetof(CDBORDERINFO, BorderStyle));
        static const char* const kStyles[9] = {"none",  "solid",  "double", "inset", "outset",
                                               "ridge", "groove", "dotted", "dashed"};
        const char* keyword = style < 9 ? kStyles[style] : "solid";
        // A shadow replaces only "none" and "solid". A number above 8 also reads "solid" but keeps
        // it, because the test uses the number.
        if (shadow && style <= 1) keyword = "inset";
        css += "border-style:";
        css += keyword;
        css += ";";

        char text[96];
        if (length > offsetof(CDBORDERINFO, Blue)) {
            const bool rgb = (WordAt(data, offsetof(CDBORDERINFO, ColorFlags)) & COLOR_VALUE_FLAGS_ISRGB) != 0;
            const unsigned red = data[offsetof(CDBORDERINFO, Red)];
            const unsigned green = data[offsetof(CDBORDERINFO, Green)];
            const unsigned blue = data[offsetof(CDBORDERINFO, Blue)];
            // With a shadow, a missing or black colour becomes light grey. Without one, a colour
            // that is not RGB gets no declaration.
            if (shadow && (!rgb || red + green + blue == 0)) {
                css += "border-color:rgb(211,211,211);";
            } else if (shadow || rgb) {
                std::snprintf(text, sizeof text, "border-color:rgb(%u,%u,%u);", red, green, blue);
                css += text;
            }
        }

        const unsigned top = WordAt(data, offsetof(CDBORDERINFO, BorderWidthTop));
        const unsigned left = WordAt(data, offsetof(CDBORDERINFO, BorderWidthLeft));
        const unsigned bottom = WordAt(data, offsetof(CDBORDERINFO, BorderWidthBottom));
        const unsigned right = WordAt(data, offsetof(CDBORDERINFO, BorderWidthRight));
        if (top == left && top == bottom && top == right) {
            // The shadow falls to the right and below, so those sides are raised to 12: widths of
            // 1 all round give 1px 12px 12px 1px. Uneven widths with a shadow are replaced by
            // fixed ones below.
            if (shadow && top < 12)
                std::snprintf(text, sizeof text, "border-width: %upx %upx %upx %upx;", top, 12u, 12u, left);
            else
                std::snprintf(text, sizeof text, "border-width:%u;", top);
        } else if (shadow) {
            std::snprintf(text, sizeof text, "border-width:0px 12px 12px 0px;");
        } else {
            std::snprintf(text, sizeof text, "border-width: %u %u %u %u;", top, right, bottom, left);
        }
        css += text;

        // Margins from the outer widths, padding from the inner ones.
        const struct {
            const char* name;
            size_t top;
        } groups[2] = {{"margin", offsetof(CDBORDERINFO, OuterWidthTop)},
                       {"padding", offsetof(CDBORDERINFO, InnerWidthTop)}};
        for (const auto& group : groups) {
            // Each group needs its four WORDs inside the record; a group that does not fit is
            // skipped without affecting the other.
            if (length < group.top + 8) continue;
            const unsigned t = WordAt(data, static_cast<DWORD>(group.top));
            const unsigned l = WordAt(data, static_cast<DWORD>(group.top + 2));
            const unsigned b = WordAt(data, static_cast<DWORD>(group.top + 4));
            const unsigned r = WordAt(data, static_cast<DWORD>(group.top + 6));
            if (t == l && t == b && t == r) {
                // Four zeros add no declaration, but a zero among unequal widths is written.
                if (!t) continue;
                std::snprintf(text, sizeof text, "%s:%u;", group.name, t);
            } else {
                // The record stores top, left, bottom, right while CSS expects top, right, bottom,
                // left, so stored 1, 2, 3, 4 comes out as 1 4 3 2.
                std::snprintf(text, sizeof text, "%s: %u %u %u %u;", group.name, t, r, b, l);
            }
            css += text;
        }
    }
    char* scratch = context->session->message_text;
    // Cuts the string to the buffer's size less one byte, which keeps room for the terminating
    // zero.
    const size_t take =
        css.size() < sizeof context->session->message_text - 1 ? css.size() : sizeof context->session->message_text - 1;
    std::memcpy(scratch, css.data(), take);
    scratch[take] = 0;
    return NOERROR;
}

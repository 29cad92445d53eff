/*
 * Turns size texts into pixel counts and looks up image resources by name. A text with a physical
 * or em unit is parsed as a decimal, converted to inches, then to twips, and divided by the
 * context's pixel multiplier; pixel and unitless texts take a shorter integer path. Both paths end
 * in the same clamp to a WORD. The lookup cuts the name in place for the search and, on request,
 * opens the found note to fill in sizes still at 0.
 */
#include "htmlimport/pixel_sizes.h"

#include <cctype>
#include <cstring>

#include "core/item.h"
#include "engine/chunk.h"
#include "htmlimport/import_context.h"
#include "platform/database.h"

namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr WORD kImageResourceClass = NOTE_CLASS_FORM;
// Float unit factors can land a hair below a whole pixel count.
constexpr double kFactorSlack = 1e-6;

// The negated test sends NaN to 0 along with zero and negatives. The upper bound is checked before
// the slack is added, so the cast stays within a WORD.
WORD Saturated(double value) {
    if (!(value > 0)) return 0;
    if (value >= 65535.0) return 0xFFFF;
    return static_cast<WORD>(value + kFactorSlack);
}

// The cast matters because isdigit is undefined for negative values, which a plain char above 127
// can be.
bool IsDigit(char ch) { return std::isdigit(static_cast<unsigned char>(ch)) != 0; }

// The decimal number the text begins with; 0 when it begins with none.
double LeadingNumber(const char* text) {
    const char* at = text;
    bool negative = false;
    if (*at == '-' || *at == '+') negative = *at++ == '-';
    double value = 0;
    for (; IsDigit(*at); ++at) value = value * 10 + (*at - '0');
    if (*at == '.') {
        double scale = 0.1;
        for (++at; IsDigit(*at); ++at, scale /= 10) value += (*at - '0') * scale;
    }
    return negative ? -value : value;
}

// The leading integer, held within 0 to 65,535.
WORD LeadingInteger(const char* text) {
    const char* at = text;
    if (*at == '+') ++at;
    if (*at == '-') return 0;
    double value = 0;
    // Stopping at 65,536 keeps a long digit string from growing without limit: "70000" ends the
    // loop at 70000 and saturates to 65,535.
    for (; IsDigit(*at) && value < 65536; ++at) value = value * 10 + (*at - '0');
    return Saturated(value);
}

// Puts the cut character of a name back when it goes.
class NameCut {
public:
    // Writes into the caller's buffer, so the name must be writable and outlive this object.
    explicit NameCut(char* name) {
        at_ = std::strrchr(name, '?');
        if (!at_) at_ = std::strrchr(name, '!');
        if (at_) {
            saved_ = *at_;
            *at_ = 0;
        }
    }
    ~NameCut() {
        if (at_) *at_ = saved_;
    }
    NameCut(const NameCut&) = delete;
    NameCut& operator=(const NameCut&) = delete;

private:
    char* at_ = nullptr;
    char saved_ = 0;
};

// The picture's size as the resource's graphic chunk gives it.
void ReadResourceSize(LSXLsiSession* session, DBHANDLE db, NOTEID id, WORD* width, WORD* height) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) return;
    {
        // A size already nonzero is kept, so one given dimension survives while the other is
        // filled in.
        TarvoRTItem item(session);
        if (item.ConnectBackend(note, "$ImageData", 0) == NOERROR && item.IsConnected) {
            if (TarvoRTChunk* chunk = item.DefineChunk("Graphic 1")) {
                if (*width == 0) *width = Saturated(chunk->GetPropertyNumber("GraphicWidth"));
                if (*height == 0) *height = Saturated(chunk->GetPropertyNumber("GraphicHeight"));
                delete chunk;
            }
        }
    }
    // The item borrowed the note: it is closed once the item has gone.
    NSFNoteClose(note);
}

}  // namespace

WORD CalculatedSizePixels(const html_import_context* context, const char* text, WORD defaultSize) {
    if (!context || !text) return defaultSize;
    const double number = LeadingNumber(text);
    const double multiplier = context->pixel_multiplier;
    // A multiplier of zero or less gives the default instead of a division by it. With a
    // multiplier of 15, "0.5in" is 0.5 * 1440 / 15 = 48 pixels.
    const auto throughTwips = [&](double inches) -> WORD {
        if (!(multiplier > 0)) return defaultSize;
        return Saturated(inches * kTwipsPerInch / multiplier);
    };
    if (std::strstr(text, "in")) return throughTwips(number);
    if (std::strstr(text, "cm")) return throughTwips(number * context->inches_per_cm);
    if (std::strstr(text, "mm")) return throughTwips(number * context->inches_per_mm);
    if (std::strstr(text, "pt")) return throughTwips(number * context->inches_per_point);
    // Needs no multiplier and drops the fraction: "12.7px" is 12, and "-5px" is 0, not the
    // default.
    if (std::strstr(text, "px")) return LeadingInteger(text);
    // An ex counts as a whole em.
    if (std::strstr(text, "em") || std::strstr(text, "ex")) return throughTwips(number * context->em_multiplier);
    const size_t length = std::strlen(text);
    // "50%" fails here and takes the default, while "1.5" passes and gives 1.
    if (length && IsDigit(text[0]) && IsDigit(text[length - 1])) {
        const WORD pixels = LeadingInteger(text);
        if (pixels > 0 || context->allow_zero_size) return pixels;
    }
    return defaultSize;
}

int ImageResourceExists(LSXLsiSession* session, DBHANDLE db, char* name, WORD* width, WORD* height) {
    if (!db || !name) return 0;
    // Lives until the function returns, so the early return below restores the name too.
    NameCut cut(name);
    NOTEID id = 0;
    if (NIFFindDesignNote(db, name, kImageResourceClass, &id) != NOERROR) return 0;
    if (width && height && session) ReadResourceSize(session, db, id, width, height);
    return 1;
}

extern "C" {

STATUS ImportHTMLStream(chunk_process_state*, html_import_context*, html_node*, LONG) { return NOERROR; }
STATUS ImportHTMLTable(chunk_process_state*, html_import_context*, html_node*, LONG) { return NOERROR; }

}  // extern "C"

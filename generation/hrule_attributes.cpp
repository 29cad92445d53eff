/*
 * Sets rule and colour records from a property string, and turns a rule record back into property
 * text. ApplyPropertiesToHRuleRecord picks the applier by signature; both appliers change a local
 * copy and store it as their last step, so a refused call leaves the caller's bytes as they were.
 * CalculateHRuleAttributesString reads the rule's node and the colour record that may follow it,
 * gathers the text in Pieces and appends it in one go. The caller's done array, indexed by
 * property code, carries over between calls which colours have been dealt with.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/property.h"
#include "core/status.h"
#include "generation/attribute_records.h"
#include "generation/attribute_text.h"
#include "generation/colour_values.h"

namespace {

// Heights, and widths that are not percentages, are stored in twips and shown in inches: 2160 /
// 1440 gives 1.5.
constexpr double kTwipsPerInch = 1440.0;

// "Color=" or "GradientColor=" of a rule: none, or a palette index.
void ApplyRuleColor(const char* properties, const char* key, uint16_t& color, uint32_t& flags, uint32_t flag) {
    char value[PROPERTY_BUFFER_SIZE];
    // A missing key leaves both the colour and its flag as they were.
    if (!ExtractPropertySized(properties, key, value, sizeof value)) return;
    if (strcasecmp(value, "none") == 0) {
        color = HRULE_NO_COLOR;
        // The description goes by this bit, not by the colour value, so clearing it is what makes
        // the rule read as having no colour.
        flags &= ~flag;
        return;
    }
    // WINDOWTEXT keeps the index it is given: the rule's own.
    WORD index = color;
    DWORD rgb = 0;
    // Text that does not parse is passed over without an error; colour and flag change together or
    // not at all.
    if (ParseColorString(value, &index, &rgb) != 0) return;
    color = index;
    flags |= flag;
}

// Precondition: record has capacity bytes. With isNew set its old content is not read, so it may
// be uninitialised.
STATUS ApplyToRule(BYTE* record, DWORD capacity, const char* properties, DWORD isNew) {
    CDHRULE rule;
    if (capacity < sizeof rule) return STATUS_BAD_ARGUMENT;
    if (isNew) {
        rule.Header.Signature = SIG_CD_HORIZONTALRULE;
        rule.Header.Length = sizeof rule;
        rule.Flags = HRULE_FLAG_FITTOWINDOW;
        rule.Width = HRULE_DEFAULT_WIDTH;
        rule.Height = HRULE_DEFAULT_HEIGHT;
        rule.Color = 0;
        rule.GradientColor = 0;
    } else {
        // Copying the bytes puts no alignment demand on record.
        std::memcpy(&rule, record, sizeof rule);
        if (rule.Header.Signature != SIG_CD_HORIZONTALRULE || rule.Header.Length < sizeof rule)
            return STATUS_BAD_ARGUMENT;
    }
    char value[PROPERTY_BUFFER_SIZE];
    // The flags returned by one call are handed to the next, so both bits gather in rule.Flags;
    // value is scratch space shared by the two.
    rule.Flags = ExtractPropertyDWFlagsBOOLSized(properties, "FitToWindow=", value, sizeof value,
                                                 HRULE_FLAG_FITTOWINDOW, rule.Flags);
    rule.Flags = ExtractPropertyDWFlagsBOOLSized(properties, "No3DShadow=", value, sizeof value, HRULE_FLAG_NOSHADOW,
                                                 rule.Flags);
    ApplyRuleColor(properties, "Color=", rule.Color, rule.Flags, HRULE_FLAG_USECOLOR);
    ApplyRuleColor(properties, "GradientColor=", rule.GradientColor, rule.Flags, HRULE_FLAG_USEGRADIENT);
    // Just the fixed part is stored: an existing record longer than this keeps its extra bytes and
    // its length.
    std::memcpy(record, &rule, sizeof rule);
    return 0;
}

void SetComponents(COLOR_VALUE& value, DWORD rgb) {
    value.Red = ColorRed(rgb);
    value.Green = ColorGreen(rgb);
    value.Blue = ColorBlue(rgb);
    value.Unused = 0;
}

STATUS ApplyToColorRecord(BYTE* record, DWORD capacity, const char* properties, DWORD isNew) {
    CDCOLORGRADIENT color;
    // Zeroed first, so that a record too short to hold a gradient leaves zeros there rather than
    // stray bytes.
    std::memset(&color, 0, sizeof color);
    if (capacity < COLOR_RECORD_LENGTH) return STATUS_BAD_ARGUMENT;
    if (isNew) {
        color.Header.Signature = static_cast<uint8_t>(SIG_CD_TEXTCOLOR);
        color.Header.Length = COLOR_RECORD_LENGTH;
        color.Color.Flags = COLOR_FLAG_RGB;
    } else {
        // This record has a one-byte signature followed by a one-byte length, unlike the rule's
        // header. A length past capacity is refused before it can drive the copy below.
        const uint8_t length = record[1];
        if (record[0] != static_cast<uint8_t>(SIG_CD_TEXTCOLOR) || length < COLOR_RECORD_LENGTH || length > capacity)
            return STATUS_BAD_ARGUMENT;
        std::memcpy(&color, record, length < sizeof color ? length : sizeof color);
    }

    char value[PROPERTY_BUFFER_SIZE];
    if (ExtractPropertySized(properties, "Color=", value, sizeof value)) {
        // ParseColorString delivers an index as well, but the record is filled from the RGB value
        // alone.
        WORD index = 0;
        DWORD rgb = 0;
        if (strcasecmp(value, "none") == 0) {
            color.Color.Flags |= COLOR_FLAG_RGB | COLOR_FLAG_NONE;
            SetComponents(color.Color, 0);
        } else if (strcasecmp(value, "system") == 0) {
            color.Color.Flags |= COLOR_FLAG_RGB | COLOR_FLAG_SYSTEM;
            SetComponents(color.Color, 0);
        } else if (ParseColorString(value, &index, &rgb) == 0) {
            color.Color.Flags |= COLOR_FLAG_RGB;
            // A real colour replaces an earlier "none" or "system", so both marks have to go or
            // the description would still report them.
            color.Color.Flags &= static_cast<uint16_t>(~(COLOR_FLAG_NONE | COLOR_FLAG_SYSTEM));
            SetComponents(color.Color, rgb);
        }
    }
    if (ExtractPropertySized(properties, "GradientColor=", value, sizeof value)) {
        WORD index = 0;
        DWORD rgb = 0;
        if (strcasecmp(value, "none") == 0) {
            // The gradient's flag goes with its bytes, so nothing reads a
            // second colour past the record's end.
            color.Header.Length = COLOR_RECORD_LENGTH;
            color.Color.Flags &= static_cast<uint16_t>(~COLOR_FLAG_GRADIENT);
        } else if (ParseColorString(value, &index, &rgb) == 0) {
            // The gradient makes the record longer, so the room is checked again. A caller that
            // may pass GradientColor= needs a buffer of the gradient length even for a record that
            // is short now.
            if (capacity < COLOR_RECORD_GRADIENT_LENGTH) return STATUS_BAD_ARGUMENT;
            color.Header.Length = COLOR_RECORD_GRADIENT_LENGTH;
            color.Gradient.Flags = COLOR_FLAG_RGB;
            SetComponents(color.Gradient, rgb);
            color.Color.Flags |= COLOR_FLAG_GRADIENT;
        }
    }
    // The header's length, which the gradient branch may have changed, decides how much is stored.
    // A record without a gradient therefore writes nothing past COLOR_RECORD_LENGTH.
    std::memcpy(record, &color, color.Header.Length < sizeof color ? color.Header.Length : sizeof color);
    return 0;
}

// The rule's description, put together before any of it is appended.
class Pieces {
public:
    // Adds a piece whole or not at all: vsnprintf returns the length it wanted, and when that does
    // not fit with its terminator, used_ stays put and the NUL set at used_ cuts the partial text
    // off again.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list arguments;
        va_start(arguments, format);
        const size_t room = sizeof text_ - used_;
        const int written = std::vsnprintf(text_ + used_, room, format, arguments);
        va_end(arguments);
        if (written > 0 && static_cast<size_t>(written) < room) used_ += written;
        text_[used_] = '\0';
    }
    const char* Text() const { return text_; }
    size_t Length() const { return used_; }

private:
    // Ample for every piece at once: the longest colour text is 34 bytes.
    char text_[320] = {};
    // Bytes in use without the terminator; text_[used_] is NUL after each Add.
    size_t used_ = 0;
};

// True when the caller asks for this property by itself or for all of them.
bool Selected(WORD code, WORD property) { return code == property || code == HRULE_PROPERTY_ALL; }
// A null array means that nothing has been described yet.
bool Done(const DWORD* done, WORD property) { return done && done[property]; }

}  // namespace

extern "C" {

// Null properties count as an empty string, so a new record still gets its defaults. A signature
// other than the two handled here is refused.
STATUS ApplyPropertiesToHRuleRecord(LSXLsiSession* /*session*/, WORD signature, BYTE* record, DWORD capacity,
                                    const char* properties, DWORD isNew) {
    if (!record) return STATUS_BAD_ARGUMENT;
    if (!properties) properties = "";
    if (signature == SIG_CD_HORIZONTALRULE) return ApplyToRule(record, capacity, properties, isNew);
    if (signature == SIG_CD_TEXTCOLOR) return ApplyToColorRecord(record, capacity, properties, isNew);
    return STATUS_BAD_ARGUMENT;
}

// Appends the asked property, or all of them, to text. A node that is not a rule gives 0 with
// nothing appended. For a single property the unset state is spelled out ('No' or 'none'); for all
// of them unset flags and colours are left out to keep the text short.
STATUS CalculateHRuleAttributesString(const record_storage* node, char* text, DWORD textSize, WORD code,
                                      DWORD* done) {
    AttributeText out(text, textSize);
    if (!node || !out.Valid()) return STATUS_BAD_ARGUMENT;
    if (node->signature != SIG_CD_HORIZONTALRULE) return 0;
    CDHRULE rule;
    if (!node->data || node->length < sizeof rule) return STATUS_BAD_ARGUMENT;
    std::memcpy(&rule, node->data, sizeof rule);

    Pieces pieces;
    char color[COLOR_STRING_SIZE];
    if (Selected(code, HRULE_PROPERTY_FITTOWINDOW)) {
        if (rule.Flags & HRULE_FLAG_FITTOWINDOW)
            pieces.Add("FitToWindow='Yes' ");
        else if (code == HRULE_PROPERTY_FITTOWINDOW)
            pieces.Add("FitToWindow='No' ");
    }
    if (Selected(code, HRULE_PROPERTY_NO3DSHADOW)) {
        if (rule.Flags & HRULE_FLAG_NOSHADOW)
            pieces.Add("No3DShadow='Yes' ");
        else if (code == HRULE_PROPERTY_NO3DSHADOW)
            pieces.Add("No3DShadow='No' ");
    }
    const bool describeColor = Selected(code, HRULE_PROPERTY_USECOLOR) && !Done(done, HRULE_PROPERTY_USECOLOR);
    if (describeColor) {
        if (rule.Flags & HRULE_FLAG_USECOLOR) {
            // The colour record counts only when it is the very next node. Otherwise the colour
            // comes from the rule's own palette index.
            const record_storage* next = node->next;
            if (next && next->signature == SIG_CD_TEXTCOLOR) {
                // A copy that holds no more than the node does, whatever
                // its length byte claims.
                BYTE record[COLOR_RECORD_GRADIENT_LENGTH] = {};
                if (!next->data || next->length < COLOR_RECORD_LENGTH) return STATUS_BAD_ARGUMENT;
                // The length byte is cut down twice: a claim of 200 in a node of 30 bytes becomes
                // 30, and then no more than the local buffer holds.
                DWORD length = next->data[1];
                if (length > next->length) length = next->length;
                if (length > sizeof record) length = sizeof record;
                if (length < COLOR_RECORD_LENGTH) return STATUS_BAD_ARGUMENT;
                std::memcpy(record, next->data, length);
                // The copy's length byte has to agree with what was really copied, since the copy
                // is passed on as a record of its own.
                record[1] = static_cast<BYTE>(length);
                uint16_t flags;
                // The flags word follows the two header bytes; it is copied out because it need
                // not be aligned.
                std::memcpy(&flags, record + 2, sizeof flags);
                if (flags & COLOR_FLAG_SYSTEM)
                    std::strcpy(color, "system");
                else if (flags & COLOR_FLAG_NONE)
                    std::strcpy(color, "none");
                else
                    CalculateColorStringExt(rule.Color, record, color, 0);
            } else {
                CalculateColorString(rule.Color, color, 0);
            }
            pieces.Add("Color='%s' ", color);
        } else if (code == HRULE_PROPERTY_USECOLOR) {
            pieces.Add("Color='none' ");
        }
    }
    const bool describeGradient =
        Selected(code, HRULE_PROPERTY_USEGRADIENT) && !Done(done, HRULE_PROPERTY_USEGRADIENT);
    if (describeGradient) {
        if (rule.Flags & HRULE_FLAG_USEGRADIENT) {
            CalculateColorString(rule.GradientColor, color, 0);
            pieces.Add("GradientColor='%s' ", color);
        } else if (code == HRULE_PROPERTY_USEGRADIENT) {
            pieces.Add("GradientColor='none' ");
        }
    }
    if (Selected(code, HRULE_PROPERTY_WIDTH)) {
        // The same field has two units. With the window flag a Width of 50 is a percentage and
        // gives '50%'; without it the value is in twips, and 2160 gives '1.5'.
        if (rule.Flags & HRULE_FLAG_FITTOWINDOW)
            pieces.Add("Width='%d%%' ", rule.Width);
        else
            pieces.Add("Width='%3.1f' ", rule.Width / kTwipsPerInch);
    }
    if (Selected(code, HRULE_PROPERTY_HEIGHT)) pieces.Add("Height='%3.1f' ", rule.Height / kTwipsPerInch);

    // Checked for the whole text before appending, so a short buffer gets no partial description
    // and the done marks stay unset for another try.
    if (!out.Fits(pieces.Length())) return STATUS_BAD_ARGUMENT;
    out.Append(pieces.Text(), pieces.Length());
    // Marked even when no colour text was added, as with an unset colour when all are asked for:
    // the mark says the property was dealt with.
    if (done && describeColor) done[HRULE_PROPERTY_USECOLOR] = 1;
    if (done && describeGradient) done[HRULE_PROPERTY_USEGRADIENT] = 1;
    return 0;
}
}

// Attributes that several constructs share, between their records and
// property text: the ID/NAME record (HTML id, class, style, title, other
// attributes and name of a table, section, graphic, layer or hotspot), the
// alternative text and caption of a graphic, and the horizontal rule with
// its colour record.
//
// The Apply functions fill a record from a property string (keys read with
// ExtractProperty, core/property.h). The Calculate functions append
// Key='value' text describing a record to the caller's text, which holds
// textSize bytes with its NUL: all of a call's text or none of it. Their done
// flags hold one DWORD per property index of the target's property list; a
// set flag means the property was already written, and each property written
// sets its flag. Null done flags suppress nothing and record nothing.
//
// The session arguments are not consulted and may be null.
//
// Records are native. A record's texts must lie inside the length its header
// gives: one whose text lengths run past it is refused with 1028 and never
// read beyond it.
#ifndef GENERATION_ATTRIBUTE_RECORDS_H
#define GENERATION_ATTRIBUTE_RECORDS_H

#include "core/body_context.h"
#include "core/cd_records.h"
#include "core/export.h"
#include "platform/types.h"

class LSXLsiSession;

// The ID/NAME record: fixed part, then the six texts back to back in field
// order, without terminators; its length word fits 16 bits.
enum : int {
    IDNAME_FIELD_ID = 0,
    IDNAME_FIELD_CLASS = 1,
    IDNAME_FIELD_STYLE = 2,
    IDNAME_FIELD_TITLE = 3,
    IDNAME_FIELD_OTHER = 4,
    IDNAME_FIELD_NAME = 5,
    IDNAME_FIELD_COUNT = 6,
};
constexpr DWORD IDNAME_FIXED_LENGTH = sizeof(CDIDNAME);
constexpr DWORD IDNAME_MAX_LENGTH = 65535;

// Graphic property indexes (the Graphic target's list).
constexpr WORD GRAPHIC_PROPERTY_ALTTEXT = 0;
constexpr WORD GRAPHIC_PROPERTY_CAPTION = 1;
constexpr WORD GRAPHIC_PROPERTY_HTML_FIRST = 2;  // GraphicHTMLId .. GraphicHTMLName
constexpr WORD GRAPHIC_PROPERTY_ALL = 17;

// Horizontal rule property indexes.
enum : WORD {
    HRULE_PROPERTY_FITTOWINDOW = 0,
    HRULE_PROPERTY_HTML_FIRST = 1,  // HRHTMLId .. HRHTMLName
    HRULE_PROPERTY_NO3DSHADOW = 7,
    HRULE_PROPERTY_USECOLOR = 8,
    HRULE_PROPERTY_USEGRADIENT = 9,
    HRULE_PROPERTY_WIDTH = 10,
    HRULE_PROPERTY_HEIGHT = 11,
    HRULE_PROPERTY_ALL = 12,
    HRULE_PROPERTY_COUNT = 12,
};

// A new rule: fit to window, 100 per cent wide, 7 twips high, no colours.
constexpr DWORD HRULE_DEFAULT_WIDTH = 100;
constexpr DWORD HRULE_DEFAULT_HEIGHT = 7;
constexpr WORD HRULE_NO_COLOR = 0xFFFF;

extern "C" {

// Fills the ID/NAME record, whose buffer holds capacity bytes, from the
// property string. For each field the key is the prefix followed by
// "HTMLID=", "HTMLClass=", "HTMLStyle=", "HTMLTitle=", "HTMLOther=" or
// "HTMLName=" (the prefix and "Name=" when "HTMLName=" is absent). A present
// key sets the field; an absent one keeps the previous record's text (none
// without a previous record). A non-empty extra text is added to Other after
// one blank. The record's lengths and length word are then set; its
// signature and reserved bytes stay as the caller made them. The previous
// record may be the record itself.
// Returns 1 when something changed: a non-empty value, an empty value for a
// field that was not empty (in the previous record, else in the record on
// entry), or an extra text; else 0. *status (when given) gets 0, or 1028 for
// a missing record, a capacity below the fixed part, a previous record whose
// texts run past its length, or texts that would not fit the capacity or a
// 16-bit length; 263 when memory runs out. On any failure the record is left
// as it was and the result is 0.
DOVRA_EXPORT DWORD ApplyPropertiesToIDNAMERecord(LSXLsiSession* session, CDIDNAME* record, DWORD capacity,
                                                 const CDIDNAME* previous, const char* prefix,
                                                 const char* properties, const char* extra, STATUS* status);

// Appends "<prefix>HTMLId='...' ", "<prefix>HTMLClass='...' " and so on for
// the fields at property indexes baseIndex to baseIndex + 5: the one the
// code names, or with the all code every non-empty one. Nothing is written
// when any of those six done flags is set. The quote is ChooseDelimiter's
// for the field's text. 0, or 1028 (nothing written) for a missing argument,
// a damaged record or text that would not fit.
DOVRA_EXPORT STATUS CalculateAttributesIDNAMEString(const CDIDNAME* record, char* text, DWORD textSize,
                                                    const char* prefix, WORD code, WORD baseIndex, WORD allCode,
                                                    DWORD* done);

// For the code GRAPHIC_PROPERTY_ALTTEXT or GRAPHIC_PROPERTY_ALL and a clear
// done flag (one DWORD), appends "AltText=" and the record's text quoted by
// ChooseDelimiter, then a blank. 0, or 1028 as above.
DOVRA_EXPORT STATUS CalculateGraphicAttributesALTTEXTString(const CDALTTEXT* record, char* text, DWORD textSize,
                                                            WORD code, DWORD* done);

// The same for the caption: code GRAPHIC_PROPERTY_CAPTION or
// GRAPHIC_PROPERTY_ALL, "Caption=".
DOVRA_EXPORT STATUS CalculateGraphicAttributesCAPTIONString(const CDCAPTION* record, char* text, DWORD textSize,
                                                            WORD code, DWORD* done);

// Graphic records take no properties: does nothing and returns 0.
DOVRA_EXPORT STATUS ApplyPropertiesToGraphicRecord(LSXLsiSession* session, BYTE* record, const char* properties);

// Fills a rule (signature SIG_CD_HORIZONTALRULE, 16 bytes) or a rule's
// colour record (SIG_CD_TEXTCOLOR, 8 bytes, 14 with a gradient) whose buffer
// holds capacity bytes; with isNew it first writes a new record's defaults.
// Rule: "FitToWindow=" and "No3DShadow=" Yes or No; "Color=" and
// "GradientColor=" none (HRULE_NO_COLOR) or colour text (its palette index).
// Colour record: "Color=" none, system or colour text (its RGB value);
// "GradientColor=" none (the record back to 8 bytes) or colour text (the
// record grown to 14 bytes with the gradient's value). Values are compared
// without case; others change nothing. 0, or 1028 (record as it was) for an
// unknown signature, a missing argument, a record too short for its fields
// or a capacity too small for what it must hold.
DOVRA_EXPORT STATUS ApplyPropertiesToHRuleRecord(LSXLsiSession* session, WORD signature, BYTE* record,
                                                 DWORD capacity, const char* properties, DWORD isNew);

// Describes the rule at the record node (other records: nothing, 0) by the
// HRULE_PROPERTY_* code: "FitToWindow='Yes' ", "No3DShadow='Yes' ",
// "Color='...' " (from a colour record 0xD2 right after the rule when there
// is one), "GradientColor='...' ", "Width='50%' " or in inches
// "Width='1.5' ", "Height='0.1' ". Colour and gradient consult and set their
// done flags (HRULE_PROPERTY_COUNT DWORDs). 0, or 1028 (nothing written) for
// a missing argument, a rule shorter than its fields or text that would not
// fit.
DOVRA_EXPORT STATUS CalculateHRuleAttributesString(const record_storage* node, char* text, DWORD textSize, WORD code,
                                                   DWORD* done);
}

#endif

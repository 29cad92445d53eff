// Style mappings as the text writers apply them. The item's first list is
// the one for text runs (nodes flagged STYLE_MAPPING_TEXT_RUN); nothing
// fills it yet, so these walk an empty list.
#ifndef RENDER_STYLE_MAPPINGS_H
#define RENDER_STYLE_MAPPINGS_H

#include "platform/types.h"

struct html_generation_context;
struct style_mapping;

enum : WORD {
    STYLE_MAPPING_TEXT_RUN = 0x4,
    STYLE_MAPPING_NO_FONTS = 0x20,    // on a paragraph's mapping: no font markup
    STYLE_MAPPING_KEEP_BLANKS = 0x80,  // blank preservation off
};

// Closes the applied mappings that the run's font no longer passes and
// applies the text-run mappings of the item's first list that it does. 0 or
// the output's failure.
STATUS ApplyTextRunStyleMappings(html_generation_context* context, DWORD font);

// The tab width a mapping gives (1-80), else fallback. Mappings carry no
// tab width of their own, so this is always fallback.
WORD MappingTabWidth(const style_mapping* mapping, WORD fallback);
// True for a mapping flagged STYLE_MAPPING_KEEP_BLANKS.
bool MappingTurnsOffBlanks(const style_mapping* mapping);
// True for a mapping flagged STYLE_MAPPING_NO_FONTS.
bool MappingSuppressesFonts(const style_mapping* mapping);

#endif

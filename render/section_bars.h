// Section title bars of the rich text as HTML: the collapsible sections of
// the script form (SectionsInCSS=), the mail form's bordered bars
// (OstrelSections=) and the plain heading, and the closing rules written
// when the hotspot that holds a bar ends.
#ifndef RENDER_SECTION_BARS_H
#define RENDER_SECTION_BARS_H

#include "platform/types.h"

struct html_generation_context;

// Writes the title bar at the context's current_record (0xFFAC); inHotspot:
// met by the hotspot writer, which keeps the bar in
// section_bars[section_stack_id] while that index is below
// GENERATION_SECTION_BARS. Leaves the cursor after the bar. 0 or the
// output's failure.
STATUS ProcessXMLSectionBar(html_generation_context* context, WORD depth, DWORD inHotspot);

// The closing rules of the bar stored at the hotspot depth being ended;
// clears the slot. 0 or the output's failure.
STATUS WriteSectionClosingRules(html_generation_context* context);

#endif

// The scripts and style rules that collapsible sections, tabbed tables and
// the accordion call, written into the document head.
#ifndef RENDER_HEAD_SCRIPTS_H
#define RENDER_HEAD_SCRIPTS_H

#include "platform/types.h"

struct html_generation_context;

// With SupportRico= the accordion's libraries (or RicoHeader=), with
// SectionsInCSS= expandCollapseSection (or SectionCSSHeader=), with
// TabbedTablesInCSS= switchTab in the tab colours and the tab list's rules
// (or TabbedCSSHeader=). Nothing for a caller's complete head (HeadTag=
// without "<head>", or with "</head>"). 0 or the output's failure.
STATUS WriteHeadScripts(html_generation_context* context);

// The text of the tab colour option (null: its default).
const char* TabColour(const char* option, const char* fallback);

#endif

// The section builder: the records that open a collapsible section (an
// optional post-reply paragraph, the section's hotspot, its title bar with
// border style and expand behaviour, and the paragraph of the section body),
// and its end. The title is the operation's text1, the keys come from the
// session's operation properties, and the title bar's colour from the
// context's section_title_colour.
#ifndef GENERATION_SECTION_BUILDER_H
#define GENERATION_SECTION_BUILDER_H

#include "core/export.h"
#include "generation/process_state.h"
#include "platform/types.h"

constexpr WORD SIG_CD_BAR = 0xFFAC;
// Initial flags of the title bar; the border type lives in 0x70000000.
constexpr DWORD SECTION_BAR_FLAGS_BASE = 0x04000000;
constexpr DWORD SECTION_BAR_BORDER_MASK = 0x70000000;

// Title bar flags of the property string (null: no keys) as the builder
// sets them.
DWORD CalculateSectionBarFlags(const char* properties);

extern "C" {

// 0 on success; 1028 for a null context or a title whose title bar record
// would pass the longest record (64,382 bytes), with nothing written. The
// first failing record's status otherwise: a failure before the title bar
// ends the section there; from the title bar on every record is written,
// and the body's paragraph is written only when the last of them succeeded.
DOVRA_EXPORT STATUS GenerateSectionBegin(chunk_process_state* context);
// GenerateLinkEnd(context, signature).
DOVRA_EXPORT STATUS GenerateSectionEnd(chunk_process_state* context, WORD signature, DWORD notRead);
}

#endif

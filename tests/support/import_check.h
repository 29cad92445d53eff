// HTML pages imported into an item of a note and the items' records checked
// from outside by tests/htmlimport/import_check.py (uconv and Python's
// html.parser): the round trip with the rendering and the text checks.
#ifndef TESTS_SUPPORT_IMPORT_CHECK_H
#define TESTS_SUPPORT_IMPORT_CHECK_H

#include <string>
#include <vector>

#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/types.h"
#include "tests/support/cd_bytes.h"

namespace importcheck {

// The page imported as memory text (AppendHTML "INLINE") at the end of the
// named item of the note, made when missing (replaced when replace is
// set), and committed; the append's status.
WORD ImportPage(LSXLsiSession* session, NOTEHANDLE note, const char* itemName, const std::string& page,
                const char* properties = "", bool replace = true);

// The records of every value of the named item, one after the other, as
// stored.
cdbytes::Bytes StoredRecords(NOTEHANDLE note, const char* itemName);

// The records one after the other, each padded to an even length.
cdbytes::Bytes Joined(const std::vector<cdbytes::Bytes>& records);

// The numbers of the cell markers ("QZX" digits "XZQ", as
// table_cell_markers.py writes them) in a text, in order.
std::vector<int> CellMarkers(const std::string& text);

// The chunk rendered through GenerateHTMLToMime into a caller's FILE; with
// mime set, as the MIME writer has it rendered.
std::string RenderedToFile(TarvoRTChunk* chunk, const char* format, const std::string& properties,
                           bool mime = false);

// The named item of the note rendered as HTML with no properties, as a
// reader of the item is given it.
std::string RenderedItem(LSXLsiSession* session, NOTEHANDLE note, const char* itemName);

// import_check.py run with the arguments: its output ("ok\n" when the check
// passes). Each of files is written to directory first under its name.
struct file {
    std::string name;
    std::string bytes;
};
std::string RunCheck(const std::string& directory, const std::vector<file>& files, const std::string& arguments);

// The palette as import_check.py reads it: 240 colours of four bytes.
std::string PaletteBytes();

}  // namespace importcheck

#endif

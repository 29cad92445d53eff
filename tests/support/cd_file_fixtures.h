// CD files and the item values they come from, written by
// make_cd_file_fixtures.py from the record layouts.
#ifndef TESTS_SUPPORT_CD_FILE_FIXTURES_H
#define TESTS_SUPPORT_CD_FILE_FIXTURES_H

#include <vector>

namespace cdfile {

#define CDFILE_FIXTURE(name)                 \
    extern const unsigned char name[];      \
    extern const unsigned name##_size;
CDFILE_FIXTURE(kItemFontsValue)
CDFILE_FIXTURE(kItemBodyValue1)
CDFILE_FIXTURE(kItemBodyValue2)
CDFILE_FIXTURE(kItemCdFile)
CDFILE_FIXTURE(kItemCdFileNoFonts)
#undef CDFILE_FIXTURE

// The native records an import of kItemCdFile appends (append base 0).
extern const std::vector<std::vector<unsigned char>> kAppendedRecords;

}  // namespace cdfile

#endif

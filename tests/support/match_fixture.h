// A chunk on a note for the matching tests: a database view of keyword
// documents beside the note, and the item read back as texts and links.
#ifndef TESTS_SUPPORT_MATCH_FIXTURE_H
#define TESTS_SUPPORT_MATCH_FIXTURE_H

#include <string>
#include <vector>

#include "core/cd_records.h"
#include "platform/db_testing.h"
#include "tests/support/edit_fixture.h"
#include "tests/support/match_documents.h"

class MatchFixture : public EditFixture {
protected:
    // One run of text: inside a hotspot (the begin's type word) or not.
    struct Piece {
        bool hotspot;
        WORD type;
        std::string text;
    };

    // A view of every document, keyed by the Keyword item.
    void MakeView(const char* title = "Keywords", const char* column = "Keyword") {
        NOTEID id = 0;
        ASSERT_EQ(PlatformTestCreateView(db_, title, nullptr, column, 0, &id), NOERROR);
    }

    // The body as text runs: the texts of one hotspot joined.
    std::vector<Piece> Pieces() {
        std::vector<Piece> pieces;
        int depth = 0;
        WORD type = 0;
        for (const Record& record : Output()) {
            const WORD s = record.signature;
            if (s == SIG_CD_V4HOTSPOTBEGIN || s == SIG_CD_HOTSPOTBEGIN) {
                if (depth++ == 0) {
                    type = Word(record, 4);
                    pieces.push_back({true, type, ""});
                }
            } else if (s == 0x00AE || s == 0x00AA) {
                if (depth > 0 && --depth == 0) pieces.push_back({false, 0, ""});
            } else if (s == SIG_CD_TEXT && record.bytes.size() > 8) {
                if (pieces.empty() || pieces.back().hotspot != (depth > 0)) pieces.push_back({depth > 0, type, ""});
                pieces.back().text.append(reinterpret_cast<const char*>(record.bytes.data()) + 8,
                                          record.bytes.size() - 8);
            }
        }
        std::vector<Piece> kept;
        for (const Piece& p : pieces)
            if (p.hotspot || !p.text.empty()) kept.push_back(p);
        return kept;
    }
    std::vector<std::string> HotspotTexts() {
        std::vector<std::string> out;
        for (const Piece& p : Pieces())
            if (p.hotspot) out.push_back(p.text);
        return out;
    }
    std::string AllText() {
        std::string out;
        for (const Piece& p : Pieces()) out += p.text;
        return out;
    }
};

#endif

// Equal paragraph definitions of an import's list shared before the
// write-out: the records after the pass, byte by byte.
#include "htmlimport/definition_sharing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/block_walk.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/pab_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Def(uint16_t id, uint16_t justify, uint16_t length = 84) {
    pabbytes::Pab pab;
    pab.id = id;
    pab.justify = justify;
    pab.length = length;
    Bytes out = pabbytes::Native(pab);
    out.resize(length);
    return out;
}
Bytes Ref(uint16_t id) { return cdbytes::PabReference(id); }
Bytes Text(const std::string& text) { return cdbytes::Text(text, 0x0A000001); }

class DefinitionSharingTest : public BlockWalkFixture {
protected:
    void Add(const std::vector<Bytes>& records) {
        for (const Bytes& record : records)
            Collect(record, record.size() >= 2 && record[1] == 0xFF ? uint16_t(record[0] | record[1] << 8)
                                                                     : record[0]);
    }
};

TEST_F(DefinitionSharingTest, EqualDefinitionsGoAndTheirReferencesNameTheFirst) {
    Add({Def(2, 1), Ref(2), Text("a"),
         Ref(3), Text("b"), Def(3, 1), Ref(3), Text("c"),  // named before it is defined: stays
         Def(4, 1), Ref(4), Text("d"),                     // equal to 2: goes
         Def(5, 3), Ref(5), Text("e"),                     // other settings
         Def(6, 1, 92), Ref(6), Text("f"),                 // other length
         Def(7, 3), Ref(7), Text("g"), Ref(4), Text("h")});
    state_->sink.current_pabdef.Pab.PABID = 7;
    state_->sink.current_pabref.PABID = 7;
    EXPECT_EQ(ShareEqualDefinitions(state_.get(), context_.get()), 0);
    ExpectRecords({Def(2, 1), Ref(2), Text("a"), Ref(3), Text("b"), Def(3, 1), Ref(3), Text("c"), Ref(2), Text("d"),
                   Def(5, 3), Ref(5), Text("e"), Def(6, 1, 92), Ref(6), Text("f"), Ref(5), Text("g"), Ref(2),
                   Text("h")},
                  "shared");
    EXPECT_EQ(state_->sink.current_pabdef.Pab.PABID, 5);
    EXPECT_EQ(state_->sink.current_pabref.PABID, 5);
}

TEST_F(DefinitionSharingTest, CellsKeepTheirOwnDefinitions) {
    const Bytes begin = {0xA3, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes cell = {0xA4, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0};
    const Bytes end = {0xA5, 8, 0, 0, 0, 0, 0, 0};
    Add({Def(2, 1), Ref(2), Text("a"), begin, cell, Def(3, 1), Ref(3), Text("b"), cell, Def(4, 1), Ref(4), Text("c"),
         end, Def(5, 1), Ref(5), Text("d")});
    EXPECT_EQ(ShareEqualDefinitions(state_.get(), context_.get()), 0);
    ExpectRecords({Def(2, 1), Ref(2), Text("a"), begin, cell, Def(3, 1), Ref(3), Text("b"), cell, Def(4, 1), Ref(4),
                   Text("c"), end, Ref(2), Text("d")},
                  "cells");
}

// A numbered list definition at an indent (the list indent word holds it).
Bytes ListDef(uint16_t id, int16_t indent) {
    pabbytes::Pab pab;
    pab.id = id;
    pab.flags = 0x1100;
    pab.leftMargin = static_cast<uint16_t>(indent);
    pab.firstLineMargin = static_cast<uint16_t>(indent);
    pab.leftOffset = indent;
    Bytes out = pabbytes::Native(pab);
    out.resize(pab.length);
    return out;
}

TEST_F(DefinitionSharingTest, ListDefinitionsGoOnlyWhereTheirListsStayApart) {
    // The rendering makes the paragraphs of one definition that follow one
    // another one list: a list definition equal to one whose list is still
    // open where its first paragraph comes stays.
    Add({ListDef(2, 2160), Ref(2), Text("a"), Ref(2), Text("b"),
         ListDef(3, 2160), Ref(3), Text("c"),                       // right after 2's list: stays
         Def(4, 0), Ref(4), Text("mid"),                            // no list: closes the lists
         ListDef(5, 2160), Ref(5), Text("d"),                       // 2's list closed: goes
         ListDef(6, 2520), Ref(6), Text("e"),                       // nested in d's list
         Ref(5), Text("f"),                                         // closes the nested list
         ListDef(7, 2520), Ref(7), Text("g"),                       // 6's list closed: goes
         ListDef(8, 2160)});                                        // never named: goes
    state_->sink.current_pabdef.Pab.PABID = 8;
    state_->sink.current_pabref.PABID = 8;
    EXPECT_EQ(ShareEqualDefinitions(state_.get(), context_.get()), 0);
    ExpectRecords({ListDef(2, 2160), Ref(2), Text("a"), Ref(2), Text("b"), ListDef(3, 2160), Ref(3), Text("c"),
                   Def(4, 0), Ref(4), Text("mid"), Ref(2), Text("d"), ListDef(6, 2520), Ref(6), Text("e"), Ref(2),
                   Text("f"), Ref(6), Text("g")},
                  "lists");
    EXPECT_EQ(state_->sink.current_pabdef.Pab.PABID, 2);
    EXPECT_EQ(state_->sink.current_pabref.PABID, 2);
}

TEST_F(DefinitionSharingTest, NullArgumentsAreRefused) {
    EXPECT_EQ(ShareEqualDefinitions(nullptr, context_.get()), 1028);
    EXPECT_EQ(ShareEqualDefinitions(state_.get(), nullptr), 1028);
}

}  // namespace

/*
 * Checks how hotspot shapes become image map records and how such records are described as
 * property text. The generating tests link input records into an InputList, point the process's
 * current record at a node, run the generator and check the records written, mostly against named
 * sequences from the support code. The input decides the outcome: at the end of a map the area
 * joins it, a map after the graphic is copied, and otherwise a new map is made. A new action has
 * to begin before each further generation. The writer tests go from record bytes to text and
 * shorten lengths to check the bounds.
 */
#include "generation/image_maps.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/status.h"
#include "platform/testing.h"
#include "tests/support/generation_fixture.h"
#include "tests/support/link_records.h"

namespace {

using Bytes = std::vector<BYTE>;

// A record list of the input side, made from record bytes: nodes linked in
// order and numbered from first.
class InputList {
public:
    // The nodes point into data_ and at one another, so the list must outlive its use and must not
    // be copied. Both vectors have their final size before an address is taken.
    InputList(const std::vector<Bytes>& records, WORD first = 1) : data_(records) {
        nodes_.resize(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            record_storage& node = nodes_[i];
            node = record_storage{};
            const Bytes& bytes = data_[i];
            node.data = const_cast<BYTE*>(bytes.data());
            node.length = static_cast<DWORD>(bytes.size());
            node.count = static_cast<WORD>(first + i);
            // A second byte of 0xFF is part of the signature: F5 FF gives 0xFFF5. Otherwise the
            // first byte stands alone, so DE 06 gives 0xDE.
            if (bytes.size() >= 2 && bytes[1] == 0xFF) {
                node.signature = static_cast<WORD>(bytes[0] | 0xFF00);
            } else {
                node.signature = bytes.empty() ? 0 : bytes[0];
            }
            node.prev = i ? &nodes_[i - 1] : nullptr;
            node.next = i + 1 < records.size() ? &nodes_[i + 1] : nullptr;
        }
    }
    record_storage* at(size_t i) { return &nodes_[i]; }
    // Records whose length the node gives differently from the bytes.
    void SetLength(size_t i, DWORD length) { nodes_[i].length = length; }

private:
    std::vector<Bytes> data_;
    std::vector<record_storage> nodes_;
};

const Bytes kGraphic = {0x99, 0x00, 0x00, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0};

class ImageMapsTest : public GenerationFixture {
protected:
    // An InputList local to the test body is gone by now, so the pointer into it is cleared before
    // the base class tears down.
    void TearDown() override {
        process_->current_record = nullptr;
        GenerationFixture::TearDown();
    }
    // Starts a new action with no hotspot code set, so areas are generated without an event.
    void Prepare() override {
        NewAction();
        session_->internal->hotspot_code_type = 0;
        session_->internal->hotspot_code_length = 0;
    }
    static std::vector<Bytes> Area(const Bytes& coordinates) {
        Bytes area(32 + coordinates.size(), 0);
        area[0] = 0xF5;
        area[1] = 0xFF;
        area[2] = static_cast<BYTE>(area.size());
        area[8] = 3;  // polygon
        memcpy(area.data() + 32, coordinates.data(), coordinates.size());
        return {area};
    }
};

// result counts the bytes stored: 16 for four sides, 2 + 8 per point for a polygon, 0 for a
// refused text.
struct CoordsCase {
    const char* text;
    std::vector<int32_t> values;  // rectangle: four; polygon: count then pairs
    DWORD result;
};

// A rectangle begins as 0, 0, 20, 20, and a side that comes out empty or reversed is made 20 long.
// So left=10 alone keeps right at 20, left=50 alone gives 50 to 70, and left=10 width=0 gives 10
// to 30. Where right is given, left yields: left=40 right=30 becomes 10 to 30. A right edge beyond
// the 32-bit range stops at 2147483647.
TEST_F(ImageMapsTest, ParseCoordsEdges) {
    const std::vector<CoordsCase> cases = {
        {"rect", {0, 0, 20, 20}, 16},
        {"rect left=50", {50, 0, 70, 20}, 16},
        {"rect left=10 width=0", {10, 0, 30, 20}, 16},
        {"rect left=10 width=-5", {10, 0, 30, 20}, 16},
        {"circle left=10 width=15", {10, 0, 25, 20}, 16},
        {"rect top=100", {0, 100, 20, 120}, 16},
        {"RECT left=10 top=5", {10, 5, 20, 20}, 16},
        {"rect top=5 height=-3", {0, 5, 20, 25}, 16},
        {"rect left=40 right=30", {10, 0, 30, 20}, 16},
        {"rect top=40 bottom=10", {0, -10, 20, 10}, 16},
        {"rect left=abc", {0, 0, 20, 20}, 16},
        {"rect left=2147483647 width=10", {2147483647, 0, 2147483647, 20}, 16},
        {"poly NumPoints=2 x1=1 y1=2 x2=3", {2, 1, 2, 3, 0}, 18},
        {"POLYGON NumPoints=1 x1=-7 y1=8", {1, -7, 8}, 10},
        {"poly NumPoints=0", {}, 0},
        {"poly NumPoints=101", {}, 0},
        {"poly", {}, 0},
    };
    for (const CoordsCase& c : cases) {
        SCOPED_TRACE(c.text);
        BYTE area[AREA_COORDS_MAX];
        // A known filler lets the check behind the expected data notice a byte too many; for a
        // refused text that is the very first byte.
        memset(area, 0xCC, sizeof area);
        DWORD result = ParseCoords(session_, c.text, area);
        EXPECT_EQ(result, c.result);
        Bytes want;
        if (strstr(c.text, "oly") || strstr(c.text, "OLY")) {
            if (!c.values.empty()) {
                // The count takes two bytes and each coordinate four. A missing coordinate is
                // stored as 0, like y2 in the two-point case.
                WORD count = static_cast<WORD>(c.values[0]);
                want.insert(want.end(), reinterpret_cast<BYTE*>(&count), reinterpret_cast<BYTE*>(&count) + 2);
                for (size_t i = 1; i < c.values.size(); ++i) {
                    int32_t v = c.values[i];
                    want.insert(want.end(), reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4);
                }
            }
        } else {
            for (int32_t v : c.values) want.insert(want.end(), reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4);
        }
        EXPECT_EQ(Bytes(area, area + want.size()), want);
        if (want.size() < sizeof area) {
            EXPECT_EQ(area[want.size()], 0xCC);
        }
    }
    EXPECT_EQ(ParseCoords(session_, nullptr, nullptr), 0u);
}

// The polygon's whole data is written and counted: 2 + 8 bytes per point.
TEST_F(ImageMapsTest, PolygonAreaHoldsEveryPoint) {
    // This END record names 0xFFF4, the map element, so the area joins that map.
    std::vector<Bytes> end = {{0xDE, 6, 1, 0, 0xF4, 0xFF}};
    InputList list(end);
    process_->current_record = list.at(0);
    ASSERT_EQ(GenerateImageHotspot(0, 0, "poly NumPoints=2 x1=1 y1=2 x2=3", nullptr, 0, process_), NOERROR);
    ExpectRecords(LinkRecords("map_join_polygon"));
    Prepare();
    process_->current_record = list.at(0);
    std::string hundred = "poly NumPoints=100";
    ASSERT_EQ(GenerateImageHotspot(0, 0, hundred.c_str(), nullptr, 0, process_), NOERROR);
    std::vector<Bytes> got = Records();
    // The area stands between two other records. 100 points is the largest count accepted, as
    // ParseCoordsEdges shows 101 refused.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].size(), 32u + 2 + 800);
    WORD length;
    memcpy(&length, got[1].data() + 2, 2);
    EXPECT_EQ(length, 32u + 2 + 800);
}

TEST_F(ImageMapsTest, WritesTheRecordSequences) {
    // Both lists stay outside the loop because the cases keep pointers to their nodes. The text
    // record after the graphic is no map, so that case needs a new one.
    InputList graphicThenText({kGraphic, {0x85, 0xFF, 8, 0, 1, 0, 0, 10}});
    InputList mapEnd({{0xDE, 6, 1, 0, 0xF4, 0xFF}});
    struct Case {
        const char* fixture;
        record_storage* current;
        const char* shape;
        const char* properties;
    };
    const std::vector<Case> cases = {
        {"map_new_rect", graphicThenText.at(0), "RECT left=10 top=5", nullptr},
        {"map_join_circle", mapEnd.at(0), "circle", "TabIndex=3"},
        {"map_join_default", mapEnd.at(0), "default rect circle poly", "TabIndex=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        Prepare();
        process_->current_record = c.current;
        EXPECT_EQ(GenerateImageHotspot(1, 0, c.shape, c.properties, 0, process_), NOERROR);
        ExpectRecords(LinkRecords(c.fixture));
    }
}

// Without a current record, or one without a successor, the area gets a
// map of its own instead of a lone END or no map at all.
TEST_F(ImageMapsTest, NewMapWithoutAFollowingRecord) {
    InputList alone({kGraphic});
    // The cast gives nullptr the type of the other item, since a braced list in a range for needs
    // a single element type.
    for (record_storage* current : {static_cast<record_storage*>(nullptr), alone.at(0)}) {
        Prepare();
        process_->current_record = current;
        EXPECT_EQ(GenerateImageHotspot(1, 0, "rect left=10 top=5", nullptr, 0, process_), NOERROR);
        ExpectRecords(LinkRecords("map_new_rect"));
    }
}

// The map after the graphic is copied with its circle counter raised, up to
// its END; the area follows and the read-ahead mark names the last record
// copied.
TEST_F(ImageMapsTest, CopiesAFollowingMap) {
    std::vector<Bytes> records = {kGraphic};
    for (const Bytes& record : LinkRecords("map_stored")) records.push_back(record);
    // The graphic gets number 40 and the stored records follow from 41, so the mark checked below
    // is a record number, not a position in the list.
    InputList list(records, 40);
    process_->current_record = list.at(0);
    ASSERT_EQ(GenerateImageHotspot(1, 0, "circle", nullptr, 0, process_), NOERROR);
    ExpectRecords(LinkRecords("map_copy_circle"));
    EXPECT_EQ(process_->read_ahead_mark, 45u);  // the END 0xFFF5 before the map's END
}

// A damaged list whose map never ends: 257 at the end of the list.
TEST_F(ImageMapsTest, MapWithoutEnd) {
    std::vector<Bytes> stored = LinkRecords("map_stored");
    // The last stored record is the map's END; without it the copy runs out of records and must
    // stop with a status.
    stored.pop_back();
    std::vector<Bytes> records = {kGraphic};
    records.insert(records.end(), stored.begin(), stored.end());
    InputList list(records);
    process_->current_record = list.at(0);
    EXPECT_EQ(GenerateImageHotspot(1, 0, "circle", nullptr, 0, process_), STATUS_INTERRUPTED);
}

// An odd-length record inside the map is copied with a padding byte of its
// own, never with the byte after it; a map element too short for its
// counter is copied as it is.
TEST_F(ImageMapsTest, CopyBoundsItsReads) {
    std::vector<Bytes> stored = LinkRecords("map_stored");
    Bytes odd = LinkRecords("map_odd_record_in")[0];
    Bytes shortMap = {0xF4, 0xFF, 12, 0, 0, 0, 0, 0, 0, 0, 1, 0};  // ends before the circle counter
    std::vector<Bytes> records = {kGraphic, stored[0], shortMap, odd, stored.back()};
    InputList list(records);
    // The test depends on an odd length. The five bytes have a vector of their own, so a sixth
    // byte read would lie outside it.
    ASSERT_EQ(odd.size(), 5u);
    process_->current_record = list.at(0);
    ASSERT_EQ(GenerateImageHotspot(1, 0, "circle", nullptr, 0, process_), NOERROR);
    std::vector<Bytes> got = Records();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[1], shortMap);
    EXPECT_EQ(got[2], LinkRecords("map_odd_record_out")[0]);
}

TEST_F(ImageMapsTest, FormulaEvents) {
    InputList mapEnd({{0xDE, 6, 1, 0, 0xF4, 0xFF}});
    _internal_SESS* session = session_->internal;
    session->hotspot_code_type = 1;
    session->hotspot_code_length = 3;
    memcpy(session->hotspot_code, "abc", 3);
    struct Case {
        const char* fixture;
        const char* properties;
    };
    const std::vector<Case> cases = {
        {"map_event", "HotspotHTMLID=a1"},
        {"map_event_javascript", "CommonJavaScript=yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // NewAction and not Prepare, which would reset the code type and length set above.
        NewAction();
        process_->current_record = mapEnd.at(0);
        EXPECT_EQ(GenerateImageHotspot(1, 0, "rect", c.properties, 0, process_), NOERROR);
        ExpectRecords(LinkRecords(c.fixture));
    }
}

TEST_F(ImageMapsTest, Writers) {
    std::vector<Bytes> stored = LinkRecords("map_stored");
    InputList list(stored);
    // The writer appends, so the text already there stays. Code 2, and the fourth record of the
    // list, add nothing.
    char text[128] = "A ";
    EXPECT_EQ(CalculateMapElementAttributesString(list.at(1), text, sizeof text, 1), NOERROR);
    EXPECT_STREQ(text, "A MapName='m' ");
    CalculateMapElementAttributesString(list.at(1), text, sizeof text, 2);
    CalculateMapElementAttributesString(list.at(3), text, sizeof text, 0);
    EXPECT_STREQ(text, "A MapName='m' ");

    Bytes circle = LinkRecords("map_join_circle")[1];
    InputList areas({circle});
    struct Case {
        WORD code;
        const char* text;
    };
    // 8 asks for both attributes, 6 for the shape and 7 for the tab index; 5 adds nothing and is
    // no error.
    const std::vector<Case> cases = {
        {8, "x Shape=circle TabIndex=3 "}, {6, "x Shape=circle "}, {7, "x TabIndex=3 "}, {5, "x "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        char out[64] = "x ";
        EXPECT_EQ(CalculateAreaElementAttributesString(areas.at(0), out, sizeof out, c.code), NOERROR);
        EXPECT_STREQ(out, c.text);
    }
    Bytes other = circle;
    // Byte 8 holds the shape, and a value that matches no known shape is described as a rectangle.
    other[8] = 9;
    InputList odd({other});
    char out[64] = "";
    CalculateAreaElementAttributesString(odd.at(0), out, sizeof out, 6);
    EXPECT_STREQ(out, "Shape=rectangle ");
}

// The map's name length and the area's shape and tab index are read only
// inside the record.
TEST_F(ImageMapsTest, WritersReadOnlyInsideTheRecord) {
    Bytes map = LinkRecords("map_stored")[1];  // name "m"
    map[8] = 200;                              // a name length past the record
    InputList list({map});
    char text[512] = "";
    // The claimed 200 bytes are cut to what the record still holds, the single m.
    CalculateMapElementAttributesString(list.at(0), text, sizeof text, 0);
    EXPECT_STREQ(text, "MapName='m' ");
    // The node now gives 20 bytes while the data stays whole, so a read past that length would
    // show up as a name in the text.
    list.SetLength(0, 20);
    text[0] = '\0';
    CalculateMapElementAttributesString(list.at(0), text, sizeof text, 0);
    EXPECT_STREQ(text, "");

    Bytes area = LinkRecords("map_join_circle")[1];
    InputList areas({area});
    struct Case {
        DWORD length;
        const char* text;
    };
    // The shape is the word at offset 8 and the tab index the word at 10. A length of 12 holds
    // both, 10 just the shape, and 9 cuts the shape in half, so nothing is written.
    for (const Case& c : std::vector<Case>{{12, "Shape=circle TabIndex=3 "}, {10, "Shape=circle "}, {9, ""}}) {
        SCOPED_TRACE(c.length);
        areas.SetLength(0, c.length);
        char out[64] = "";
        CalculateAreaElementAttributesString(areas.at(0), out, sizeof out, 8);
        EXPECT_STREQ(out, c.text);
    }
}

}  // namespace

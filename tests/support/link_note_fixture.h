// A memo in a fresh mail box for the gateway's link rewriting, with the
// records it is checked against: text in LMBCS, URL hotspots as the gateway
// writes them, records split out of a value and shown as hexadecimal.
#ifndef TESTS_SUPPORT_LINK_NOTE_FIXTURE_H
#define TESTS_SUPPORT_LINK_NOTE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gateway/allocator.h"
#include "gateway/gateway_globals.h"
#include "gateway/link_rewrite.h"
#include "gateway/zn_context.h"
#include "platform/database.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "platform/testing.h"
#include "tests/support/cd_bytes.h"
#include "tests/support/doclink_bytes.h"
#include "tests/support/lmbcs_text.h"
#include "tests/support/scratch_dir.h"

namespace linknote {

using cdbytes::Bytes;
using Settings = std::vector<std::pair<std::string, std::string>>;

constexpr uint32_t kLinkFont = 0x0A040401;  // face 1, underlined, colour 4, 10 points
constexpr WORD kNoteLinkListType = 7;  // the $Links item's data type

// A document link: replica, view and note ids.
const doclinkbytes::LinkIds kDocLink = {{0x11223344, 0x85256E1D},
                                        {0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4},
                                        {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10}};

inline std::string Hex(uint32_t high, uint32_t low) {
    char text[17];
    std::snprintf(text, sizeof text, "%08X%08X", high, low);
    return text;
}

inline Bytes Text(const std::string& utf8, uint32_t font = cdbytes::kDefaultFont) {
    return cdbytes::Text(LmbcsFromUtf8(utf8), font);
}
// A text record whose text ends the line.
inline Bytes Line(const std::string& utf8) { return cdbytes::Text(LmbcsFromUtf8(utf8) + std::string(1, '\0')); }

// What the gateway writes for a URL hotspot, then the plain blank after it.
inline std::vector<Bytes> UrlHotspot(const std::string& text, const std::string& url) {
    return {Text(""), doclinkbytes::UrlHotspotBegin(url), Text(text, kLinkFont), cdbytes::HotspotEnd(0xAE), Text(""),
            Text(" ")};
}

inline std::vector<Bytes> Join(std::initializer_list<std::vector<Bytes>> parts) {
    std::vector<Bytes> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The length of the record at `at` from its header (byte, word or double
// word form); 0 when the header itself does not fit. At least two bytes
// must be left.
inline size_t RecordLength(const Bytes& value, size_t at) {
    const size_t left = value.size() - at;
    const uint8_t form = value[at + 1];
    size_t length = form;
    if (form == 0xFF) length = left >= 4 ? (value[at + 2] | value[at + 3] << 8) : 0;
    if (form == 0x00)
        length = left >= 6 ? (value[at + 2] | value[at + 3] << 8 | value[at + 4] << 16 | value[at + 5] << 24) : 0;
    return length;
}

// The first `shown` bytes of a record in hexadecimal.
inline std::string Show(const Bytes& record, size_t shown) {
    std::string out;
    char hex[4];
    for (size_t i = 0; i < record.size() && i < shown; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", record[i]);
        out += hex;
    }
    if (record.size() > shown) out += "...";
    return out;
}

inline void ExpectSameRecords(const std::vector<Bytes>& actual, const std::vector<Bytes>& expected, size_t shown) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(Show(actual[i], shown), Show(expected[i], shown)) << "record " << i;
}

inline bool LogHas(const std::string& text) {
    for (int i = 0; i < PlatformTestLogLineCount(); ++i)
        if (std::string(PlatformTestLogLine(i)).find(text) != std::string::npos) return true;
    return false;
}

// A memo with a subject in a mail box of its own, the gateway's context set
// for URL hotspots, and the router as the client.
class LinkNoteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformTestClearLog();
        PlatformTestResetFailures();
        saved_client_ = stored_zarnclient;
        std::snprintf(stored_zarnclient, sizeof stored_zarnclient, "%s", "Router");
        // A fresh database for every round of a table.
        const std::string path = "mail" + std::to_string(round_++) + ".box";
        ASSERT_EQ(NSFDbCreate(path.c_str(), 0, FALSE), NOERROR);
        ASSERT_EQ(NSFDbOpen(path.c_str(), &db_), NOERROR);
        ASSERT_EQ(NSFNoteCreate(db_, &note_), NOERROR);
        ASSERT_EQ(NSFItemSetText(note_, "Subject", "Quarterly figures", 0xFFFF), NOERROR);
        ctx_.reset(new zn_context());
        ctx_->doc_link_type = ZN_LINK_URL_HOTSPOT;
    }
    void TearDown() override {
        PlatformTestResetFailures();
        if (ctx_) TarvoZNDeallocateAndFreeAll(ctx_.get());
        if (note_) NSFNoteClose(note_);
        if (db_) NSFDbClose(db_);
        note_ = NULLHANDLE;
        db_ = NULLHANDLE;
        std::snprintf(stored_zarnclient, sizeof stored_zarnclient, "%s", saved_client_.c_str());
    }

    void WriteIni(const Settings& settings) {
        std::ofstream out(dir_.File("notes.ini"), std::ios::binary | std::ios::trunc);
        for (const auto& s : settings) out << s.first << "=" << s.second << "\n";
    }

    // The values of an item of the memo, in order.
    std::vector<Bytes> Values(const char* name) {
        std::vector<Bytes> values;
        WORD nameLength = static_cast<WORD>(std::strlen(name));
        BLOCKID item, value;
        DWORD length = 0;
        STATUS status = NSFItemInfo(note_, name, nameLength, &item, nullptr, &value, &length);
        while (status == NOERROR) {
            const uint8_t* bytes = static_cast<const uint8_t*>(OSLockBlock(value));
            if (!bytes) break;
            values.emplace_back(bytes, bytes + length);
            OSUnlockBlock(value);
            BLOCKID previous = item;
            status = NSFItemInfoNext(note_, previous, name, nameLength, &item, nullptr, &value, &length);
        }
        return values;
    }

    STATUS Rewrite() { return replace_links_in_note(ctx_.get(), note_); }

    ScratchDataDir dir_;
    DBHANDLE db_ = NULLHANDLE;
    NOTEHANDLE note_ = NULLHANDLE;
    std::unique_ptr<zn_context> ctx_;
    std::string saved_client_;
    int round_ = 0;
};

}  // namespace linknote

#endif

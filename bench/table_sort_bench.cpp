// SortByRow of a 250-row table against a 25-row table of the same 40
// columns, in the same run: ten times the rows should cost about ten times
// the time. The ratio is the median over the rounds.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/scratch_database.h"
#include "bench/verdict.h"
#include "core/item.h"
#include "core/session.h"
#include "engine/chunk.h"
#include "platform/database.h"

namespace {

constexpr int kRounds = 3;
constexpr int kColumns = 40;
constexpr int kSmallRows = 25;
constexpr int kLargeRows = 250;
constexpr double kTarget = 15.0;
constexpr size_t kValueLimit = 60000;

using Bytes = std::vector<uint8_t>;

void Word(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Native byte-header or word-header records, written field by field.
Bytes ByteRecord(uint8_t signature, uint8_t length) {
    Bytes out = {signature, length};
    out.resize(length, 0);
    return out;
}
Bytes Cell(int row, int column) {
    Bytes out = ByteRecord(0xA4, 18);
    out[2] = static_cast<uint8_t>(row);
    out[3] = static_cast<uint8_t>(column);
    out[14] = 1;
    out[15] = 1;
    return out;
}
Bytes Text(const std::string& text) {
    Bytes out;
    Word(out, 0xFF85);
    Word(out, static_cast<uint16_t>(8 + text.size()));
    Word(out, 1);
    Word(out, 0x0A00);
    out.insert(out.end(), text.begin(), text.end());
    if (out.size() % 2) out.push_back(0);
    return out;
}

// The table's records split into item values at record boundaries.
std::vector<Bytes> TableValues(int rows) {
    std::vector<Bytes> records = {ByteRecord(0x81, 2), ByteRecord(0xA3, 14)};
    unsigned seed = 1;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            records.push_back(Cell(r, c));
            seed = seed * 1103515245u + 12345u;
            records.push_back(Text("key" + std::to_string((seed >> 16) % 1000)));
        }
    }
    records.push_back(ByteRecord(0xA5, 8));
    records.push_back(ByteRecord(0x81, 2));
    std::vector<Bytes> values(1);
    for (const Bytes& record : records) {
        if (values.back().size() + record.size() > kValueLimit) values.emplace_back();
        values.back().insert(values.back().end(), record.begin(), record.end());
    }
    return values;
}

// Seconds of one SortByRow on a fresh note of the table; -1 on failure.
double TimeSort(DBHANDLE db, int rows) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteCreate(db, &note) != NOERROR) return -1;
    for (const Bytes& value : TableValues(rows))
        if (NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, value.data(), static_cast<DWORD>(value.size())) !=
            NOERROR)
            return -1;
    double seconds = -1;
    {
        LSXLsiSession session;
        TarvoRTItem item(&session);
        if (item.ConnectBackend(note, "Body", 0) == NOERROR) {
            TarvoRTChunk* chunk = item.DefineChunk(const_cast<char*>("Table 1"));
            if (chunk) {
                const auto start = std::chrono::steady_clock::now();
                const WORD status = chunk->SortByRow(3, 0, 0, 0, nullptr);
                const auto stop = std::chrono::steady_clock::now();
                if (status == NOERROR) seconds = std::chrono::duration<double>(stop - start).count();
                delete chunk;
            }
        }
    }
    NSFNoteClose(note);
    return seconds;
}

}  // namespace

int main() {
    // Closes the database and removes its directory on every return.
    ScratchDatabase scratch("table_sort_bench");
    if (!scratch.Open()) return 1;
    const DBHANDLE db = scratch.Handle();
    std::vector<double> ratios;
    double small = 0, large = 0;
    for (int round = 0; round < kRounds; ++round) {
        small = TimeSort(db, kSmallRows);
        large = TimeSort(db, kLargeRows);
        if (small <= 0 || large < 0) {
            std::printf("table sort: a sort failed\n");
            return 1;
        }
        ratios.push_back(large / small);
    }
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];
    std::printf("SortByRow %d rows: %.4f s, %d rows: %.4f s, ratio %.1fx  (target: within %.0fx)  %s\n", kLargeRows,
                large, kSmallRows, small, ratio, kTarget, AtMost(ratio, kTarget));
    return 0;
}

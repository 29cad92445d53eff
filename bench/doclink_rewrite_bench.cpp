// The doc-link rewrite over a Body of about 1 MB without links (doc-link
// type 8, no prepend or limit: every record is copied into new values that
// replace the field), beside loading the same item into the record list
// (StoreItemsAndRecords) in the same run. The two alternate round by round;
// the ratio is the median of the ratios within the rounds.
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/stored_item.h"
#include "bench/verdict.h"
#include "core/body_context.h"
#include "gateway/allocator.h"
#include "gateway/link_rewrite.h"
#include "gateway/zn_context.h"
#include "platform/database.h"

namespace {

constexpr size_t kBodyBytes = 1000000;
constexpr double kTarget = 1.0;

std::vector<Bytes> MegabyteBody(int* records) {
    int count = 10000;
    for (;;) {
        std::vector<Bytes> values = MakeBodyValues(count, false);
        size_t total = 0;
        for (const Bytes& value : values) total += value.size();
        if (total >= kBodyBytes) {
            *records = count;
            return values;
        }
        count = static_cast<int>(count * (static_cast<double>(kBodyBytes) / static_cast<double>(total)) + 100);
    }
}

}  // namespace

int main() {
    ScratchDatabase scratch("doclink_rewrite_bench");
    if (!scratch.Open()) return 1;
    int records = 0;
    const std::vector<Bytes> values = MegabyteBody(&records);
    size_t bytes = 0;
    for (const Bytes& value : values) bytes += value.size();

    StoredItem subject(scratch.Handle(), values, "Everything");
    if (!subject.ok()) {
        std::fprintf(stderr, "the item could not be made\n");
        return 1;
    }
    std::unique_ptr<zn_context> ctx(new zn_context());

    const int kRounds = 9;
    std::vector<double> rewrites, loads, ratios;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        auto start = Clock::now();
        ctx->doc_link_type = ZN_LINK_URL_HOTSPOT;
        ok = replace_links_in_note(ctx.get(), subject.note()) == NOERROR;
        TarvoZNDeallocateAndFreeAll(ctx.get());
        double rewrite = Seconds(start);

        start = Clock::now();
        body_context* context =
            StoreItemsAndRecords(subject.item(), 0, 0, nullptr, 0, 0, subject.note(), "Body");
        ok = ok && context && context->status == NOERROR && context->last_record &&
             context->last_record->count == records;
        double load = Seconds(start);
        if (context) DeleteBodyContext(subject.session(), context);

        rewrites.push_back(rewrite);
        loads.push_back(load);
        ratios.push_back(load > 0 ? rewrite / load : 0);
    }
    if (!ok) {
        std::fprintf(stderr, "a rewrite or a load failed\n");
        return 1;
    }
    const double ratio = Median(ratios);
    std::printf("Body of %zu bytes, %d records, %d rounds\n", bytes, records, kRounds);
    std::printf("load into the record list: %.2f ms\n", Median(loads) * 1000);
    std::printf("doc-link rewrite:          %.2f ms\n", Median(rewrites) * 1000);
    std::printf("rewrite / load: %.2fx (target <= %.1fx) %s\n", ratio, kTarget, AtMost(ratio, kTarget));
    return 0;
}

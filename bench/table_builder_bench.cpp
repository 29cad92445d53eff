// GenerateTable of 64 columns x 128 rows, the first 20 columns with strings
// that use every column key, against pushing the same record sequence,
// captured once, through CopyCDUpdated in the same run. Each ratio is the
// median of the ratios of the rounds; the target is within 2x.

#include <cstdio>
#include <string>
#include <vector>

#include "bench/verdict.h"
#include "bench/body_values.h"
#include "bench/scratch_database.h"
#include "bench/sink_capture.h"
#include "generation/table_builder.h"

namespace {

const WORD kColumns = 64;
const WORD kRows = 128;

class Bench : public SinkBench {
public:
    Bench() {
        table_column_set& set = session_.internal->table_columns;
        set.total_width = 8640;
        for (WORD& width : set.width) width = 900;
        for (int c = 0; c < 20; ++c) {
            strings_.push_back("Text='Cell " + std::to_string(c) +
                               "' CellColor=" + (c % 2 ? "Blue" : "'RGB10,20,30'") +
                               " TextFont='Bold Red 12pt' VertAlign=" + (c % 2 ? "Center" : "Bottom") +
                               " RowHeight=0.3 TabLabel=Tab RowName=Row BackgroundImage=bg.gif"
                               " CellHTMLID=c" + std::to_string(c) + " CellHTMLClass=k Width=0.6");
        }
        for (int c = 0; c < 20; ++c) set.properties[c] = &strings_[c][0];
        session_.internal->operation_properties = "TableName=Bench CellBorder=SD RowCycleMilliseconds=100";
    }
    ~Bench() {
        table_column_set& set = session_.internal->table_columns;
        for (char*& p : set.properties) p = nullptr;
        session_.internal->operation_properties = nullptr;
    }

    bool Build() {
        auto context = Context();
        bool ok = GenerateTable(kColumns, kRows, context.get()) == NOERROR;
        Clear();
        return ok;
    }
    // The builder's output as it was handed to the sink: captured from the
    // output list, whose nodes keep the signature and bytes of each record.
    bool Capture() {
        return SinkBench::Capture(
            [](chunk_process_state* context) { return GenerateTable(kColumns, kRows, context) == NOERROR; });
    }

protected:
    // The engine's default paragraph definition and its reference.
    void Prepare(chunk_process_state* context) override {
        context->default_pabdef.Pab.Header.Signature = SIG_CD_PABDEFINITION;
        context->default_pabdef.Pab.Header.Length = 84;
        context->default_pabdef.Pab.PABID = 1;
        context->default_pabdef.Pab.LeftMargin = 1440;
        context->default_pabdef.Pab.FirstLineLeftMargin = 1440;
        context->default_pabdef.Pab.Flags = 0x0100;
        context->default_pabdef.Pab.Flags2 = 0x0494;
        context->default_pabref.Header.Signature = static_cast<BYTE>(SIG_CD_PABREFERENCE);
        context->default_pabref.Header.Length = 4;
        context->default_pabref.PABID = 1;
    }

private:
    std::vector<std::string> strings_;
};

int Run() {
    Bench bench;
    if (!bench.Capture()) {
        std::fprintf(stderr, "the table could not be built\n");
        return 1;
    }
    const int kRounds = 7;
    std::vector<double> ratios;
    double buildTotal = 0, pushTotal = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        if (!bench.Build()) return 1;
        double build = Seconds(start);
        start = Clock::now();
        if (!bench.Push()) return 1;
        double push = Seconds(start);
        buildTotal += build;
        pushTotal += push;
        ratios.push_back(build / push);
    }
    std::printf("GenerateTable %u x %u (%zu records): %.1f ms; the same records through CopyCDUpdated: %.1f ms\n",
                kColumns, kRows, bench.Records(), 1000 * buildTotal / kRounds, 1000 * pushTotal / kRounds);
    const double ratio = Median(ratios);
    std::printf("ratio %.2f  (target: within 2x)  %s\n", ratio, AtMost(ratio, 2.0));
    return 0;
}

}  // namespace

int main() { return RunInScratchFolder("table_bench", Run); }

// The text export of a folder of 20,000 series (ten readings each) to one file, against
// the same safe save of the same bytes (a temporary file beside the target, flushed to the
// disk and renamed over it: counter x_safe_write) and, as before, against one plain
// QFile::write of them (x_qfile_write). All three are timed in turns. The goal: within
// three times the safe save. Minor page faults of an export beside (minflt).
#include "document/VeskDoc.h"
#include "export/core/ExportFeedback.h"
#include "export/core/ExportFile.h"
#include "export/core/TextExport.h"
#include "measurement/ConvTable.h"
#include "measurement/FolderData.h"
#include "measurement/MeasSeries1.h"
#include "measurement/MeasSeriesWrapper.h"
#include "resources/BuiltInStrings.h"
#include "tests/support/ConvRecordBuilder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include "PageFaults.h"

#include <chrono>

#include <memory>
#include <numeric>
#include <random>

namespace
{
// Both the conversion record's source and each series' probe use this id, so the record built
// below applies to every series.
constexpr int kSeries = 20000;
constexpr int kReadings = 10;
constexpr int kProbeD = 0x101;
constexpr int kHRC = 4;

// Answers every question yes and drops all messages, so the export runs unattended; ConfirmReplace
// must return true because the output file already exists from the warm-up export on each timed
// run.
class NoFeedback final : public ExportFeedback
{
public:
    void SetProgress(int) override {}
    void SetProgressText(const QString&) override {}
    bool ConfirmReplace(const QStringList&) override { return true; }
    void ShowError(const QString&) override {}
    void ShowNotice(const QString&) override {}
    bool SetClipboardText(const QString&) override { return true; }
    bool SetClipboardPicture(const Platform::ClipboardService::PictureFiles&) override { return true; }
};

// A folder of rebound-probe series converted to HRC, with limits, a comment and a time.
struct SFolder
{
    CVeskDoc doc;
    std::vector<int> all;

    // Built-in strings are registered first, and the conversion record is added under the table's
    // lock before any series sets its conversion to the same source and target.
    SFolder()
    {
        RegisterBuiltInStrings();
        TestRecords::Header h;
        h.source = kProbeD;
        h.target = kHRC;
        h.matType = 1;
        h.standard = 1;
        h.lo = 320.0f;
        h.hi = 880.0f;
        const std::vector<uint8_t> record = TestRecords::Ratio(h, 0.0f, 1, 0, {-30.0f, 0.125f});
        {
            CConvTable::Guard lock(CConvTable::Instance());
            CConvTable::Instance().AddRecord(record.data(), record.size(), false);
        }
        auto folder = std::make_unique<CFolderData>();
        // A fixed seed gives the same readings, and so the same bytes, on every run.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> value(400.0f, 800.0f);
        SMaterial steel;
        steel.Set(1, 0);
        for (int i = 0; i < kSeries; ++i)
        {
            auto series = std::make_unique<CMeasSeries1>(kReadings);
            series->Clear();
            series->SetProbeId(SProbeId(kProbeD, nullptr, -1));
            series->SetConversion(STargetScale(kHRC, 1, 0), steel);
            for (int r = 0; r < kReadings; ++r)
            {
                const float v = value(rng);
                series->AddReading(v, v, 0, -1);
            }
            series->CommitNew();
            series->SetLimits(20.0f, 60.0f, -1);
            series->SetComment(QStringLiteral("Batch %1").arg(i));
            auto entry = std::make_unique<CMeasSeriesWrapper>();
            entry->SetName(QStringLiteral("Series %1").arg(i));
            entry->SetSeries(std::move(series));
            // Ownership of each wrapper passes to the folder, and the folder itself passes to the
            // document in AddFolder.
            folder->AddSeries(std::move(entry), true);
        }
        doc.AddFolder(QStringLiteral("\\Bench\\"), folder);
        doc.SetCurrentFolder(doc.LookupFolder(QStringLiteral("\\Bench\\")), QStringLiteral("\\Bench\\"),
                             true);
        // Times are set by series index after the folder becomes current. The day stays within 1
        // to 28, so it is valid in every month; for example, i = 13 gives 14 February at 10:13.
        for (int i = 0; i < kSeries; ++i)
            doc.SetSeriesTime(
                i, QDateTime(QDate(2023, 1 + i % 12, 1 + i % 28), QTime(10, i % 60, 0), Qt::LocalTime));
        // The indices 0 to kSeries-1 select every series for the export.
        all.resize(kSeries);
        std::iota(all.begin(), all.end(), 0);
    }
};

// The folder is built once, on the first call, and shared by both layouts.
SFolder& Folder()
{
    static SFolder folder;
    return folder;
}

QString OutPath()
{
    return QDir::tempPath() + QStringLiteral("/veskador-bench-export.csv");
}

// The export against the safe save and the plain write of the bytes it writes, in turns.
void BM_TextExportOneFile(benchmark::State& state)
{
    SFolder& folder = Folder();
    NoFeedback feedback;
    // range(0) is the layout chosen by the registration below.
    CTextExport exporter(folder.doc, static_cast<int>(state.range(0)));
    // A warm-up export outside the timed loop produces the bytes that the safe save and the plain
    // write then copy, so all three write the same content.
    exporter.Run(folder.all, CTextExport::TargetOneFile, OutPath(), feedback);
    QFile produced(OutPath());
    produced.open(QIODevice::ReadOnly);
    const QByteArray bytes = produced.readAll();
    const QString plainPath = QDir::tempPath() + QStringLiteral("/veskador-bench-plain.csv");
    const QString safePath = QDir::tempPath() + QStringLiteral("/veskador-bench-safe.csv");
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from, Clock::time_point to)
    { return std::chrono::duration<double>(to - from).count(); };
    double exportSeconds = 0.0;
    double safeSeconds = 0.0;
    double plainSeconds = 0.0;
    int64_t faults = 0;
    for (auto _ : state)
    {
        // Minor faults are counted only around the export, not around the two reference writes.
        const int64_t faults0 = MinorFaults();
        const Clock::time_point start = Clock::now();
        exporter.Run(folder.all, CTextExport::TargetOneFile, OutPath(), feedback);
        const Clock::time_point exported = Clock::now();
        faults += MinorFaults() - faults0;
        {
            CExportFile file;
            // The three steps run in order and stop at the first failure; any failure ends the
            // benchmark with an error.
            if (!file.Open(safePath) || !file.Write(bytes.constData(), size_t(bytes.size())) || !file.Commit())
                state.SkipWithError("safe write failed");
        }
        const Clock::time_point saved = Clock::now();
        {
            QFile file(plainPath);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            benchmark::DoNotOptimize(file.write(bytes));
        }
        const Clock::time_point written = Clock::now();
        // With manual time, only the export is reported as the iteration's time; the two reference
        // writes are summed apart for the ratio counters.
        state.SetIterationTime(seconds(start, exported));
        exportSeconds += seconds(start, exported);
        safeSeconds += seconds(exported, saved);
        plainSeconds += seconds(saved, written);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    // These are ratios of summed times, and 0 when the divisor is 0. For example, an export
    // totalling 30 ms against a safe save totalling 15 ms gives 2.0, which is within the goal of
    // three.
    state.counters["x_safe_write"] = safeSeconds > 0.0 ? exportSeconds / safeSeconds : 0.0;
    state.counters["x_qfile_write"] = plainSeconds > 0.0 ? exportSeconds / plainSeconds : 0.0;
    // The average number of faults per iteration.
    state.counters["minflt"] = double(faults) / double(state.iterations());
    // The label is "Report" for any nonzero layout argument.
    state.SetLabel(state.range(0) ? "Report" : "Table");
}
} // namespace

// Registered once per layout, with manual timing in milliseconds.
BENCHMARK(BM_TextExportOneFile)
    ->Arg(CTextExport::LayoutTable)
    ->Arg(CTextExport::LayoutReport)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

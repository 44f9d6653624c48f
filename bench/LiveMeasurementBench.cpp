// The live measurement under load: a simulated probe streams at ten times the tester's
// sample rate through the sampling thread, the live control, the guidance window and the
// live pane into the document, beside decoding and checking the same samples directly.
// Busy loops keep the cores loaded meanwhile, and the tests are played with the pause a
// person leaves between two of them and with a much shorter one.

#include "device/DeviceTypes.h"
#include "device/Veskamon2Device.h"
#include "document/VeskDoc.h"
#include "measurement/CurveCheck.h"
#include "measurement/MeasSeries1.h"
#include "measurement/MeasSeriesWrapper.h"
#include "seriesview/GuidanceDlg.h"
#include "seriesview/LiveMeasurement.h"
#include "seriesview/LiveView.h"
#include "streamio/StreamIO.h"
#include "streamio/UsbHostProbeControl.h"
#include "tests/support/CpuHog.h"
#include "tests/support/HangBound.h"
#include "tests/support/HidProbeSimulator.h"
#include "tests/support/sim/IndentationTesterSim.h"

#include "BenchApp.h"
#include "PageFaults.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <optional>
#include <tuple>
#include <time.h>

namespace
{
// Counts the paints a widget gets.
class PaintCounter final : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

constexpr int kRateFactor = 10;
constexpr int kSeconds = 60;
// Pauses between two tests: a person's, and a short one still longer than the silence
// that ends a test.
constexpr int kPersonPauseMs = 1000;
constexpr int kShortPauseMs = 150;
// Busy loops beside the program, each on a thread of its own.
constexpr int kBusyLoops = 6;

double CpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// The calling thread's own CPU time.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What the pipeline does with the samples, without thread, notices and windows: the
// packets' depth words, the check and the packed curve of each test.
void DecodeAndCheck(const std::vector<std::vector<uint8_t>>& packets, int tests)
{
    std::vector<uint16_t> samples;
    for (int t = 0; t < tests; ++t)
    {
        samples.clear();
        for (const std::vector<uint8_t>& packet : packets)
            samples.push_back(uint16_t(packet[0] | (packet[1] << 8)));
        CCurveCheck check;
        check.SetCurve(samples);
        float depth = 0.0f;
        float value = 0.0f;
        benchmark::DoNotOptimize(check.Evaluate(depth, value));
        benchmark::DoNotOptimize(CLiveView::PackCurve(samples));
    }
}
} // namespace

// Reported: pipeline_over_stream (wall time from the first queued sample to the last
// stored reading over the time the probe needs to send them; goal <= 2), cpu_over_direct
// (the process's CPU time over that of decoding and checking directly: the price of the
// thread, the notices and the windows, simulator included), ui_cpu_over_direct (the UI
// thread's own CPU time, guidance window and pane included), and the longest time the UI
// thread spent in one live-data handler (longest_handler_ms, and the notice it handled:
// longest_handler_kind 0 start, 1 data, 2 end), the readings stored of the tests played
// (readings) and the tests that became none (tests_lost, goal 0). The UI thread's and the
// process's CPU time over the wall time (ui_cpu_of_core, goal at most 0.10;
// process_cpu_of_core), the paints a second of the guidance window and the live pane,
// both shown as in the program, and the minor page faults of the UI thread and of the
// process. Arguments: the pause between two tests in ms and the busy loops running in the
// process meanwhile (pause_ms, busy_loops; the case without them is the one CI runs, and
// the process's CPU figures count the loops where they run). sampling_priority is what
// the sampling thread got (0 normal, 1 a short time slice, 2 a raised nice value, 3
// real-time). tests_lost must be 0 at a person's pause of 1 s, and at 150 ms wherever the
// sampling thread runs real-time; at a lower priority on a loaded machine it may fall
// behind ten times the tester's rate, and a pause inside what waits for it merges two
// tests (the packets carry no time).
static void LiveStreamAtTenTimesTheRate(benchmark::State& state)
{
    const int pauseMs = int(state.range(0));
    const int busyLoops = int(state.range(1));
    BenchApp();
    QTemporaryDir config;
    qputenv("VESKADOR_CONFIG_DIR", config.path().toLocal8Bit());
    StreamIO::StartStreamIO();
    auto bus = HidProbeSimulator::Install();
    Sim::IndentationTesterSim sim(bus, QStringLiteral("/dev/hidraw-bench"));
    sim.SetSampleRate(Sim::IndentationTesterSim::kSampleRate * kRateFactor);
    Device::CVeskamon2Device device;
    std::unique_ptr<StreamIO::CIoStream> control = std::make_unique<StreamIO::CUsbHostProbeControl>();
    Device::SIdentity id;
    if (!control->Open(sim.Path(), StreamIO::STREAM_READ | StreamIO::STREAM_WRITE) ||
        !device.Attach(control, Device::portUsb) || !device.Identify(id))
    {
        state.SkipWithError("no simulated probe");
        return;
    }

    const std::vector<uint16_t> curve = Sim::Curves::Passing();
    const int tests = std::max(1, int(Sim::IndentationTesterSim::kSampleRate * kSeconds / curve.size()));
    std::vector<std::vector<uint8_t>> packets;
    for (uint16_t s : curve)
        packets.push_back({uint8_t(s & 0xFF), uint8_t(s >> 8), 0, 0, 0, 0, 0, 0});
    const double streamSeconds =
        double(curve.size()) * tests / (Sim::IndentationTesterSim::kSampleRate * kRateFactor) +
        tests * pauseMs / 1000.0;

    double pipelineSeconds = 0.0;
    double pipelineCpu = 0.0;
    double directCpu = 0.0;
    double uiCpu = 0.0;
    qint64 longestNs = 0;
    int longestEvent = 0;
    int stored = 0;
    int64_t uiFaults = 0;
    int64_t faults = 0;
    int priority = 0;
    PaintCounter guidancePaints;
    PaintCounter panePaints;
    for (auto _ : state)
    {
        std::optional<CpuHog> hog;
        if (busyLoops > 0)
            hog.emplace(unsigned(busyLoops));
        CVeskDoc doc;
        CGuidanceDlg guidance;
        CLiveView pane;
        pane.SetDocument(&doc);
        pane.resize(1000, 120);
        pane.show();
        guidance.installEventFilter(&guidancePaints);
        pane.installEventFilter(&panePaints);
        // The tests are queued before the stream starts, which starts their schedule: the
        // queueing holds the simulated tester's lock, and the sampling thread's reads would
        // otherwise wait on this thread, at normal priority on a busy machine, and miss the
        // pauses the schedule holds meanwhile.
        for (int t = 0; t < tests; ++t)
        {
            sim.QueueSamples(curve);
            sim.QueuePause(pauseMs);
        }
        CLiveMeasurement live(&doc, &guidance, &pane);
        QElapsedTimer clock;
        const double cpu0 = CpuSeconds();
        const double ui0 = ThreadCpuSeconds();
        const int64_t uiFaults0 = ThreadMinorFaults();
        const int64_t faults0 = MinorFaults();
        guidancePaints.paints = panePaints.paints = 0;
        clock.start();
        if (!live.Start(&device))
        {
            state.SkipWithError("live mode did not start");
            return;
        }
        auto readings = [&]
        {
            CMeasSeriesWrapper* entry = doc.GetMeasuringSeries();
            return entry && entry->GetSeries() ? entry->GetSeries()->GetCount(7) : 0;
        };
        // Wait for the notices as the main window's event loop does, without spinning, until
        // every test became a reading, however slowly a loaded machine handles them. A test
        // the program lost leaves the readings short for good: the wait ends once nothing
        // moved on (a sample sent, a test ended, a reading stored) for as long as a hang
        // takes, and the pipeline's time is that of the last reading.
        QTimer wake;
        wake.start(50);
        const auto progress = [&]
        { return std::tuple(sim.SentSamples(), live.SamplingThread().EndedTests(), readings()); };
        auto seen = progress();
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        pipelineSeconds = 0.0;
        while (readings() < tests && sinceProgress.elapsed() < kTestHangMs)
        {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (progress() == seen)
                continue;
            if (std::get<2>(progress()) != std::get<2>(seen))
                pipelineSeconds = clock.nsecsElapsed() / 1e9;
            seen = progress();
            sinceProgress.start();
        }
        pipelineCpu = CpuSeconds() - cpu0;
        uiCpu = ThreadCpuSeconds() - ui0;
        uiFaults = ThreadMinorFaults() - uiFaults0;
        faults = MinorFaults() - faults0;
        longestNs = live.LongestHandlerNs();
        longestEvent = int(live.LongestHandlerEvent());
        // The simulated probe keeps its schedule whenever its own thread runs (a read finds
        // what has come due), so a test missing here is one the program lost: reported as
        // tests_lost beside the other figures.
        if (pipelineSeconds == 0.0)
            pipelineSeconds = clock.nsecsElapsed() / 1e9;
        stored = readings();
        priority = int(live.SamplingThread().Priority());
        live.Stop();
        hog.reset();

        const double cpu1 = CpuSeconds();
        for (int i = 0; i < 10; ++i)
            DecodeAndCheck(packets, tests);
        directCpu = (CpuSeconds() - cpu1) / 10;
        state.SetIterationTime(pipelineSeconds);
    }
    state.counters["tests"] = tests;
    state.counters["samples"] = double(curve.size()) * tests;
    state.counters["stream_s"] = streamSeconds;
    state.counters["pipeline_over_stream"] = pipelineSeconds / streamSeconds;
    state.counters["direct_cpu_ms"] = directCpu * 1000.0;
    state.counters["cpu_over_direct"] = directCpu > 0.0 ? pipelineCpu / directCpu : 0.0;
    state.counters["ui_cpu_over_direct"] = directCpu > 0.0 ? uiCpu / directCpu : 0.0;
    state.counters["longest_handler_ms"] = double(longestNs) / 1e6;
    state.counters["longest_handler_kind"] = longestEvent; // 0 start, 1 data, 2 end
    state.counters["readings"] = stored;
    state.counters["tests_lost"] = tests - stored;
    state.counters["pause_ms"] = pauseMs;
    state.counters["busy_loops"] = busyLoops;
    state.counters["sampling_priority"] = priority;
    state.counters["ui_cpu_of_core"] = pipelineSeconds > 0.0 ? uiCpu / pipelineSeconds : 0.0;
    state.counters["process_cpu_of_core"] = pipelineSeconds > 0.0 ? pipelineCpu / pipelineSeconds : 0.0;
    state.counters["guidance_paints_per_s"] =
        pipelineSeconds > 0.0 ? guidancePaints.paints / pipelineSeconds : 0.0;
    state.counters["pane_paints_per_s"] = pipelineSeconds > 0.0 ? panePaints.paints / pipelineSeconds : 0.0;
    state.counters["ui_minflt"] = double(uiFaults);
    state.counters["minflt"] = double(faults);
    device.Detach();
}
BENCHMARK(LiveStreamAtTenTimesTheRate)
    ->Args({kPersonPauseMs, kBusyLoops})
    ->Args({kShortPauseMs, kBusyLoops})
    ->Args({kShortPauseMs, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

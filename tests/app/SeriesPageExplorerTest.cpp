// The series page explored at random (tests/app/SeriesPageExplorer.h): seeds that once
// found a fault run as fixed rows, then fresh seeds each run (ExplorerSeed.h) within a
// budget of steps and seconds. VESKADOR_EXPLORER_SEED=s runs the random seeds from s again,
// VESKADOR_EXPLORER_STEPS=n runs every seed n steps, VESKADOR_EXPLORER_RUNS=n runs n random
// seeds and VESKADOR_EXPLORER_SECONDS=n gives them n seconds (a longer search by hand, in
// a Release build: both as large as it needs).
#include "tests/app/SeriesPageExplorer.h"

#include "tests/app/AppTestSupport.h"
#include "tests/support/ExplorerSeed.h"
#include "tests/support/MemoryClipboard.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
const QString kFolder = QStringLiteral("\\Site\\");
// Enough series that the folder is many views long, few enough for thousands of steps.
constexpr int kSeries = 300;
// Steps of the seeds CI runs without a step count of their own, the random ones too.
constexpr int kSteps = 300;
// The random seeds' budget in CI: as many seeds as fit in these steps and seconds.
constexpr int kCiRandomSteps = 900;
constexpr int kCiRandomSeconds = 90;

// A seed CI runs, with the steps it runs (those it took to find a fault, with some room).
struct SSeed
{
    uint32_t seed;
    int steps;
};

int Steps(int own)
{
    return int(ExplorerSeed::EnvNumber("VESKADOR_EXPLORER_STEPS", own));
}

class SeriesPageExplorerWindow : public SeriesPageWindow
{
protected:
    // A new window on the folder as it was made, for the next seed.
    void Open()
    {
        const QString path = env.Dir().File(QStringLiteral("Explore.v3p"));
        {
            CVeskDoc doc;
            SeriesPageExplorer::FillFolder(doc, kFolder, kSeries);
            ASSERT_TRUE(doc.SaveProject(path));
        }
        OpenWindow(path, boxes, kFolder);
        frame->resize(1100, 620);
        Flush();
        Grid().setFocus();
        Flush();
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    PopupMenuRecorder popups;
    MemoryClipboard clipboard;
    // A dialog the steps open by chance is cancelled.
    ModalDialogRunner dialogs{nullptr};
};

class SeriesPageExplored : public ::testing::TestWithParam<SSeed>, public SeriesPageExplorerWindow
{
protected:
    void SetUp() override { Open(); }
    void TearDown() override { frame.reset(); }
};

TEST_P(SeriesPageExplored, EverySeriesStaysOnThePageWhateverTheUserDoes)
{
    SeriesPageExplorer explorer(*this, boxes, popups, GetParam().seed);
    explorer.Run(Steps(GetParam().steps));
}

class SeriesPageExploredAtRandom : public ::testing::Test, public SeriesPageExplorerWindow
{
protected:
    void TearDown() override { frame.reset(); }
};

// Fresh seeds, each on a new window, while the budget lasts (the first seed at least
// begins); a seed the clock cuts short tells how far it came.
TEST_F(SeriesPageExploredAtRandom, EverySeriesStaysOnThePageWhateverTheUserDoes)
{
    const uint32_t first = ExplorerSeed::First("VESKADOR_EXPLORER_SEED", "series page");
    const int steps = Steps(kSteps);
    const long long runs = ExplorerSeed::EnvNumber("VESKADOR_EXPLORER_RUNS", -1);
    const long long seconds = ExplorerSeed::EnvNumber("VESKADOR_EXPLORER_SECONDS", runs < 0 ? kCiRandomSeconds : -1);
    const int stepBudget = runs < 0 ? std::max(steps, kCiRandomSteps) : int(std::min<long long>(runs * steps, INT32_MAX));
    const QDeadlineTimer until = seconds < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(seconds * 1000);
    QElapsedTimer wall;
    wall.start();
    int taken = 0;
    uint32_t seed = first;
    for (; taken < stepBudget && !until.hasExpired() && !HasFailure(); ++seed)
    {
        QElapsedTimer seedWall;
        seedWall.start();
        Open();
        SeriesPageExplorer explorer(*this, boxes, popups, seed);
        if (!explorer.Run(std::min(steps, stepBudget - taken), until))
            std::printf("[ explorer ] VESKADOR_EXPLORER_SEED=%u VESKADOR_EXPLORER_RUNS=1 VESKADOR_EXPLORER_STEPS=%d "
                        "runs the failed seed again\n",
                        seed, explorer.StepsTaken());
        taken += explorer.StepsTaken();
        std::printf("[ explorer ] seed %u: %d steps in %lld s\n", seed, explorer.StepsTaken(),
                    static_cast<long long>(seedWall.elapsed() / 1000));
        std::fflush(stdout);
    }
    std::printf("[ explorer ] series page: seeds %u-%u, %d steps in %lld s\n", first, seed - 1, taken,
                static_cast<long long>(wall.elapsed() / 1000));
    std::fflush(stdout);
}

// The fixed rows: seeds that found a fault (the steps each took are in the commit that
// fixed it) and a few more.
// Seeds 1-4 found the view left on the old pixel after a rebuild in 22-277 steps; 25 (and
// 17, at 415 steps) the last series cut at the end of the rows (its height taken from
// another series and corrected while painting, the scroll range not following) in 147
// steps. Seeds 11, 17, 19, 27 and 30 found series at another series' height in an earlier
// explorer. With live readings, comments and views moved on mid-opening: seeds 2, 4, 11
// and 19 find a row above the view that ends its opening without the view following
// (51-289 steps), seeds 2, 4, 17 and 25 an open series keeping the height it had before a
// reading (112-237 steps); seed 4 found the view moved by closing the series open for
// measuring above it, and 17 that series waiting half open after a rebuild. Seed 1000
// found PageDown, pressed while a series above was still opening, leaving the focus row
// to be pushed out of the view as the series grew on (35 steps). Seed 20004 found the view
// at the end of the rows left short of the end as the series open for measuring grew with
// its readings (384 steps), and 5003 that series, reopened closed at the end of the rows,
// waiting half open below the view until the thumb at the end showed it growing on (259).
// Seed 2028 found the view running after a focus row that the series open for measuring
// pushed out of it as it grew with its readings (1104 steps, once: the page's timers make
// the seed's path depend on the machine's speed, and with the fault put back neither the
// sanitizers' build, which CI runs, nor a Release build comes to it again):
// SeriesPageFocusTest.LiveReadingsKeepTheViewWhereverTheFocusIs holds that fault, and the
// row runs as many steps as the others, the rest of its time going to fresh seeds.
std::vector<SSeed> Seeds()
{
    return {{1u, kSteps}, {2u, kSteps},   {3u, kSteps},    {4u, kSteps},  {25u, 200},
            {17u, 100},   {11u, 100},     {19u, 100},      {27u, 100},    {30u, 100},
            {1000u, 50},  {5003u, 260},   {20004u, 400},   {2028u, kSteps}};
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeriesPageExplored, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<SSeed>& info)
                         { return "seed" + std::to_string(info.param.seed); });
} // namespace

// The series page explored at random (tests/app/SeriesPageExplorer.h): seeds that once
// found a fault run as fixed rows, and one more seed each run (VESKADOR_EXPLORER_SEED
// chooses it, VESKADOR_EXPLORER_STEPS runs every seed longer).
#include "tests/app/SeriesPageExplorer.h"

#include "tests/app/AppTestSupport.h"
#include "tests/support/MemoryClipboard.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const QString kFolder = QStringLiteral("\\Site\\");
// Enough series that the folder is many views long, few enough for thousands of steps.
constexpr int kSeries = 300;
// Steps of the seeds CI runs without a step count of their own.
constexpr int kSteps = 300;

// A seed CI runs, with the steps it runs (those it took to find a fault, with some room).
struct SSeed
{
    uint32_t seed;
    int steps;
};

class SeriesPageExplored : public ::testing::TestWithParam<SSeed>, public SeriesPageWindow
{
protected:
    void SetUp() override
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
    void TearDown() override { frame.reset(); }

    static int Steps(int own)
    {
        const char* steps = std::getenv("VESKADOR_EXPLORER_STEPS");
        return steps ? std::atoi(steps) : own;
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    PopupMenuRecorder popups;
    MemoryClipboard clipboard;
    // A dialog the steps open by chance is cancelled.
    ModalDialogRunner dialogs{nullptr};
};

TEST_P(SeriesPageExplored, EverySeriesStaysOnThePageWhateverTheUserDoes)
{
    SeriesPageExplorer explorer(*this, boxes, popups, GetParam().seed);
    explorer.Run(Steps(GetParam().steps));
}

// The seeds CI runs, each a fixed row: those that found a fault (the steps each took are
// in the commit that fixed it) and a few more. VESKADOR_EXPLORER_SEED adds one of the
// caller's (say, the time) for a longer search.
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
// pushed out of it as it grew with its readings (1104 steps; the sanitizers' build takes
// another path from the same seed).
std::vector<SSeed> Seeds()
{
    std::vector<SSeed> seeds{{1u, kSteps}, {2u, kSteps}, {3u, kSteps}, {4u, kSteps}, {25u, 200},
                             {17u, 100},   {11u, 100},   {19u, 100},   {27u, 100},   {30u, 100},
                             {1000u, 50},  {5003u, 260}, {20004u, 400}, {2028u, 1110}};
    if (const char* seed = std::getenv("VESKADOR_EXPLORER_SEED"))
    {
        const uint32_t own = uint32_t(std::strtoul(seed, nullptr, 10));
        if (std::none_of(seeds.begin(), seeds.end(), [own](const SSeed& s) { return s.seed == own; }))
            seeds.push_back({own, kSteps});
    }
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeriesPageExplored, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<SSeed>& info)
                         { return "seed" + std::to_string(info.param.seed); });
} // namespace

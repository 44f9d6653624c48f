// The series page explored at random (tests/app/SeriesPageExplorer.h): seeds that once
// found a fault run as fixed rows, and one more seed each run (VESKADOR_EXPLORER_SEED
// chooses it, VESKADOR_EXPLORER_STEPS runs every seed longer).
#include "tests/app/SeriesPageExplorer.h"

#include "tests/app/AppTestSupport.h"
#include "tests/support/MemoryClipboard.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const QString kFolder = QStringLiteral("\\Site\\");
// Enough series that the folder is many views long, few enough for thousands of steps.
constexpr int kSeries = 300;
// Steps per seed in CI (four seeds): about a minute in the sanitizer build on two cores.
constexpr int kSteps = 400;

class SeriesPageExplored : public ::testing::TestWithParam<uint32_t>, public SeriesPageWindow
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

    static int Steps()
    {
        const char* steps = std::getenv("VESKADOR_EXPLORER_STEPS");
        return steps ? std::atoi(steps) : kSteps;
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
    SeriesPageExplorer explorer(*this, boxes, popups, GetParam());
    explorer.Run(Steps());
}

// The seeds CI runs, each a fixed row: those that found a fault (the steps each took are
// in the commit that fixed it) and a few more. VESKADOR_EXPLORER_SEED adds one of the
// caller's (say, the time) for a longer search.
std::vector<uint32_t> Seeds()
{
    std::vector<uint32_t> seeds{1u, 2u, 3u, 4u};
    if (const char* seed = std::getenv("VESKADOR_EXPLORER_SEED"))
        seeds.push_back(uint32_t(std::strtoul(seed, nullptr, 10)));
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeriesPageExplored, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "seed" + std::to_string(info.param); });
} // namespace

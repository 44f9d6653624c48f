// The series page explored at random (tests/app/SeriesPageExplorer.h): seeds that once
// found a fault run as fixed rows, and one more seed each run (VESKADOR_EXPLORER_SEED
// chooses it, VESKADOR_EXPLORER_STEPS runs every seed longer).
#include "tests/app/SeriesPageExplorer.h"

#include "tests/app/AppTestSupport.h"
#include "tests/support/MemoryClipboard.h"
#include "tests/support/SampleProject.h"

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

// Comments of different lengths: none, a line, lines that wrap at some widths only.
void CommentAtLengths(CVeskDoc& doc, const QString& folder)
{
    CFolderData* data = doc.LookupFolder(folder);
    const QString words = QStringLiteral(
        "measured at the north face after grinding, the readings near the weld seam were taken twice "
        "and the part was turned by ninety degrees between them ");
    for (int i = 0; i < int(data->GetSeriesCount()); ++i)
    {
        const int kind = (i * 7) % 5;
        if (kind == 0)
            continue;
        // Texts that series of every kind share, as operators repeat their notes, and
        // texts of their own.
        QString comment = kind == 1 ? QStringLiteral("Part %1").arg(i + 1) : QString();
        if (kind == 2)
            comment = words.left(20 + (i * 13) % words.size());
        if (kind == 3)
            comment = words + words.left(40 + 30 * (i % 4));
        if (kind == 4)
            comment = QStringLiteral("checked twice\n") + words + words + words;
        data->SetSeriesComment(i, comment);
    }
}

class SeriesPageExplored : public ::testing::TestWithParam<uint32_t>, public SeriesPageWindow
{
protected:
    void SetUp() override
    {
        const QString path = env.Dir().File(QStringLiteral("Explore.v3p"));
        {
            CVeskDoc doc;
            SampleProject::FillMixedFolder(doc, kFolder, kSeries, true);
            CommentAtLengths(doc, kFolder);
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

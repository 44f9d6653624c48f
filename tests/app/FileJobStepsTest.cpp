// The walks over the project's series that an open or a save makes on the UI thread go a
// few series at a time, the job's step (where the window answers once the job has held it
// for its slice) between them, however large the project: through the main window's File
// menu, the most series any walk handled between two steps, and how many it handled in all.
#include "app/CommandIds.h"
#include "app/MainFrm.h"
#include "document/ProjectPass.h"
#include "document/VeskDoc.h"
#include "export/LongJob.h"
#include "measurement/FolderData.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/CommandLineProject.h"
#include "tests/app/MenuChoice.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/SampleProject.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
const QString kKinds = QStringLiteral("\\Kinds\\");
const QString kMixed = QStringLiteral("\\Mixed\\");
const QString kBlank = QStringLiteral("\\Blank\\");
// Many steps' worth of series; a sixth of the first folder's have a customer's conversion.
constexpr int kKindSeries = 6000;
constexpr int kMixedSeries = 6000;
constexpr int kSeries = kKindSeries + kMixedSeries;
// The folders the project file holds (its root too), each entered into the project on its own.
constexpr int kFolders = 3;
// A project of many folders side by side, for Add project: a few steps' worth.
constexpr int kSideBySide = 3 * CProjectPass::kSeriesPerStep + 10;

// Counts the series the walks handle, and the most between two steps of the job.
class StepWatch
{
public:
    StepWatch()
    {
        CProjectPass::SetWatch(
            [this]
            {
                ++total;
                most = std::max(most, ++sinceStep);
            });
        CLongJob::SetStepHold(
            [this]
            {
                sinceStep = 0;
                return false;
            });
    }
    ~StepWatch()
    {
        CProjectPass::SetWatch({});
        CLongJob::SetStepHold({});
    }
    StepWatch(const StepWatch&) = delete;
    StepWatch& operator=(const StepWatch&) = delete;

    int total = 0;
    int most = 0;

private:
    int sinceStep = 0;
};

class FileJobSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CVeskDoc doc;
        SampleProject::FillSixKinds(doc, kKinds, kKindSeries, false);
        SampleProject::FillMixedFolder(doc, kMixed, kMixedSeries, false);
        ASSERT_TRUE(doc.SaveProject(project));
        CVeskDoc wide;
        const QDateTime time(QDate(2023, 3, 1), QTime(8, 0));
        for (int i = 0; i < kSideBySide; ++i)
            SampleProject::Add(wide, QStringLiteral("\\Site %1\\").arg(i), QStringLiteral("S"),
                               SampleProject::Rebound(SeriesFixture::kHRC, {500.0f}, time));
        ASSERT_TRUE(wide.SaveProject(sideBySide));
    }
    void TearDown() override { frame.reset(); }

    void OpenWindow(const QStringList& arguments)
    {
        frame = std::make_unique<CMainFrame>(arguments);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        if (arguments.size() > 1)
        {
            ASSERT_TRUE(WaitForCommandLineProject(*frame));
        }
        boxes.boxes.clear(); // the missing Standard.cnv
    }
    int SeriesIn(const QString& folder)
    {
        CFolderData* found = frame->Document().LookupFolder(folder);
        return found ? found->GetSeriesCount() : -1;
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    const QString project = env.Dir().File(QStringLiteral("steps.v3p"));
    const QString savedAs = env.Dir().File(QStringLiteral("saved-as.v3p"));
    const QString sideBySide = env.Dir().File(QStringLiteral("side-by-side.v3p"));
    std::unique_ptr<CMainFrame> frame;
};
} // namespace

// File > Open: the customer conversions of the series read are registered a few at a time
// (and only those series are visited on the UI thread), then the folders read are entered
// into the project. Add project (the window's command) of many folders enters them a few at
// a time. Save As: the look for series without readings and the image each visit every
// series, a few at a time; the series without readings is named in a message first.
TEST_F(FileJobSteps, NoWalkOfAnOpenOrASaveHandlesMoreThanAStepOfSeriesBetweenTwoSteps)
{
    int customerSeries = 0;
    for (int i = 0; i < kKindSeries; ++i)
        customerSeries += SampleProject::SpreadKind(i, 6) == 3 ? 1 : 0;
    ASSERT_GT(customerSeries, 3 * CProjectPass::kSeriesPerStep);
    struct Case
    {
        const char* what;
        QStringList arguments;
        uint32_t command;
        QString answer;
        int series;
        int boxes;
        QString projectPath; // afterwards
        bool modified;
        int folders;
    };
    const Case cases[] = {
        {"File > Open", {QStringLiteral("veskador3")}, Cmd::ID_OPEN_PROJECT, project, customerSeries + kFolders, 0,
         project, false, kFolders},
        // The added project's folders, its root too.
        {"Add project", {QStringLiteral("veskador3"), project}, Cmd::ID_ADD_PROJECT, sideBySide,
         kSideBySide + 1, 0, project, true, kFolders + kSideBySide},
        // Every series twice, the blank one too (its entry in the image has no block).
        {"Save As", {QStringLiteral("veskador3"), project}, Cmd::ID_SAVE_AS, savedAs, 2 * (kSeries + 1), 1, savedAs,
         false, kFolders + 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OpenWindow(c.arguments);
        if (c.command == Cmd::ID_SAVE_AS)
            SampleProject::Add(frame->Document(), kBlank, QStringLiteral("Blank"), std::make_unique<CMeasSeries1>(10));
        files.Answer(c.answer);
        {
            StepWatch watch;
            // Add project has no menu entry: the command reaches the window as from one.
            if (c.command == Cmd::ID_ADD_PROJECT)
                EXPECT_TRUE(frame->OnCmdMsg(c.command));
            else
                ChooseFromMenu(*frame, c.command);
            EXPECT_EQ(watch.total, c.series);
            EXPECT_LE(watch.most, CProjectPass::kSeriesPerStep);
        }
        EXPECT_EQ(boxes.boxes.size(), size_t(c.boxes));
        if (c.boxes > 0 && !boxes.boxes.empty())
        {
            EXPECT_TRUE(boxes.boxes.front().text.contains(kBlank + QStringLiteral("Blank")))
                << boxes.boxes.front().text.toStdString();
        }
        EXPECT_EQ(frame->Document().GetProjectPath(), c.projectPath);
        EXPECT_EQ(frame->Document().IsModified(), c.modified);
        EXPECT_EQ(frame->Document().GetFolderCount(), size_t(c.folders));
        EXPECT_EQ(SeriesIn(kKinds), kKindSeries);
        EXPECT_EQ(SeriesIn(kMixed), kMixedSeries);
        boxes.boxes.clear();
        frame.reset();
    }
}

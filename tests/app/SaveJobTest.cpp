// Saving a project as a long job, through the main window's menu: the window keeps
// answering while the save is held at one of its steps, no input reaches the project or
// closes the window meanwhile, and the file and the modified flag afterwards are the save's.
#include "app/CommandIds.h"
#include "app/MainFrm.h"
#include "document/ProjectWriter.h"
#include "document/VeskDoc.h"
#include "export/LongJob.h"
#include "measurement/FolderData.h"
#include "platform/core/SafeFileWriter.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"
#include "streamio/VMArchive.h"
#include "tests/app/CommandLineProject.h"
#include "tests/app/HeldStep.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MenuChoice.h"
#include "tests/support/FileContents.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/HangBound.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QStringPrint.h"
#include "tests/support/SampleProject.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>

namespace
{
const QString kMany = QStringLiteral("\\Many\\");
const QString kAdded = QStringLiteral("\\Added\\");
// Enough series that the image takes many pieces on their way to the disk.
constexpr int kSeries = 12000;

class SaveJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            CVeskDoc doc;
            SampleProject::FillMixedFolder(doc, kMany, kSeries, true);
            ASSERT_TRUE(doc.SaveProject(project));
        }
        previous = FileContents::Bytes(project);
        frame = std::make_unique<CMainFrame>(QStringList{QStringLiteral("veskador3"), project});
        frame->show();
        ASSERT_TRUE(WaitForCommandLineProject(*frame));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), kTestHangMs));
        boxes.boxes.clear(); // the missing Standard.cnv
        // A change, as an import makes one: a folder with a series.
        CVeskDoc& doc = frame->Document();
        SampleProject::Add(doc, kAdded, QStringLiteral("Late"),
                           SampleProject::Rebound(SeriesFixture::kHRC, {500, 520}, QDateTime(QDate(2024, 1, 2), QTime(3, 4))));
        doc.AddMeasurementFile(QString(), nullptr);
        ASSERT_TRUE(doc.IsModified());
    }
    void TearDown() override { frame.reset(); }

    // The folders and series counts of the project file as a fresh document reads it.
    static std::map<QString, int> Read(const QString& path)
    {
        CVeskDoc doc;
        std::map<QString, int> folders;
        if (!doc.OpenProject(path, false))
            return folders;
        auto position = doc.GetFirstFolderPosition();
        while (position)
        {
            QString name;
            CFolderData* folder = nullptr;
            doc.GetNextFolder(position, name, folder);
            folders[name] = folder->GetSeriesCount();
        }
        return folders;
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    FileDialogRecorder dialogs;
    const QString project = env.Dir().File(QStringLiteral("project.v3p"));
    QByteArray previous;
    std::unique_ptr<CMainFrame> frame;
};
} // namespace

TEST_F(SaveJob, FileSaveAnswersEventsTakesNoInputAndClosesNothingWhileItRuns)
{
    CVeskDoc& doc = frame->Document();
    bool savingWhenHeld = false;
    bool previousFileWhenHeld = false;
    HeldStep step(
        [&]
        {
            savingWhenHeld = doc.IsSaving();
            previousFileWhenHeld = FileContents::Bytes(project) == previous;
            // The user goes on meanwhile: Select all and Delete on the page, the menu
            // bar, and the window's close box (as the window manager asks).
            QTest::keyClick(frame.get(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(frame.get(), Qt::Key_Delete);
            QTest::mouseClick(frame->menuBar(), Qt::LeftButton, Qt::NoModifier,
                              frame->menuBar()->actionGeometry(frame->menuBar()->actions().first()).center());
            frame->close();
        });
    ChooseFromMenu(*frame, Cmd::ID_SAVE_PROJECT);

    ASSERT_TRUE(step.Held()) << "the save took no step that a screen could answer in";
    EXPECT_TRUE(step.Answered()) << "events waited while the save was held";
    EXPECT_TRUE(savingWhenHeld);
    EXPECT_TRUE(previousFileWhenHeld) << "the file changed before the save was complete";
    EXPECT_TRUE(frame->isVisible()) << "the window closed under the save";
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened under the save";
    EXPECT_FALSE(doc.IsSaving());
    EXPECT_FALSE(doc.IsModified());
    const std::map<QString, int> saved = Read(project);
    EXPECT_EQ(saved, (std::map<QString, int>{{QStringLiteral("\\"), 0}, {kMany, kSeries}, {kAdded, 1}}));
    EXPECT_EQ(QDir(env.Dir().Path()).entryList(QDir::Files), QStringList{"project.v3p"});
    // The user's next input works again.
    frame->UpdateCommandUI();
    EXPECT_FALSE(frame->Action(Cmd::ID_SAVE_PROJECT)->isEnabled());
}

// The close question's save runs as a long job too, and the window closes only after it is
// done, with its result.
TEST_F(SaveJob, TheCloseQuestionsSaveEndsBeforeTheWindowCloses)
{
    bool visibleWhenHeld = false;
    HeldStep step([&] { visibleWhenHeld = frame->isVisible(); });
    boxes.Answer(Platform::IDYES);
    frame->close();
    ASSERT_TRUE(step.Held());
    EXPECT_TRUE(visibleWhenHeld);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes.front().text, Platform::LoadString(StringId::IDS_SAVE_CHANGES));
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(Read(project), (std::map<QString, int>{{QStringLiteral("\\"), 0}, {kMany, kSeries}, {kAdded, 1}}));
}

// A save that takes long shows its progress window over the main window, with the file's
// name and a Cancel, while every command shows disabled; Cancel gives the save up: the
// previous file stays byte for byte, nothing is left beside it, nothing is said, and the
// project is still up for saving. Once the new file is being put in place, Cancel is
// disabled and the save ends as it would have.
TEST_F(SaveJob, ALongSaveShowsItsProgressAndCancelKeepsThePreviousFile)
{
    CVeskDoc& doc = frame->Document();
    const QString title = QStringLiteral("Saving project.v3p ...");
    int position = -1;
    bool allDisabled = false;
    HeldStep step(
        [&]
        {
            QWidget* shown = ShownFileJobWindow(title);
            position = shown->findChild<QProgressBar*>()->value();
            frame->UpdateCommandUI();
            allDisabled = !frame->Action(Cmd::ID_SAVE_PROJECT)->isEnabled() &&
                          !frame->Action(Cmd::ID_OPEN_PROJECT)->isEnabled() &&
                          !frame->Action(Cmd::ID_APP_EXIT)->isEnabled();
            QPushButton* cancel = CancelButtonOf(shown);
            ASSERT_NE(cancel, nullptr);
            ASSERT_TRUE(cancel->isEnabled());
            QTest::mouseClick(cancel, Qt::LeftButton);
        },
        [&] { return ShownFileJobWindow(title) != nullptr; });
    ChooseFromMenu(*frame, Cmd::ID_SAVE_PROJECT);
    ASSERT_TRUE(step.Held());
    EXPECT_GE(position, 0);
    EXPECT_TRUE(allDisabled) << "a command that cannot act showed enabled during the save";
    EXPECT_EQ(ShownFileJobWindow(title), nullptr);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    EXPECT_EQ(FileContents::Bytes(project), previous);
    EXPECT_EQ(QDir(env.Dir().Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"project.v3p"});
    EXPECT_TRUE(doc.IsModified());
    QApplication::processEvents();
    EXPECT_TRUE(frame->Action(Cmd::ID_SAVE_PROJECT)->isEnabled());
}

namespace
{
// The writers' sync, held until the progress window's Cancel shows disabled.
std::atomic<bool> g_syncHeld{false};
std::atomic<bool> g_syncReleased{false};
std::atomic<int> g_syncCalls{0};
int HoldSecondSync(int fd)
{
    // The second sync is the one of putting the file in place.
    if (++g_syncCalls == 2)
    {
        g_syncHeld = true;
        while (!g_syncReleased)
            std::this_thread::yield();
    }
    return Platform::SafeFileWriter::SystemSync(fd);
}
} // namespace

TEST_F(SaveJob, CancelIsDisabledOnceTheNewFileGoesInPlace)
{
    g_syncCalls = 0;
    g_syncHeld = false;
    g_syncReleased = false;
    CProjectWriter::SetSync(&HoldSecondSync);
    const QString title = QStringLiteral("Saving project.v3p ...");
    bool cancelDisabled = false;
    bool acted = false;
    QElapsedTimer clock;
    // Held once the file is being put in place, until the window is up; then its Cancel
    // is clicked and the sync let go.
    CLongJob::SetStepHold(
        [&]
        {
            if (acted || !g_syncHeld)
                return false;
            if (!clock.isValid())
                clock.start();
            QPushButton* cancel = CancelButtonOf(ShownFileJobWindow(title));
            if ((!cancel || cancel->isEnabled()) && clock.elapsed() < kHeldStepWaitMs)
                return true;
            acted = true;
            cancelDisabled = cancel && !cancel->isEnabled();
            if (cancel)
                QTest::mouseClick(cancel, Qt::LeftButton);
            g_syncReleased = true;
            return false;
        });
    ChooseFromMenu(*frame, Cmd::ID_SAVE_PROJECT);
    g_syncReleased = true;
    CLongJob::SetStepHold({});
    CProjectWriter::SetSync(nullptr);
    ASSERT_TRUE(acted);
    EXPECT_TRUE(cancelDisabled);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    EXPECT_FALSE(frame->Document().IsModified());
    EXPECT_EQ(Read(project), (std::map<QString, int>{{QStringLiteral("\\"), 0}, {kMany, kSeries}, {kAdded, 1}}));
}

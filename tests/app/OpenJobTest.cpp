// Opening a project as a long job, however it comes (File > Open, the command line, as a
// double-clicked project file starts the program): the window is there first, its file is
// read while the window answers and takes no input, "Opening ..." shows once it takes
// long, and the job ends with the project shown, or with the project as it was and one
// message (nothing after a Cancel).
#include "app/CommandIds.h"
#include "app/MainFrm.h"
#include "document/ProjectReader.h"
#include "document/VeskDoc.h"
#include "export/LongJob.h"
#include "measurement/FolderData.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/CommandLineProject.h"
#include "tests/app/HeldStep.h"
#include "tests/app/MenuChoice.h"
#include "tests/document/DocTestSupport.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/HangBound.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QStringPrint.h"
#include "tests/support/SampleProject.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace
{
const QString kMany = QStringLiteral("\\Many\\");
const QString kSmall = QStringLiteral("\\Small\\");
// Enough series that the file takes many reads.
constexpr int kSeries = 12000;

class OpenJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CVeskDoc big;
        SampleProject::FillMixedFolder(big, kMany, kSeries, true);
        ASSERT_TRUE(big.SaveProject(bigFile));
        CVeskDoc small;
        ASSERT_TRUE(DocTest::AddSeries(small, QStringLiteral("\\Small\\one.vsm"), {500.0f, 510.0f}));
        ASSERT_TRUE(small.SaveProject(smallFile));
    }
    void TearDown() override { frame.reset(); }

    void NewWindow(const QStringList& arguments)
    {
        frame.reset();
        frame = std::make_unique<CMainFrame>(arguments);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get(), kTestHangMs));
    }
    // A window with the small project open.
    void SmallProjectOpen()
    {
        NewWindow({QStringLiteral("veskador3"), smallFile});
        ASSERT_TRUE(WaitForCommandLineProject(*frame));
        boxes.boxes.clear(); // the missing Standard.cnv
        ASSERT_EQ(Doc().GetProjectPath(), smallFile);
    }
    CVeskDoc& Doc() { return frame->Document(); }
    std::map<QString, int> Folders()
    {
        std::map<QString, int> folders;
        auto position = Doc().GetFirstFolderPosition();
        while (position)
        {
            QString name;
            CFolderData* folder = nullptr;
            Doc().GetNextFolder(position, name, folder);
            folders[name] = folder->GetSeriesCount();
        }
        return folders;
    }
    const std::map<QString, int> kSmallFolders{{QStringLiteral("\\"), 0}, {kSmall, 1}};
    const std::map<QString, int> kBigFolders{{QStringLiteral("\\"), 0}, {kMany, kSeries}};

    AppEnvironment env;
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    const QString bigFile = env.Dir().File(QStringLiteral("big.v3p"));
    const QString smallFile = env.Dir().File(QStringLiteral("small.v3p"));
    const QString kTitle = QStringLiteral("Opening big.v3p ...");
    std::unique_ptr<CMainFrame> frame;
};
} // namespace

// While the file is read, the window answers, shows "Opening ..." and every command
// disabled, takes no key, click or close, and the project is the one open before; then
// the project read is shown, unmodified.
TEST_F(OpenJob, FileOpenAnswersTakesNoInputAndThenShowsTheProject)
{
    SmallProjectOpen();
    // The reader waits before its first read until the window was looked at: the window
    // answers while the file is being read, not after.
    std::atomic<bool> looked{false};
    std::atomic<bool> waitedOut{false};
    CProjectReader::SetReadGate(
        [&]
        {
            QElapsedTimer clock;
            clock.start();
            while (!looked && clock.elapsed() < kHeldStepWaitMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waitedOut = !looked;
        });
    bool untouched = false;
    bool allDisabled = false;
    HeldStep step(
        [&]
        {
            untouched = Folders() == kSmallFolders && Doc().GetProjectPath() == smallFile && Doc().IsOpening();
            frame->UpdateCommandUI();
            allDisabled = !frame->Action(Cmd::ID_OPEN_PROJECT)->isEnabled() &&
                          !frame->Action(Cmd::ID_CLOSE_PROJECT)->isEnabled() &&
                          !frame->Action(Cmd::ID_APP_EXIT)->isEnabled();
            // The user goes on meanwhile: keys, the menu bar, and the window's close box.
            QTest::keyClick(frame.get(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(frame.get(), Qt::Key_Delete);
            QTest::mouseClick(frame->menuBar(), Qt::LeftButton, Qt::NoModifier,
                              frame->menuBar()->actionGeometry(frame->menuBar()->actions().first()).center());
            frame->close();
            looked = true;
        },
        [&] { return ShownFileJobWindow(kTitle) != nullptr; });
    files.Answer(bigFile);
    ChooseFromMenu(*frame, Cmd::ID_OPEN_PROJECT);
    CProjectReader::SetReadGate({});

    ASSERT_TRUE(step.Held()) << "the read took no step that a screen could answer in";
    EXPECT_FALSE(waitedOut) << "the window did not answer while the file was read";
    EXPECT_TRUE(step.Answered()) << "events waited while the file was read";
    EXPECT_TRUE(untouched) << "the project changed before the file was read";
    EXPECT_TRUE(allDisabled) << "a command that cannot act showed enabled while the file was read";
    EXPECT_TRUE(frame->isVisible()) << "the window closed under the open";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened under the open";
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    EXPECT_EQ(ShownFileJobWindow(kTitle), nullptr);
    EXPECT_FALSE(Doc().IsOpening());
    EXPECT_EQ(Folders(), kBigFolders);
    EXPECT_EQ(Doc().GetProjectPath(), bigFile);
    EXPECT_FALSE(Doc().IsModified());
    QApplication::processEvents();
    EXPECT_TRUE(frame->Action(Cmd::ID_CLOSE_PROJECT)->isEnabled());
}

// While the open waits for its reader, the window handles each event as it comes, not only
// where a slice of the job ends: on a job clock that stands still no slice ends after the
// first, and the reader reads on only once an event posted while the job waited for it was
// handled on the window's thread.
TEST_F(OpenJob, TheWindowHandlesEventsAsTheyComeWhileTheReaderReads)
{
    SmallProjectOpen();
    CLongJob::SetClock([] { return int64_t(0); });
    // Steps of the job (each KeepAnswering), counted on the window's thread.
    std::atomic<int> steps{0};
    CLongJob::SetStepHold(
        [&]
        {
            ++steps;
            return false;
        });
    std::atomic<bool> handled{false};
    std::atomic<bool> waitedOut{false};
    CProjectReader::SetReadGate(
        [&]
        {
            QElapsedTimer clock;
            clock.start();
            // Two steps on: the job waits for this reader, its first slice over.
            const int from = steps;
            while (steps < from + 2 && clock.elapsed() < kTestHangMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QMetaObject::invokeMethod(
                frame.get(), [&] { handled = true; }, Qt::QueuedConnection);
            while (!handled && clock.elapsed() < kTestHangMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waitedOut = !handled;
        });
    files.Answer(bigFile);
    ChooseFromMenu(*frame, Cmd::ID_OPEN_PROJECT);
    CProjectReader::SetReadGate({});
    CLongJob::SetStepHold({});
    CLongJob::SetClock({});

    EXPECT_FALSE(waitedOut) << "an event waited while the job waited for its reader";
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Folders(), kBigFolders);
}

// A project named on the command line opens in the window shown before it.
TEST_F(OpenJob, TheCommandLinesProjectOpensInTheShownWindow)
{
    bool shownEmpty = false;
    HeldStep step([&] { shownEmpty = frame->isVisible() && !Doc().HasFolders(); },
                  [&] { return ShownFileJobWindow(kTitle) != nullptr; });
    NewWindow({QStringLiteral("veskador3"), bigFile});
    ASSERT_TRUE(WaitForCommandLineProject(*frame));
    ASSERT_TRUE(step.Held());
    EXPECT_TRUE(shownEmpty);
    EXPECT_EQ(Folders(), kBigFolders);
    EXPECT_EQ(Doc().GetProjectPath(), bigFile);
    EXPECT_FALSE(Doc().IsModified());
}

// Cancel (clicked, or Esc) while the file is read, and a file that turns out damaged,
// leave the project as it was: the damaged file with one message, the cancel without any.
TEST_F(OpenJob, CancelOrADamagedFileLeavesTheProjectAsItWas)
{
    const QString damaged = env.Dir().File(QStringLiteral("damaged.v3p"));
    {
        QFile in(bigFile);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(in.size() - 3));
    }
    enum class Hand
    {
        none,
        click,
        escape,
    };
    struct Case
    {
        const char* what;
        QString file;
        Hand hand;
    };
    const Case cases[] = {{"Cancel clicked", bigFile, Hand::click},
                          {"Esc", bigFile, Hand::escape},
                          {"damaged", damaged, Hand::none}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SmallProjectOpen();
        const QString title = QStringLiteral("Opening %1 ...").arg(QFileInfo(c.file).fileName());
        const bool cancel = c.hand != Hand::none;
        bool done = false;
        std::unique_ptr<HeldStep> step;
        if (cancel)
            step = std::make_unique<HeldStep>(
                [&]
                {
                    QWidget* window = ShownFileJobWindow(title);
                    QPushButton* button = CancelButtonOf(window);
                    if (!button)
                        return;
                    if (c.hand == Hand::click)
                        QTest::mouseClick(button, Qt::LeftButton);
                    else
                        // The key goes where the focus is, as a hand's would: the progress
                        // window does not take it from the main window.
                        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                                        Qt::Key_Escape);
                    done = true;
                },
                [&] { return ShownFileJobWindow(title) != nullptr; });
        files.Answer(c.file);
        ChooseFromMenu(*frame, Cmd::ID_OPEN_PROJECT);
        step.reset();
        EXPECT_EQ(done, cancel);
        EXPECT_EQ(ShownFileJobWindow(title), nullptr);
        EXPECT_EQ(boxes.boxes.size(), cancel ? 0u : 1u);
        if (!cancel && !boxes.boxes.empty())
        {
            EXPECT_TRUE(boxes.boxes.front().text.contains(QStringLiteral("the file is damaged at byte")))
                << boxes.boxes.front().text.toStdString();
        }
        EXPECT_EQ(Folders(), kSmallFolders);
        EXPECT_EQ(Doc().GetProjectPath(), smallFile);
        EXPECT_FALSE(Doc().IsModified());
    }
}

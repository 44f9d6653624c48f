// Saving a project as a long job, through the main window's menu: the window keeps
// answering while the save is held at one of its steps, no input reaches the project or
// closes the window meanwhile, and the file and the modified flag afterwards are the save's.
#include "app/CommandIds.h"
#include "app/MainFrm.h"
#include "document/VeskDoc.h"
#include "export/LongJob.h"
#include "measurement/FolderData.h"
#include "platform/core/SafeFileWriter.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"
#include "streamio/VMArchive.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MenuChoice.h"
#include "tests/support/FileContents.h"
#include "tests/support/FileDialogRecorder.h"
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

#include <functional>
#include <memory>

namespace
{
const QString kMany = QStringLiteral("\\Many\\");
const QString kAdded = QStringLiteral("\\Added\\");
// Enough series that the image takes many pieces on their way to the disk.
constexpr int kSeries = 12000;
// A generous ceiling for what a held step waits for; it returns as soon as it is there.
constexpr int kWaitMs = 30000;

// Holds the first step of the next long job until `check` has run with the job held and
// the events it caused were handled; `check` runs once, on the UI thread, inside the job.
class HeldStep
{
public:
    explicit HeldStep(std::function<void()> act) : m_act(std::move(act))
    {
        CLongJob::SetStepHold(
            [this]
            {
                if (m_released)
                    return false;
                if (!m_acted)
                {
                    m_acted = true;
                    m_clock.start();
                    // A timer posted now fires only if the held job lets the events in.
                    QTimer::singleShot(0, [this] { m_answered = true; });
                    m_act();
                    return true;
                }
                if (!m_answered && m_clock.elapsed() < kWaitMs)
                    return true;
                m_released = true;
                return false;
            });
    }
    ~HeldStep() { CLongJob::SetStepHold({}); }
    HeldStep(const HeldStep&) = delete;
    HeldStep& operator=(const HeldStep&) = delete;

    bool Held() const { return m_acted; }
    bool Answered() const { return m_answered; }

private:
    std::function<void()> m_act;
    QElapsedTimer m_clock;
    bool m_acted = false;
    bool m_answered = false;
    bool m_released = false;
};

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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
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

// A save that takes long shows its progress over the window while the window answers.
TEST_F(SaveJob, ALongSaveShowsItsProgress)
{
    QDialog* shown = nullptr;
    int position = -1;
    bool waited = false;
    QElapsedTimer clock;
    clock.start();
    CLongJob::SetStepHold(
        [&]
        {
            if (shown)
                return false;
            // Held until the dialog is up (it shows once the save has taken a while).
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->findChild<QProgressBar*>())
                {
                    shown = d;
                    position = d->findChild<QProgressBar*>()->value();
                }
            waited = true;
            return !shown && clock.elapsed() < kWaitMs;
        });
    ChooseFromMenu(*frame, Cmd::ID_SAVE_PROJECT);
    CLongJob::SetStepHold({});
    ASSERT_TRUE(waited);
    ASSERT_NE(shown, nullptr) << "no progress";
    EXPECT_GE(position, 0);
    EXPECT_FALSE(frame->Document().IsModified());
}

// The progress window of the series page's exports as a user sees it on a real X server:
// while a graphic export and a text export of a large folder run, the window's text and
// bar are on the screen, grabbed from the screen itself rather than asked of the widgets
// (which draw fine into a picture of their own even when nothing reaches the screen, as
// when the export held the thread from start to end). Run under Xvfb (ctest
// whole.export_screen); on another platform the tests are skipped.
#include "app/MainFrm.h"
#include "controls/ProgressWnd.h"
#include "export/ExportOptionDlg.h"
#include "export/LongJob.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/ExportOptionDriver.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ModalDialogRunner.h"
#include "tests/support/SampleProject.h"
#include "tests/support/ScreenShare.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace
{

const QString kFolder = QStringLiteral("\\Hall\\");
// Looks at the screen while the export is held, 20 ms apart.
constexpr int kLooks = 3;
constexpr int kLookEveryMs = 20;
// A hold that sees nothing for this long ends, and the test fails.
constexpr qint64 kHoldBoundMs = 30000;
constexpr int kProgressEnd = 1000;
// The share of a control's pixels that must be on the screen as drawn.
constexpr double kOnScreen = 0.95;

struct Export
{
    const char* what;
    int series;
    uint32_t command;
    std::vector<int> choices;
    const char* file;
};

void PrintTo(const Export& e, std::ostream* os)
{
    *os << e.what;
}

class ExportOnScreen : public ::testing::TestWithParam<Export>, public SeriesPageWindow
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        path = env.Dir().File(QStringLiteral("Large.v3p"));
        {
            CVeskDoc doc;
            SampleProject::FillFolder(doc, kFolder, GetParam().series);
            ASSERT_TRUE(doc.SaveProject(path));
        }
        OpenWindow(path, boxes, kFolder);
    }
    void TearDown() override
    {
        CLongJob::SetStepHold({});
        frame.reset();
    }

    static QWidget* ProgressDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() &&
                w->findChild<QProgressBar*>(QStringLiteral("bar"), Qt::FindDirectChildrenOnly))
                return w;
        return nullptr;
    }

    // However fast the export, it is held until its progress window is up, then at its
    // first step after its bar moved until the screen has been looked at kLooks times. The
    // hold lets the events in as the export does between its steps, so the screen shows
    // what the export's own answering brings there; an export that never answers is never
    // held, nor seen. Each look compares the text and the bar on the screen with what they
    // draw, once the window is exposed.
    void Watch()
    {
        CLongJob::SetStepHold(
            [this]
            {
                QWidget* dialog = ProgressDialog();
                if (!waited.isValid())
                    waited.start();
                if (!dialog)
                    return looks == 0 && !waited.hasExpired(kHoldBoundMs);
                if (looks >= kLooks)
                    return false;
                const int position = dialog->findChild<QProgressBar*>(QStringLiteral("bar"))->value();
                if (position <= 0 || position >= kProgressEnd)
                    return false;
                if (!held.isValid())
                    held.start();
                return !held.hasExpired(kHoldBoundMs);
            });
        QObject::connect(&watch, &QTimer::timeout,
                         [this]
                         {
                             QWidget* dialog = ProgressDialog();
                             // The window paints a change of its bar within its paint
                             // interval (the timer that does it is due before this one).
                             if (!held.isValid() || held.hasExpired(kHoldBoundMs) || looks >= kLooks ||
                                 held.elapsed() < 2 * CProgressWnd::kMinPaintIntervalMs || !dialog ||
                                 !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
                                 return;
                             // Paints that a change asked for go to the screen first.
                             QCoreApplication::sendPostedEvents();
                             auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("bar"));
                             auto* text = dialog->findChild<QWidget*>(QStringLiteral("text"));
                             textShare = ShareOnScreen(dialog, text);
                             barShare = ShareOnScreen(dialog, bar);
                             // A few pixels may differ (a frame's shade); a window that is not
                             // drawn shows whatever lay behind it. A look that comes before
                             // the window's paint reached the server is taken again.
                             if (textShare <= kOnScreen || barShare <= kOnScreen)
                                 return;
                             ++looks;
                             texts << text->accessibleName();
                         });
        watch.start(kLookEveryMs);
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    QString path;
    QTimer watch;
    QElapsedTimer waited;
    QElapsedTimer held;
    int looks = 0;
    QStringList texts;
    double textShare = 0;
    double barShare = 0;
};

TEST_P(ExportOnScreen, TextAndBarAreOnTheScreenWhileItRuns)
{
    const Export& e = GetParam();
    const QString file = env.Dir().File(QLatin1String(e.file));
    FileDialogRecorder files;
    files.Answer(file);
    ModalDialogRunner runner(
        [&](QDialog& d)
        {
            ExportOptionDriver::Answer(d, e.choices);
            Watch();
        });
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(e.command)->isEnabled());
    frame->Action(e.command)->trigger();
    watch.stop();

    ASSERT_EQ(runner.runs, 1);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(QFile::exists(file));
    // Seen on the screen while the bar stood between its ends.
    ASSERT_EQ(looks, kLooks) << "the window was not seen while the export ran; last look: text " << textShare
                             << ", bar " << barShare;
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Creating ")) ||
                texts.first() == QStringLiteral("Please wait while preparing for export..."))
        << texts.first().toStdString();
}

// Choice values of the option dialogs: the graphic export of all series' headers as one
// PNG, and the text export of all series as one file.
INSTANTIATE_TEST_SUITE_P(
    Exports, ExportOnScreen,
    ::testing::Values(Export{"graphic", 300, Cmd::ID_EXPORT_GRAPHIC, {0, 3, 5}, "all.png"},
                      Export{"text", 1000, Cmd::ID_EXPORT_TEXT, {0, 2, 4}, "all.csv"}),
    [](const ::testing::TestParamInfo<Export>& info) { return std::string(info.param.what); });

} // namespace

// Printing a folder as a long job, through File > Print on the main window into a PDF file:
// the progress window comes up while the printout runs, Cancel, Esc or its close box end
// the printout with no file left behind (a previous one stays as it was), the window takes
// no other input meanwhile, and a printout left alone gives every page.
#include "app/CommandIds.h"
#include "app/MainFrm.h"
#include "export/LongJob.h"
#include "grid/GridCtrl.h"
#include "tests/app/LongJobWindow.h"
#include "tests/app/MenuChoice.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/FileContents.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/PdfPrintDialog.h"
#include "tests/support/PdfReader.h"
#include "tests/support/SampleProject.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace
{
const QString kHall = QStringLiteral("\\Hall\\");
// Enough series for several pages.
constexpr int kSeries = 300;
const QString kTitle = QStringLiteral("Printing Hall.v3p ...");

class LongPrint : public LongJobWindow
{
protected:
    void SetUp() override { OpenFolder(kHall, kSeries); }

    // File > Print, the print dialog answered with a PDF file.
    void Print(const QString& pdf)
    {
        PdfPrintDialog dialog(pdf);
        ChooseFromMenu(*frame, Cmd::ID_PRINT);
        Flush();
        EXPECT_EQ(dialog.runs, 1);
    }

    // Runs `act` on the printout's progress window once its pages are being made.
    void ActWhileMakingPages(const std::function<void(QWidget* progress)>& act)
    {
        ActWhenGoing(kTitle, [this](QWidget*) { return Grid().GetPrintPageCount() > 0; }, act);
    }
};
} // namespace

// Whichever way the user ends it, the printout stops at once: the rest of the pages is not
// made, no file is left in the folder and a file of that name from before stays byte for
// byte. Meanwhile the page, the menu and the main window's close take nothing.
TEST_F(LongPrint, CancelEscOrTheCloseBoxEndThePrintoutAndLeaveNoFile)
{
    const QByteArray previous = "%PDF-1.4 an earlier printout";
    for (const SEnding& c : Endings())
    {
        SCOPED_TRACE(c.what);
        const QString pdf = out + QStringLiteral("/hall.pdf");
        QFile::remove(pdf);
        if (c.previousFile)
            FileContents::Put(pdf, previous);
        QString text;
        bool partial = false;
        bool closed = true;
        ActWhileMakingPages(
            [&](QWidget* shown)
            {
                text = shown->findChild<QWidget*>(QStringLiteral("text"))->accessibleName();
                // The printout's file so far lies beside the chosen one.
                partial = OutFiles().size() == (c.previousFile ? 2 : 1);
                closed = UseTheWindow();
                c.end(shown);
            });
        Print(pdf);
        CLongJob::SetStepHold({});

        ASSERT_TRUE(Acted());
        EXPECT_TRUE(partial);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Page 1 of "))) << text.toStdString();
        EXPECT_FALSE(closed);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened under the printout";
        EXPECT_EQ(Doc().GetSeriesCount(), kSeries);
        EXPECT_EQ(ShownFileJobWindow(kTitle), nullptr);
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
        EXPECT_TRUE(Grid().IsRedrawAllowed());
        if (c.previousFile)
        {
            EXPECT_EQ(OutFiles(), QStringList{QStringLiteral("hall.pdf")});
            EXPECT_EQ(FileContents::Bytes(pdf), previous);
        }
        else
        {
            EXPECT_EQ(OutFiles(), QStringList{});
        }
    }
}

// Left alone, the printout shows its progress with the page being made, asks to answer the
// events between every two rows it draws, and gives every page of the layout; a file of
// that name from before is replaced.
TEST_F(LongPrint, AFullPrintoutShowsItsProgressAndGivesEveryPage)
{
    const QString pdf = out + QStringLiteral("/hall.pdf");
    FileContents::Put(pdf, "an earlier printout");
    QStringList texts;
    int steps = 0;
    CLongJob::SetStepHold(
        [&]
        {
            ++steps;
            if (QWidget* shown = ShownFileJobWindow(kTitle))
            {
                const QString text = shown->findChild<QWidget*>(QStringLiteral("text"))->accessibleName();
                if (texts.isEmpty() || texts.back() != text)
                    texts.push_back(text);
                return false;
            }
            // Held until the window is up, so that it shows for a short printout too.
            return true;
        });
    Print(pdf);
    CLongJob::SetStepHold({});

    const int pages = Grid().GetPrintPageCount();
    ASSERT_GT(pages, 3);
    EXPECT_EQ(PdfPageCount(pdf), pages);
    EXPECT_EQ(OutFiles(), QStringList{QStringLiteral("hall.pdf")});
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Page %1 of %1").arg(pages))) << texts.join(u'|').toStdString();
    // A step before each summary and detail row laid out and drawn.
    EXPECT_GE(steps, 4 * kSeries);
    EXPECT_EQ(ShownFileJobWindow(kTitle), nullptr);
}

// A file that cannot be made is told, with its name, and nothing is written.
TEST_F(LongPrint, AFileThatCannotBeMadeIsTold)
{
    const QString pdf = out + QStringLiteral("/missing/hall.pdf");
    Print(pdf);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes.front().text.contains(pdf)) << boxes.boxes.front().text.toStdString();
    EXPECT_EQ(OutFiles(), QStringList{});
    EXPECT_TRUE(Grid().IsRedrawAllowed());
}

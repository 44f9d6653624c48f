// The exports of a folder as long jobs, through File > Export on the main window into a file:
// the progress window comes up while the export runs, Cancel, Esc or its close box end the
// export with no file left behind (a previous one stays as it was) and the project as it
// was, the window takes no other input meanwhile and is usable after, and an export left
// alone writes the whole file.
#include "app/CommandIds.h"
#include "app/MainFrm.h"
#include "export/LongJob.h"
#include "export/core/TextExport.h"
#include "grid/GridCtrl.h"
#include "seriesview/TabGrid.h"
#include "tests/app/LongJobWindow.h"
#include "tests/app/MenuChoice.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/FileContents.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/SampleProject.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
const QString kHall = QStringLiteral("\\Hall\\");
// Enough series for a few hundred steps of either export.
constexpr int kSeries = 300;
const QString kTitle = QStringLiteral("Exporting Hall.v3p ...");

struct SExport
{
    const char* what;
    uint32_t command;
    std::vector<int> choices; // of the option dialog
    const char* file;
};
// Choice values of the option dialogs: all series' headers as one PNG; all series as one
// text file in the Report layout.
const SExport kPicture{"picture", Cmd::ID_EXPORT_GRAPHIC, {0, 3, 5}, "hall.png"};
const SExport kText{"text", Cmd::ID_EXPORT_TEXT, {1, 2, 4}, "hall.csv"};

// What the page and the project are, to compare before and after an export.
struct SProject
{
    int series = 0;
    bool modified = false;
    std::vector<int> heights;
    std::vector<bool> expanded;
    bool operator==(const SProject&) const = default;
};

class LongExport : public LongJobWindow
{
protected:
    void SetUp() override
    {
        OpenFolder(kHall, kSeries);
        // Some series open, as they are at work.
        for (int i : {1, 7, 100})
            Page().SetSeriesOpen(i, true);
        Flush();
    }

    // File > Export as ..., the option dialog answered and the Save As dialog given the file.
    void Export(const SExport& e)
    {
        FileDialogRecorder files;
        files.Answer(out + u'/' + QLatin1String(e.file));
        ModalDialogRunner runner([&](QDialog& d) { ExportOptionDriver::Answer(d, e.choices); });
        ChooseFromMenu(*frame, e.command);
        Flush();
        EXPECT_EQ(runner.runs, 1);
    }

    // Runs `act` on the export's progress window once its bar has moved (the records or
    // the parts are being made).
    void ActWhileWriting(const std::function<void(QWidget* progress)>& act)
    {
        ActWhenGoing(
            kTitle, [](QWidget* shown) { return shown->findChild<QProgressBar*>(QStringLiteral("bar"))->value() > 0; },
            act);
    }

    SProject Project()
    {
        SProject p;
        p.series = Doc().GetSeriesCount();
        p.modified = Doc().IsModified();
        for (int row = 0; row < Grid().GetRowCount(); ++row)
            p.heights.push_back(Grid().GetRowHeight(row));
        for (int i = 0; i < Doc().GetSeriesCount(); ++i)
            p.expanded.push_back(Doc().IsSeriesExpanded(i));
        return p;
    }

    void EmptyOut() const
    {
        for (const QString& name : OutFiles())
            QFile::remove(out + u'/' + name);
    }
};
} // namespace

// Whichever way the user ends it, the export stops at once: no file is left in the folder,
// a file of that name from before stays byte for byte, and the page and the project are as
// they were. Meanwhile the page, the menu and the main window's close take nothing.
TEST_F(LongExport, CancelEscOrTheCloseBoxEndTheExportAndLeaveNoFile)
{
    const QByteArray previous = "an earlier export";
    const SProject before = Project();
    for (const SExport& e : {kPicture, kText})
    {
        for (const SEnding& c : Endings())
        {
            SCOPED_TRACE(std::string(e.what) + ", " + c.what);
            const QString file = out + u'/' + QLatin1String(e.file);
            EmptyOut();
            if (c.previousFile)
                FileContents::Put(file, previous);
            QString text;
            bool partial = false;
            bool closed = true;
            ActWhileWriting(
                [&](QWidget* shown)
                {
                    text = shown->findChild<QWidget*>(QStringLiteral("text"))->accessibleName();
                    // The export's file so far lies beside the chosen one.
                    partial = OutFiles().size() == (c.previousFile ? 2 : 1);
                    closed = UseTheWindow();
                    c.end(shown);
                });
            Export(e);
            CLongJob::SetStepHold({});

            ASSERT_TRUE(Acted());
            EXPECT_TRUE(partial);
            EXPECT_EQ(text, QStringLiteral("Creating %1 ...").arg(file)) << text.toStdString();
            EXPECT_FALSE(closed);
            EXPECT_TRUE(frame->isVisible());
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened under the export";
            EXPECT_EQ(ShownFileJobWindow(kTitle), nullptr);
            EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
            EXPECT_TRUE(Page().isEnabled());
            EXPECT_TRUE(Grid().IsRedrawAllowed());
            EXPECT_EQ(Project(), before);
            if (c.previousFile)
            {
                EXPECT_EQ(OutFiles(), QStringList{QLatin1String(e.file)});
                EXPECT_EQ(FileContents::Bytes(file), previous);
            }
            else
            {
                EXPECT_EQ(OutFiles(), QStringList{});
            }
        }
    }
}

// Left alone, the export shows its progress in its window and writes the whole file over
// one of that name from before; the window takes the next command as before.
TEST_F(LongExport, AFullExportShowsItsProgressAndWritesTheWholeFile)
{
    const SProject before = Project();
    for (const SExport& e : {kPicture, kText})
    {
        SCOPED_TRACE(e.what);
        const QString file = out + u'/' + QLatin1String(e.file);
        const QStringList others = OutFiles();
        FileContents::Put(file, "an earlier export");
        QStringList texts;
        QElapsedTimer waited;
        waited.start();
        CLongJob::SetStepHold(
            [&]
            {
                if (QWidget* shown = ShownFileJobWindow(kTitle))
                {
                    const QString text = shown->findChild<QWidget*>(QStringLiteral("text"))->accessibleName();
                    if (texts.isEmpty() || texts.back() != text)
                        texts.push_back(text);
                    return false;
                }
                // Held until the window is up, so that it shows for a short export too.
                return texts.isEmpty() && waited.elapsed() < kHeldStepWaitMs;
            });
        Export(e);
        CLongJob::SetStepHold({});

        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Creating %1 ...").arg(file))) << texts.join(u'|').toStdString();
        EXPECT_EQ(ShownFileJobWindow(kTitle), nullptr);
        QStringList expected = QStringList(others) << QLatin1String(e.file);
        expected.sort();
        EXPECT_EQ(OutFiles(), expected);
        EXPECT_EQ(Project(), before);
    }
    std::vector<int> all(kSeries);
    for (int i = 0; i < kSeries; ++i)
        all[size_t(i)] = i;
    const QString text = CTextExport(Doc(), CTextExport::LayoutReport).BuildText(all);
    const QByteArray bytes = FileContents::Bytes(out + QStringLiteral("/hall.csv"));
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2),
              text);
    // Every series' summary row under the headings.
    QImageReader picture(out + QStringLiteral("/hall.png"));
    const QImage image = picture.read();
    EXPECT_FALSE(image.isNull()) << picture.errorString().toStdString();
    EXPECT_EQ(image.height(), CTabGrid::kHeaderHeight + kSeries * CTabGrid::kSummaryHeight);
}

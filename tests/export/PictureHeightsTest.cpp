// The heights of open series in what the series page makes of them, as the user gets it in
// the main window: the graphic export (a file per series, one file, the clipboard) and the
// printed pages lay out every open series at the height its own content takes at the
// columns' widths, whether or not it was ever on the screen; and the page opens rows at
// heights measured at the width it has now, not at one it had before.
#include "app/MainFrm.h"
#include "export/ExportOptionDlg.h"
#include "export/LongJob.h"
#include "grid/GridCtrl.h"
#include "seriesview/GridCellSeries.h"
#include "seriesview/TabGrid.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/ExportOptionDriver.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/MemoryClipboard.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ModalDialogRunner.h"
#include "tests/support/PdfPrintDialog.h"
#include "tests/support/PdfReader.h"
#include "tests/support/PopupMenuRecorder.h"
#include "tests/support/SampleProject.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
const QString kHall = QStringLiteral("\\Hall\\");
const QDateTime kMorning(QDate(2024, 5, 6), QTime(9, 30));
const QString kComment = QStringLiteral("North face, ground before the readings\nchecked twice");
constexpr int kEqualSeries = 8;
// The user widens the mean column by this much.
constexpr int kWidenBy = 300;

// Choice values of the graphic export's option dialog.
constexpr int kGraphicAllData = 3;
constexpr int kGraphicOneFile = 5;
constexpr int kGraphicSeparateFiles = 6;
constexpr int kGraphicClipboard = 7;
// Items of the gripper's menu.
constexpr unsigned kMenuExpandAll = 1;
constexpr unsigned kMenuCollapseAll = 2;

class PictureHeights : public ::testing::Test, public SeriesPageWindow
{
protected:
    void SetUp() override
    {
        path = env.Dir().File(QStringLiteral("Heights.v3p"));
        out = env.Dir().Path() + QStringLiteral("/out");
        QDir().mkpath(out);
    }
    void TearDown() override { frame.reset(); }

    // Saves the series `fill` puts into the hall, all of them stored open, and shows them.
    void Open(const std::function<void(CVeskDoc&)>& fill)
    {
        {
            CVeskDoc doc;
            fill(doc);
            for (int i = 0; i < doc.LookupFolder(kHall)->GetSeriesCount(); ++i)
                doc.LookupFolder(kHall)->GetSeriesAt(i)->SetExpanded(1);
            ASSERT_TRUE(doc.SaveProject(path));
        }
        OpenWindow(path, boxes, kHall);
    }
    static void EqualSeries(CVeskDoc& doc)
    {
        for (int i = 0; i < kEqualSeries; ++i)
        {
            SampleProject::Add(doc, kHall, QStringLiteral("Shaft"),
                               SampleProject::Rebound(SeriesFixture::kHRC, {560, 600, 580}, kMorning));
            doc.LookupFolder(kHall)->SetSeriesComment(i, kComment);
        }
    }

    int DetailHeight(int series) { return Grid().GetRowHeight(2 * series + 2); }
    CGridCellSeries* SeriesCell(int series)
    {
        return dynamic_cast<CGridCellSeries*>(Grid().GetCell(2 * series + 2, CTabGrid::COL_NAME));
    }
    // The height the series takes at the columns' widths now, measured anew.
    int OwnHeight(int series)
    {
        SeriesCell(series)->ResetView();
        SeriesCell(series)->Expand(true);
        return DetailHeight(series);
    }

    // Drags the right edge of a column's heading by dx pixels, as the user widens it.
    void DragColumnEdge(int col, int dx)
    {
        Platform::Rect r;
        ASSERT_TRUE(Grid().GetCellRect(0, col, &r));
        const QPoint from(r.right - 1, (r.top + r.bottom) / 2);
        QTest::mousePress(Grid().viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(Grid().viewport(), from + QPoint(dx / 2, 0));
        QTest::mouseMove(Grid().viewport(), from + QPoint(dx, 0));
        QTest::mouseRelease(Grid().viewport(), Qt::LeftButton, {}, from + QPoint(dx, 0));
        Flush();
    }
    void ScrollTo(QAbstractSlider::SliderAction end)
    {
        Grid().verticalScrollBar()->triggerAction(end);
        Flush();
    }
    // The equal series opened, the mean column widened, then the last series looked at:
    // the series the screen never showed follow the width too. Returns the height they take
    // now.
    int WidenedAndAtTheEnd()
    {
        Open(EqualSeries);
        const int narrow = DetailHeight(0);
        DragColumnEdge(CTabGrid::COL_MEAN, kWidenBy);
        const int wide = DetailHeight(0);
        ScrollTo(QAbstractSlider::SliderToMaximum);
        EXPECT_FALSE(Grid().IsCellOnScreen(2, CTabGrid::COL_NAME));
        EXPECT_NE(wide, narrow) << "the layout follows the width";
        EXPECT_EQ(DetailHeight(kEqualSeries / 2), wide) << "out of sight, at the new width";
        return wide;
    }

    void GripperMenu(unsigned item)
    {
        Platform::Rect r;
        ASSERT_TRUE(Grid().GetCellRect(1, CTabGrid::COL_GRIPPER, &r));
        popups.Choose(item);
        QTest::mouseClick(Grid().viewport(), Qt::RightButton, {}, QPoint(r.left + 5, r.top + 5));
        Flush();
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    MemoryClipboard clipboard;
    PopupMenuRecorder popups;
    QString path;
    QString out;
};
} // namespace

TEST_F(PictureHeights, EqualSeriesGiveEqualPicturesPerSeriesWhetherOrNotTheyWereShown)
{
    const int wide = WidenedAndAtTheEnd();
    RunExport(Cmd::ID_EXPORT_GRAPHIC, {kGraphicAllData, kGraphicSeparateFiles}, out + QStringLiteral("/s.png"));
    EXPECT_TRUE(boxes.boxes.empty());
    const QImage first(out + QStringLiteral("/s1.png"));
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.height(), CTabGrid::kHeaderHeight + CTabGrid::kSummaryHeight + wide);
    for (int k = 2; k <= kEqualSeries; ++k)
    {
        const QImage picture(out + QStringLiteral("/s%1.png").arg(k));
        EXPECT_EQ(picture.size(), first.size()) << k;
        EXPECT_TRUE(picture == first) << k;
    }
}

TEST_F(PictureHeights, OneFileAndTheClipboardStackTheMeasuredHeights)
{
    const int wide = WidenedAndAtTheEnd();
    const int height = CTabGrid::kHeaderHeight + kEqualSeries * (CTabGrid::kSummaryHeight + wide);
    const QString file = out + QStringLiteral("/all.png");
    RunExport(Cmd::ID_EXPORT_GRAPHIC, {kGraphicAllData, kGraphicOneFile}, file);
    EXPECT_TRUE(boxes.boxes.empty());
    const QImage one(file);
    EXPECT_EQ(one.height(), height);

    // Back at the start with the page narrower again: every row takes the narrow height.
    DragColumnEdge(CTabGrid::COL_MEAN, -kWidenBy);
    ScrollTo(QAbstractSlider::SliderToMinimum);
    const int narrow = DetailHeight(0);
    ASSERT_NE(narrow, wide);
    EXPECT_EQ(DetailHeight(kEqualSeries / 2), narrow);
    RunExport(Cmd::ID_EXPORT_GRAPHIC, {kGraphicAllData, kGraphicClipboard});
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_TRUE(clipboard.Picture());
    EXPECT_EQ(clipboard.Picture()->height(),
              CTabGrid::kHeaderHeight + kEqualSeries * (CTabGrid::kSummaryHeight + narrow));
}

TEST_F(PictureHeights, PrintedPagesAreLaidOutFromMeasuredHeights)
{
    const int wide = WidenedAndAtTheEnd();
    const QString pdf = out + QStringLiteral("/series.pdf");
    PdfPrintDialog dialog(pdf);

    // A cancelled print dialog prints nothing.
    dialog.accept = false;
    Trigger(Cmd::ID_PRINT);
    ASSERT_EQ(dialog.runs, 1);
    EXPECT_FALSE(QFile::exists(pdf));

    // The pages take the rows' heights as the print found them once the dialog was
    // answered: every open series at its own height. While the first row is measured the
    // user tries to narrow the column again and to delete the series: the job drops it, so
    // the pages are laid out at the widths the rows were measured at.
    const int meanWidth = Grid().GetColumnWidth(CTabGrid::COL_MEAN);
    int steps = 0;
    CLongJob::SetStepHold(
        [&]
        {
            if (steps++ > 0)
                return false;
            DragColumnEdge(CTabGrid::COL_MEAN, -kWidenBy);
            QTest::keyClick(&Grid(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(&Grid(), Qt::Key_Delete);
            return true;
        });
    dialog.accept = true;
    Trigger(Cmd::ID_PRINT);
    CLongJob::SetStepHold({});
    ASSERT_EQ(dialog.runs, 2);
    EXPECT_GT(steps, 1);
    EXPECT_EQ(Grid().GetColumnWidth(CTabGrid::COL_MEAN), meanWidth);
    EXPECT_EQ(Doc().GetSeriesCount(), kEqualSeries);
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_GE(PdfPageCount(pdf), 1);
    for (int i = 0; i < kEqualSeries; ++i)
        EXPECT_EQ(DetailHeight(i), wide) << i;
    int named = 0;
    for (int page = 1; page <= PdfPageCount(pdf); ++page)
        named += int(PdfText(pdf, page).count(QStringLiteral("Shaft")));
    EXPECT_EQ(named, kEqualSeries);
}

// Series of three shapes and comment heights, the pattern over and over. The page opens the
// first of each measured and the others at its height; a series the screen showed keeps
// the height it had there. After the user widened a column, Collapse all and Expand all
// open every series at the height its own content takes at the new width, not at one
// measured (of it or of its kind) before.
TEST_F(PictureHeights, ExpandAllAfterAWiderColumnOpensEverySeriesAtItsHeightThere)
{
    constexpr int kCount = 12;
    Open(
        [](CVeskDoc& doc)
        {
            for (int i = 0; i < kCount; ++i)
            {
                switch (i % 3)
                {
                case 0:
                    SampleProject::Add(doc, kHall, QStringLiteral("A"),
                                       SampleProject::Rebound(SeriesFixture::kHRC, {560, 600, 580}, kMorning));
                    break;
                case 1:
                    SampleProject::Add(doc, kHall, QStringLiteral("B"),
                                       SampleProject::Rebound(SeriesFixture::kHRC, {500, 520, 510, 530}, kMorning));
                    doc.LookupFolder(kHall)->SetSeriesComment(i, kComment);
                    break;
                default:
                    SampleProject::Add(doc, kHall, QStringLiteral("C"), SampleProject::Depths({40, 42, 45}, kMorning));
                    doc.LookupFolder(kHall)->SetSeriesComment(
                        i, QStringLiteral("Near the edge of the plate, where the grinder ran across the face "
                                          "twice before the readings were taken"));
                    break;
                }
            }
        });
    // The last ones shown at this width, then the column widened over the first ones.
    ScrollTo(QAbstractSlider::SliderToMaximum);
    ScrollTo(QAbstractSlider::SliderToMinimum);
    DragColumnEdge(CTabGrid::COL_MEAN, kWidenBy);

    GripperMenu(kMenuCollapseAll);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(DetailHeight(i), 0) << i;
    GripperMenu(kMenuExpandAll);
    std::vector<int> opened;
    for (int i = 0; i < kCount; ++i)
        opened.push_back(DetailHeight(i));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(opened[size_t(i)], OwnHeight(i)) << i;
}

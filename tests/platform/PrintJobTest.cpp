#include "platform/gui/PrintJob.h"

#include "platform/gui/PainterCanvas.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/PdfReader.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace Platform;

namespace
{

// Draws a page of numbered lines of text, each page's lines its own.
void DrawLines(Canvas* dc, int page)
{
    LogFont lf;
    lf.height = -60;
    dc->SelectFont(Font(lf));
    for (int line = 0; line < 60; ++line)
    {
        Rect rect{0, line * 100, dc->GetDeviceCaps(HORZRES), line * 100 + 100};
        dc->DrawText(QStringLiteral("Page %1 line %2 %3").arg(page).arg(line).arg(page * 7919 + line * 104729),
                     &rect, DT_SINGLELINE | DT_LEFT);
    }
}

// A page of what printouts draw: texts of two weights, one turned, a clipped area, lines,
// fills, a polygon, a picture and a smooth curve, under the grid's mapping.
void DrawSampler(Canvas* dc)
{
    dc->SetMapMode(MM_ANISOTROPIC);
    dc->SetWindowExt({1000, 1414});
    dc->SetViewportExt({dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(VERTRES)});
    LogFont lf;
    lf.height = -11;
    lf.faceName = QStringLiteral("Arial");
    dc->SelectFont(Font(lf));
    Rect rect{20, 20, 980, 60};
    dc->DrawText(QStringLiteral("Series 12 - HV 10 - 245.7 (x\u0304) \u00b1 3.2"), &rect, DT_SINGLELINE | DT_LEFT);
    lf.weight = 700;
    dc->SelectFont(Font(lf));
    rect = {20, 20, 980, 60};
    dc->DrawText(QStringLiteral("Page 3 of 5480"), &rect, DT_SINGLELINE | DT_RIGHT | DT_VCENTER);
    lf.weight = 400;
    lf.escapement = 900;
    dc->SelectFont(Font(lf));
    dc->TextOut(40, 600, QStringLiteral("Turned"));
    dc->SaveDC();
    dc->IntersectClipRect({100, 100, 400, 160});
    dc->FillRect({50, 80, 450, 200}, Brush::Solid(0x00C0FF));
    dc->TextOut(90, 120, QStringLiteral("Clipped on both sides of the box"));
    dc->RestoreDC(-1);
    dc->SelectPen(Pen::Solid(1, 0xC0C0C0));
    for (int y = 220; y < 400; y += 20)
    {
        dc->MoveTo(20, y);
        dc->LineTo(980, y);
    }
    dc->SelectPen(Pen::Solid(3, 0x0000FF));
    dc->MoveTo(20, 420);
    dc->LineTo(700, 520);
    const Point triangle[] = {{600, 600}, {900, 620}, {700, 800}};
    dc->SelectBrush(Brush::Solid(0x00FF00));
    dc->SelectPen(Pen::Null());
    dc->Polygon(triangle, 3);
    QImage picture(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, qRgb(x * 16, y * 16, (x ^ y) * 16));
    dc->BitBlt(100, 900, 16, 16, picture, 0, 0);
    const PointF curve[] = {{100.0, 1100.0}, {300.0, 1000.0}, {500.0, 1200.0}, {900.0, 1050.0}};
    dc->SmoothPolyline(curve, 4, 0xFF0000, 2.5);
}

QStringList FilesIn(const TempDir& dir)
{
    return QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(PrintJob, WritesOnePdfPagePerStartedPage)
{
    TempDir dir;
    PrintChoice choice;
    choice.fileName = dir.File(QStringLiteral("job.pdf"));
    // The page as a printer of high resolution has it.
    QPdfWriter page(dir.File(QStringLiteral("page.pdf")));
    page.setResolution(1200);
    page.setPageSize(choice.pageSize);

    PrintJob job(choice);
    EXPECT_EQ(job.GetCanvas(), nullptr);
    ASSERT_TRUE(job.StartDoc(QStringLiteral("Grid")));
    Canvas* dc = job.GetCanvas();
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(dc->IsPrinting());
    EXPECT_EQ(dc->GetDeviceCaps(HORZRES), page.width());
    EXPECT_EQ(dc->GetDeviceCaps(VERTRES), page.height());
    for (int page = 1; page <= 3; ++page)
    {
        ASSERT_TRUE(job.StartPage());
        LogFont lf;
        lf.height = -120;
        dc->SelectFont(Font(lf));
        Rect rect{0, 0, dc->GetDeviceCaps(HORZRES), 400};
        dc->DrawText(QStringLiteral("Sheet number %1").arg(page), &rect, DT_SINGLELINE | DT_CENTER);
        EXPECT_GT(job.EndPage(), 0);
    }
    EXPECT_TRUE(job.EndDoc());
    EXPECT_EQ(job.GetCanvas(), nullptr);
    EXPECT_EQ(job.GetPageCount(), 3);

    const QString path = dir.File(QStringLiteral("job.pdf"));
    EXPECT_EQ(PdfPageCount(path), 3);
    EXPECT_TRUE(PdfText(path, 2).contains(QStringLiteral("Sheet number 2")));
    EXPECT_FALSE(PdfText(path, 2).contains(QStringLiteral("Sheet number 3")));
}

TEST(PrintJob, StepsOutOfOrderAreRefused)
{
    TempDir dir;
    PrintChoice choice;
    choice.fileName = dir.File(QStringLiteral("abort.pdf"));
    PrintJob job(choice);
    EXPECT_FALSE(job.StartPage());
    EXPECT_LE(job.EndPage(), 0);
    EXPECT_FALSE(job.EndDoc());
    ASSERT_TRUE(job.StartDoc(QStringLiteral("Grid")));
    EXPECT_FALSE(job.StartDoc(QStringLiteral("Again")));
    ASSERT_TRUE(job.StartPage());
    EXPECT_FALSE(job.StartPage());
    job.AbortDoc();
    EXPECT_EQ(job.GetCanvas(), nullptr);
    EXPECT_FALSE(job.EndDoc());
}

// The pages are written on a thread of the job's own while the next ones are drawn: a
// write the disk refuses there fails the drawing within a few pages, names the file, and
// leaves no file behind.
TEST(PrintJob, AWriteRefusedBehindTheDrawingFailsItAndLeavesNoFile)
{
    TempDir dir;
    PrintChoice choice;
    choice.fileName = dir.File(QStringLiteral("full.pdf"));
    constexpr int kPages = 400;
    int drawn = 0;
    bool failed = false;
    {
        FileSizeLimit limit(64 * 1024);
        PrintJob job(choice);
        ASSERT_TRUE(job.StartDoc(QStringLiteral("Grid")));
        for (int page = 1; page <= kPages && !failed; ++page)
        {
            while (!job.WaitForRoom(10))
            {
            }
            if (!job.StartPage())
            {
                failed = true;
                break;
            }
            DrawLines(job.GetCanvas(), page);
            failed = job.EndPage() <= 0;
            ++drawn;
        }
        if (failed)
            job.AbortDoc();
        else
            failed = !job.EndDoc();
        EXPECT_TRUE(job.ErrorMessage().contains(choice.fileName)) << job.ErrorMessage().toStdString();
    }
    EXPECT_TRUE(failed);
    EXPECT_LT(drawn, kPages);
    EXPECT_EQ(FilesIn(dir), QStringList());
}

// Given up while drawn pages still wait for the writer: none of them is written, and
// neither the file nor its temporary one is left.
TEST(PrintJob, GivenUpWithPagesWaitingLeavesNoFile)
{
    TempDir dir;
    PrintChoice choice;
    choice.fileName = dir.File(QStringLiteral("given-up.pdf"));
    PrintJob job(choice);
    ASSERT_TRUE(job.StartDoc(QStringLiteral("Grid")));
    for (int page = 1; page <= 30; ++page)
    {
        ASSERT_TRUE(job.StartPage());
        DrawLines(job.GetCanvas(), page);
        ASSERT_GT(job.EndPage(), 0);
    }
    job.AbortDoc();
    EXPECT_EQ(job.GetCanvas(), nullptr);
    EXPECT_EQ(FilesIn(dir), QStringList());
}

// A page recorded as it is drawn and played into the PDF on the writer's thread looks as
// the same page drawn straight into a PDF: same fonts, places, clips and pictures.
TEST(PrintJob, APageLooksAsDrawnStraightIntoThePdf)
{
    TempDir dir;
    PrintChoice choice;
    choice.fileName = dir.File(QStringLiteral("played.pdf"));
    PrintJob job(choice);
    ASSERT_TRUE(job.StartDoc(QStringLiteral("Grid")));
    ASSERT_TRUE(job.StartPage());
    DrawSampler(job.GetCanvas());
    ASSERT_GT(job.EndPage(), 0);
    ASSERT_TRUE(job.EndDoc());

    const QString straight = dir.File(QStringLiteral("straight.pdf"));
    {
        QPdfWriter writer(straight);
        writer.setResolution(1200);
        writer.setPageSize(choice.pageSize);
        QPainter painter(&writer);
        const QRect page(0, 0, writer.width(), writer.height());
        PainterCanvas canvas(painter, page, QRegion(page), true);
        DrawSampler(&canvas);
    }

    const QImage played = QImage::fromData(PdfPagePng(choice.fileName, 1, 150), "PNG");
    const QImage expected = QImage::fromData(PdfPagePng(straight, 1, 150), "PNG");
    ASSERT_FALSE(expected.isNull());
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected);
    EXPECT_EQ(PdfText(choice.fileName), PdfText(straight));
}

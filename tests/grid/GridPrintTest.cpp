#include "GridTestSupport.h"

#include "grid/PageText.h"
#include "platform/core/StringTable.h"
#include "platform/gui/PrintJob.h"
#include "platform/gui/RecordingCanvas.h"
#include "tests/support/PdfReader.h"
#include "tests/support/PdfPrintDialog.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>

using namespace Platform;

namespace
{

class GridPrintTest : public GridFixture
{
protected:
    void SetUp() override
    {
        GridFixture::SetUp();
        StringTable::Instance().Set(0xE000, QStringLiteral("Veskador 3"));
        StringTable::Instance().Set(1021, QStringLiteral("Page %d of %d"));
        StringTable::Instance().Set(2001, QStringLiteral("dd.MM.yyyy"));
        StringTable::Instance().Set(2002, QStringLiteral("HH:mm"));
        texts.headerLeft = QStringLiteral("Velmor");
        texts.headerCentre = QStringLiteral("Measurement objects");
        texts.pageFormatId = 1021;
        texts.title = QStringLiteral("Project.v3p");
        texts.dateFormatId = 2001;
        texts.timeFormatId = 2002;
    }
    void TearDown() override { SetPrintDialogService(nullptr); }

    // 1 heading row and `rows` rows "Row n" of 22 pixels, 3 columns of 100.
    void Fill(int rows)
    {
        Build(rows + 1, 3, 1, 0, 22, 100);
        grid->SetItemText(0, 0, QStringLiteral("Name"));
        for (int r = 1; r <= rows; ++r)
            grid->SetItemText(r, 0, QStringLiteral("Row %1").arg(r));
    }

    QString Print(bool selection = false)
    {
        const QString path = dir.File(QStringLiteral("grid.pdf"));
        PdfPrintDialog dialog(path, selection);
        grid->Print(&texts);
        return path;
    }

    TempDir dir;
    GRIDPRINTTEXTS texts;
};
} // namespace

TEST_F(GridPrintTest, PagesByRowsWithHeadingsHeaderAndFooterOnEveryPage)
{
    Fill(60);
    const QString path = Print();
    const int pages = grid->GetPrintPageCount();
    ASSERT_GT(pages, 1);
    EXPECT_EQ(PdfPageCount(path), pages);

    int rowsSeen = 0;
    for (int page = 1; page <= pages; ++page)
    {
        const QString text = PdfText(path, page);
        SCOPED_TRACE(page);
        EXPECT_TRUE(text.contains(QStringLiteral("Velmor")));
        EXPECT_TRUE(text.contains(QStringLiteral("Measurement objects")));
        EXPECT_TRUE(text.contains(QStringLiteral("Veskador 3"))); // empty right header: the title
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages)));
        EXPECT_TRUE(text.contains(QStringLiteral("Project.v3p")));
        EXPECT_TRUE(
            text.contains(QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d"))));
        EXPECT_TRUE(text.contains(QStringLiteral("Name")));
        rowsSeen += static_cast<int>(text.count(QRegularExpression(QStringLiteral("Row \\d+"))));
    }
    // Every row printed once.
    EXPECT_EQ(rowsSeen, 60);
    EXPECT_TRUE(PdfText(path, pages).contains(QStringLiteral("Row 60")));
}

TEST_F(GridPrintTest, SelectionOnlyPrintsRowsWhoseSecondCellIsSelected)
{
    Fill(60);
    for (int row : {3, 40, 41})
        grid->SetItemState(row, 1, CELLSTATE_SELECTED);
    grid->SetItemState(5, 0, CELLSTATE_SELECTED); // column 0 does not count
    const QString path = Print(true);
    EXPECT_EQ(PdfPageCount(path), 1);
    const QString text = PdfText(path);
    EXPECT_TRUE(text.contains(QStringLiteral("Row 3")));
    EXPECT_TRUE(text.contains(QStringLiteral("Row 41")));
    EXPECT_FALSE(text.contains(QStringLiteral("Row 5\n")));
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("Row \\d+"))), 3);
}

TEST_F(GridPrintTest, ARowTallerThanAPageGoesOnOverTheNextPages)
{
    Fill(3);
    grid->SetItemText(2, 0, QStringLiteral("Tall"));
    grid->SetRowHeight(2, 5000);
    const QString path = Print();
    const int pages = grid->GetPrintPageCount();
    EXPECT_GT(pages, 5);
    EXPECT_EQ(PdfPageCount(path), pages);
    EXPECT_TRUE(PdfText(path, 1).contains(QStringLiteral("Row 1")));
    EXPECT_TRUE(PdfText(path, pages).contains(QStringLiteral("Row 3")));
    EXPECT_EQ(PdfText(path).count(QStringLiteral("Tall")), 1);

    // A heading taller than the page leaves no room for rows: each still gets a page.
    grid->SetRowHeight(2, 22);
    grid->SetRowHeight(0, 5000);
    const QString crowded = Print();
    EXPECT_EQ(grid->GetPrintPageCount(), 3);
    EXPECT_EQ(PdfPageCount(crowded), 3);
    EXPECT_TRUE(PdfText(crowded, 3).contains(QStringLiteral("Page 3 of 3")));
}

// Rows in pairs as the series page has them: a name row and below it a detail row, whose
// group starts with the name row.
class GridPrintGroups : public GridPrintTest
{
protected:
    void FillPairs(int pairs, int detailHeight)
    {
        owner.groupStart = [](int row) { return row % 2 == 0 ? row - 1 : row; };
        grid->SetNotifyTarget(&owner);
        Fill(2 * pairs);
        for (int k = 1; k <= pairs; ++k)
        {
            grid->SetItemText(2 * k - 1, 0, QStringLiteral("Name %1").arg(k));
            grid->SetItemText(2 * k, 0, QStringLiteral("Detail %1").arg(k));
            grid->SetRowHeight(2 * k, detailHeight);
        }
    }
    static bool Has(const QString& text, const QString& what, int k)
    {
        return text.contains(QRegularExpression(QStringLiteral("\\b%1 %2\\b").arg(what).arg(k)));
    }

    NotifyRecorder owner;
};

TEST_F(GridPrintGroups, ANameRowAndItsDetailRowStayOnOnePage)
{
    // Two and a half pairs fit a page: before, every second page began with a detail row
    // whose name row ended the page before.
    constexpr int kPairs = 12;
    FillPairs(kPairs, 150);
    const QString path = Print();
    const int pages = grid->GetPrintPageCount();
    ASSERT_GT(pages, 2);
    ASSERT_EQ(PdfPageCount(path), pages);
    int names = 0;
    for (int page = 1; page <= pages; ++page)
    {
        SCOPED_TRACE(page);
        const QString text = PdfText(path, page);
        for (int k = 1; k <= kPairs; ++k)
        {
            EXPECT_EQ(Has(text, QStringLiteral("Name"), k), Has(text, QStringLiteral("Detail"), k)) << k;
            names += Has(text, QStringLiteral("Name"), k) ? 1 : 0;
        }
    }
    EXPECT_EQ(names, kPairs);
}

TEST_F(GridPrintGroups, ADetailRowTallerThanAPageGoesOnBelowItsNameRowAgain)
{
    FillPairs(3, 22);
    grid->SetRowHeight(4, 4000);
    const QString path = Print();
    const int pages = grid->GetPrintPageCount();
    ASSERT_GT(pages, 4);
    ASSERT_EQ(PdfPageCount(path), pages);
    // The first page ends before the second pair: the pair does not fit any page, and
    // starts one of its own.
    const QString first = PdfText(path, 1);
    EXPECT_TRUE(Has(first, QStringLiteral("Detail"), 1));
    EXPECT_FALSE(Has(first, QStringLiteral("Name"), 2));
    int detailTexts = 0;
    for (int page = 2; page <= pages; ++page)
    {
        SCOPED_TRACE(page);
        const QString text = PdfText(path, page);
        EXPECT_TRUE(Has(text, QStringLiteral("Name"), 2));
        EXPECT_FALSE(Has(text, QStringLiteral("Name"), 1));
        detailTexts += Has(text, QStringLiteral("Detail"), 2) ? 1 : 0;
    }
    // Printed (a line the page's end cuts shows on both pages).
    EXPECT_GE(detailTexts, 1);
    const QString last = PdfText(path, pages);
    EXPECT_TRUE(Has(last, QStringLiteral("Name"), 3));
    EXPECT_TRUE(Has(last, QStringLiteral("Detail"), 3));
}

namespace
{
// A cell that tells where it may not be cut and notes the part of it each page shows, from
// its top (bottom exclusive).
class KeepingCell : public CGridCell
{
public:
    std::vector<GridPrintKeep> GetPrintKeeps(Canvas*, int, int, Rect) override { return Keeps(); }
    bool PrintCell(Canvas* dc, int row, int col, Rect rect) override
    {
        Rect clip;
        dc->GetClipBox(&clip);
        Shown().push_back({std::max(clip.top, rect.top) - rect.top, std::min(clip.bottom, rect.bottom + 1) - rect.top});
        return CGridCell::PrintCell(dc, row, col, rect);
    }
    static std::vector<GridPrintKeep>& Keeps()
    {
        static std::vector<GridPrintKeep> keeps;
        return keeps;
    }
    static std::vector<std::pair<int, int>>& Shown()
    {
        static std::vector<std::pair<int, int>> shown;
        return shown;
    }
};
} // namespace

// A row taller than a page ends each page where its cell allows: above a line or a picture
// the page's end would cut, inside a picture taller than a page only between its lines, and
// at the page's end only where a single line is taller than the page.
TEST_F(GridPrintTest, ARowTallerThanAPageEndsItsPagesWhereItsCellAllows)
{
    constexpr int kTall = 3000;
    Fill(3);
    grid->SetRowHeight(2, kTall);
    ASSERT_TRUE(grid->SetCellType(2, 0, &MakeGridCell<KeepingCell>));
    // One logical unit a device pixel, so that the clip boxes are exact.
    RecordingCanvas paper({0, 0, 780, 1100}, 6, 12, true);
    // Where each page after the first takes the row up, and a check that the pages tile it.
    auto cuts = [&](const std::vector<GridPrintKeep>& keeps)
    {
        KeepingCell::Keeps() = keeps;
        KeepingCell::Shown().clear();
        GridPrintInfo info;
        grid->OnBeginPrinting(&paper, &info, false);
        for (int page = 1; page <= grid->GetPrintPageCount(); ++page)
        {
            info.currentPage = page;
            grid->OnPrint(&paper, &info, &texts, false);
        }
        grid->OnEndPrinting(&paper, &info);
        const auto& shown = KeepingCell::Shown();
        std::vector<int> at;
        for (size_t k = 1; k < shown.size(); ++k)
        {
            EXPECT_EQ(shown[k - 1].second - 1, shown[k].first) << "page " << k;
            at.push_back(shown[k].first);
        }
        EXPECT_EQ(shown.empty() ? 0 : shown.back().second, kTall);
        return at;
    };
    const std::vector<int> full = cuts({});
    ASSERT_GE(full.size(), 2u);
    const int end = full[0];

    // Lines every 40 units through a picture taller than a page; the page ends above the
    // line its end would cut.
    std::vector<GridPrintKeep> tallPicture{{100, 2 * end, false}};
    int belowLines = end;
    for (int y = 100; y + 12 <= 2 * end; y += 40)
    {
        tallPicture.push_back({y, y + 12, true});
        if (y < end && end < y + 12)
            belowLines = y;
    }
    struct Case
    {
        const char* what;
        std::vector<GridPrintKeep> keeps;
        int firstCut;
        // Whether a cut may fall inside a picture, inside a line.
        bool throughPicture;
        bool throughLine;
    };
    const Case cases[] = {
        {"a line across the page's end", {{end - 5, end + 7, true}}, end - 5, false, false},
        {"a line ending at the page's end", {{end - 12, end, true}}, end, false, false},
        {"a picture across the page's end", {{end - 200, end + 100, false}}, end - 200, false, false},
        {"a line inside a picture across the page's end",
         {{end - 200, end + 100, false}, {end - 250, end - 190, true}},
         end - 250,
         false,
         false},
        {"lines through a picture taller than a page", tallPicture, belowLines, true, false},
        {"a line taller than a page", {{50, 3 * end, true}}, end, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<int> at = cuts(c.keeps);
        ASSERT_FALSE(at.empty());
        EXPECT_EQ(at[0], c.firstCut);
        for (int cut : at)
        {
            for (const GridPrintKeep& k : c.keeps)
            {
                if (k.top < cut && cut < k.bottom)
                {
                    EXPECT_TRUE(k.text ? c.throughLine : c.throughPicture) << cut << " in " << k.top << "-" << k.bottom;
                }
            }
        }
    }
}

TEST_F(GridPrintTest, CancelledDialogPrintsNothing)
{
    Fill(3);
    const QString path = dir.File(QStringLiteral("none.pdf"));
    PdfPrintDialog dialog(path, false);
    dialog.accept = false;
    grid->Print(&texts);
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_FALSE(QFile::exists(path));
}

TEST(PageText, TakesExactlyThePageAndThePageCount)
{
    struct Case
    {
        const char* format;
        const char* expected;
    } cases[] = {
        {"Page %d of %d", "Page 2 of 7"},
        {"%d/%d", "2/7"},
        {"Seite %i von %u (100%%)", "Seite 2 von 7 (100%)"},
        {"[%03d|%-3d]", "[002|7  ]"},
        {"Page %d", "2/7"},             // one field only
        {"Page %d of %d of %d", "2/7"}, // three
        {"Page %s of %d", "2/7"},       // a text field would read garbage
        {"Page %n%d", "2/7"},
        {"%d of %d%", "2/7"},
        {"", "2/7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatPageText(QString::fromLatin1(c.format), 2, 7), QString::fromLatin1(c.expected))
            << c.format;
}

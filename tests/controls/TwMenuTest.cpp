/*
 * Tests TwMenu, an owner-drawn menu built on QMenu: its colour helpers, how appended items become
 * Qt actions and image variants, item measuring and drawing, its behaviour as a live popup, and
 * tracking through the popup service. Most tests switch the application style with StyleScope,
 * because the classic and XP-like looks measure and draw differently. Drawing goes to a
 * RecordingCanvas whose recorded operations the tests filter by kind and compare with exact
 * rectangles and colours. Items are measured before they are drawn wherever column positions
 * matter, since measuring records the widest text and accelerator that drawing then uses.
 */
#include "controls/TwMenu.h"
#include "platform/gui/BitmapTable.h"
#include "platform/gui/PopupMenu.h"
#include "platform/gui/RecordingCanvas.h"
#include "platform/gui/SystemLook.h"
#include "resources/BuiltInBitmaps.h"
#include "tests/support/HangBound.h"
#include "tests/support/PopupMenuRecorder.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

using namespace Platform;
using Kind = CanvasOp::Kind;

namespace
{

// Switches the application style for one test: "windows" gives the classic menu look,
// any other style the XP-like one.
class StyleScope
{
public:
    // Saves the current style's name before replacing the style, so the destructor can put it
    // back.
    explicit StyleScope(const char* name) : m_previous(QApplication::style()->name())
    {
        QApplication::setStyle(QString::fromLatin1(name));
    }
    // Restores the saved style so later tests start from it. Two scopes in one test unwind in
    // reverse: the inner one restores the outer one's style, and the outer one restores the
    // original.
    ~StyleScope() { QApplication::setStyle(m_previous); }

private:
    QString m_previous;
};

// Builds a 16x16 image list from one built-in bitmap. The tests pick images from it by index and
// use 99 as an index outside the list.
ImageList EditImages()
{
    ImageList images(16, 16);
    // The bitmap table is looked up on the next line, so the built-in bitmaps are registered
    // first.
    RegisterBuiltInBitmaps();
    images.Add(Platform::BitmapTable::Instance().Get(1312), Rgb(255, 255, 255));
    return images;
}

std::vector<CanvasOp> OpsOf(const RecordingCanvas& dc, Kind kind)
{
    return dc.OpsOf(kind);
}

// Fills the fields DrawItem reads: the canvas, the item, the item's rectangle and the ODS_ state
// bits.
TwDrawItemInfo DrawInfo(RecordingCanvas& dc, const TwMenuData* item, Rect rc, unsigned state)
{
    TwDrawItemInfo info;
    info.dc = &dc;
    info.item = item;
    info.rcItem = rc;
    info.itemState = state;
    return info;
}

// True if any FillRect matches both the rectangle and the colour exactly. Order and number of
// fills are not checked, so a fill that is later painted over still counts.
bool HasFill(const RecordingCanvas& dc, Rect rect, ColorRef color)
{
    for (const CanvasOp& op : dc.OpsOf(Kind::FillRect))
        if (op.rect == rect && op.color == color)
            return true;
    return false;
}

} // namespace

// Lightening moves each channel toward 255 by the factor and darkening scales it by one minus the
// factor, both truncated. For example, 100 lightened by 0.5 is 100 + 155 * 0.5 = 177.5, giving
// 177, and 255 darkened by 0.02 is 249.9, giving 249. A factor of 1 gives white or black, and
// factors below 0 or above 1 leave the colour unchanged.
TEST(TwMenuColours, LightenAndDarkenTruncateAndIgnoreFactorsOutsideTheUnitInterval)
{
    struct Case
    {
        ColorRef color;
        double factor;
        ColorRef lightened;
        ColorRef darkened;
    };
    const Case cases[] = {
        {Rgb(100, 0, 255), 0.5, Rgb(177, 127, 255), Rgb(50, 0, 127)},
        {Rgb(100, 3, 255), 0.02, Rgb(103, 8, 255), Rgb(98, 2, 249)},
        {Rgb(10, 20, 30), 1.0, Rgb(255, 255, 255), Rgb(0, 0, 0)},
        {Rgb(10, 20, 30), 0.0, Rgb(10, 20, 30), Rgb(10, 20, 30)},
        {Rgb(10, 20, 30), -0.1, Rgb(10, 20, 30), Rgb(10, 20, 30)},
        {Rgb(10, 20, 30), 1.5, Rgb(10, 20, 30), Rgb(10, 20, 30)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TwMenu::LightenColor(c.color, c.factor), c.lightened) << c.factor;
        EXPECT_EQ(TwMenu::DarkenColor(c.color, c.factor), c.darkened) << c.factor;
    }
}

TEST(TwMenuItems, AppendMapsItemsToActionsWithTheirIdsAndStates)
{
    StyleScope style("fusion");
    const ImageList images = EditImages();
    TwMenu menu;
    ASSERT_TRUE(menu.AppendItem(QStringLiteral("Cut"), 0, 3, &images, 1));
    // Id 0 makes a separator whatever the flags, keeping only the by-position flag.
    ASSERT_TRUE(menu.AppendItem(QStringLiteral("ignored"), MF_GRAYED | MF_CHECKED | MF_BYPOSITION, 0));
    ASSERT_TRUE(menu.AppendItem(QStringLiteral("Paste\tCtrl+V"), MF_OWNERDRAW | MF_GRAYED, 5, &images, 3));
    ASSERT_TRUE(menu.AppendItem(QStringLiteral("Metric"), MF_CHECKED, 1));
    ASSERT_TRUE(menu.AppendItem(QStringLiteral("No image"), 0, 9, &images, 99));

    const auto& items = menu.Items();
    ASSERT_EQ(items.size(), 5u);
    // Item 0 was appended with no flags, yet it reads MF_OWNERDRAW: AppendItem adds that flag to
    // each item, separators included.
    EXPECT_EQ(items[0]->flags, MF_OWNERDRAW);
    EXPECT_EQ(items[1]->flags, MF_BYPOSITION | MF_SEPARATOR | MF_OWNERDRAW);
    EXPECT_TRUE(items[1]->action->isSeparator());
    EXPECT_EQ(items[2]->flags, MF_OWNERDRAW | MF_GRAYED);

    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 5);
    // Each action's data carries the item's id, which is how a triggered action is mapped back to
    // its command.
    EXPECT_EQ(actions[0]->data().toUInt(), 3u);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[2]->isEnabled());
    // Qt sees only the text before the tab; the item keeps the whole text.
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Paste"));
    EXPECT_EQ(items[2]->text, QStringLiteral("Paste\tCtrl+V"));
    EXPECT_TRUE(actions[3]->isChecked());

    // In the XP-like look each image gets its lightened, shadow and greyed variants.
    ASSERT_NE(items[0]->ownImages, nullptr);
    // One original image plus its lightened, shadow and greyed variants gives 4.
    EXPECT_EQ(items[0]->ownImages->GetImageCount(), 4);
    EXPECT_EQ(items[0]->imageIndex, 0);
    // An index outside the list leaves the item without image.
    EXPECT_EQ(items[4]->ownImages, nullptr);
    EXPECT_EQ(items[4]->imageIndex, -1);
    // An item appended without an image list gets no image list of its own.
    EXPECT_EQ(items[3]->ownImages, nullptr);

    // Only menus built while the classic style is active get the classic image handling: a single
    // image with no variants.
    StyleScope classic("windows");
    TwMenu plain;
    plain.AppendItem(QStringLiteral("Cut"), 0, 3, &images, 1);
    EXPECT_EQ(plain.Items()[0]->ownImages->GetImageCount(), 1);
}

TEST(TwMenuItems, VariantsChangeEveryPixelButTheButtonFace)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    // A fully transparent pixel, used to check that transparency maps to the button face rather
    // than being recoloured.
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(1, 0, qRgb(30, 60, 90));
    const ColorRef face = GetSysColor(COLOR_BTNFACE);
    const ColorRef shadow = GetSysColor(COLOR_BTNSHADOW);
    auto at = [](const QImage& img, int x)
    {
        const QRgb p = img.pixel(x, 0);
        return Rgb(qRed(p), qGreen(p), qBlue(p));
    };

    const QImage lightened = TwMenu::MakeVariant(image, TwMenu::Variant::Lightened);
    // The transparent pixel becomes the button face, and the opaque one is lightened by 0.3.
    EXPECT_EQ(at(lightened, 0), face);
    EXPECT_EQ(at(lightened, 1), TwMenu::LightenColor(Rgb(30, 60, 90), 0.3));
    // The shadow variant paints every opaque pixel in the button shadow colour, whatever its own
    // colour.
    EXPECT_EQ(at(TwMenu::MakeVariant(image, TwMenu::Variant::Shadow), 1), shadow);
    // Grey level (30 + 60 + 90) / 3 = 60 lightens the shadow colour by 60 / 255.
    EXPECT_EQ(at(TwMenu::MakeVariant(image, TwMenu::Variant::Greyed), 1),
              TwMenu::LightenColor(shadow, 60 / 255.0));

    // Embossed: the outline in the highlight colour one pixel right and down, the shadow
    // colour on top at its own place, the rest the background.
    QImage square(3, 3, QImage::Format_ARGB32);
    square.fill(qRgba(0, 0, 0, 0));
    square.setPixel(0, 0, qRgb(0, 0, 0));
    square.setPixel(1, 1, qRgb(0, 0, 0));
    const ColorRef background = Rgb(1, 2, 3);
    const QImage embossed = TwMenu::MakeEmbossed(square, background);
    auto px = [&](int x, int y)
    {
        const QRgb p = embossed.pixel(x, y);
        return Rgb(qRed(p), qGreen(p), qBlue(p));
    };
    // Pixel (1,1) gets the highlight from (0,0)'s outline shifted right and down, but its own
    // shadow is drawn on top. Pixel (2,2) gets only the shifted highlight from (1,1). Untouched
    // pixels such as (1,0) and (0,2) show the background.
    EXPECT_EQ(px(0, 0), shadow);
    EXPECT_EQ(px(1, 1), shadow);
    EXPECT_EQ(px(2, 2), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(px(1, 0), background);
    EXPECT_EQ(px(0, 2), background);
}

TEST(TwMenuMeasure, WidthsFollowTheWidestTextAndAcceleratorSoFarInEachLook)
{
    // Recording canvas: 6 pixels a character, lines 12 high, so the menu line is 18.
    struct Case
    {
        const char* style;
        int openWidth;
        int cutWidth;
        int longWidth;
        int height;
        int separatorHeight;
    };
    const Case cases[] = {
        // Classic: 2 x image width + widest text + widest accelerator + 10 + 1.
        {"windows", 32 + 24 + 10 + 1, 32 + 24 + 36 + 10 + 1, 32 + 78 + 36 + 10 + 1, 20, 10},
        // XP-like: image width + the same + 7 + 8.
        {"fusion", 16 + 24 + 10 + 15, 16 + 24 + 36 + 10 + 15, 16 + 78 + 36 + 10 + 15, 23, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.style);
        StyleScope style(c.style);
        TwMenu menu;
        menu.AppendItem(QStringLiteral("Open"), 0, 1);
        menu.AppendItem(QStringLiteral("Cut\tCtrl+X"), 0, 2);
        menu.AppendItem(QString(), 0, 0);
        menu.AppendItem(QStringLiteral("Properties..."), 0, 3);
        RecordingCanvas dc;
        auto measure = [&](size_t i)
        {
            TwMeasureItemInfo info;
            info.item = menu.Items()[i].get();
            menu.MeasureItem(info, dc);
            return info;
        };
        // "Open" is 4 characters, so 24 wide, with no accelerator yet. Classic: 32 + 24 + 0 + 10 +
        // 1 = 67.
        EXPECT_EQ(measure(0).itemWidth, c.openWidth);
        // "Cut" (18) is narrower than "Open", so the widest text stays 24. "Ctrl+X" sets the
        // widest accelerator to 36.
        EXPECT_EQ(measure(1).itemWidth, c.cutWidth);
        const TwMeasureItemInfo separator = measure(2);
        // A separator has no width of its own. Only its height differs between the looks.
        EXPECT_EQ(separator.itemWidth, 0);
        EXPECT_EQ(separator.itemHeight, c.separatorHeight);
        const TwMeasureItemInfo longItem = measure(3);
        // "Properties..." is 13 characters, so 78 wide. Classic: 32 + 78 + 36 + 11 = 157.
        EXPECT_EQ(longItem.itemWidth, c.longWidth);
        EXPECT_EQ(longItem.itemHeight, c.height);
        // A long item widens every item measured after it; nothing shrinks again.
        EXPECT_EQ(measure(0).itemWidth, c.longWidth);
        EXPECT_EQ(menu.WidestText(), 78);
        EXPECT_EQ(menu.WidestAccelerator(), 36);
    }
}

TEST(TwMenuMeasure, ImageSizeSetsTheItemAndClassicSeparatorHeights)
{
    StyleScope style("windows");
    TwMenu menu;
    menu.SetImageSize(20, 19);
    menu.AppendItem(QStringLiteral("Expand all"), 0, 1);
    menu.AppendItem(QString(), 0, 0);
    RecordingCanvas dc;
    // The item rows and their separator are measured with the same canvas, so both see the image
    // size set above.
    TwMeasureItemInfo item{menu.Items()[0].get()};
    TwMeasureItemInfo separator{menu.Items()[1].get()};
    menu.MeasureItem(item, dc);
    menu.MeasureItem(separator, dc);
    // The 19-pixel image, not the 12-pixel text line, sets the height. The classic separator grows
    // from 10 to 11 with it.
    EXPECT_EQ(item.itemHeight, 23);
    // 2 x 20 image width + "Expand all" at 60 + 10 + 1. No accelerator has been measured, so it
    // adds nothing.
    EXPECT_EQ(item.itemWidth, 40 + 60 + 10 + 1);
    EXPECT_EQ(separator.itemHeight, 11);
}

TEST(TwMenuDrawClassic, SelectedItemWithImageRaisesTheImageBoxAndAlignsTheAcceleratorColumn)
{
    StyleScope style("windows");
    const ImageList images = EditImages();
    TwMenu menu;
    menu.AppendItem(QStringLiteral("Cut\tCtrl+X"), 0, 3, &images, 1);
    menu.AppendItem(QStringLiteral("Rename"), 0, 7, &images, 5);
    RecordingCanvas dc;
    // Measuring both items records "Rename" (36) as the widest text, which places Cut's
    // accelerator column below.
    for (const auto& item : menu.Items())
    {
        TwMeasureItemInfo info{item.get()};
        menu.MeasureItem(info, dc);
    }
    // Drops the operations measuring recorded, so only the drawing's operations are checked.
    dc.Clear();
    const Rect rc{0, 20, 160, 40};
    menu.DrawItem(DrawInfo(dc, menu.Items()[0].get(), rc, ODS_SELECTED));

    const ColorRef bg = GetSysColor(COLOR_BTNFACE);
    // The highlight bar starts right of the image box.
    EXPECT_TRUE(HasFill(dc, {21, 20, 160, 40}, GetSysColor(COLOR_HIGHLIGHT)));
    // The image box spans x 0 to 20 on the left. Its face is filled one pixel inside the frame.
    EXPECT_TRUE(HasFill(dc, {1, 21, 19, 39}, bg));
    // Raised frame: highlight on the top edge, shadow on the right.
    EXPECT_TRUE(HasFill(dc, {0, 20, 19, 21}, GetSysColor(COLOR_BTNHIGHLIGHT)));
    EXPECT_TRUE(HasFill(dc, {19, 20, 20, 40}, GetSysColor(COLOR_BTNSHADOW)));
    const auto images1 = OpsOf(dc, Kind::AlphaBlend);
    ASSERT_EQ(images1.size(), 1u);
    // The 16x16 image sits two pixels inside the item's top-left corner.
    EXPECT_EQ(images1[0].rect, (Rect{2, 22, 18, 38}));

    const auto texts = OpsOf(dc, Kind::DrawText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, QStringLiteral("Cut"));
    // The text starts at 25, right of the 21-pixel image box. Its rectangle is one pixel higher
    // than the item's.
    EXPECT_EQ(texts[0].rect, (Rect{25, 19, 160, 39}));
    EXPECT_EQ(texts[0].textColor, GetSysColor(COLOR_HIGHLIGHTTEXT));
    // The accelerator column starts the widest text ("Rename", 36) plus 10 right of the text.
    EXPECT_EQ(texts[1].text, QStringLiteral("Ctrl+X"));
    EXPECT_EQ(texts[1].rect.left, 25 + 36 + 10);
    EXPECT_EQ(texts[0].format, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
}

TEST(TwMenuDrawClassic, GreyedItemsAreEmbossedAndCheckedItemsWithoutImageGetATick)
{
    StyleScope style("windows");
    const ImageList images = EditImages();
    TwMenu menu;
    menu.AppendItem(QStringLiteral("Paste"), MF_GRAYED, 5, &images, 3);
    menu.AppendItem(QStringLiteral("Imperial"), MF_CHECKED, 2);
    const ColorRef bg = GetSysColor(COLOR_BTNFACE);

    RecordingCanvas dc;
    // ODS_GRAYED in the state, together with MF_GRAYED on the item, selects the disabled drawing.
    menu.DrawItem(DrawInfo(dc, menu.Items()[0].get(), {0, 0, 120, 20}, ODS_GRAYED));
    // The disabled image is an embossed block, not the image itself.
    EXPECT_TRUE(OpsOf(dc, Kind::AlphaBlend).empty());
    ASSERT_EQ(OpsOf(dc, Kind::BitBlt).size(), 1u);
    EXPECT_EQ(OpsOf(dc, Kind::BitBlt)[0].rect, (Rect{2, 2, 18, 18}));
    auto texts = OpsOf(dc, Kind::DrawText);
    ASSERT_EQ(texts.size(), 2u);
    // The greyed text is drawn twice: first in the highlight colour, one pixel right and down from
    // where selected text goes, then in the grey text colour at that normal place.
    EXPECT_EQ(texts[0].rect, (Rect{26, 0, 121, 20}));
    EXPECT_EQ(texts[0].textColor, GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(texts[1].rect, (Rect{25, -1, 120, 19}));
    EXPECT_EQ(texts[1].textColor, GetSysColor(COLOR_GRAYTEXT));

    // Selected, the greyed text is drawn once in the background colour on the highlight.
    dc.Clear();
    menu.DrawItem(DrawInfo(dc, menu.Items()[0].get(), {0, 0, 120, 20}, ODS_GRAYED | ODS_SELECTED));
    texts = OpsOf(dc, Kind::DrawText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].textColor, bg);
    EXPECT_TRUE(HasFill(dc, {21, 0, 120, 20}, GetSysColor(COLOR_HIGHLIGHT)));

    dc.Clear();
    menu.DrawItem(DrawInfo(dc, menu.Items()[1].get(), {0, 0, 120, 20}, ODS_CHECKED));
    // With no image, the checked state fills the image box in the face colour lightened by 0.6 and
    // draws a tick on it.
    EXPECT_TRUE(HasFill(dc, {1, 2, 17, 18}, TwMenu::LightenColor(bg, 0.6)));
    const auto lines = OpsOf(dc, Kind::Line);
    ASSERT_EQ(lines.size(), 7u);
    // Offsets of the tick's seven vertical strokes, one per column from x 5 to 11. They fall, then
    // rise, which forms the tick shape.
    const int starts[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(lines[i].points[0], (Point{5 + i, 6 + starts[i]}));
        EXPECT_EQ(lines[i].points[1], (Point{5 + i, 9 + starts[i]}));
        EXPECT_EQ(lines[i].pen.color, GetSysColor(COLOR_BTNTEXT));
    }
}

TEST(TwMenuDrawXp, SelectionBoxShadowedImageAndGreyedItemsThatNeverHighlight)
{
    StyleScope style("fusion");
    const ImageList images = EditImages();
    TwMenu menu;
    menu.AppendItem(QStringLiteral("Delete"), 0, 6, &images, 4);
    menu.AppendItem(QStringLiteral("Paste"), MF_GRAYED, 5, &images, 3);
    menu.AppendItem(QString(), 0, 0);
    const ColorRef highlight = GetSysColor(COLOR_HIGHLIGHT);
    // The XP-like selection is the highlight colour lightened by 0.7 and framed in the plain
    // highlight colour.
    const ColorRef selection = TwMenu::LightenColor(highlight, 0.7);
    const ColorRef background = TwMenu::DarkenColor(GetSysColor(COLOR_WINDOW), 0.02);
    const Rect rc{0, 0, 140, 23};

    RecordingCanvas dc;
    menu.DrawItem(DrawInfo(dc, menu.Items()[0].get(), rc, ODS_SELECTED));
    EXPECT_TRUE(HasFill(dc, rc, selection));
    const auto frames = OpsOf(dc, Kind::FrameRect);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].rect, rc);
    EXPECT_EQ(frames[0].color, highlight);
    // Gutter 23 wide: the image centred at (4, 4), its shadow below right, the image
    // itself above left.
    auto blits = OpsOf(dc, Kind::AlphaBlend);
    ASSERT_EQ(blits.size(), 2u);
    // The shadow image is drawn one pixel right and down of the image's place, and the image
    // itself one pixel up and left. Both are drawn, so there are two blits.
    EXPECT_EQ(blits[0].rect.TopLeft(), (Point{5, 5}));
    EXPECT_EQ(blits[1].rect.TopLeft(), (Point{3, 3}));
    auto texts = OpsOf(dc, Kind::DrawText);
    ASSERT_EQ(texts.size(), 1u);
    // The text starts 8 pixels right of the 23-pixel gutter.
    EXPECT_EQ(texts[0].rect, (Rect{31, 0, 140, 23}));
    EXPECT_EQ(texts[0].textColor, GetSysColor(COLOR_BTNTEXT));

    dc.Clear();
    menu.DrawItem(DrawInfo(dc, menu.Items()[1].get(), rc, ODS_SELECTED | ODS_GRAYED));
    // A greyed item is drawn unselected even when the state says selected: the normal background
    // and gutter, one image at its resting place, and grey text.
    EXPECT_FALSE(HasFill(dc, rc, selection));
    EXPECT_TRUE(HasFill(dc, rc, background));
    EXPECT_TRUE(HasFill(dc, {0, 0, 23, 23}, GetSysColor(COLOR_BTNFACE)));
    blits = OpsOf(dc, Kind::AlphaBlend);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].rect.TopLeft(), (Point{4, 4}));
    texts = OpsOf(dc, Kind::DrawText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].textColor, GetSysColor(COLOR_GRAYTEXT));

    dc.Clear();
    // Separators are measured 3 high in this look, so the line at y 1 sits in the middle row.
    menu.DrawItem(DrawInfo(dc, menu.Items()[2].get(), {0, 0, 140, 3}, 0));
    // The etched line starts 7 pixels right of the gutter.
    EXPECT_TRUE(HasFill(dc, {30, 1, 140, 2}, GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_TRUE(HasFill(dc, {0, 0, 23, 3}, GetSysColor(COLOR_BTNFACE)));
}

TEST(TwMenuWidget, QtLaysOutTheMeasuredItemsAndMouseAndKeysChooseThem)
{
    StyleScope style("fusion");
    const ImageList images = EditImages();
    TwMenu menu;
    menu.AppendItem(QStringLiteral("Cut"), 0, 3, &images, 1);
    menu.AppendItem(QString(), 0, 0);
    menu.AppendItem(QStringLiteral("Paste"), MF_GRAYED, 5, &images, 3);
    menu.AppendItem(QStringLiteral("New folder"), 0, 8, &images, 6);
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, kTestHangMs));

    const QList<QAction*> actions = menu.actions();
    const QRect cut = menu.actionGeometry(actions[0]);
    const QRect separator = menu.actionGeometry(actions[1]);
    // Qt uses the measured 3-pixel separator height and places it directly below Cut.
    EXPECT_EQ(separator.height(), 3);
    EXPECT_EQ(separator.top(), cut.bottom() + 1);
    // All items share the widest measured width, so Cut is as wide as New folder.
    EXPECT_EQ(cut.width(), menu.actionGeometry(actions[3]).width());

    // The XP-like look never lets a greyed item become active.
    QTest::mouseMove(&menu, menu.actionGeometry(actions[2]).center());
    EXPECT_NE(menu.activeAction(), actions[2]);
    QTest::mouseMove(&menu, menu.actionGeometry(actions[3]).center());
    EXPECT_EQ(menu.activeAction(), actions[3]);

    // The active item is drawn in the selection colour.
    const QImage shot = menu.grab().toImage();
    const QRect folder = menu.actionGeometry(actions[3]);
    // A point just inside the right and top edges of the active item, clear of its one-pixel
    // highlight frame, so the sampled pixel is the selection fill.
    const QRgb fill = shot.pixel(folder.right() - 3, folder.top() + 2);
    const ColorRef selection = TwMenu::LightenColor(GetSysColor(COLOR_HIGHLIGHT), 0.7);
    EXPECT_EQ(Rgb(qRed(fill), qGreen(fill), qBlue(fill)), selection);

    QSignalSpy triggered(&menu, &QMenu::triggered);
    // Up from New folder passes over greyed Paste and the separator and lands on Cut.
    QTest::keyClick(&menu, Qt::Key_Up);
    EXPECT_EQ(menu.activeAction(), actions[0]);
    QTest::keyClick(&menu, Qt::Key_Return);
    ASSERT_EQ(triggered.count(), 1);
    // The triggered action's data is Cut's id, 3. Choosing also closes the menu.
    EXPECT_EQ(triggered.at(0).at(0).value<QAction*>()->data().toUInt(), 3u);
    EXPECT_FALSE(menu.isVisible());
}

TEST(TwMenuWidget, ClassicLookHighlightsDisabledItems)
{
    StyleScope style("windows");
    TwMenu menu;
    menu.AppendItem(QStringLiteral("Cut"), 0, 3);
    menu.AppendItem(QStringLiteral("Paste"), MF_GRAYED, 5);
    menu.popup(QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, kTestHangMs));
    // Unlike the XP-like look, the classic look lets the greyed item become active.
    QTest::mouseMove(&menu, menu.actionGeometry(menu.actions()[1]).center());
    EXPECT_EQ(menu.activeAction(), menu.actions()[1]);
    QSignalSpy triggered(&menu, &QMenu::triggered);
    // The active item is disabled, so Return triggers nothing.
    QTest::keyClick(&menu, Qt::Key_Return);
    EXPECT_EQ(triggered.count(), 0);
    // Nothing closed the popup, so it is hidden here.
    menu.hide();
}

TEST(TwMenuTrack, ThePopupServiceSeesTheItemsAndTheChoiceReturnsItsIdAlsoFromASubmenu)
{
    // Records each menu handed to the popup service and answers with the id set by Choose, so no
    // real popup runs.
    PopupMenuRecorder recorder;
    const ImageList images = EditImages();
    TwMenu directions;
    directions.AppendItem(QStringLiteral("Automatic"), 0, 361);
    directions.AppendItem(QStringLiteral("Vertical down"), 0, 1);
    TwMenu menu;
    menu.AppendItem(QStringLiteral("Copy all measurements"), 0, 1003, &images, 2);
    menu.AppendItem(QStringLiteral("Paste"), MF_GRAYED, 5);
    menu.AppendItem(QString(), 0, 0);
    // Passing a TwMenu instead of an id appends it as a submenu, which adds MF_POPUP to the item's
    // flags.
    menu.AppendItem(QStringLiteral("Direction correction"), MF_OWNERDRAW, directions);

    recorder.Choose(1);
    // Id 1 belongs to Vertical down in the submenu, and the tracked menu still returns it.
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_CENTERALIGN, 300, 200, nullptr), 1u);
    ASSERT_EQ(recorder.menus.size(), 1u);
    const auto& tracked = recorder.menus[0];
    EXPECT_EQ(tracked.pos, QPoint(300, 200));
    EXPECT_EQ(tracked.flags, TPM_RETURNCMD | TPM_CENTERALIGN);
    ASSERT_EQ(tracked.items.size(), 4u);
    EXPECT_EQ(tracked.items[0].text, QStringLiteral("Copy all measurements"));
    EXPECT_EQ(tracked.items[0].id, 1003u);
    EXPECT_FALSE(tracked.items[1].enabled);
    EXPECT_TRUE(tracked.items[2].separator);
    EXPECT_EQ(tracked.items[3].text, QStringLiteral("Direction correction"));
    ASSERT_EQ(tracked.items[3].submenu.size(), 2u);
    EXPECT_EQ(tracked.items[3].submenu[0].id, 361u);
    EXPECT_EQ(menu.Items()[3]->flags, MF_OWNERDRAW | MF_POPUP);

    // A greyed item cannot be chosen; a dismissed menu gives 0.
    recorder.Choose(5);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr), 0u);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, nullptr), 0u);
}

TEST(TwMenuTrack, AlignmentFlagsPlaceTheMenuAroundThePoint)
{
    const QSize size(100, 40);
    // Left alignment puts the top-left corner at the point itself.
    EXPECT_EQ(PopupTopLeft(size, {300, 200}, TPM_LEFTALIGN), QPoint(300, 200));
    // Centring subtracts half the width: 300 - 100 / 2 = 250. TPM_RETURNCMD does not affect
    // placement.
    EXPECT_EQ(PopupTopLeft(size, {300, 200}, TPM_CENTERALIGN | TPM_RETURNCMD), QPoint(250, 200));
    // Right and bottom alignment subtract the whole size: 300 - 100 and 200 - 40.
    EXPECT_EQ(PopupTopLeft(size, {300, 200}, TPM_RIGHTALIGN | TPM_BOTTOMALIGN), QPoint(200, 160));
    // Vertical centring subtracts half the height: 200 - 40 / 2 = 180.
    EXPECT_EQ(PopupTopLeft(size, {300, 200}, TPM_VCENTERALIGN), QPoint(300, 180));
}

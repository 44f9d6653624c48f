#include "platform/gui/Clipboard.h"

#include "platform/gui/ClipboardPicture.h"
#include "tests/support/ClipboardEncodeHold.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include <gtest/gtest.h>

using Platform::Clipboard;

TEST(Clipboard, SystemClipboardKeepsTextImageAndPrivateFormatsTogether)
{
    Platform::ClipboardService::Content content;
    content.text = QStringLiteral("HLD\t512\r\n");
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    content.image = image;
    content.privateFormats.insert(QStringLiteral("Veskador3SEClipboardFormat"), QByteArray("\x04\x00\x00\x00"
                                                                                           "abcd",
                                                                                           8));
    ASSERT_TRUE(Clipboard().Set(content));

    EXPECT_EQ(Clipboard().Text(), QStringLiteral("HLD\t512\r\n"));
    ASSERT_TRUE(Clipboard().Image().has_value());
    EXPECT_EQ(Clipboard().Image()->size(), QSize(4, 3));
    EXPECT_TRUE(Clipboard().HasPrivateFormat(QStringLiteral("Veskador3SEClipboardFormat")));
    EXPECT_EQ(Clipboard().PrivateData(QStringLiteral("Veskador3SEClipboardFormat"))->size(), 8);
    EXPECT_FALSE(Clipboard().HasPrivateFormat(QStringLiteral("Other")));

    // Setting new content drops the old formats.
    Platform::ClipboardService::Content textOnly;
    textOnly.text = QStringLiteral("x");
    ASSERT_TRUE(Clipboard().Set(textOnly));
    EXPECT_FALSE(Clipboard().HasPrivateFormat(QStringLiteral("Veskador3SEClipboardFormat")));
    EXPECT_FALSE(Clipboard().Image().has_value());
}

// Before a new picture is made, the program's last one leaves the clipboard and its memory
// goes; text of its own and content the program did not put there stay.
TEST(Clipboard, ReleaseOwnImageFreesOnlyThePicturesThisProgramPutThere)
{
    // The picture's encoding for other programs holds it until the encoding stopped.
    ClipboardEncodeHold encodings;
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::blue);
    {
        Platform::ClipboardService::Content picture;
        picture.image = image;
        ASSERT_TRUE(Clipboard().Set(picture));
    }
    EXPECT_FALSE(image.isDetached()); // the clipboard holds the pixels
    Clipboard().ReleaseOwnImage();
    ASSERT_TRUE(encodings.WaitEnded(QStringLiteral("image/png")));
    EXPECT_TRUE(image.isDetached());
    EXPECT_FALSE(Clipboard().Image().has_value());

    ASSERT_TRUE(Clipboard().SetText(QStringLiteral("kept")));
    Clipboard().ReleaseOwnImage();
    EXPECT_EQ(Clipboard().Text(), QStringLiteral("kept"));

    // Content that reached the clipboard another way, as another program's does.
    auto* foreign = new QMimeData;
    foreign->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(foreign);
    Clipboard().ReleaseOwnImage();
    ASSERT_TRUE(Clipboard().Image().has_value());
    EXPECT_EQ(Clipboard().Image()->size(), QSize(64, 32));
}

namespace
{
const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");
const QString kJpeg = QStringLiteral("image/jpeg");

QImage Sample(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(3, 2, width / 2, height / 3, QColor(10, 120, 200));
    painter.setPen(Qt::red);
    painter.drawLine(0, height - 1, width - 1, 0);
    return image;
}

void PutPicture(const QImage& picture)
{
    Platform::ClipboardService::Content content;
    content.image = picture;
    ASSERT_TRUE(Clipboard().Set(content));
}

const QMimeData* Board()
{
    return QGuiApplication::clipboard()->mimeData();
}
} // namespace

// Another program's paste is served from bytes encoded aside: while they are not ready the
// format is refused (never encoded on the spot), once ready they are the picture. The
// picture is not offered as Qt's own image type, which Qt would encode on the spot.
TEST(Clipboard, ThePictureIsServedAsFileBytesEncodedAsideAndRefusedUntilReady)
{
    ClipboardEncodeHold hold({kPng, kBmp});
    const QImage picture = Sample(120, 70);
    PutPicture(picture);
    ASSERT_TRUE(hold.WaitStarted(kPng));

    const QStringList formats = Board()->formats();
    EXPECT_EQ(formats.value(0), kPng);
    EXPECT_TRUE(formats.contains(kBmp));
    EXPECT_FALSE(formats.contains(QStringLiteral("application/x-qt-image")));
    EXPECT_FALSE(Board()->hasImage());
    EXPECT_FALSE(Board()->hasFormat(kPng));
    EXPECT_TRUE(Board()->data(kPng).isEmpty());
    // Another format is encoded when first asked for, after the one under way.
    EXPECT_FALSE(Board()->hasFormat(kBmp));

    hold.Release(kPng);
    ASSERT_TRUE(hold.WaitEnded(kPng));
    ASSERT_TRUE(Board()->hasFormat(kPng));
    EXPECT_EQ(QImage::fromData(Board()->data(kPng), "PNG").convertToFormat(QImage::Format_RGB32), picture);

    ASSERT_TRUE(hold.WaitStarted(kBmp));
    hold.Release(kBmp);
    ASSERT_TRUE(hold.WaitEnded(kBmp));
    ASSERT_TRUE(Board()->hasFormat(kBmp));
    EXPECT_EQ(QImage::fromData(Board()->data(kBmp), "BMP").convertToFormat(QImage::Format_RGB32), picture);
    // The program itself still reads the picture as it is.
    ASSERT_TRUE(Clipboard().Image().has_value());
    EXPECT_EQ(*Clipboard().Image(), picture);
    Clipboard().ReleaseOwnImage();
}

// A new copy while the last picture is still being encoded: that encoding stops and
// everything of the last picture goes; the new one is served.
TEST(Clipboard, ANewCopyStopsTheLastPicturesEncodingAndFreesIt)
{
    ClipboardEncodeHold hold({kPng});
    QImage first = Sample(300, 200);
    PutPicture(first);
    ASSERT_TRUE(hold.WaitStarted(kPng));
    EXPECT_FALSE(first.isDetached());

    PutPicture(Sample(40, 90));
    hold.Release();
    ASSERT_TRUE(hold.WaitEnded(kPng, 2));
    EXPECT_TRUE(first.isDetached());
    ASSERT_TRUE(Board()->hasFormat(kPng));
    EXPECT_EQ(QImage::fromData(Board()->data(kPng), "PNG").convertToFormat(QImage::Format_RGB32),
              Sample(40, 90));

    // Text put there next frees the second the same way.
    QImage held = *Clipboard().Image();
    ASSERT_TRUE(Clipboard().SetText(QStringLiteral("t")));
    EXPECT_TRUE(held.isDetached());
}

// What is kept for other programs stays bounded: PNG's bytes and those of the last other
// format asked for; asking for a third drops the second's.
TEST(Clipboard, ThePictureKeepsPngAndTheLastOtherFormatOnly)
{
    ClipboardEncodeHold hold;
    PutPicture(Sample(200, 100));
    ASSERT_TRUE(hold.WaitEnded(kPng));
    const QByteArray png = Board()->data(kPng);
    ASSERT_FALSE(png.isEmpty());

    Board()->hasFormat(kBmp);
    ASSERT_TRUE(hold.WaitEnded(kBmp));
    const QByteArray bmp = Board()->data(kBmp);
    ASSERT_FALSE(bmp.isEmpty());
    EXPECT_FALSE(bmp.isDetached()); // kept for the next paste

    Board()->hasFormat(kJpeg);
    ASSERT_TRUE(hold.WaitEnded(kJpeg));
    ASSERT_TRUE(Board()->hasFormat(kJpeg));
    EXPECT_TRUE(bmp.isDetached());
    EXPECT_FALSE(png.isDetached());
    Clipboard().ReleaseOwnImage();
}

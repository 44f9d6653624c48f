#include "platform/gui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using Platform::Clipboard;

namespace
{
const QString kFormat = QStringLiteral("Veskador3SEClipboardFormat");
const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");

const QMimeData* Board()
{
    return QGuiApplication::clipboard()->mimeData();
}

Platform::ClipboardService::PictureFiles Files()
{
    return {{kPng, QByteArray("png bytes")}, {kBmp, QByteArray("BM bytes")}};
}
} // namespace

// Text, a picture and private formats go together; the picture is offered as its files
// only (PNG first), never as Qt's own picture type, which Qt would encode on the spot for
// every image type another program asks for.
TEST(Clipboard, SystemClipboardKeepsTextPictureAndPrivateFormatsTogether)
{
    Platform::ClipboardService::Content content;
    content.text = QStringLiteral("HLD\t512\r\n");
    content.picture = Files();
    content.privateFormats.insert(kFormat, QByteArray("\x04\x00\x00\x00"
                                                      "abcd",
                                                      8));
    ASSERT_TRUE(Clipboard().Set(content));

    EXPECT_EQ(Clipboard().Text(), QStringLiteral("HLD\t512\r\n"));
    EXPECT_TRUE(Clipboard().HasPrivateFormat(kFormat));
    EXPECT_EQ(Clipboard().PrivateData(kFormat)->size(), 8);
    EXPECT_FALSE(Clipboard().HasPrivateFormat(QStringLiteral("Other")));
    const QStringList formats = Board()->formats();
    EXPECT_EQ(formats.mid(0, 2), (QStringList{kPng, kBmp}));
    EXPECT_FALSE(Board()->hasImage());
    EXPECT_FALSE(formats.contains(QStringLiteral("application/x-qt-image")));
    EXPECT_EQ(Board()->data(kPng), QByteArray("png bytes"));
    EXPECT_EQ(Board()->data(kBmp), QByteArray("BM bytes"));

    // Setting new content drops the old formats.
    ASSERT_TRUE(Clipboard().SetText(QStringLiteral("x")));
    EXPECT_FALSE(Clipboard().HasPrivateFormat(kFormat));
    EXPECT_FALSE(Clipboard().PrivateData(kFormat));
    EXPECT_FALSE(Board()->hasFormat(kPng));
}

// What is offered follows every change of the clipboard, whoever made it.
TEST(Clipboard, TheOfferedFormatsFollowEachChange)
{
    EXPECT_FALSE(Clipboard().HasPrivateFormat(kFormat));
    auto* other = new QMimeData;
    other->setData(QStringLiteral("application/x-velmor-") + kFormat, QByteArray("\x01\x00\x00\x00x", 5));
    QGuiApplication::clipboard()->setMimeData(other);
    EXPECT_TRUE(Clipboard().HasPrivateFormat(kFormat));
    EXPECT_EQ(Clipboard().PrivateData(kFormat), QByteArray("\x01\x00\x00\x00x", 5));
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(Clipboard().HasPrivateFormat(kFormat));
}

// Before a new picture is made, the program's last one leaves the clipboard and its memory
// goes; text of its own and content the program did not put there stay.
TEST(Clipboard, ReleaseOwnImageFreesOnlyThePicturesThisProgramPutThere)
{
    const QByteArray bmp = Files().value(kBmp);
    {
        Platform::ClipboardService::Content picture;
        picture.picture = {{kPng, Files().value(kPng)}, {kBmp, bmp}};
        ASSERT_TRUE(Clipboard().Set(picture));
    }
    EXPECT_FALSE(bmp.isDetached()); // the clipboard holds the bytes
    Clipboard().ReleaseOwnImage();
    EXPECT_TRUE(bmp.isDetached());
    EXPECT_FALSE(Board() && Board()->hasFormat(kPng));

    ASSERT_TRUE(Clipboard().SetText(QStringLiteral("kept")));
    Clipboard().ReleaseOwnImage();
    EXPECT_EQ(Clipboard().Text(), QStringLiteral("kept"));

    // Content that reached the clipboard another way, as another program's does.
    auto* foreign = new QMimeData;
    foreign->setData(kPng, bmp);
    QGuiApplication::clipboard()->setMimeData(foreign);
    Clipboard().ReleaseOwnImage();
    EXPECT_EQ(Board()->data(kPng), bmp);
    QGuiApplication::clipboard()->clear();
}

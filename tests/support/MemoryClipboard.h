#pragma once
#include "platform/gui/Clipboard.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

// An in-process clipboard for tests, installed for its lifetime. `failSet` makes the
// next Set report that the clipboard could not be opened; `withheld` offers the private
// formats but hands none over, as a program that does not answer. Everything on it counts
// as the program's own: ReleaseOwnImage empties it when it holds a picture
// (`releasedImages` counts those).
class MemoryClipboard final : public Platform::ClipboardService
{
public:
    MemoryClipboard() { m_previous = Platform::SetClipboardService(this); }
    ~MemoryClipboard() override { Platform::SetClipboardService(m_previous); }

    bool Set(const Content& c) override
    {
        if (failSet)
            return false;
        content = c;
        return true;
    }
    std::optional<QString> Text() const override { return content.text; }
    std::optional<QByteArray> PrivateData(const QString& format) const override
    {
        const auto it = content.privateFormats.constFind(format);
        if (withheld || it == content.privateFormats.constEnd())
            return std::nullopt;
        return *it;
    }
    bool HasPrivateFormat(const QString& format) const override
    {
        return content.privateFormats.contains(format);
    }

    void ReleaseOwnImage() override
    {
        if (content.picture.isEmpty())
            return;
        content = Content();
        ++releasedImages;
    }

    // The picture as its PNG file shows it; none without one.
    std::optional<QImage> Picture() const
    {
        if (!content.picture.contains(kPngType))
            return std::nullopt;
        return QImage::fromData(content.picture.value(kPngType), "PNG");
    }
    // Its size, as the PNG file's header gives it: for pictures too large to read.
    QSize PictureSize() const
    {
        QByteArray png = content.picture.value(kPngType);
        QBuffer file(&png);
        return QImageReader(&file, "PNG").size();
    }

    Content content;
    bool failSet = false;
    bool withheld = false;
    int releasedImages = 0;

private:
    Platform::ClipboardService* m_previous = nullptr;
};

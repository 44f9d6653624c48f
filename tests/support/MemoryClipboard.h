#pragma once
#include "platform/gui/Clipboard.h"

// An in-process clipboard for tests, installed for its lifetime. `failSet` makes the
// next Set report that the clipboard could not be opened. Everything on it counts as the
// program's own: ReleaseOwnImage empties it when it holds a picture (`releasedImages`
// counts those).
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
    std::optional<QImage> Image() const override { return content.image; }
    std::optional<QByteArray> PrivateData(const QString& format) const override
    {
        const auto it = content.privateFormats.constFind(format);
        if (it == content.privateFormats.constEnd())
            return std::nullopt;
        return *it;
    }
    bool HasPrivateFormat(const QString& format) const override
    {
        return content.privateFormats.contains(format);
    }

    void ReleaseOwnImage() override
    {
        if (!content.image)
            return;
        content = Content();
        ++releasedImages;
    }

    Content content;
    bool failSet = false;
    int releasedImages = 0;

private:
    Platform::ClipboardService* m_previous = nullptr;
};

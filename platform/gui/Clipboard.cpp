#include "platform/gui/Clipboard.h"

#include "platform/gui/ClipboardPicture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <atomic>
#include <memory>

namespace Platform
{

namespace
{
// Private formats travel under a MIME type of their own so other programs ignore them.
QString MimeOf(const QString& format)
{
    return QStringLiteral("application/x-velmor-") + format;
}

// The content this program hands to the clipboard: told apart from another program's,
// which the clipboard shows through a content object of its own. Its picture is served to
// other programs as encoded bytes (ClipboardPicture says how and when). It is not offered
// as Qt's own picture type: Qt would then encode it on the UI thread for any request the
// encoded bytes do not answer.
class OwnContent final : public QMimeData
{
public:
    void SetPicture(const QImage& picture) { m_picture = std::make_unique<ClipboardPicture>(picture); }
    const ClipboardPicture* Picture() const { return m_picture.get(); }

    QStringList formats() const override
    {
        QStringList list = QMimeData::formats();
        if (m_picture)
            list.append(ClipboardPicture::MimeTypes());
        return list;
    }

    // The window system asks this before it asks for the bytes: a picture not encoded in
    // time is not offered, and the other program's paste gets nothing.
    bool hasFormat(const QString& mimeType) const override
    {
        if (m_picture && ClipboardPicture::MimeTypes().contains(mimeType))
            return m_picture->Bytes(mimeType).has_value();
        return QMimeData::hasFormat(mimeType);
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (m_picture && ClipboardPicture::MimeTypes().contains(mimeType))
            return m_picture->Bytes(mimeType).value_or(QByteArray());
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::unique_ptr<ClipboardPicture> m_picture;
};

const OwnContent* OwnContentOf(const QMimeData* data)
{
    return dynamic_cast<const OwnContent*>(data);
}

class SystemClipboard final : public ClipboardService
{
public:
    bool Set(const Content& content) override
    {
        QClipboard* board = Board();
        if (!board)
            return false;
        auto* data = new OwnContent;
        if (content.text)
            data->setText(*content.text);
        if (content.image)
            data->SetPicture(*content.image);
        for (auto it = content.privateFormats.begin(); it != content.privateFormats.end(); ++it)
            data->setData(MimeOf(it.key()), it.value());
        board->setMimeData(data);
        return true;
    }

    std::optional<QString> Text() const override
    {
        const QMimeData* data = Board() ? Board()->mimeData() : nullptr;
        if (!data || !data->hasText())
            return std::nullopt;
        return data->text();
    }

    std::optional<QImage> Image() const override
    {
        const QMimeData* data = Board() ? Board()->mimeData() : nullptr;
        if (const OwnContent* own = OwnContentOf(data); own && own->Picture())
            return own->Picture()->Picture();
        if (!data || !data->hasImage())
            return std::nullopt;
        return qvariant_cast<QImage>(data->imageData());
    }

    std::optional<QByteArray> PrivateData(const QString& format) const override
    {
        const QMimeData* data = Board() ? Board()->mimeData() : nullptr;
        if (!data || !data->hasFormat(MimeOf(format)))
            return std::nullopt;
        return data->data(MimeOf(format));
    }

    bool HasPrivateFormat(const QString& format) const override
    {
        const QMimeData* data = Board() ? Board()->mimeData() : nullptr;
        return data && data->hasFormat(MimeOf(format));
    }

    void ReleaseOwnImage() override
    {
        QClipboard* board = Board();
        const QMimeData* data = board ? board->mimeData() : nullptr;
        // Clearing deletes the content object, and with it the picture.
        if (const OwnContent* own = OwnContentOf(data); own && own->Picture())
            board->clear();
    }

private:
    static QClipboard* Board()
    {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                            : nullptr;
    }
};

SystemClipboard g_system;
std::atomic<ClipboardService*> g_service{&g_system};
} // namespace

ClipboardService* SetClipboardService(ClipboardService* service)
{
    return g_service.exchange(service ? service : &g_system);
}

ClipboardService& Clipboard()
{
    return *g_service.load();
}

} // namespace Platform

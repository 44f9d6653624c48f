#include "platform/gui/Clipboard.h"

#include "platform/gui/ClipboardOffer.h"
#include "platform/gui/ClipboardServer.h"
#include "platform/gui/ClipboardTransfer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>

#include <atomic>

namespace Platform
{

namespace
{
ClipboardReadHook g_readHook;

// Private formats travel under a MIME type of their own so other programs ignore them.
QString MimeOf(const QString& format)
{
    return QStringLiteral("application/x-velmor-") + format;
}

// Hands large content of this program's to other programs in pieces; made with the first
// content put on an X server's clipboard, and gone before the application is.
ClipboardServer* g_server = nullptr;

// The content this program hands to the clipboard, told apart from another program's,
// which the clipboard shows through a content object of its own. A picture is offered
// only as the image files made for it, never as Qt's own picture type: Qt would encode
// that on the UI thread for every image type another program asks for. Transfers of it
// still under way end with it, so that its memory goes with it.
class OwnContent final : public QMimeData
{
public:
    ~OwnContent() override
    {
        if (g_server)
            g_server->Drop();
    }
};

const OwnContent* OwnContentOf(const QMimeData* data)
{
    return dynamic_cast<const OwnContent*>(data);
}

// Asked for the first time when the first command's state wants it; goes before the
// application does, while its connection to the window system is still there.
ClipboardOffer* g_offer = nullptr;

ClipboardOffer& Offer(QClipboard* board)
{
    if (!g_offer)
    {
        g_offer = new ClipboardOffer(board);
        qAddPostRoutine(
            []
            {
                delete g_offer;
                g_offer = nullptr;
            });
    }
    return *g_offer;
}

// Another program's content of the type, waited for as the event loop runs: the window
// keeps answering, and the user's input waits until the read is over.
std::optional<QByteArray> ReadFromOtherProgram(const QString& mimeType)
{
    QEventLoop loop;
    bool over = false;
    ClipboardTransfer transfer(mimeType.toLatin1(),
                               [&]
                               {
                                   over = true;
                                   loop.quit();
                               });
    if (g_readHook)
        g_readHook(mimeType);
    if (!over)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (transfer.State() != ClipboardTransfer::NState::Got)
        return std::nullopt;
    return transfer.Bytes();
}

class SystemClipboard final : public ClipboardService
{
public:
    bool Set(const Content& content) override
    {
        QClipboard* board = Board();
        if (!board)
            return false;
        Serve(board);
        auto* data = new OwnContent;
        for (const QString& type : {QString(kPngType), QString(kBmpType)})
            if (content.picture.contains(type))
                data->setData(type, content.picture.value(type));
        if (content.text)
            data->setText(*content.text);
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

    std::optional<QByteArray> PrivateData(const QString& format) const override
    {
        QClipboard* board = Board();
        if (!board)
            return std::nullopt;
        if (!board->ownsClipboard() && ClipboardTransfer::Available())
            return ReadFromOtherProgram(MimeOf(format));
        const QMimeData* data = board->mimeData();
        if (!data || !data->hasFormat(MimeOf(format)))
            return std::nullopt;
        return data->data(MimeOf(format));
    }

    bool HasPrivateFormat(const QString& format) const override
    {
        QClipboard* board = Board();
        return board && Offer(board).Offers(MimeOf(format));
    }

    void ReleaseOwnImage() override
    {
        QClipboard* board = Board();
        const QMimeData* data = board ? board->mimeData() : nullptr;
        // Clearing deletes the content object, and with it the picture's files.
        if (const OwnContent* own = OwnContentOf(data);
            own && (own->hasFormat(kPngType) || own->hasFormat(kBmpType)))
            board->clear();
    }

private:
    // On an X server, other programs get large content of this program's from the server.
    static void Serve(QClipboard* board)
    {
        if (g_server || !ClipboardTransfer::Available())
            return;
        g_server = new ClipboardServer(
            [board](const QString& mimeType) -> std::optional<QByteArray>
            {
                const OwnContent* own = board->ownsClipboard() ? OwnContentOf(board->mimeData()) : nullptr;
                if (!own || !own->hasFormat(mimeType))
                    return std::nullopt;
                return own->data(mimeType);
            });
        qAddPostRoutine(
            []
            {
                delete g_server;
                g_server = nullptr;
            });
    }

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

void SetClipboardReadHook(ClipboardReadHook hook)
{
    g_readHook = std::move(hook);
}

} // namespace Platform

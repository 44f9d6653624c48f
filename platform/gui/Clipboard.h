#pragma once
#include <QByteArray>
#include <QLatin1String>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace Platform
{

// The system clipboard, behind a service that tests replace. Content is a set of
// formats put there together: plain UTF-16 text, a picture, and the program's private
// formats by name (such as "Veskador3SEClipboardFormat").
//
// A picture is put there as image files, made beforehand (the graphic export's job makes
// them as it draws) and handed to other programs as they are: the window system asks for
// them on the UI thread, which must not encode a picture of hundreds of megabytes then.
//
// What the clipboard offers is known without asking the program that holds it for
// anything (HasPrivateFormat): a command's state never waits for another program. Reading
// another program's content (PrivateData) waits for that program's answer while the
// program's events are handled, so the window keeps answering however long the other
// program takes, and gives up when it does not answer (ClipboardTransfer.h).
class ClipboardService
{
public:
    // The types a picture is offered in: PNG, which programs ask for first, then BMP.
    static constexpr QLatin1String kPngType{"image/png"};
    static constexpr QLatin1String kBmpType{"image/bmp"};
    // A picture: the bytes of an image file by MIME type, one for each type offered.
    using PictureFiles = QMap<QString, QByteArray>;

    struct Content
    {
        std::optional<QString> text;
        PictureFiles picture;
        QMap<QString, QByteArray> privateFormats;
    };

    virtual ~ClipboardService() = default;
    // Replaces the whole clipboard; false when the clipboard cannot be opened.
    virtual bool Set(const Content& content) = 0;
    virtual std::optional<QString> Text() const = 0;
    // The bytes of a private format; none when it is not offered, or the program that
    // offers it did not hand it over.
    virtual std::optional<QByteArray> PrivateData(const QString& format) const = 0;
    // Whether the content is offered in the private format, from what is known of it: asks
    // no program for anything.
    virtual bool HasPrivateFormat(const QString& format) const = 0;
    // Takes content that this program put on the clipboard off it when it carries a
    // picture, so that the picture's memory is free before another one is made; a picture
    // of another program, or content without one, stays.
    virtual void ReleaseOwnImage() = 0;

    // Replaces the whole clipboard by one text.
    bool SetText(const QString& text)
    {
        Content content;
        content.text = text;
        return Set(content);
    }
};

// Installs a service (null: the system clipboard); returns the previous one.
ClipboardService* SetClipboardService(ClipboardService* service);
ClipboardService& Clipboard();

// Tests: called on the UI thread once a read of another program's content has asked for it,
// with the MIME type read; whatever it does runs while the read waits for its answer, and
// the events it lets in carry the read on. Null: none.
using ClipboardReadHook = std::function<void(const QString& mimeType)>;
void SetClipboardReadHook(ClipboardReadHook hook);

} // namespace Platform

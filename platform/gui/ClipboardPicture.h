#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Platform
{

// A picture this program put on the clipboard, as other programs ask for it: as the bytes
// of an image file (PNG, BMP, JPEG, ...). Encoding a picture of a large folder takes
// seconds, and the window system asks for the bytes on the UI thread, so the encoding runs
// on a thread of its own: PNG, the format other programs ask for first, as soon as the
// picture is put there, any other format when it is first asked for. One encoding runs at
// a time, so a paste costs at most the memory of one more encoded copy.
//
// A request served on the UI thread (Bytes) takes the finished bytes at once. One that
// comes before they are ready waits for them kServeWaitMs at most, handling no event
// meanwhile, and then gets nothing: the other program's paste fails, and the same paste a
// moment later gets the picture. Waiting longer would keep the window from answering the
// window system; answering later would need the selection protocol done by hand.
//
// Kept: the picture, PNG's bytes, and those of the last other format asked for (the
// window system may still be sending them). Everything goes with the object; an encoding
// still running stops at its next write and leaves nothing behind.
class ClipboardPicture
{
public:
    static constexpr int kServeWaitMs = 100;
    // PNG written with zlib's fastest level: a grid picture is mostly plain areas, and the
    // default level took several times as long for a file a little smaller.
    static constexpr int kPngQuality = 80;

    explicit ClipboardPicture(const QImage& picture);
    ~ClipboardPicture();
    ClipboardPicture(const ClipboardPicture&) = delete;
    ClipboardPicture& operator=(const ClipboardPicture&) = delete;

    const QImage& Picture() const;
    // The MIME types offered for a picture, "image/png" first.
    static const QStringList& MimeTypes();
    // UI thread: the bytes of `mimeType` once encoded, starting its encoding if needed;
    // nothing when they are not ready after kServeWaitMs or the encoding failed (a later
    // request tries again).
    std::optional<QByteArray> Bytes(const QString& mimeType);

    // Tests: called on the encoding thread before an encoding starts (done false) and once
    // it ended (done true, its bytes kept or dropped); a test holds an encoding by blocking
    // in it. Null: none.
    using EncodeHook = std::function<void(const QString& mimeType, bool done)>;
    static void SetEncodeHook(EncodeHook hook);
    // Tests: waits until no encoding runs or waits to run.
    static void WaitUntilIdle();

private:
    struct State;
    void Start(const QString& mimeType);

    std::shared_ptr<State> m_state;
};

} // namespace Platform

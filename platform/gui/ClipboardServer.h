#pragma once
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace Platform
{

// Hands this program's clipboard content to the other programs on the X server that ask for
// it, when it is larger than one piece: in pieces, the X window system's way, on the
// program's own connection, each piece once the other program took the last, however long
// that takes. Qt's own clipboard sends pieces as large as the X server takes (16 MB) and
// gives a program up when it has not taken one within 5 s; on a loaded machine a piece of
// that size can take longer, and the other program then waits for a piece that never comes.
//
// A transfer ends with its last piece, when the other program's window goes, or when the
// content goes (Drop). Content that fits one piece, and what is not offered under its own
// MIME type (text), Qt hands over as ever. Only on an X server (ClipboardTransfer::Available).
class ClipboardServer final : public QAbstractNativeEventFilter
{
public:
    // The bytes of the content this program holds on the clipboard in a MIME type; none
    // when it holds none, or none of that type.
    using Lookup = std::function<std::optional<QByteArray>(const QString& mimeType)>;
    // The size of a piece (smaller when the X server takes less in one request).
    static constexpr qsizetype kPieceBytes = qsizetype(1) << 20;

    explicit ClipboardServer(Lookup lookup);
    ~ClipboardServer() override;
    ClipboardServer(const ClipboardServer&) = delete;
    ClipboardServer& operator=(const ClipboardServer&) = delete;

    // Ends every transfer under way: the content they send is gone.
    void Drop();
    // The transfers under way (tests).
    std::size_t Transfers() const { return m_transfers.size(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct STransfer
    {
        QByteArray bytes;
        qsizetype sent = 0;
        std::uint32_t type = 0;
    };
    // By the other program's window and the property it reads.
    using Key = std::pair<std::uint32_t, std::uint32_t>;

    // Starts a transfer for a request of another program's; false when Qt answers it.
    bool Serve(const void* request);
    // The next piece of the transfer, once the other program took the last.
    void SendPiece(const Key& key);
    void End(const Key& key);
    QString NameOf(std::uint32_t atom);

    Lookup m_lookup;
    std::map<Key, STransfer> m_transfers;
    std::map<std::uint32_t, QString> m_names;
    std::uint32_t m_clipboard = 0;
    std::uint32_t m_incr = 0;
    qsizetype m_piece = kPieceBytes;
};

} // namespace Platform

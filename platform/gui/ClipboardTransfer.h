#pragma once
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace Platform
{

// One read of what another program holds on the clipboard, done the X window system's way
// on the program's own connection: the request goes out, and the answer comes back as
// events that the event loop hands over among the others, so the UI thread never waits for
// the other program. That program may be slow, or stopped and never answer: Qt's own
// clipboard waits up to 5 s for it each time, handling no event meanwhile. Content larger
// than the X server takes at once comes in pieces, each sent once the last was taken.
//
// The read ends with the content, with a refusal (nothing of that type, no owner, or more
// than kMaxBytes), or once the other program has let kStepMs go by without its next
// answer. `done` is called once, on the UI thread, from the event loop (never from the
// constructor). Only on an X server (Available()).
class ClipboardTransfer final : public QAbstractNativeEventFilter
{
public:
    // How long the other program may take for its answer and for each piece.
    static constexpr int kStepMs = 5000;
    // The most a read takes in: content that grows past it (a program that keeps sending
    // pieces) is refused, and what came is dropped.
    static constexpr qsizetype kMaxBytes = qsizetype(1) << 30;
    // The bound in use: kMaxBytes, or a smaller one a test set (SetMaxBytes; 0 ends it), so
    // that a test can send more than the bound.
    static qsizetype MaxBytes();
    static void SetMaxBytes(qsizetype bytes);

    enum class NState
    {
        Waiting,
        Got,
        Refused,
        Unanswered,
    };

    // Whether the program runs on an X server, where reads go this way.
    static bool Available();

    // `target`: a MIME type, or a type of the window system's ("TARGETS", the list of the
    // types offered).
    ClipboardTransfer(const QByteArray& target, std::function<void()> done);
    ~ClipboardTransfer() override;
    ClipboardTransfer(const ClipboardTransfer&) = delete;
    ClipboardTransfer& operator=(const ClipboardTransfer&) = delete;

    NState State() const { return m_state; }
    // What came (Got).
    const QByteArray& Bytes() const { return m_bytes; }
    // What came for "TARGETS": the names of the types offered.
    QStringList TypeNames() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void Start(const QByteArray& target);
    // Takes the property off the window (which tells the owner to send the next piece);
    // false when it could not be read.
    bool TakeProperty(QByteArray* bytes, std::uint32_t* type);
    // Takes the answer, or the next piece of content in pieces.
    void Take();
    void Finish(NState state);

    std::function<void()> m_done;
    QTimer m_step;
    NState m_state = NState::Waiting;
    QByteArray m_bytes;
    bool m_inPieces = false;
    bool m_filtering = false;
    std::uint32_t m_window = 0;
    std::uint32_t m_property = 0;
    std::uint32_t m_incr = 0;
};

} // namespace Platform

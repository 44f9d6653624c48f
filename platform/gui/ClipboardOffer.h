#pragma once
#include <QObject>
#include <QStringList>

#include <memory>

class QClipboard;

namespace Platform
{

class ClipboardTransfer;

// The types (MIME types) the clipboard's content is offered in, as far as they are known:
// asked once each time the content changes (QClipboard::changed) and kept, so that the
// state of a command (Paste, asked four times a second) never asks the program that holds
// the content for anything. The program's own content tells them at once; another
// program's list comes when that program answers (ClipboardTransfer), and until then, or
// when it never answers, nothing counts as offered.
class ClipboardOffer final : public QObject
{
public:
    explicit ClipboardOffer(QClipboard* board);
    ~ClipboardOffer() override;

    bool Offers(const QString& mimeType) const { return m_types.contains(mimeType); }

private:
    void Renew();

    QClipboard* m_board;
    QStringList m_types;
    std::unique_ptr<ClipboardTransfer> m_asking;
};

} // namespace Platform

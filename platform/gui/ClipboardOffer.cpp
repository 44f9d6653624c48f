#include "platform/gui/ClipboardOffer.h"

#include "platform/gui/ClipboardTransfer.h"

#include <QClipboard>
#include <QMimeData>

namespace Platform
{

ClipboardOffer::ClipboardOffer(QClipboard* board) : m_board(board)
{
    connect(board, &QClipboard::changed, this,
            [this](QClipboard::Mode mode)
            {
                if (mode == QClipboard::Clipboard)
                    Renew();
            });
    Renew();
}

ClipboardOffer::~ClipboardOffer() = default;

void ClipboardOffer::Renew()
{
    m_types.clear();
    m_asking.reset();
    // Content of this program's own, and every clipboard but an X server's, tell their
    // types without asking anyone.
    if (m_board->ownsClipboard() || !ClipboardTransfer::Available())
    {
        if (const QMimeData* data = m_board->mimeData())
            m_types = data->formats();
        return;
    }
    m_asking = std::make_unique<ClipboardTransfer>(QByteArrayLiteral("TARGETS"),
                                                   [this] { m_types = m_asking->TypeNames(); });
}

} // namespace Platform

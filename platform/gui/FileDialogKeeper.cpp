#include "platform/gui/FileDialogKeeper.h"

#include "platform/gui/DialogFit.h"

#include <QFileDialog>

#include <vector>

namespace Platform
{
namespace
{
struct Slot
{
    QPointer<QFileDialog> dialog;
    bool lent = false;
};

// The dialogs of one kind. Never freed: a dialog destroyed even at the program's end would
// write Qt's settings file after all.
std::vector<Slot>& KeptDialogs(FileDialogKeeper::Kind kind)
{
    static auto* const kept = new std::vector<Slot>[2];
    return kept[kind == FileDialogKeeper::Folders ? 1 : 0];
}
} // namespace

FileDialogKeeper::FileDialogKeeper(Kind kind, QWidget* owner)
    : m_kind(kind)
{
    std::vector<Slot>& kept = KeptDialogs(kind);
    Slot* free = nullptr;
    for (Slot& slot : kept)
        if (!slot.lent && slot.dialog)
        {
            free = &slot;
            break;
        }
    if (!free)
    {
        // A dialog destroyed with a window it was lent to (which should not happen) leaves
        // an empty slot behind.
        std::erase_if(kept, [](const Slot& slot) { return !slot.dialog; });
        kept.push_back(Slot{new QFileDialog(), false});
        free = &kept.back();
        m_new = true;
    }
    free->lent = true;
    m_dialog = free->dialog;
    if (owner)
        m_dialog->setParent(owner, m_dialog->windowFlags());
    m_scope = new QObject(m_dialog);
}

void FileDialogKeeper::FitToScreen() const
{
    QFileDialog& dialog = *m_dialog;
    const QSize room = ScreenRoom(&dialog);
    // Unless sized already, a window takes its size hint when shown.
    const QSize wanted = dialog.testAttribute(Qt::WA_Resized) ? dialog.size() : dialog.sizeHint();
    if (wanted.width() <= room.width() && wanted.height() <= room.height())
        return;
    dialog.setMinimumSize(dialog.minimumSizeHint().boundedTo(room));
    dialog.resize(wanted.boundedTo(room));
}

FileDialogKeeper::~FileDialogKeeper()
{
    if (!m_dialog)
        return;
    delete m_scope;
    m_dialog->hide();
    if (m_dialog->parentWidget())
        m_dialog->setParent(nullptr, m_dialog->windowFlags());
    // What one use chose is not the next one's.
    m_dialog->setOptions(QFileDialog::Options());
    m_dialog->setDefaultSuffix(QString());
    for (Slot& slot : KeptDialogs(m_kind))
        if (slot.dialog == m_dialog)
            slot.lent = false;
}

} // namespace Platform

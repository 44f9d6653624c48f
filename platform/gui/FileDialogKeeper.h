#pragma once
#include <QPointer>

class QFileDialog;
class QWidget;

namespace Platform
{

// Lends Qt's file dialogs for one use each and keeps them for the next.
//
// Qt's own file dialog saves its history and view state as it is destroyed, on the thread
// that destroys it, to a settings file of Qt's (QtProject.conf in the user's configuration
// folder: a lock file, a temporary file and two syncs, however slow the disk). The window's
// thread must not wait on the disk, and the program writes nothing outside its own settings
// folder, so a dialog lent here is never destroyed: it is given back when the use ends and
// lives until the program ends, keeping its history and view state in memory meanwhile.
//
// A dialog is lent per kind (the file dialogs and the folder dialog set up different
// widgets); a dialog asked for while another of the kind is out (one opened from inside
// another) is a new one, kept as well. UI thread only.
class FileDialogKeeper
{
public:
    enum Kind
    {
        Files,
        Folders,
    };

    // Lends a dialog of the kind as a child window of owner (none: a window of its own).
    // isNew tells whether it was made for this use (set up once) or used before.
    FileDialogKeeper(Kind kind, QWidget* owner);
    // Gives the dialog back: hidden, a window of its own again, its use's connections gone.
    ~FileDialogKeeper();
    FileDialogKeeper(const FileDialogKeeper&) = delete;
    FileDialogKeeper& operator=(const FileDialogKeeper&) = delete;

    QFileDialog& Dialog() const { return *m_dialog; }
    // Qt's dialog opens at a size of its own, which on a small or scaled screen reaches past
    // the screen's edges with its buttons. It gets no more than the screen holds; its layout
    // shrinks the lists first. Call once the dialog is set up for the use.
    void FitToScreen() const;
    bool IsNew() const { return m_new; }
    // Parent of this use's connections and helpers: they end with the use.
    QObject* UseScope() const { return m_scope; }

private:
    Kind m_kind;
    QPointer<QFileDialog> m_dialog;
    QObject* m_scope = nullptr;
    bool m_new = false;
};

} // namespace Platform

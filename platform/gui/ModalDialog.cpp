/*
 * Runs dialogs modally through a replaceable service, marks each dialog as modal while it runs so
 * that IsModalWindowOpen counts it, and maps results to IDOK or IDCANCEL.
 */
#include "platform/gui/ModalDialog.h"

#include "platform/gui/MessageBox.h"

#include <QDialog>

#include <atomic>

namespace Platform
{

namespace
{
class ExecDialogs final : public DialogService
{
public:
    int Exec(QDialog& dialog) override { return dialog.exec(); }
};

ExecDialogs g_builtIn;
std::atomic<DialogService*> g_service{&g_builtIn};
} // namespace

DialogService* SetDialogService(DialogService* service)
{
    return g_service.exchange(service ? service : &g_builtIn);
}

int ExecDialog(QDialog& dialog)
{
    // Set before Exec and cleared only after it returns, so a service that never enters a modal
    // loop still counts for the whole run.
    dialog.setProperty(kModalRunProperty, true);
    const int result = g_service.load()->Exec(dialog);
    dialog.setProperty(kModalRunProperty, false);
    return result;
}

int RunModalDialog(QDialog& dialog)
{
    return ExecDialog(dialog) == QDialog::Accepted ? IDOK : IDCANCEL;
}

} // namespace Platform

/*
 * Asks for user name and password, filling in the name from the device's current login, and on OK
 * runs the login on the tester through CTesterTransfer. The dialog closes with OK only after a
 * successful login; a failed login offers Retry or Cancel, and a transfer cancelled while the
 * tester was silent, which clears the device holder, ends the dialog with Cancel.
 */
#include "devicefiles/RemoteLoginDlg.h"

#include "device/VmDevice.h"
#include "devicefiles/TesterTransfer.h"
#include "platform/core/StringTable.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ModalDialog.h"
#include "resources/StringIds.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

CRemoteLoginDlg::CRemoteLoginDlg(std::unique_ptr<Device::CVmDevice>* device, QWidget* parent)
    : QDialog(parent), m_device(device)
{
    setWindowTitle(QStringLiteral("Remote Login"));
    m_userName = new QLineEdit(this);
    m_userName->setObjectName(QStringLiteral("userName"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CRemoteLoginDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CRemoteLoginDlg::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("User name:"), m_userName);
    form->addRow(QStringLiteral("Password:"), m_password);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The width follows the font: room for about 45 average characters.
    setMinimumWidth(fontMetrics().averageCharWidth() * 45);

    if (m_device && *m_device)
        m_userName->setText((*m_device)->GetLogin().userName);
    // The name is already filled in when a device is held, so typing starts in the password field.
    m_password->setFocus();
}

int CRemoteLoginDlg::DoModal()
{
    if (!m_device || !*m_device)
        return QDialog::Rejected;
    return Platform::ExecDialog(*this);
}

void CRemoteLoginDlg::accept()
{
    if (!m_device || !*m_device)
    {
        reject();
        return;
    }
    // The task gets its own shared record instead of a reference into the dialog, so it holds the
    // record for as long as it runs.
    auto login = std::make_shared<Device::SLoginInfo>();
    login->userName = m_userName->text();
    login->password = m_password->text();
    // Asked off the UI thread: the dialog keeps answering, and a tester that does not
    // answer can be cancelled.
    const bool loggedIn = CTesterTransfer::RunOnDevice(
        this, *m_device, [login](Device::CVmDevice& tester) { return tester.Login(*login); });
    // The holder is null once a cancelled login let the tester go; there is no device left to log
    // in to.
    if (!*m_device)
    {
        reject();
        return;
    }
    // Kept whether or not the login succeeded, so LoginInfo reports the last attempt with what the
    // device wrote into it.
    m_login = *login;
    if (loggedIn)
    {
        QDialog::accept();
        return;
    }
    // Retry leaves the dialog open for another attempt; only Cancel ends it.
    if (Platform::ShowMessageBox(Platform::LoadString(StringId::IDS_LOGIN_FAILED),
                                 Platform::MB_RETRYCANCEL | Platform::MB_ICONEXCLAMATION) ==
        Platform::IDCANCEL)
        reject();
}

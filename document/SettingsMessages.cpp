#include "document/SettingsMessages.h"

#include "platform/core/StringTable.h"
#include "platform/gui/MessageBox.h"
#include "resources/StringIds.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace Settings
{
namespace
{
// One user action (an OK, a Save As) may change several settings, and each change that
// fails or waits would tell the same thing again. One box is enough: after one is shown,
// the others are left out until the event loop runs again, which is after the action.
bool g_toldInThisAction = false;

void TellOnce(const QString& text, uint32_t style)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && g_toldInThisAction)
        return;
    g_toldInThisAction = app != nullptr;
    Platform::ShowMessageBox(text, style);
    // Posted after the box, whose own loop would otherwise end the action at once.
    if (app)
        QMetaObject::invokeMethod(app, [] { g_toldInThisAction = false; }, Qt::QueuedConnection);
}
} // namespace

void ShowWriteFailed(const Platform::SettingsStore& store)
{
    QString text = Platform::LoadString(StringId::IDS_REGISTRY_WRITE_FAILED);
    const QString reason = store.LastError();
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    TellOnce(text, Platform::MB_ICONERROR);
}

void ShowWriteWaiting(const QString& file)
{
    TellOnce(Platform::LoadString(StringId::IDS_SETTINGS_WAITING).arg(file),
             Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
}

void ShowDamage(const Platform::SettingsStore::Damage& damage)
{
    using NFile = Platform::SettingsStore::Damage::NFile;
    const QString text =
        damage.what == NFile::settings ? Platform::LoadString(StringId::IDS_SETTINGS_DAMAGED)
                                             .arg(damage.file, damage.reason, damage.backup)
        : damage.what == NFile::setAside
            ? Platform::LoadString(StringId::IDS_SETTINGS_SET_ASIDE).arg(damage.file, damage.reason, damage.backup)
            : Platform::LoadString(StringId::IDS_SETTINGS_LEFT_ALONE).arg(damage.file, damage.reason);
    Platform::ShowMessageBox(text, Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
}
} // namespace Settings

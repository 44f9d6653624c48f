#include "document/SettingsMessages.h"

#include "platform/core/StringTable.h"
#include "platform/gui/MessageBox.h"
#include "resources/StringIds.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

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

// The files beside the settings found not used and not told yet.
std::vector<Platform::SettingsStore::Damage> g_leftAlone;

void ShowLeftAlone()
{
    const auto files = std::exchange(g_leftAlone, {});
    if (files.empty())
        return;
    QStringList lines;
    for (const auto& file : files)
        lines << file.file + QStringLiteral(": ") + file.reason;
    const QString text =
        files.size() == 1
            ? Platform::LoadString(StringId::IDS_SETTINGS_LEFT_ALONE).arg(files.front().file, files.front().reason)
            : Platform::LoadString(StringId::IDS_SETTINGS_LEFT_ALONE_MANY).arg(lines.join(u'\n'));
    Platform::ShowMessageBox(text, Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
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

void ShowWriteWaiting(const QString& file, Platform::SettingsStore::NWaitFor what)
{
    const uint32_t id = what == Platform::SettingsStore::NWaitFor::disk ? StringId::IDS_SETTINGS_SLOW_DISK
                                                                       : StringId::IDS_SETTINGS_WAITING;
    TellOnce(Platform::LoadString(id).arg(file), Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
}

void ShowDamage(const Platform::SettingsStore::Damage& damage)
{
    using NFile = Platform::SettingsStore::Damage::NFile;
    if (damage.what == NFile::leftAlone)
    {
        // Files left alone come in a row at the start (another user's, that stay there):
        // one box names them all, once the start's reports are in.
        QCoreApplication* app = QCoreApplication::instance();
        const bool first = g_leftAlone.empty();
        g_leftAlone.push_back(damage);
        if (!app)
            ShowLeftAlone();
        else if (first)
            QMetaObject::invokeMethod(app, &ShowLeftAlone, Qt::QueuedConnection);
        return;
    }
    // Not kept: the reason is "<where the link leads>: <why>".
    const qsizetype why = damage.reason.lastIndexOf(QStringLiteral(": "));
    const QString text =
        damage.what == NFile::settings
            ? Platform::LoadString(StringId::IDS_SETTINGS_DAMAGED).arg(damage.file, damage.reason, damage.backup)
        : damage.what == NFile::setAside
            ? Platform::LoadString(StringId::IDS_SETTINGS_SET_ASIDE).arg(damage.file, damage.reason, damage.backup)
            : Platform::LoadString(StringId::IDS_SETTINGS_NOT_KEPT)
                  .arg(damage.file, damage.reason.left(std::max<qsizetype>(why, 0)), damage.reason.mid(why + 2));
    Platform::ShowMessageBox(text, Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
}
} // namespace Settings

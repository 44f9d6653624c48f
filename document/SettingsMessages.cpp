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

// The files beside the settings found not used (left alone or set aside) and not told yet.
std::vector<Platform::SettingsStore::Damage> g_beside;

// One box for the files beside the settings that a start (or a change) came upon.
void ShowBeside()
{
    using NFile = Platform::SettingsStore::Damage::NFile;
    const auto files = std::exchange(g_beside, {});
    if (files.empty())
        return;
    QString text;
    if (files.size() == 1)
    {
        const auto& one = files.front();
        text = one.what == NFile::setAside
                   ? Platform::LoadString(StringId::IDS_SETTINGS_SET_ASIDE).arg(one.file, one.reason, one.backup)
                   : Platform::LoadString(StringId::IDS_SETTINGS_LEFT_ALONE).arg(one.file, one.reason);
    }
    else
    {
        const bool allLeft = std::all_of(files.begin(), files.end(),
                                         [](const auto& f) { return f.what == NFile::leftAlone; });
        QStringList lines;
        for (const auto& f : files)
            lines << (allLeft ? f.file + QStringLiteral(": ") + f.reason
                      : f.what == NFile::setAside
                          ? Platform::LoadString(StringId::IDS_SETTINGS_BESIDE_KEPT).arg(f.file, f.reason, f.backup)
                          : Platform::LoadString(StringId::IDS_SETTINGS_BESIDE_LEFT).arg(f.file, f.reason));
        text = Platform::LoadString(allLeft ? StringId::IDS_SETTINGS_LEFT_ALONE_MANY : StringId::IDS_SETTINGS_BESIDE_MANY)
                   .arg(lines.join(QStringLiteral("\n\n")));
    }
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
    using NWaitFor = Platform::SettingsStore::NWaitFor;
    const uint32_t id = what == NWaitFor::disk           ? StringId::IDS_SETTINGS_SLOW_DISK
                        : what == NWaitFor::lockInMemory ? StringId::IDS_SETTINGS_WAITING_IN_MEMORY
                                                         : StringId::IDS_SETTINGS_WAITING;
    TellOnce(Platform::LoadString(id).arg(file), Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
}

void ShowDamage(const Platform::SettingsStore::Damage& damage)
{
    using NFile = Platform::SettingsStore::Damage::NFile;
    if (damage.what == NFile::leftAlone || damage.what == NFile::setAside)
    {
        // Files beside the settings come in a row at the start (changes of windows that
        // ended, another user's files that stay there): one box names them all, once the
        // start's reports are in.
        QCoreApplication* app = QCoreApplication::instance();
        const bool first = g_beside.empty();
        g_beside.push_back(damage);
        if (!app)
            ShowBeside();
        else if (first)
            QMetaObject::invokeMethod(app, &ShowBeside, Qt::QueuedConnection);
        return;
    }
    // Not kept: the reason is "<where the link leads>: <why>".
    const qsizetype why = damage.reason.lastIndexOf(QStringLiteral(": "));
    const QString text =
        damage.what != NFile::settings ? Platform::LoadString(StringId::IDS_SETTINGS_NOT_KEPT)
                  .arg(damage.file, damage.reason.left(std::max<qsizetype>(why, 0)), damage.reason.mid(why + 2))
        // A file that cannot be set aside where it is is not promised to be.
        : damage.backup.isEmpty()
            ? Platform::LoadString(StringId::IDS_SETTINGS_DAMAGED_STUCK).arg(damage.file, damage.reason)
            : Platform::LoadString(StringId::IDS_SETTINGS_DAMAGED).arg(damage.file, damage.reason, damage.backup);
    Platform::ShowMessageBox(text, Platform::MB_OK | Platform::MB_ICONEXCLAMATION);
}
} // namespace Settings

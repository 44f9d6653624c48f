#include "platform/core/SettingsStoreDetail.h"

#include "platform/core/StringTable.h"

#include <cstring>

namespace Platform::SettingsDetail
{

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Arg(uint32_t id, const QString& detail)
{
    return LoadString(id).replace(QStringLiteral("%1"), detail);
}

qsizetype Depth(const QString& path)
{
    return path.isEmpty() ? 0 : path.count(QLatin1Char('\\')) + 1;
}

} // namespace Platform::SettingsDetail

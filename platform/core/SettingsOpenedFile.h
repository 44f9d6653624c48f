#pragma once
#include <QByteArray>
#include <QString>

namespace Platform::SettingsDetail
{

// How a file beside the settings opened.
struct OpenedFile
{
    enum class NHow
    {
        ok,
        missing,
        link,
        notRegular,
        otherUser,
        failed,
    };
    int fd = -1;
    NHow how = NHow::failed;
    int error = 0;
};

// Opens a file without following a link and without waiting for the other end of a pipe
// or for a device; only a regular file (with own: only one of the user) is kept open.
OpenedFile OpenRegular(const QString& path, int flags, bool own);
// Why the file could not be used.
QString ReasonOf(const OpenedFile& opened);
// Reads a regular file up to limit bytes (one more tells it is larger); false with errno.
bool ReadUpTo(int fd, qsizetype limit, QByteArray& bytes);

} // namespace Platform::SettingsDetail

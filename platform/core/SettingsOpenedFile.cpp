/*
 * Opens files beside the settings and sorts the outcome into an OpenedFile, gives the user's
 * reason for an outcome, and reads a descriptor up to a size limit. OpenRegular keeps the
 * descriptor only for an ok outcome. Every other outcome closes it and records why in how and
 * error, which ReasonOf maps to a loaded string.
 */
#include "platform/core/SettingsOpenedFile.h"

#include "platform/core/SettingsStoreDetail.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::SettingsDetail
{

OpenedFile OpenRegular(const QString& path, int flags, bool own)
{
    OpenedFile opened;
    // O_NONBLOCK keeps a pipe with no other end, or a device, from blocking the open; with
    // O_NOFOLLOW a link as the last component fails with ELOOP.
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        opened.error = errno;
        // ENOENT or ENOTDIR: missing; ELOOP: a link; ENXIO or ENODEV: not regular; any other
        // errno: failed.
        opened.how = opened.error == ENOENT || opened.error == ENOTDIR ? OpenedFile::NHow::missing
                     : opened.error == ELOOP                            ? OpenedFile::NHow::link
                     : opened.error == ENXIO || opened.error == ENODEV  ? OpenedFile::NHow::notRegular
                                                                        : OpenedFile::NHow::failed;
        return opened;
    }
    struct stat st{};
    // A failed fstat leaves how at its default, failed, with errno kept.
    if (::fstat(fd, &st) != 0)
        opened.error = errno;
    else if (!S_ISREG(st.st_mode))
        opened.how = OpenedFile::NHow::notRegular;
    else if (own && st.st_uid != ::geteuid())
        opened.how = OpenedFile::NHow::otherUser;
    else
        opened.how = OpenedFile::NHow::ok;
    // error stays 0 for notRegular and otherUser, since no call failed.
    if (opened.how != OpenedFile::NHow::ok)
        ::close(fd);
    else
        opened.fd = fd;
    return opened;
}

QString ReasonOf(const OpenedFile& opened)
{
    switch (opened.how)
    {
    case OpenedFile::NHow::link:
        return LoadString(StringId::IDS_SETTINGS_A_LINK);
    case OpenedFile::NHow::notRegular:
        return LoadString(StringId::IDS_SETTINGS_NOT_REGULAR);
    case OpenedFile::NHow::otherUser:
        return LoadString(StringId::IDS_SETTINGS_OTHER_USER);
    // These three fall through to the generic message built from the errno text.
    case OpenedFile::NHow::ok:
    case OpenedFile::NHow::missing:
    case OpenedFile::NHow::failed:
        break;
    }
    return Arg(StringId::IDS_SETTINGS_CANNOT_OPEN, ErrnoText(opened.error));
}

bool ReadUpTo(int fd, qsizetype limit, QByteArray& bytes)
{
    char buffer[65536];
    // Reads while the size is at most limit, so the result can pass limit by up to one buffer:
    // with limit 10, a first read of 65536 bytes ends the loop at size 65536.
    while (bytes.size() <= limit)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // End of file.
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    // True both at end of file and once the limit is passed; the caller tells them apart by the
    // size.
    return true;
}

} // namespace Platform::SettingsDetail

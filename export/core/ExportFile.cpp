/*
 * Wraps the safe file writer for exports. Writes add bytes to the temporary file until the stop
 * callback answers true. Commit or CommitAside turns those bytes into the target, and Cancel
 * discards them.
 */
#include "export/core/ExportFile.h"

#include "export/core/ExportFeedback.h"

#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <array>

CExportFile::~CExportFile()
{
    Cancel();
}

bool CExportFile::Open(const QString& path)
{
    return m_file.Open(path);
}

bool CExportFile::Write(const void* data, std::size_t size)
{
    // The stop callback is asked before every write; with none set, writes never stop.
    return !(m_stopped && m_stopped()) && m_file.Write(data, size);
}

bool CExportFile::WriteText(QStringView text)
{
    // On a little-endian machine the string's UTF-16 units already have the file's byte order, so
    // they go out in one write.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
    {
        return Write(text.utf16(), static_cast<std::size_t>(text.size()) * 2);
    }
    else
    {
        // Elsewhere the units are swapped in chunks of 4096, so a 10,000-unit text takes three
        // writes: 4096, 4096 and 1808 units.
        std::array<char16_t, 4096> chunk;
        for (qsizetype at = 0; at < text.size(); at += qsizetype(chunk.size()))
        {
            const qsizetype n = std::min<qsizetype>(qsizetype(chunk.size()), text.size() - at);
            qToLittleEndian<char16_t>(text.utf16() + at, n, chunk.data());
            if (!Write(chunk.data(), static_cast<std::size_t>(n) * 2))
                return false;
        }
        return true;
    }
}

bool CExportFile::Commit()
{
    return m_file.Commit();
}

bool CExportFile::CommitAside(ExportFeedback& feedback)
{
    // The flush is what takes long; the rename after it has little left to sync.
    return feedback.RunAside([this] { return m_file.Sync(); }) && !feedback.Cancelled() &&
           feedback.RunAside([this] { return m_file.Commit(); });
}

void CExportFile::Cancel()
{
    m_file.Discard();
}

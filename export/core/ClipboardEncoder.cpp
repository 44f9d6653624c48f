/*
 * Feeds each piece of rows to a PNG writer over a memory file and to a BMP writer alike. Start
 * must succeed before any rows come, and Finish hands back both encodings keyed by clipboard type,
 * or nothing when either is missing.
 */
#include "export/core/ClipboardEncoder.h"

#include <QImage>

bool CClipboardEncoder::Start(std::uint32_t width, std::uint32_t height)
{
    CxPngRowWriter::SFormat format = CxPngRowWriter::Rgb(width, height);
    format.compressionLevel = kPngLevel;
    format.filters = kPngFilters;
    return m_bmp.Start(width, height) && m_pngFile.Open() && m_png.Start(&m_pngFile, format);
}

CClipboardEncoder::NAppend CClipboardEncoder::AppendRows(const QImage& piece)
{
    // The BMP takes whatever the PNG took: both check the piece alike.
    const NAppend png = m_png.AppendRows(piece);
    // Only a piece the PNG took reaches the BMP, whose answer then stands, so both files always
    // hold the same rows.
    return png == NAppend::Done ? m_bmp.AppendRows(piece) : png;
}

Platform::ClipboardService::PictureFiles CClipboardEncoder::Finish()
{
    Platform::ClipboardService::PictureFiles files;
    if (!m_png.Finish())
        return files;
    const auto size = static_cast<qsizetype>(m_pngFile.Size());
    const CxMemFile::Buffer png(m_pngFile.GetBuffer(true));
    const QByteArray bmp = m_bmp.Take();
    if (!png || bmp.isEmpty())
        return files;
    files.insert(Platform::ClipboardService::kPngType, QByteArray(reinterpret_cast<const char*>(png.get()), size));
    files.insert(Platform::ClipboardService::kBmpType, bmp);
    return files;
}

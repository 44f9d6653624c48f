/*
 * Builds a complete 24-bit BMP file in a byte array that Start sizes up front. AppendRows then
 * fills its pixel rows piece by piece, and Take hands the file over once the row count reaches the
 * height. The header fields come from CxImage::Layout and the file header from CxImageBMP, so the
 * bytes match an encoded CxImage.
 */
#include "export/encoder/xBmpRowWriter.h"

#include "export/encoder/xBitmapRows.h"
#include "export/encoder/xImage.h"
#include "export/encoder/xImageBMP.h"

#include <QImage>

#include <limits>
#include <new>
#include <utility>

namespace
{
constexpr std::uint32_t kBits = 24;
// Where the pixel rows start: after the file header and the DIB's header (no palette).
constexpr std::size_t kPixelOffset = std::size_t{CxImageBMP::FileHeaderSize} + CxImage::HeaderSize;
} // namespace

bool CxBmpRowWriter::Start(std::uint32_t width, std::uint32_t height)
{
    // Emptied first, so after a failed Start both AppendRows and Take refuse.
    m_file.clear();
    m_rows = 0;
    CxImage::SBitmapInfoHeader head;
    head.biXPelsPerMeter = CxImage::PixelsPerMetre(CxImage::DefaultDpi);
    head.biYPelsPerMeter = head.biXPelsPerMeter;
    std::uint32_t rowBytes = 0;
    if (width == 0 || height == 0 || !CxImage::Layout(width, height, kBits, &head, &rowBytes))
        return false;
    const std::uint32_t dibSize = CxImage::HeaderSize + head.biSizeImage;
    const std::size_t fileSize = std::size_t{CxImageBMP::FileHeaderSize} + dibSize;
    // Beyond the 32-bit limits that Layout checks, the file must also fit a QByteArray, whose size
    // is a signed qsizetype.
    if (fileSize > static_cast<std::size_t>(std::numeric_limits<qsizetype>::max()))
        return false;
    try
    {
        // Left uninitialized because the headers are written next, and PasteBgr writes every pixel
        // row, padding included, before Take accepts the file. For example, Start(3, 2) gives
        // 12-byte rows, 24 pixel bytes and a 78-byte file.
        m_file = QByteArray(static_cast<qsizetype>(fileSize), Qt::Uninitialized);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    auto* file = reinterpret_cast<std::uint8_t*>(m_file.data());
    CxImageBMP::StoreFileHeader(dibSize, 0, file);
    CxImage::StoreHeader(head, file + CxImageBMP::FileHeaderSize);
    m_head = head;
    m_rowBytes = rowBytes;
    return true;
}

CxBmpRowWriter::NAppend CxBmpRowWriter::AppendRows(const QImage& piece)
{
    // Before Start the pointer is null, which PasteBgr refuses, so the piece is reported as not
    // fitting.
    auto* bits = m_file.isEmpty() ? nullptr : reinterpret_cast<std::uint8_t*>(m_file.data()) + kPixelOffset;
    const auto width = static_cast<std::uint32_t>(m_head.biWidth);
    if (!BitmapRows::PasteBgr(piece, bits, width, Height(), m_rowBytes, m_rows))
        return NAppend::DoesNotFit;
    m_rows += static_cast<std::uint32_t>(piece.height());
    return NAppend::Done;
}

QByteArray CxBmpRowWriter::Take()
{
    if (m_file.isEmpty() || m_rows != Height())
        return QByteArray();
    m_rows = 0;
    return std::exchange(m_file, QByteArray());
}

/*
 * Fills a 32-bit picture from the top. Create sizes it and resets the row count, and each
 * AppendRows copies a piece below the rows already filled.
 */
#include "export/core/PictureStack.h"

#include <cstring>

bool CPictureStack::Create(int width, int height)
{
    m_rows = 0;
    m_picture = QImage(width, height, QImage::Format_RGB32);
    return !m_picture.isNull();
}

CPictureStack::NAppend CPictureStack::AppendRows(const QImage& piece)
{
    // A piece must have the picture's width and fit the rows left: with a height of 100 and 80
    // rows filled, a 30-row piece is refused.
    if (piece.isNull() || piece.width() != m_picture.width() || piece.height() > m_picture.height() - m_rows)
        return NAppend::DoesNotFit;
    const QImage rows =
        piece.format() == QImage::Format_RGB32 ? piece : piece.convertToFormat(QImage::Format_RGB32);
    const auto bytes = static_cast<std::size_t>(m_picture.width()) * kBytesPerPixel;
    for (int y = 0; y < rows.height(); ++y)
        std::memcpy(m_picture.scanLine(m_rows + y), rows.constScanLine(y), bytes);
    m_rows += rows.height();
    return NAppend::Done;
}

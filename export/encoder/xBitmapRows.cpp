/*
 * Reads rendered pictures row by row into the 24-bit pixel layouts the encoders need. DibBits
 * picks the DIB depth from the picture's format. AsXrgb32 brings a picture bound for 24 bits to
 * 32-bit pixels, so ToBgr and ToRgb can read each row as QRgb words. PasteBgr combines these to
 * copy a picture into a DIB's rows and flips their vertical order on the way.
 */
#include "export/encoder/xBitmapRows.h"

#include <cstring>

namespace BitmapRows
{
namespace
{
// These three formats already hold one QRgb word per pixel in each scan line, so they need no
// conversion.
bool IsXrgb32(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}
} // namespace

std::uint32_t DibBits(const QImage& bitmap)
{
    switch (bitmap.format())
    {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return 1;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        return 8;
    default:
        // Any format not listed, such as 16-bit, 64-bit or floating-point formats, is taken at 24
        // bits and converted.
        return 24;
    }
}

QImage AsXrgb32(const QImage& bitmap)
{
    if (bitmap.isNull() || DibBits(bitmap) != 24)
        return QImage();
    return IsXrgb32(bitmap.format()) ? bitmap : bitmap.convertToFormat(QImage::Format_RGB32);
}

void ToBgr(std::uint8_t* dst, const uchar* line, std::uint32_t width)
{
    const QRgb* pixels = reinterpret_cast<const QRgb*>(line);
    for (std::uint32_t x = 0; x < width; ++x)
    {
        dst[3 * x] = static_cast<std::uint8_t>(qBlue(pixels[x]));
        dst[3 * x + 1] = static_cast<std::uint8_t>(qGreen(pixels[x]));
        dst[3 * x + 2] = static_cast<std::uint8_t>(qRed(pixels[x]));
    }
}

void ToRgb(std::uint8_t* dst, const uchar* line, std::uint32_t width)
{
    const QRgb* pixels = reinterpret_cast<const QRgb*>(line);
    for (std::uint32_t x = 0; x < width; ++x)
    {
        dst[3 * x] = static_cast<std::uint8_t>(qRed(pixels[x]));
        dst[3 * x + 1] = static_cast<std::uint8_t>(qGreen(pixels[x]));
        dst[3 * x + 2] = static_cast<std::uint8_t>(qBlue(pixels[x]));
    }
}

bool PasteBgr(const QImage& bitmap, std::uint8_t* bits, std::uint32_t width, std::uint32_t height,
              std::size_t rowBytes, std::uint32_t topRow)
{
    // With height 10 and topRow 4, at most 6 rows fit. The subtraction runs only after topRow >
    // height is ruled out, so it cannot wrap.
    if (!bits || bitmap.isNull() || DibBits(bitmap) != 24 || static_cast<std::uint32_t>(bitmap.width()) != width ||
        topRow > height || static_cast<std::uint32_t>(bitmap.height()) > height - topRow)
        return false;
    const QImage source = AsXrgb32(bitmap);
    if (source.isNull())
        return false;
    // The bytes that pad a row to whole words are written too: rows of memory a caller did
    // not clear have whatever the allocator left there, and a BMP file carries them.
    const std::size_t padding = rowBytes - 3 * std::size_t{width};
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(source.height()); ++y)
    {
        // Image row topRow + y from the top is DIB row height - 1 - topRow - y from the bottom:
        // height 10, topRow 4 and y 0 give DIB row 5.
        std::uint8_t* row = bits + std::size_t{height - 1 - topRow - y} * rowBytes;
        ToBgr(row, source.constScanLine(static_cast<int>(y)), width);
        std::memset(row + 3 * std::size_t{width}, 0, padding);
    }
    return true;
}
} // namespace BitmapRows

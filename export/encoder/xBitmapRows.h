#pragma once
#include <QImage>

#include <cstddef>
#include <cstdint>

// How the encoder reads the rows of a rendered picture. Kept in one place, so that a picture
// made whole and one made of stacked pieces get the same pixels.
namespace BitmapRows
{
// The bits per pixel the picture becomes in a DIB: 1 for monochrome, 8 for indexed and grey
// pictures, 24 for every other format.
std::uint32_t DibBits(const QImage& bitmap);
// A picture that becomes 24 bits as 32-bit pixels (itself when it already has them); null
// when it cannot be converted.
QImage AsXrgb32(const QImage& bitmap);
// One row of 32-bit pixels as 24-bit pixels, alpha dropped: blue, green, red as a DIB keeps
// them, or red, green, blue as PNG keeps them.
void ToBgr(std::uint8_t* dst, const uchar* line, std::uint32_t width);
void ToRgb(std::uint8_t* dst, const uchar* line, std::uint32_t width);
// Writes a rendered picture that becomes 24 bits into the pixel rows of a 24-bit DIB of the
// picture's width and `height` rows, each `rowBytes` long (padding zeroed), from image row
// topRow (counted from the top) down; `bits` is the DIB's first row, the bottom image row.
// False, writing nothing, when the picture has another width, more rows than are left or
// pixels that do not become 24 bits.
bool PasteBgr(const QImage& bitmap, std::uint8_t* bits, std::uint32_t width, std::uint32_t height,
              std::size_t rowBytes, std::uint32_t topRow);
} // namespace BitmapRows

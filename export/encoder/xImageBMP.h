#pragma once
#include "export/encoder/xImage.h"

// Writes an image as a BMP file: the 14-byte file header, then the DIB as it is.
class CxImageBMP : public CxImage
{
public:
    static constexpr std::uint32_t FileHeaderSize = 14;

    // A ghost of the image to encode.
    explicit CxImageBMP(const CxImage& source);
    bool Encode(CxFile* hFile);

    // The file header of a DIB of this size (header, palette and pixels) with this many
    // palette entries.
    static void StoreFileHeader(std::uint32_t dibSize, std::uint32_t colors, std::uint8_t* file);
};

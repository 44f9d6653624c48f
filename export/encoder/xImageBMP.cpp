/*
 * Encodes an image as a BMP file by writing a 14-byte file header followed by the image's DIB
 * block unchanged. It works through a ghost of the image, so no pixels are copied. The row writer
 * uses StoreFileHeader for its files too.
 */
#include "export/encoder/xImageBMP.h"

#include "export/encoder/xFile.h"

#include <cstring>

CxImageBMP::CxImageBMP(const CxImage& source) : CxImage(FormatBmp)
{
    Ghost(&source);
}

void CxImageBMP::StoreFileHeader(std::uint32_t dibSize, std::uint32_t colors, std::uint8_t* file)
{
    const std::uint32_t fileSize = dibSize + FileHeaderSize;
    // The pixels follow both headers and the palette: 14 + 40 + 4 × 256 = 1078 bytes in for an
    // 8-bit image, and 54 with no palette.
    const std::uint32_t pixelOffset = FileHeaderSize + HeaderSize + 4 * colors;
    const std::uint8_t header[FileHeaderSize] = {
        'B',
        'M',
        static_cast<std::uint8_t>(fileSize),
        static_cast<std::uint8_t>(fileSize >> 8),
        static_cast<std::uint8_t>(fileSize >> 16),
        static_cast<std::uint8_t>(fileSize >> 24),
        0,
        0,
        0,
        0,
        static_cast<std::uint8_t>(pixelOffset),
        static_cast<std::uint8_t>(pixelOffset >> 8),
        static_cast<std::uint8_t>(pixelOffset >> 16),
        static_cast<std::uint8_t>(pixelOffset >> 24),
    };
    std::memcpy(file, header, sizeof header);
}

bool CxImageBMP::Encode(CxFile* hFile)
{
    if (!CheckEncodeInput(hFile))
        return false;

    std::uint8_t fileHeader[FileHeaderSize];
    StoreFileHeader(GetSize(), GetNumColors(), fileHeader);
    // Refreshes the shared DIB's first 40 bytes from the header copy before those bytes are
    // written.
    StoreHeader();
    // A stream that takes less than everything leaves a truncated file: that is a failure.
    if (hFile->Write(fileHeader, sizeof fileHeader, 1) != 1 || hFile->Write(m_pDib, GetSize(), 1) != 1)
    {
        SetLastError("Write Error");
        return false;
    }
    return true;
}

/*
 * Lays out and owns a DIB in one heap block, writes its header in little-endian order and
 * dispatches encoding to the BMP, JPEG or PNG encoder. Layout sizes the header and rows for both
 * CreateDib and the row writer. CreateDib allocates header, palette and pixels together, and
 * pImage points at the pixels inside that block. An image made by Ghost shares another image's
 * block and never frees or recreates it; an encoder's error text is copied back into the image
 * being encoded.
 */
#include "export/encoder/xImage.h"

#include "export/encoder/xImageBMP.h"
#include "export/encoder/xImageJPG.h"
#include "export/encoder/xImagePNG.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// Writes the least significant byte first, as the DIB header stores every field; the value is cut
// to 16 bits.
void PutLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// The BMP file header stores the file size in 32 bits, 14 bytes more than the DIB.
constexpr std::uint64_t MaxDibSize = std::numeric_limits<std::uint32_t>::max() - 14;
} // namespace

std::int32_t CxImage::PixelsPerMetre(std::int32_t dpi)
{
    // At 96 dpi, 96 × 10000 / 254 = 3779.53 per metre, which rounds to 3780; very large results
    // clamp to the int32 maximum.
    const double ppm = std::floor(dpi * 10000.0 / 254.0 + 0.5);
    return ppm > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                          : static_cast<std::int32_t>(ppm);
}

bool CxImage::Layout(std::uint32_t width, std::uint32_t height, std::uint32_t bpp, SBitmapInfoHeader* head,
                     std::uint32_t* effWidth)
{
    // Depths round up to the next of 1, 4, 8 or 24, so 2 becomes 4 and 16 or 32 become 24. Only
    // depths below 24 get a palette, with 2, 16 or 256 entries.
    if (bpp <= 1)
        bpp = 1;
    else if (bpp <= 4)
        bpp = 4;
    else if (bpp <= 8)
        bpp = 8;
    else
        bpp = 24;
    const std::uint32_t colors = bpp == 24 ? 0 : 1u << bpp;

    // The header keeps sizes in 32-bit fields; a picture they cannot describe is refused
    // like one that does not fit into memory.
    const std::uint64_t rowBytes = ((std::uint64_t{width} * bpp + 31) / 32) * 4;
    // Rows are padded to 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 words, so
    // 12 bytes per row. The sums are computed in 64 bits so they cannot wrap before the checks.
    const std::uint64_t imageSize = rowBytes * height;
    const std::uint64_t dibSize = HeaderSize + std::uint64_t{colors} * 4 + imageSize;
    // Width and height must fit the header's signed fields, and the whole DIB must leave room for
    // the 14-byte file header within a 32-bit size.
    if (width > std::numeric_limits<std::int32_t>::max() || height > std::numeric_limits<std::int32_t>::max() ||
        dibSize > MaxDibSize)
        return false;

    head->biSize = HeaderSize;
    head->biWidth = static_cast<std::int32_t>(width);
    head->biHeight = static_cast<std::int32_t>(height);
    head->biPlanes = 1;
    head->biBitCount = static_cast<std::uint16_t>(bpp);
    head->biCompression = 0;
    head->biSizeImage = static_cast<std::uint32_t>(imageSize);
    head->biClrUsed = colors;
    head->biClrImportant = 0;
    *effWidth = static_cast<std::uint32_t>(rowBytes);
    return true;
}

CxImage::CxImage(std::uint32_t imagetype)
{
    Startup(imagetype);
}

CxImage::~CxImage()
{
    FreeDib();
}

void CxImage::Startup(std::uint32_t imagetype)
{
    m_pDib = nullptr;
    m_head = SBitmapInfoHeader{};
    m_info = SInfo{};
    m_info.dwType = imagetype;
    m_head.biXPelsPerMeter = PixelsPerMetre(m_info.xDPI);
    m_head.biYPelsPerMeter = PixelsPerMetre(m_info.yDPI);
}

void CxImage::FreeDib()
{
    // A ghost's block belongs to its source, so only an owning image frees it; in both cases the
    // pointers are cleared.
    if (!m_info.pGhost)
        std::free(m_pDib);
    m_pDib = nullptr;
    m_info.pImage = nullptr;
}

void CxImage::Ghost(const CxImage* src)
{
    FreeDib();
    m_pDib = src->m_pDib;
    m_head = src->m_head;
    m_info = src->m_info;
    // Everything is copied, then pGhost marks the block as borrowed. The source must outlive the
    // ghost, which from then on refuses CreateDib and skips freeing.
    m_info.pGhost = src;
}

std::uint8_t* CxImage::Create(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                              std::uint32_t imagetype)
{
    return CreateDib(width, height, bpp, imagetype, true);
}

std::uint8_t* CxImage::CreateUnfilled(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                                      std::uint32_t imagetype)
{
    return CreateDib(width, height, bpp, imagetype, false);
}

std::uint8_t* CxImage::CreateDib(std::uint32_t width, std::uint32_t height, std::uint32_t bpp,
                                 std::uint32_t imagetype, bool zeroed)
{
    // A ghost cannot replace the block it shares, so creation fails without setting an error text.
    if (m_info.pGhost)
        return nullptr;
    // The old block is released before any check, so a failed creation leaves the image without a
    // DIB.
    FreeDib();
    if (width == 0 || height == 0)
    {
        SetLastError("CxImage::Create : width and height must be greater than zero");
        return nullptr;
    }
    SBitmapInfoHeader head = m_head;
    std::uint32_t effWidth = 0;
    if (!Layout(width, height, bpp, &head, &effWidth))
    {
        SetLastError("CxImage::Create can't allocate memory");
        return nullptr;
    }
    m_head = head;
    m_info.dwEffWidth = effWidth;
    m_info.dwType = imagetype;
    const std::uint32_t colors = m_head.biClrUsed;
    const std::uint64_t dibSize = GetSize();

    // Zeroed, so that rows a caller never fills come out black instead of carrying
    // leftover heap bytes into the file; unfilled, only header and palette are.
    const std::size_t fixedBytes = HeaderSize + std::size_t{colors} * 4;
    m_pDib = static_cast<std::uint8_t*>(zeroed ? std::calloc(1, static_cast<std::size_t>(dibSize))
                                               : std::malloc(static_cast<std::size_t>(dibSize)));
    if (m_pDib && !zeroed)
        std::memset(m_pDib, 0, fixedBytes);
    if (!m_pDib)
    {
        SetLastError("CxImage::Create can't allocate memory");
        return nullptr;
    }
    // The header goes into the block's first 40 bytes; the palette stays zeroed until a caller
    // such as CreateFromHBITMAP fills it.
    StoreHeader();
    // For an 8-bit image the pixels start 40 + 256 × 4 = 1064 bytes into the block.
    m_info.pImage = m_pDib + fixedBytes;
    return m_pDib;
}

std::uint8_t* CxImage::GetBits(std::uint32_t row)
{
    if (!m_pDib || !m_info.pImage || row >= GetHeight())
        return nullptr;
    // dwEffWidth is the padded row length, so row n starts n whole padded rows after the first
    // pixel row.
    return m_info.pImage + std::size_t{row} * m_info.dwEffWidth;
}

std::uint32_t CxImage::GetSize() const
{
    // Layout bounded this sum, so the 32-bit arithmetic cannot overflow for a created image.
    return HeaderSize + m_head.biClrUsed * 4 + m_head.biSizeImage;
}

const std::uint8_t* CxImage::GetPalette() const
{
    return m_pDib && m_head.biClrUsed ? m_pDib + HeaderSize : nullptr;
}

bool CxImage::IsGrayScale() const
{
    const std::uint8_t* palette = GetPalette();
    if (!palette)
        return false;
    for (std::uint32_t i = 0; i < m_head.biClrUsed; ++i)
    {
        const std::uint8_t* entry = palette + 4 * i;
        // Entries are blue, green, red and reserved bytes, and only the first three are compared
        // with the index. A 256-entry grey ramp passes; a 2-entry palette passes only as (0,0,0)
        // and (1,1,1).
        if (entry[0] != i || entry[1] != i || entry[2] != i)
            return false;
    }
    return true;
}

void CxImage::SetJpegQuality(std::uint8_t quality)
{
    m_info.fQuality = quality;
}

std::uint8_t CxImage::GetJpegQuality() const
{
    return static_cast<std::uint8_t>(m_info.fQuality + 0.5f);
}

void CxImage::SetXDPI(std::int32_t dpi)
{
    // Zero or negative values fall back to 96. When a DIB exists its header bytes are rewritten at
    // once, so encoders see the new value.
    if (dpi < 1)
        dpi = DefaultDpi;
    m_info.xDPI = dpi;
    m_head.biXPelsPerMeter = PixelsPerMetre(dpi);
    if (m_pDib)
        StoreHeader();
}

void CxImage::SetYDPI(std::int32_t dpi)
{
    if (dpi < 1)
        dpi = DefaultDpi;
    m_info.yDPI = dpi;
    m_head.biYPelsPerMeter = PixelsPerMetre(dpi);
    if (m_pDib)
        StoreHeader();
}

void CxImage::StoreHeader()
{
    StoreHeader(m_head, m_pDib);
}

void CxImage::StoreHeader(const SBitmapInfoHeader& head, std::uint8_t* dib)
{
    PutLe32(dib + 0, head.biSize);
    PutLe32(dib + 4, static_cast<std::uint32_t>(head.biWidth));
    PutLe32(dib + 8, static_cast<std::uint32_t>(head.biHeight));
    PutLe16(dib + 12, head.biPlanes);
    PutLe16(dib + 14, head.biBitCount);
    PutLe32(dib + 16, head.biCompression);
    PutLe32(dib + 20, head.biSizeImage);
    PutLe32(dib + 24, static_cast<std::uint32_t>(head.biXPelsPerMeter));
    PutLe32(dib + 28, static_cast<std::uint32_t>(head.biYPelsPerMeter));
    PutLe32(dib + 32, head.biClrUsed);
    PutLe32(dib + 36, head.biClrImportant);
}

void CxImage::SetLastError(const char* text)
{
    // Texts longer than 255 characters are cut off, and the last byte is always the terminator.
    std::strncpy(m_info.szLastError, text, LastErrorSize - 1);
    m_info.szLastError[LastErrorSize - 1] = 0;
}

bool CxImage::CheckEncodeInput(const CxFile* hFile)
{
    if (!hFile)
    {
        SetLastError("null file handler");
        return false;
    }
    if (!m_pDib)
    {
        SetLastError("null image!!!");
        return false;
    }
    return true;
}

namespace
{
template <class Encoder> bool EncodeAs(const CxImage* image, CxFile* hFile, char* lastError)
{
    // The encoder is built from this image, and its error text is copied into this image's buffer
    // so GetLastError here tells why encoding failed.
    Encoder encoder(*image);
    if (encoder.Encode(hFile))
        return true;
    std::strncpy(lastError, encoder.GetLastError(), CxImage::LastErrorSize - 1);
    lastError[CxImage::LastErrorSize - 1] = 0;
    return false;
}
} // namespace

bool CxImage::Encode(CxFile* hFile, std::uint32_t imagetype)
{
    switch (imagetype)
    {
    case FormatBmp:
        return EncodeAs<CxImageBMP>(this, hFile, m_info.szLastError);
    case FormatJpg:
        return EncodeAs<CxImageJPG>(this, hFile, m_info.szLastError);
    case FormatPng:
        return EncodeAs<CxImagePNG>(this, hFile, m_info.szLastError);
    default:
        SetLastError("Encode: Unknown format");
        return false;
    }
}

bool CxImage::EncodeToMemory(CxMemFile::Buffer* buffer, std::int64_t* size, std::uint32_t imagetype)
{
    if (!buffer || !size)
        return false;
    if (*buffer)
    {
        SetLastError("the buffer must be empty");
        return false;
    }
    CxMemFile file;
    if (!file.Open())
    {
        SetLastError("CxImage::Create can't allocate memory");
        return false;
    }
    if (!Encode(&file, imagetype))
        return false; // the stream frees its buffer
    *size = file.Size();
    buffer->reset(file.GetBuffer(true));
    return true;
}

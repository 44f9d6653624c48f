#pragma once
#include "export/encoder/xBmpRowWriter.h"
#include "export/encoder/xMemFile.h"
#include "export/encoder/xPngRowWriter.h"
#include "export/encoder/xRowSink.h"
#include "platform/gui/Clipboard.h"

#include <cstdint>

// The graphic export's picture for the clipboard, encoded as its rows come from the top:
// into a PNG and a BMP file at once, the types the clipboard offers a picture in, so that
// the export's job ends with every type's bytes ready and another program's paste is
// answered at once. No picture is held besides the two files: the BMP's bytes are had at
// their full size at the start, the PNG's grow as it is written.
class CClipboardEncoder final : public CxRowSink
{
public:
    // The PNG is made while the user waits for the copy, and a grid's picture is mostly
    // plain areas and text: unfiltered rows at zlib's fastest level make the copy of the
    // headers of 2,800 series (1,162 x 61,626 pixels) take 2.3 s instead of 3.8 s with
    // libpng's choice (adaptive filters, level 6), for a smaller file (15.2 MB against
    // 17.8). Files keep libpng's choice.
    static constexpr int kPngLevel = 1;
    static constexpr int kPngFilters = PNG_FILTER_NONE;

    // False when the files cannot be had (too large for memory).
    bool Start(std::uint32_t width, std::uint32_t height);
    NAppend AppendRows(const QImage& piece) override;
    std::uint32_t GetRowCount() const override { return m_png.GetRowCount(); }
    // The files by MIME type once every row came; none when the PNG could not be ended.
    Platform::ClipboardService::PictureFiles Finish();

private:
    CxMemFile m_pngFile;
    CxPngRowWriter m_png;
    CxBmpRowWriter m_bmp;
};

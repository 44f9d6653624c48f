#pragma once
#include "export/encoder/xImage.h"
#include "export/encoder/xRowSink.h"

#include <QByteArray>

#include <cstdint>

// Writes a 24-bit BMP file into memory a row at a time from the top, so that a picture made
// of pieces (the stacked parts of the graphic export) needs no picture besides its file: the
// file's bytes are had at their full size at the start, and each piece's rows go straight to
// their place (BMP stores the bottom row first). The bytes are those CxImageBMP writes of the
// same rows stacked into a 24-bit CxImage.
//
// Start, then exactly the height's rows (AppendRows), then Take.
class CxBmpRowWriter final : public CxRowSink
{
public:
    // False when the file cannot be had: larger than the format's 32-bit sizes or than
    // memory.
    bool Start(std::uint32_t width, std::uint32_t height);
    NAppend AppendRows(const QImage& piece) override;
    std::uint32_t GetRowCount() const override { return m_rows; }
    // The file once every row is in (empty before), leaving the writer empty.
    QByteArray Take();

private:
    std::uint32_t Height() const { return static_cast<std::uint32_t>(m_head.biHeight); }

    QByteArray m_file;
    CxImage::SBitmapInfoHeader m_head;
    std::uint32_t m_rowBytes = 0;
    std::uint32_t m_rows = 0;
};

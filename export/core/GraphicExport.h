#pragma once
#include <QString>

#include <cstdint>

class ExportFeedback;
class QImage;

// The series page as the graphic export sees it: it shows the series to export (all of
// them, or one at a time) and renders what it shows. The page puts itself back as it was
// when the export is over; the export only asks.
class GraphicExportPage
{
public:
    virtual ~GraphicExportPage() = default;
    // How many series the export takes.
    virtual int GetPartCount() const = 0;
    // Shows every series the export takes, and only those.
    virtual void ShowAllParts() = 0;
    // Shows only the part-th series the export takes, with or without the column headings.
    virtual void ShowPart(int part, bool withHeadings) = 0;
    // The size of what is shown, in pixels.
    virtual long long GetShownWidth() const = 0;
    virtual long long GetShownHeight() const = 0;
    // Renders what is shown; false when the picture cannot be made.
    virtual bool Render(QImage* picture) = 0;
};

// The graphic export: the series as one image, one image per series, or one picture on
// the clipboard, as BMP, PNG or JPEG. Files are written whole or not at all (an existing
// file keeps its content when writing fails); files that one image per series would
// replace are confirmed first. One PNG of all series is encoded part by part as the parts
// are rendered, so it never needs the memory of the whole picture; BMP and JPEG stack the
// parts into one picture first. The export renders a series at a time and lets its
// feedback keep the program answering in between; a whole picture is encoded through the
// feedback's RunAside.
//
// The clipboard's picture is encoded part by part as well, as the PNG and the BMP that the
// clipboard offers (CClipboardEncoder), and the job ends once both are complete: they are
// what the clipboard holds and hands to other programs as they are, so that a paste right
// after the copy gets the picture at once and no paste makes the program encode anything.
// A picture beyond ClipboardTakes is refused before anything is drawn, and the clipboard
// keeps what it held; otherwise the picture an earlier export put there goes before the new
// one is drawn, and a failure on the way leaves none.
//
// Given up through the feedback (Cancelled), the export ends at its next series, and an
// encoding that runs aside at its next write, without a message: the one file is not
// written (a file of its name stays as it was), the images of one per series written so far
// stay and the next is not written, the clipboard gets no picture.
class CGraphicExport
{
public:
    // A side of the clipboard's picture is no longer than JPEG carries (16 bits, and
    // libjpeg takes at most 65,500 pixels): a program that pastes the picture may well
    // keep it as JPEG. The bytes bound what the clipboard holds, counted at 4 a pixel: the
    // BMP's 3 and its PNG, which for the plain areas of a grid is a small part of that.
    // 512 MiB give the full height up to 2,049 pixels of width (the page in a window as
    // wide as a full-HD screen), a wider page a lower height.
    static constexpr long long kClipboardMaxSide = 65500;
    static constexpr long long kClipboardMaxBytes = 512LL << 20;
    static constexpr long long kClipboardBytesPerPixel = 4;
    // Whether the clipboard takes a picture of this size (pixels).
    static bool ClipboardTakes(long long width, long long height);

    enum NTarget
    {
        TargetOneFile = 0,
        TargetFilePerSeries = 1,
        TargetClipboard = 2,
    };
    enum class NResult
    {
        Done,
        NothingToExport,
        Declined,
        Failed,
        Cancelled,
    };

    // formatIndex: 0 BMP, 1 PNG, 2 JPEG. The path is the chosen file (unused for the
    // clipboard); one image per series numbers it ("x.png" -> "x1.png", "x2.png", ...).
    static NResult Run(GraphicExportPage& page, int target, int formatIndex, const QString& path,
                       ExportFeedback& feedback);

private:
    static NResult RunOneFile(GraphicExportPage& page, int formatIndex, const QString& path,
                              ExportFeedback& feedback);
    static NResult RunOnePng(GraphicExportPage& page, std::uint32_t width, std::uint32_t height,
                             const QString& name, ExportFeedback& feedback);
    static NResult RunFilePerSeries(GraphicExportPage& page, int formatIndex, const QString& path,
                                    ExportFeedback& feedback);
    static NResult RunClipboard(GraphicExportPage& page, ExportFeedback& feedback);
};

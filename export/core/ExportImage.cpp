/*
 * Maps the option dialog's format index to an encoder code and a file suffix, and writes a CxImage
 * into an export file. WriteFile encodes straight into the file through a stream. With feedback,
 * the encoding and the commit run aside and can be given up; without it, they run on the caller's
 * thread.
 */
#include "export/core/ExportImage.h"

#include "export/core/ExportFeedback.h"
#include "export/core/ExportFile.h"
#include "export/core/ExportFileStream.h"
#include "export/core/ExportTexts.h"
#include "export/encoder/xImage.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

namespace ExportImage
{
namespace
{
constexpr std::uint8_t kJpegQuality = 90;
} // namespace

std::uint32_t FormatCode(int formatIndex)
{
    switch (formatIndex)
    {
    case 0:
        return CxImage::FormatBmp;
    case 2:
        return CxImage::FormatJpg;
    default:
        return CxImage::FormatPng;
    }
}

QString DefaultSuffix(int formatIndex)
{
    switch (formatIndex)
    {
    case 0:
        return QStringLiteral("bmp");
    case 2:
        return QStringLiteral("jpg");
    default:
        return QStringLiteral("png");
    }
}

bool WriteFile(CxImage& image, std::uint32_t formatCode, const QString& path, QString* message,
               ExportFeedback* feedback)
{
    image.SetJpegQuality(kJpegQuality);
    CExportFile file;
    bool written = file.Open(path);
    if (written)
    {
        CExportFileStream stream(file);
        // Encoding counts as done only once the stream's buffered bytes have also reached the
        // file.
        const auto encode = [&] { return image.Encode(&stream, formatCode) && stream.Flush(); };
        if (feedback)
        {
            // Every write asks the feedback, so once the user gives up, the encoder's next write
            // fails and the uncommitted file is dropped when `file` goes.
            file.SetStop([feedback] { return feedback->Cancelled(); });
            written = feedback->RunAside(encode) && file.CommitAside(*feedback);
        }
        else
        {
            written = encode() && file.Commit();
        }
    }
    if (!written && message)
        *message = file.Failed() ? file.ErrorMessage() : EncodingFailed(path);
    return written;
}

QString EncodingFailed(const QString& path)
{
    return path + QStringLiteral("\n\n") + Platform::LoadString(StringId::IDS_ENCODING_FAILED);
}
} // namespace ExportImage

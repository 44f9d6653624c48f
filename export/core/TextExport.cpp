// The run of a text export: one file, one file per series, or the clipboard.
#include "export/core/TextExport.h"

#include "export/core/ExportFeedback.h"
#include "export/core/ExportFile.h"
#include "export/core/ExportFiles.h"
#include "export/core/ExportTexts.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <limits>

using ExportTexts::Format;

namespace
{
// Characters gathered before they go to the file: large writes, little memory.
constexpr qsizetype kFileChunk = 1 << 18;
// The progress a one-file export reaches with its last series, and the other targets.
constexpr int kOneFileSpan = 950;
// A per-series export stops at 990 and the clipboard at 1000; Run sets 1000 at the end of any
// target that was not given up.
constexpr int kPerSeriesSpan = 990;
constexpr int kClipboardSpan = 1000;
constexpr int kProgressEnd = 1000;

int Step(std::size_t done, std::size_t count, int span)
{
    // Progress as a share of the span, in long long so done*span cannot overflow int: 3 of 8
    // series with span 950 give 356, and no series give 0.
    return count ? static_cast<int>(static_cast<long long>(done) * span / static_cast<long long>(count)) : 0;
}
} // namespace

// Any layout other than LayoutReport becomes LayoutTable.
CTextExport::CTextExport(const CVeskDoc& doc, int layout)
    : m_doc(doc), m_layout(layout == LayoutReport ? LayoutReport : LayoutTable)
{
}

// Appends the header and one record per series to `buffer`. It hands the buffer to `flush`
// whenever it holds at least flushAt characters, and once more at the end. It returns false as
// soon as the user gives up or a flush fails. The writing flush empties the buffer; callers that
// pass the largest size get the whole text in the buffer.
template <class Flush>
bool CTextExport::Produce(const std::vector<int>& series, QString& buffer, qsizetype flushAt,
                          int progressSpan, ExportFeedback* feedback, Flush&& flush) const
{
    buffer += Header();
    for (std::size_t k = 0; k < series.size(); ++k)
    {
        // Without feedback there is no progress and no way to give up.
        if (feedback)
        {
            feedback->SetProgress(Step(k, series.size(), progressSpan));
            if (feedback->Cancelled())
                return false;
        }
        // In the report layout a separator goes between records, never before the first.
        if (m_layout == LayoutReport && k > 0)
            buffer += ReportSeparator();
        WriteRecord(series[k], buffer);
        // The check comes after a whole record, so a chunk can exceed flushAt by up to one record.
        if (buffer.size() >= flushAt && !flush(buffer))
            return false;
    }
    // The last flush takes whatever is left, even an empty buffer.
    return flush(buffer);
}

QString CTextExport::BuildText(const std::vector<int>& series) const
{
    QString text;
    // The result of Produce can be ignored here: its flush never fails, and without feedback
    // nothing gives up.
    Produce(series, text, std::numeric_limits<qsizetype>::max(), 0, nullptr, [](QString&) { return true; });
    return text;
}

CTextExport::NResult CTextExport::Run(const std::vector<int>& series, int target, const QString& path,
                                      ExportFeedback& feedback)
{
    feedback.SetProgress(0);
    feedback.SetProgressText(Platform::LoadString(StringId::IDS_EXPORT_PREPARING));
    // Nothing chosen: say so rather than write a file without records.
    if (series.empty())
    {
        feedback.ShowNotice(Platform::LoadString(StringId::IDS_NOTHING_TO_EXPORT));
        return NResult::NothingToExport;
    }
    NResult result;
    switch (target)
    {
    case TargetOneFile:
        result = RunOneFile(series, path, feedback);
        break;
    case TargetFilePerSeries:
        result = RunFilePerSeries(series, path, feedback);
        break;
    default:
        result = RunClipboard(series, path, feedback);
        break;
    }
    // A given-up export leaves the bar where it stopped.
    if (result != NResult::Cancelled)
        feedback.SetProgress(kProgressEnd);
    return result;
}

CTextExport::NResult CTextExport::RunOneFile(const std::vector<int>& series, const QString& path,
                                             ExportFeedback& feedback) const
{
    // The Save As dialog asked about the chosen path; a suffix added here names another file.
    const QString name = WithDefaultSuffix(path, QString::fromLatin1(kDefaultSuffix));
    // Asked only when a suffix was added, since the dialog already asked about the chosen path
    // itself.
    if (name != path)
    {
        const QStringList existing = ExistingFiles({name});
        if (!existing.isEmpty() && !feedback.ConfirmReplace(existing))
            return NResult::Declined;
    }
    feedback.SetProgressText(Format(StringId::IDS_CREATING, name));
    CExportFile file;
    bool ok = file.Open(name);
    if (ok)
    {
        QString buffer;
        // Room for a chunk and a quarter more, for the record that takes the buffer past
        // kFileChunk.
        buffer.reserve(kFileChunk + kFileChunk / 4);
        // The byte order mark opens the file, ahead of the header that Produce adds.
        buffer += kByteOrderMark;
        ok = Produce(series, buffer, kFileChunk, kOneFileSpan, &feedback,
                     [&file](QString& chunk)
                     {
                         const bool written = file.WriteText(chunk);
                         // The chunk is emptied even after a failed write, and Produce then stops
                         // on the false.
                         chunk.resize(0);
                         return written;
                     });
        // Commits only when every chunk was written and the export was not given up; the flush and
        // the rename run aside.
        ok = ok && file.CommitAside(feedback);
    }
    // Checked before the failure, so an export that was given up ends without a message, whichever
    // step failed because of it.
    if (feedback.Cancelled())
        return NResult::Cancelled;
    if (!ok)
    {
        feedback.ShowError(file.ErrorMessage());
        return NResult::Failed;
    }
    return NResult::Done;
}

CTextExport::NResult CTextExport::RunFilePerSeries(const std::vector<int>& series, const QString& path,
                                                   ExportFeedback& feedback) const
{
    // Numbered in export order; ask about exactly the files that will be replaced.
    QStringList names;
    // Numbered from 1 in the order the series were given, the same names the loop below writes.
    for (std::size_t j = 1; j <= series.size(); ++j)
        names << NumberedFileName(path, static_cast<int>(j), QString::fromLatin1(kDefaultSuffix));
    const QStringList existing = ExistingFiles(names);
    if (!existing.isEmpty() && !feedback.ConfirmReplace(existing))
        return NResult::Declined;

    QString text;
    for (std::size_t k = 0; k < series.size(); ++k)
    {
        // The last file starts at 990 at most; Run adds the rest.
        feedback.SetProgress(Step(k, series.size(), kPerSeriesSpan));
        if (feedback.Cancelled())
            return NResult::Cancelled;
        feedback.SetProgressText(Format(StringId::IDS_CREATING, names[qsizetype(k)]));
        // Each file gets its own mark, header and single record, reusing one buffer between files.
        text.resize(0);
        text += kByteOrderMark;
        text += Header();
        WriteRecord(series[k], text);
        CExportFile file;
        // Written and committed on this thread with no stop callback; each file replaces its
        // target only when its own commit succeeds.
        if (!file.Open(names[qsizetype(k)]) || !file.WriteText(text) || !file.Commit())
        {
            // The files written so far stay.
            feedback.ShowError(file.ErrorMessage());
            return NResult::Failed;
        }
    }
    return NResult::Done;
}

CTextExport::NResult CTextExport::RunClipboard(const std::vector<int>& series, const QString& path,
                                               ExportFeedback& feedback) const
{
    feedback.SetProgressText(Format(StringId::IDS_CREATING, path));
    QString text;
    // Produce can fail here only when the user gives up, since its flush always succeeds; the
    // whole text gathers in memory.
    if (!Produce(series, text, std::numeric_limits<qsizetype>::max(), kClipboardSpan, &feedback,
                 [](QString&) { return true; }))
        return NResult::Cancelled;
    // The clipboard is touched only once the text is complete; a clipboard failure is reported,
    // unlike giving up.
    if (!feedback.SetClipboardText(text))
    {
        feedback.ShowError(Platform::LoadString(StringId::IDS_CLIPBOARD_FAILED));
        return NResult::Failed;
    }
    return NResult::Done;
}

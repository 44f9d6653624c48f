#pragma once
#include <QPageSize>
#include <QString>

namespace Platform
{

// What the user chose in the print dialog: where the printout goes and what of it.
struct PrintChoice
{
    // The printer's queue at the print server; empty: into the PDF file below.
    QString printer;
    QString fileName;
    // For a printer.
    int copies = 1;
    // The pages printed, counted from 1, both included; 0: from the first, to the last.
    int fromPage = 0;
    int toPage = 0;
    bool selectionOnly = false;
    QPageSize pageSize = DefaultPageSize();

    bool ToFile() const { return printer.isEmpty(); }
    bool PrintsPage(int page) const
    {
        return (fromPage <= 0 || page >= fromPage) && (toPage <= 0 || page <= toPage);
    }
    // How many of a printout's pages (1 to pageCount) are printed.
    int PagesPrinted(int pageCount) const
    {
        const int first = fromPage > 0 ? fromPage : 1;
        const int last = toPage > 0 && toPage < pageCount ? toPage : pageCount;
        return last >= first ? last - first + 1 : 0;
    }

    // The paper of the user's country: Letter where the customary units are, else A4.
    static QPageSize DefaultPageSize();
};

} // namespace Platform

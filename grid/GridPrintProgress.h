#pragma once
#include <functional>

// How a printout ended: the print dialog cancelled (nothing started), every page out,
// given up by the window that runs it (the printer's job aborted, no file written), or
// failed (the printer or the file refused a step).
enum class NGridPrintResult
{
    NotStarted,
    Printed,
    GivenUp,
    Failed,
};

// What a printout tells the window that runs it, and asks of it, once the print dialog has
// been answered. The grid opens no window for it: the window shows the progress, answers
// its events between the steps and decides whether the printout goes on.
class IGridPrintProgress
{
public:
    virtual ~IGridPrintProgress() = default;

    // Once, before the pages are laid out from the rows' heights, with whether only the
    // selection prints: rows whose height is not known yet get it here. False gives the
    // printout up before anything is printed.
    virtual bool BeforeLayout(bool selectionOnly) = 0;
    // Before each page is made, with its number and the page count.
    virtual void BeforePage(int page, int pageCount) = 0;
    // Between the small steps of the printout (a row laid out, a row drawn): the window
    // answers its events here. False gives the printout up.
    virtual bool GoOn() = 0;
    // Runs work that cannot be cut into steps and touches no widget (the finished file
    // pushed to its disk) and gives its answer; a window runs it on a thread of its own.
    virtual bool RunAside(const std::function<bool()>& work) { return work(); }
};

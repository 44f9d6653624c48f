#pragma once
#include <QString>

#include <functional>

// What a window that runs a printout (IGridPrintProgress) may offer besides: the hand-over of
// the finished printout to a printer's server, which touches no widget and may take long.
class IGridPrintHandOver
{
public:
    virtual ~IGridPrintHandOver() = default;
    // Runs `work`, which asks `cancelled` whether the user gave it up, and gives its answer:
    // the window says so ("Handing the printout to <printer> ..."), runs it on a thread of
    // its own and keeps its Cancel meanwhile.
    virtual bool HandOver(const QString& printer,
                          const std::function<bool(const std::function<bool()>& cancelled)>& work) = 0;
};

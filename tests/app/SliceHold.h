#pragma once
// Puts the slices of a large rebuild of the series page where a test wants them: every
// piece of work (a batch of cells made, a series filled) ends a slice, whatever the clock.
#include "grid/GridCtrl.h"
#include "seriesview/TabGrid.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <functional>

namespace SliceHold
{
// Runs `act`, which rebuilds the page (or posts what does: the events it leaves are
// handled before the rule goes back to the clock); after piece `at`, `between` runs in the handling
// of events between two slices, where the window system's events are handled. Returns the
// rows the grid had then (1 while the cells are made), or -1 when no slice ended there.
inline int RebuildWith(CTabGrid& page, QObject* context, const std::function<void()>& act, int at,
                       const std::function<void()>& between)
{
    int pieces = 0;
    int rows = -1;
    page.SetSliceEnd(
        [&]
        {
            if (++pieces == at)
                QTimer::singleShot(0, context,
                                   [&]
                                   {
                                       rows = page.Grid()->GetRowCount();
                                       between();
                                   });
            return true;
        });
    act();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    page.SetSliceEnd({});
    return rows;
}
} // namespace SliceHold

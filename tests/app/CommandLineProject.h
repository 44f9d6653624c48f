#pragma once
#include "app/MainFrm.h"

#include <QTest>

// The project named on a main window's command line opens once the window is shown and the
// events are handled; this waits until it is open (or its open has ended).
inline bool WaitForCommandLineProject(CMainFrame& frame, int ceilingMs = 120000)
{
    return QTest::qWaitFor([&frame] { return !frame.IsOpeningCommandLineProject(); }, ceilingMs);
}

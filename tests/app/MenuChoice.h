#pragma once
#include "app/MainFrm.h"
#include "tests/support/HangBound.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

// Chooses a command in the main window's menu bar with the mouse, as a user does: the menu
// it lies in (and the submenu, as File > Open > Project), then its entry. The command state
// is brought up to date first, as the window's own timer would have done before the user
// got there.
inline void ChooseFromMenu(CMainFrame& frame, uint32_t command)
{
    QAction* entry = frame.Action(command);
    ASSERT_NE(entry, nullptr);
    frame.UpdateCommandUI();
    QMenuBar* bar = frame.menuBar();
    for (QAction* top : bar->actions())
    {
        QMenu* menu = top->menu();
        if (!menu)
            continue;
        QAction* step = menu->actions().contains(entry) ? entry : nullptr;
        for (QAction* item : menu->actions())
            if (!step && item->menu() && item->menu()->actions().contains(entry))
                step = item;
        if (!step)
            continue;
        frame.activateWindow();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(top).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, kTestHangMs));
        if (step != entry)
        {
            // Into the submenu, then to its entry.
            const QPoint into = menu->actionGeometry(step).center();
            QTest::mouseMove(menu, into);
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, into);
            menu = step->menu();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, kTestHangMs));
        }
        const QPoint at = menu->actionGeometry(entry).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    ADD_FAILURE() << "no menu holds command " << command;
}

#pragma once
#include "app/MainFrm.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

// Chooses a command in the main window's menu bar with the mouse, as a user does: the menu
// it lies in, then its entry. The command state is brought up to date first, as the
// window's own timer would have done before the user got there.
inline void ChooseFromMenu(CMainFrame& frame, uint32_t command)
{
    QAction* entry = frame.Action(command);
    ASSERT_NE(entry, nullptr);
    frame.UpdateCommandUI();
    QMenuBar* bar = frame.menuBar();
    for (QAction* top : bar->actions())
    {
        QMenu* menu = top->menu();
        if (!menu || !menu->actions().contains(entry))
            continue;
        frame.activateWindow();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(top).center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QPoint at = menu->actionGeometry(entry).center();
        QTest::mouseMove(menu, at);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    ADD_FAILURE() << "no menu holds command " << command;
}

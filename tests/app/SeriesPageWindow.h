#pragma once
// A project opened in a new main window with one folder chosen in the tree: where the
// end-to-end tests of the series page and of the commands acting on it start.
#include "app/LeftView.h"
#include "app/LocalTree.h"
#include "app/MainFrm.h"
#include "app/RightView.h"
#include "grid/GridCtrl.h"
#include "seriesview/TabGrid.h"
#include "tests/app/CommandLineProject.h"
#include "tests/support/ExportOptionDriver.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ModalDialogRunner.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class SeriesPageWindow
{
public:
    // Opens the project file in a new main window (closing any earlier one) and shows the
    // folder; the start-up notices (the missing Standard.cnv) are dropped from `boxes`.
    void OpenWindow(const QString& path, MessageBoxRecorder& boxes, const QString& folder)
    {
        frame.reset();
        frame = std::make_unique<CMainFrame>(QStringList{QStringLiteral("veskador3"), path});
        frame->resize(1300, 700);
        frame->show();
        WaitForCommandLineProject(*frame);
        QApplication::setActiveWindow(frame.get());
        Flush();
        boxes.boxes.clear();
        ShowFolder(folder);
    }
    void ShowFolder(const QString& folder)
    {
        ClickFolder(folder);
        Flush();
    }
    // The click on the folder in the tree alone: what it posts waits.
    void ClickFolder(const QString& folder)
    {
        CLocalTree& tree = static_cast<CLeftView*>(frame->LeftView())->Tree();
        TreeItem* item = tree.FindItem(folder);
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.GetItemLabelRect(item).center());
    }
    static void Flush()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // Whether a command of the main window is enabled, as its menus show it now.
    bool Enabled(uint32_t command)
    {
        frame->UpdateCommandUI();
        return frame->Action(command)->isEnabled();
    }
    // Chooses an enabled command as from its menu, and lets what it posts run.
    void Trigger(uint32_t command)
    {
        ASSERT_TRUE(Enabled(command));
        frame->Action(command)->trigger();
        Flush();
    }
    // Runs an export command: its option dialog gets these choices and Export and, unless
    // the target is the clipboard, the Save As dialog the file name.
    void RunExport(uint32_t command, std::initializer_list<int> choices, const QString& file = {})
    {
        FileDialogRecorder files;
        files.Answer(file);
        ModalDialogRunner runner([&](QDialog& d) { ExportOptionDriver::Answer(d, choices); });
        Trigger(command);
        ASSERT_EQ(runner.runs, 1);
    }

    CVeskDoc& Doc() { return frame->Document(); }
    CTabGrid& Page()
    {
        return *dynamic_cast<CTabGrid*>(static_cast<CRightView*>(frame->RightView())->Page());
    }
    CGridCtrl& Grid() { return *Page().Grid(); }

    std::unique_ptr<CMainFrame> frame;
};

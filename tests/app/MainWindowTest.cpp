/*
 * Drives the main window (CMainFrame) as a user would, and reads back its layout and state. It
 * covers the first size and menus, the splitter panes with and without the live pane, the
 * new-version menu and its tool entry, and how commands are routed to the right pane before the
 * frame. It also covers closing with unsaved changes, looking at every folder without modifying
 * the project, the toolbar's clicks, the logo, progress posted from another thread, and reopening
 * the open project. The fixture shows a frame started with the program name only, swaps the
 * web-page opener for one that records addresses, and clears the Standard.cnv box. TearDown
 * destroys the frame before it puts the previous opener back.
 */
#include "app/FlatSplitterWnd.h"
#include "app/Logo.h"
#include "app/InstalledFiles.h"
#include "app/LeftView.h"
#include "app/LocalTree.h"
#include "app/MainFrm.h"
#include "app/UpgradeTool.h"
#include "document/SettingsFolders.h"
#include "app/ToolBarExt.h"
#include "platform/core/StringTable.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MenuChoice.h"
#include "tests/document/DocTestSupport.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/HangBound.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetWebPageOpener returns the opener it replaces, which is kept for TearDown. The
        // recorder reports success for every address without opening anything.
        previousOpener = SetWebPageOpener(
            [this](const QString& address)
            {
                opened << address;
                return true;
            });
        frame = std::make_unique<CMainFrame>(QStringList{QStringLiteral("veskador3")});
        frame->show();
        QApplication::processEvents();
        // Clears the box about the missing Standard.cnv, so each test counts only its own boxes.
        boxes.boxes.clear(); // the missing Standard.cnv
    }
    void TearDown() override
    {
        // The frame goes first, so nothing can ask for a web page through the recorder after the
        // old opener is restored.
        frame.reset();
        SetWebPageOpener(previousOpener);
    }

    // Lays the window out at a client size.
    void ResizeTo(int width, int height)
    {
        // A resize posts layout events that can post further events. Processing, flushing posted
        // events and processing again lets the panes settle before their sizes are read.
        frame->resize(width, height);
        QApplication::processEvents();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    QStringList opened;
    WebPageOpener previousOpener;
    std::unique_ptr<CMainFrame> frame;
};

// A command target that claims only ID_PRINT. It returns false for every other id, so the frame
// goes on to its own handlers for those.
struct RightPaneStub final : CommandTarget
{
    QList<uint32_t> ran;
    bool OnCommand(uint32_t id) override
    {
        if (id != Cmd::ID_PRINT)
            return false;
        ran << id;
        return true;
    }
    bool OnUpdateCommand(uint32_t id, SCmdUI& ui) override
    {
        if (id != Cmd::ID_PRINT)
            return false;
        // The print command's enabled state follows printable, which the test switches between
        // updates.
        ui.enabled = printable;
        return true;
    }
    bool printable = false;
};

// Returns the texts of the menu bar's top-level entries in their order.
QStringList MenuTitles(QMenuBar* bar)
{
    QStringList titles;
    for (QAction* a : bar->actions())
        titles << a->text();
    return titles;
}
} // namespace

// Forty bytes of 'x' make a file that exists but holds no conversions, so the box gives the reason
// rather than the missing-file text.
TEST_F(MainWindow, AStandardCnvThatGivesNoConversionsIsReportedWithTheReason)
{
    TempDir dir;
    {
        QFile f(dir.File(QStringLiteral("Standard.cnv")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(40, 'x'));
    }
    // The folder is passed without a final separator; the expected text shows that one is added
    // before the file name.
    frame->LoadStandardConversions(dir.Path());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              QStringLiteral("No conversions could be loaded from Standard.cnv in folder ") + dir.Path() +
                  QStringLiteral("/. It is not a conversion file."));
}

// A second frame that is never shown, so its geometry is the one set at construction. For example,
// an available area of 1920 by 1040 gives a width of 1916 and a height of 936.
TEST_F(MainWindow, OpensNearlyAsLargeAsTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    CMainFrame fresh;
    const QRect g = fresh.geometry();
    EXPECT_EQ(g.topLeft(), screen.topLeft() + QPoint(2, 2));
    EXPECT_EQ(g.width(), screen.width() - 4);
    EXPECT_EQ(g.height(), static_cast<int>(screen.height() * 0.9));
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("Velmor Veskador 3"));
    EXPECT_EQ(MenuTitles(fresh.menuBar()),
              QStringList({QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("Veskora 3"),
                           QStringLiteral("Veskamon 3"), QStringLiteral("&Help")}));
}

TEST_F(MainWindow, TheDownloadCommandHasAnEntryInTwoMenus)
{
    // Index 2 is the third top-level menu, in the order the previous test lists.
    QMenu* veskora = frame->menuBar()->actions()[2]->menu();
    ASSERT_NE(veskora, nullptr);
    QAction* explorer = veskora->actions().value(0);
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(explorer->text(), QStringLiteral("Veskora 3 Explorer"));
    EXPECT_EQ(frame->Action(Cmd::ID_DOWNLOAD)->text(),
              QStringLiteral("Download measurement files from Veskora 3"));

    int ran = 0;
    // Replaces the download handler, so a trigger counts instead of starting a download.
    // UpdateCommandUI has to run before the enabled state of any action is read.
    frame->SetCommandHandler(Cmd::ID_DOWNLOAD, [&] { ++ran; });
    frame->UpdateCommandUI();
    EXPECT_TRUE(explorer->isEnabled()) << "follows the command's state";
    explorer->trigger();
    EXPECT_EQ(ran, 1);
}

TEST_F(MainWindow, TheLivePaneHasHeightOnlyInLiveMode)
{
    ResizeTo(1000, 700);
    EXPECT_EQ(frame->LeftView()->width(), CMainFrame::kLeftPaneWidth);
    CFlatSplitterWnd* inner = frame->InnerSplitter();
    // With the live flag off, the live view gets no height and the right view gets everything but
    // one bar.
    const int h = inner->contentsRect().height();
    EXPECT_EQ(frame->LiveView()->height(), 0);
    EXPECT_GE(frame->RightView()->height(), h - CFlatSplitterWnd::kBarSize);
    EXPECT_FALSE(inner->IsHitTestEnabled());
    EXPECT_TRUE(inner->handle(1)->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "the bar cannot be dragged";
    EXPECT_TRUE(frame->OuterSplitter()->IsHitTestEnabled());

    // Setting the flag does not lay anything out by itself; OnSize does.
    frame->SetLiveFlag(true);
    frame->OnSize();
    QApplication::processEvents();
    EXPECT_EQ(frame->RightView()->height(), h - CMainFrame::kLivePaneHeight);
    EXPECT_EQ(frame->LiveView()->height(), CMainFrame::kLivePaneHeight - CFlatSplitterWnd::kBarSize);
    EXPECT_TRUE(inner->IsHitTestEnabled());
    EXPECT_FALSE(inner->handle(1)->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A client area lower than the live pane leaves the series view no height.
    inner->SetPaneInfo(0, 0, 0);
    // The size is lowered below the live pane's height, so the live pane takes all of it.
    ResizeTo(1000, 150);
    EXPECT_LT(inner->contentsRect().height(), CMainFrame::kLivePaneHeight);
    EXPECT_EQ(frame->RightView()->height(), 0);

    // Going back to normal mode collapses the live pane again and locks the bar.
    frame->SetLiveFlag(false);
    ResizeTo(1000, 700);
    EXPECT_EQ(frame->LiveView()->height(), 0);
    EXPECT_FALSE(inner->IsHitTestEnabled());
}

TEST(FlatSplitter, LaysPanesOutFromTheirIdealAndMinimumSizes)
{
    using Info = CFlatSplitterWnd::SPaneInfo;
    struct Case
    {
        const char* what;
        std::vector<Info> panes;
        int size;
        std::vector<int> sizes;
    };
    // The sums imply one bar of 5 pixels between two panes. In the first case, 800 minus the ideal
    // 200 minus 5 leaves 595. In the second, an ideal of 50 below the minimum of 100 gives 0, and
    // the last pane gets 300 minus 5. In live mode, 300 minus 174 leaves 126, and the bar takes it
    // to 121.
    const Case cases[] = {
        {"the first pane its ideal, the last the rest", {{200, 0}, {0, 0}}, 800, {200, 595}},
        {"an ideal below the minimum collapses", {{50, 100}, {0, 0}}, 300, {0, 295}},
        {"too little left for the last pane's minimum", {{250, 0}, {0, 100}}, 300, {297, 0}},
        {"an ideal wider than the space", {{400, 0}, {0, 0}}, 300, {296, 0}},
        {"no room at all", {{200, 0}, {0, 0}}, 0, {0, 0}},
        {"live mode: the series view over 126 pixels", {{174, 0}, {0, 0}}, 300, {174, 121}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFlatSplitterWnd::LayoutPanes(c.panes, c.size, CFlatSplitterWnd::kBarSize), c.sizes)
            << c.what;
}

TEST_F(MainWindow, OffersNewerVersionsInItsOwnMenu)
{
    // Device OS 2.1.3.4 arrives as MAKELONG(2, 1) and MAKELONG(3, 4).
    frame->OnNewDeviceOsVersion(2 | (1u << 16), 3 | (4u << 16));
    // Format(4) gives all four parts, while the menu entry names only the first three.
    EXPECT_EQ(frame->NewestDeviceOsVersion().Format(4), QStringLiteral("2.1.3.4"));
    ASSERT_NE(frame->NewVersionMenu(), nullptr);
    EXPECT_EQ(MenuTitles(frame->menuBar()).last(), QStringLiteral("New version available!"));
    ASSERT_EQ(frame->NewVersionMenu()->actions().size(), 1);
    EXPECT_EQ(frame->NewVersionMenu()->actions()[0]->text(),
              QStringLiteral("Update Veskora 3 operating system to version 2.1.3"));
    EXPECT_EQ(frame->NewVersionMenu()->actions()[0]->data().toUInt(), Cmd::ID_UPGRADE_DEVICE);

    // The OS entry wins over the application entry; the program gets its own.
    frame->OnNewDeviceAppVersion(1 | (5u << 16), 0);
    // The program entry is listed before the device entries, and the application entry stays
    // hidden while an OS entry exists.
    frame->OnNewProgramVersion(3 | (1u << 16), 2 | (9u << 16));
    QStringList texts;
    for (QAction* a : frame->NewVersionMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({QStringLiteral("Update Veskador 3 to version 3.1.2"),
                                  QStringLiteral("Update Veskora 3 operating system to version 2.1.3")}));
    EXPECT_EQ(frame->NewVersionMenu()->actions()[0]->data().toUInt(), Cmd::ID_NEW_PROGRAM);

    // Zeros clear a version; the application entry shows once the OS entry is gone, and
    // the menu goes when nothing is left.
    frame->OnNewDeviceOsVersion(0, 0);
    texts.clear();
    for (QAction* a : frame->NewVersionMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts.last(), QStringLiteral("Update Veskora 3 application to version 1.5.0"));
    // Clearing both remaining versions removes the menu, which leaves the five standard titles.
    frame->OnNewProgramVersion(0, 0);
    frame->OnNewDeviceAppVersion(0, 0);
    EXPECT_EQ(frame->NewVersionMenu(), nullptr);
    EXPECT_EQ(MenuTitles(frame->menuBar()).size(), 5);
}

// The tool is a shell script that writes a marker file. Its path is stored under the setting
// CUpgradeTool reads, and the new OS version puts the entry up.
TEST_F(MainWindow, TheTesterEntryOfTheVersionMenuStartsTheToolWhenClicked)
{
    // The entry rebuilds its own menu while the menu still handles the click.
    TempDir dir;
    const QString marker = dir.File(QStringLiteral("started"));
    const QString tool = dir.File(QStringLiteral("upgrade-tool"));
    {
        QFile f(tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho started > '%1'\n").arg(marker).toUtf8());
    }
    // The owner's execute bit lets the script be started as a program.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Platform::SettingsStore::Instance().CreateKey(Settings::Registry().KeyPath());
    ASSERT_TRUE(Settings::Registry().WriteString(CUpgradeTool::kPathSetting, tool));
    frame->OnNewDeviceOsVersion(2 | (1u << 16), 3 | (4u << 16));
    QPointer<QMenu> menu = frame->NewVersionMenu();
    ASSERT_NE(menu, nullptr);

    frame->activateWindow();
    // The menu is popped up for real so that the click goes through its own mouse handling.
    menu->popup(frame->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, kTestHangMs));
    QAction* entry = menu->actions().value(0);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->data().toUInt(), Cmd::ID_UPGRADE_DEVICE);
    const QPoint at = menu->actionGeometry(entry).center();
    // Qt's own code is not instrumented, so its writes into a freed menu go unseen: what
    // is checked is that the menu outlives the handling of the click.
    bool clicking = false;
    bool goneDuringClick = false;
    QObject::connect(menu, &QObject::destroyed, [&] { goneDuringClick = clicking; });
    QTest::mouseMove(menu, at);
    clicking = true;
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
    clicking = false;
    EXPECT_FALSE(goneDuringClick) << "the menu was deleted while it handled the click";

    EXPECT_EQ(frame->NewVersionMenu(), nullptr) << "the notice is gone";
    // Each comes soon, however busy the machine; the bound only ends a wait that never would.
    constexpr int kHangMs = 60000;
    // The QPointer turns null once the old menu has been deleted, after the click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, kHangMs)) << "the old menu goes later";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, kHangMs)) << "the tool was started";
    // Waits until the frame no longer reports the tool running, before TearDown destroys the
    // frame.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->IsUpgradeToolRunning(); }, kHangMs));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(MainWindow, CommandsGoToTheRightPaneFirstAndUnhandledOnesAreDisabled)
{
    RightPaneStub pane;
    frame->SetRightPane(&pane);
    frame->UpdateCommandUI();
    // The stub returns false for ID_SAVE_AS, so no handler is found and the action is disabled.
    // The frame's own commands, such as About, stay enabled.
    EXPECT_FALSE(frame->Action(Cmd::ID_SAVE_AS)->isEnabled()) << "only the right pane would handle it";
    EXPECT_FALSE(frame->Action(Cmd::ID_PRINT)->isEnabled()) << "the pane disables it";
    EXPECT_TRUE(frame->Action(Cmd::ID_APP_ABOUT)->isEnabled());
    EXPECT_TRUE(frame->Action(Cmd::ID_PRODUCT_REGISTRATION)->isEnabled());

    pane.printable = true;
    int frameRan = 0;
    // This frame handler never runs for print because the pane claims the command first. The
    // download command gets an update handler that disables it.
    frame->SetCommandHandler(Cmd::ID_PRINT, [&] { ++frameRan; });
    frame->SetCommandHandler(
        Cmd::ID_DOWNLOAD, [&] { ++frameRan; }, [](SCmdUI& ui) { ui.enabled = false; });
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(Cmd::ID_PRINT)->isEnabled());
    EXPECT_FALSE(frame->Action(Cmd::ID_DOWNLOAD)->isEnabled()) << "its update handler decides";
    frame->Action(Cmd::ID_PRINT)->trigger();
    EXPECT_EQ(pane.ran, QList<uint32_t>({Cmd::ID_PRINT}));
    EXPECT_EQ(frameRan, 0);
    // The stub is a local of this test and the frame outlives it, so it is detached here.
    frame->SetRightPane(nullptr);

    frame->Action(Cmd::ID_PRODUCT_REGISTRATION)->trigger();
    frame->Action(Cmd::ID_CUSTOMER_FEEDBACK)->trigger();
    // Both commands go to the recording opener, with addresses taken from the string table.
    EXPECT_EQ(opened, QStringList({Platform::LoadString(59330), Platform::LoadString(59331)}));
}

TEST_F(MainWindow, ClosingAModifiedProjectAsksAndCancelKeepsTheWindow)
{
    ASSERT_TRUE(DocTest::AddSeries(frame->Document(), QStringLiteral("\\Hall\\S1.vsm"), {500.0f}));
    ASSERT_TRUE(frame->Document().AddMeasurementFile(QString(), nullptr));
    ASSERT_TRUE(frame->Document().IsModified());

    // The queued answer is consumed by the save question that Exit asks for the modified project.
    boxes.Answer(Platform::IDCANCEL);
    frame->Action(Cmd::ID_APP_EXIT)->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Would you like to save changes in your Project?"));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->Document().HasFolders());

    // A pending program-version notice is set, so that closing is also seen to clear the
    // new-version menu.
    frame->OnNewProgramVersion(3, 0);
    boxes.Answer(Platform::IDNO);
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(frame->Document().HasFolders());
    EXPECT_EQ(frame->NewVersionMenu(), nullptr);
}

// Looking at a project changes nothing in it: opening it, clicking every folder (one of
// them sorted by name with its series stored in that order, so showing it sorts nothing),
// opening and closing branches, moving with the keys and scrolling leave it unmodified, and
// File > Exit asks nothing.
TEST_F(MainWindow, LookingAtEveryFolderLeavesTheProjectUnmodified)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("Plant.v3p"));
    {
        CVeskDoc doc;
        for (const char* name : {"\\Hall\\Alpha.vsm", "\\Hall\\Bravo.vsm", "\\Hall\\Charlie.vsm",
                                 "\\Hall\\Bay\\S1.vsm", "\\Yard\\S2.vsm", "\\Yard\\Deep\\S3.vsm"})
            ASSERT_TRUE(DocTest::AddSeries(doc, QString::fromLatin1(name), {500.0f}));
        doc.SetCurrentFolder(doc.LookupFolder(QStringLiteral("\\Hall\\")), QStringLiteral("\\Hall\\"), true);
        doc.SortCurrentFolder(5); // by name, the order they were added in
        ASSERT_EQ(doc.GetSortOrder(), 5);
        ASSERT_TRUE(doc.SaveProject(path));
    }
    // LeftView is cast on the assumption that the left pane is a CLeftView.
    CLocalTree& tree = static_cast<CLeftView*>(frame->LeftView())->Tree();
    FileDialogRecorder files;
    // The recorder answers the open dialog with the saved path, so Open Project loads it without
    // user input.
    files.Answer(path);
    ChooseFromMenu(*frame, Cmd::ID_OPEN_PROJECT);
    QApplication::processEvents();
    ASSERT_NE(tree.TopItem(), nullptr);
    EXPECT_FALSE(frame->Document().IsModified());

    QStringList looked;
    // GetNextItem walks the visible items from the top. Because each branch is left open, its
    // children follow it, which gives the depth-first list checked below.
    for (TreeItem* item = tree.TopItem(); item; item = tree.GetNextItem(item))
    {
        // Scrolling first keeps the label's rectangle inside the viewport, so the click lands on
        // the item.
        tree.scrollToItem(item);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.GetItemLabelRect(item).center());
        QApplication::processEvents();
        ASSERT_EQ(tree.GetSelectedItem(), item);
        looked << frame->Document().GetCurrentFolderPath();
        // Opens the branch (its children are clicked next), then closes and opens it again.
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Right})
            QTest::keyClick(&tree, key);
        EXPECT_FALSE(frame->Document().IsModified()) << looked.back().toStdString();
    }
    EXPECT_EQ(looked, QStringList({"\\", "\\Hall\\", "\\Hall\\Bay\\", "\\Yard\\", "\\Yard\\Deep\\"}));
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Down, Qt::Key_End, Qt::Key_Up})
        QTest::keyClick(&tree, key);
    tree.verticalScrollBar()->setValue(tree.verticalScrollBar()->maximum());
    EXPECT_FALSE(frame->Document().IsModified());

    // No box is expected because nothing was modified, so Exit closes at once.
    ChooseFromMenu(*frame, Cmd::ID_APP_EXIT);
    QApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainWindow, TheToolbarReactsOnlyToItsButtons)
{
    CToolBarExt* bar = frame->ToolBar();
    const QList<QAction*> actions = bar->actions();
    QStringList layout;
    for (QAction* a : actions)
        layout << (a->isSeparator() ? QStringLiteral("-") : QString::number(a->data().toUInt()));
    // Each number is the command id stored in the action's data, and a dash stands for a
    // separator.
    EXPECT_EQ(layout.join(u' '), QStringLiteral("1052 1300 103 - 1092 57603 - 1072 1070 102 - 57670"));
    EXPECT_FALSE(bar->isMovable());
    EXPECT_FALSE(bar->isFloatable());
    EXPECT_EQ(bar->iconSize(), QSize(37, 37));
    EXPECT_FALSE(actions[0]->icon().isNull());
    // ButtonOf maps an action to its widget on the bar. The download button has a drop-down with
    // three entries next to its main click.
    auto* download = qobject_cast<QToolButton*>(bar->ButtonOf(actions[0]));
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->popupMode(), QToolButton::MenuButtonPopup);
    ASSERT_NE(download->menu(), nullptr);
    EXPECT_EQ(download->menu()->actions().size(), 3);

    int ran = 0;
    frame->SetRightPane(nullptr); // the right pane would take the help command first
    frame->SetCommandHandler(Cmd::ID_HELP_MANUAL, [&] { ++ran; });
    frame->UpdateCommandUI();
    QWidget* help = bar->ButtonOf(actions.last());
    // actions[3] is the first separator in the layout above.
    QWidget* separator = bar->ButtonOf(actions[3]);
    ASSERT_NE(help, nullptr);
    ASSERT_NE(separator, nullptr);

    // Clicks on a separator run no command and must not tear the bar off the frame.
    QTest::mouseClick(separator, Qt::LeftButton);
    QTest::mouseDClick(separator, Qt::LeftButton);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(bar->parentWidget(), frame.get()) << "nothing dragged the bar off";

    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_EQ(ran, 1);
    // A double click as the window system delivers it: press, release, press, double
    // click, release, within the double-click time.
    const QPointF at(help->width() / 2.0, help->height() / 2.0);
    const ulong t0 = 1000000;
    const struct
    {
        QEvent::Type type;
        ulong ms;
    } sequence[] = {{QEvent::MouseButtonPress, t0},
                    {QEvent::MouseButtonRelease, t0 + 40},
                    {QEvent::MouseButtonPress, t0 + 120},
                    {QEvent::MouseButtonDblClick, t0 + 120},
                    {QEvent::MouseButtonRelease, t0 + 160}};
    for (const auto& step : sequence)
    {
        // Buttons are held for a press and a double click, and none is held at a release.
        const bool down = step.type != QEvent::MouseButtonRelease;
        QMouseEvent e(step.type, at, help->mapToGlobal(at), Qt::LeftButton,
                      down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        e.setTimestamp(step.ms);
        QApplication::sendEvent(help, &e);
    }
    EXPECT_EQ(ran, 2) << "a double click is one click";
}

TEST_F(MainWindow, TheLogoSitsAtTheRightEndAndHidesWhenButtonsReachIt)
{
    CLogo* logo = frame->Logo();
    ASSERT_NE(logo, nullptr);
    // At a width of 1000, the logo ends inside the toolbar, less than 10 pixels short of its right
    // edge.
    ResizeTo(1000, 600);
    logo->Reposition();
    EXPECT_TRUE(logo->isVisible());
    EXPECT_LT(logo->x() + logo->width(), frame->ToolBar()->width());
    EXPECT_GT(logo->x(), frame->ToolBar()->width() - logo->width() - 10);

    // At a width of 420 the buttons reach the logo, so it hides, and it shows again once the width
    // returns.
    ResizeTo(420, 600);
    logo->Reposition();
    EXPECT_FALSE(logo->isVisible());
    ResizeTo(1000, 600);
    logo->Reposition();
    EXPECT_TRUE(logo->isVisible());

    // Texts: tooltip after the line feed, status text before it; the status line goes
    // back to the kept text when the mouse leaves.
    EXPECT_EQ(CLogo::ToolTipText(), QStringLiteral("Go to www.velmor.example"));
    // The kept text is what the status line goes back to when the mouse leaves the logo.
    frame->SetMessageText(QStringLiteral("3 series"));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(logo, &enter);
    EXPECT_EQ(frame->StatusText(), CLogo::StatusText());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(logo, &leave);
    EXPECT_EQ(frame->StatusText(), QStringLiteral("3 series"));

    QTest::mouseClick(logo, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({QStringLiteral("https://www.velmor.example/")}));
}

TEST_F(MainWindow, ProgressFromTheJobThreadMovesTheDialogOnTheUiThread)
{
    // OnProgress is called on another thread and only posts its change; the bar moves once the UI
    // thread handles its events.
    std::thread worker([this] { frame->OnProgress(42, 1, 0); });
    worker.join();
    EXPECT_NE(frame->ProgressDialog().Bar()->value(), 420) << "not before the UI thread runs it";
    QApplication::processEvents();
    // The call's 42 shows as 420 on a bar whose maximum is 1000.
    EXPECT_EQ(frame->ProgressDialog().Bar()->value(), 420);
    EXPECT_EQ(frame->ProgressDialog().Bar()->maximum(), 1000);
}

TEST_F(MainWindow, OpeningTheOpenProjectAgainSavesFirstAndShowsWhatWasSaved)
{
    FileDialogRecorder dialogs;
    CVeskDoc& doc = frame->Document();
    const QString path = env.Dir().File(QStringLiteral("site.v3p"));
    ASSERT_TRUE(DocTest::AddSeries(doc, QStringLiteral("\\Hall\\S1.vsm"), {500.0f}));
    ASSERT_TRUE(doc.AddMeasurementFile(QString(), nullptr));
    dialogs.Answer(path);
    // The save path comes from the answer queued on the line above, which makes the project a file
    // on disk.
    ASSERT_TRUE(doc.SaveProjectAs());
    // Reads the file with a separate document. A file that cannot be read gives a marker entry, so
    // every contains check below fails.
    auto inFile = [&path]
    {
        CVeskDoc reader;
        return reader.OpenProject(path, false) ? DocTest::FolderPaths(reader) : QStringList{"unreadable"};
    };

    struct Case
    {
        const char* to;
        int answer;
        const char* shown; // the folder the window shows afterwards
    } cases[] = {
        {"\\Site\\", Platform::IDYES, "\\Site\\"}, // saved, then read: the new name
        {"\\Other\\", Platform::IDNO, "\\Site\\"}, // not saved: back to the saved file
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.to);
        // The last folder path is the one renamed, so the first case moves the series folder and
        // the second moves it again.
        QString from = DocTest::FolderPaths(doc).last();
        QString to = QString::fromLatin1(c.to);
        ASSERT_TRUE(doc.MoveFolders(from, to));
        boxes.boxes.clear();
        boxes.Answer(c.answer);
        // Each reopen asks the file dialog again, so an answer is queued for every round.
        dialogs.Answer(path);
        frame->Action(Cmd::ID_OPEN_PROJECT)->trigger();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Would you like to save changes in your Project?"));
        EXPECT_TRUE(DocTest::FolderPaths(doc).contains(QLatin1String(c.shown))) << DocTest::FolderPaths(doc).join(u' ').toStdString();
        EXPECT_FALSE(doc.IsModified());
        EXPECT_EQ(doc.GetProjectPath(), path);
        EXPECT_TRUE(inFile().contains(QStringLiteral("\\Site\\")));
    }
    // Nothing is left to be written back over the file.
    boxes.boxes.clear();
    // The document is unmodified after the reopen, so Exit asks nothing and writes nothing over
    // the saved file.
    frame->Action(Cmd::ID_APP_EXIT)->trigger();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(inFile().contains(QStringLiteral("\\Site\\")));
}

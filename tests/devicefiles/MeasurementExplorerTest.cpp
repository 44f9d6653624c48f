// The measurement file explorer's management of the tester's folders, opened by the main
// window's download command and driven through its list, keys and context menu against
// the simulated portable tester: what reaches the tester and what the list shows.
#include "tests/devicefiles/TesterCommandFixture.h"
#include "tests/support/MessageBoxClicker.h"
#include "tests/support/PopupMenuRecorder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <chrono>

using namespace TesterCommands;

namespace
{
class ExplorerTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        sim.ClearFiles();
        for (const char* name : {"a", "b", "c"})
            sim.AddFile(kVsmRoot + "X.DIR\\" + name + ".vsm", QByteArray(100, char(name[0])));
        sim.AddFolder(kVsmRoot + "Y.DIR\\");
        Serve(Link::tcp);
        QueueWizard();
    }

    // Opens the explorer through the download command, hands it to the steps and ends it
    // with Cancel.
    void Explore(std::function<void(CVesk3Explorer&)> steps)
    {
        QueueExplorer(
            [steps = std::move(steps)](CVesk3Explorer& explorer)
            {
                steps(explorer);
                if (explorer.isVisible())
                    Click(explorer, "cancel");
            });
        frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
        EXPECT_TRUE(Loaded(kVsmRoot).isEmpty());
    }

    static void Key(CVesk3Explorer& explorer, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        explorer.List()->setFocus();
        QTest::keyClick(explorer.List(), Qt::Key(key), modifiers);
    }

    static QLineEdit* NameEditor(CVesk3Explorer& explorer)
    {
        return explorer.List()->viewport()->findChild<QLineEdit*>();
    }

    // Types a name into the open editor and commits it. The view commits and the
    // explorer checks the name in queued calls, one after the other.
    static void CommitName(CVesk3Explorer& explorer, const QString& name)
    {
        QLineEdit* editor = NameEditor(explorer);
        ASSERT_NE(editor, nullptr);
        editor->setText(name);
        QTest::keyClick(editor, Qt::Key_Return);
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        EXPECT_FALSE(explorer.IsEditingName());
    }

    // The context menu on the list's empty space, below every row.
    static void RightClickBelowRows(CVesk3Explorer& explorer)
    {
        QWidget* viewport = explorer.List()->viewport();
        const QPoint at(10, viewport->height() - 5);
        ASSERT_EQ(explorer.List()->itemAt(at), nullptr);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &event);
    }

    int Moves() { return sim.Engine().CountText("MOVF"); }
    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const auto& box : boxes.boxes)
            texts << box.text;
        return texts;
    }
};

TEST_F(ExplorerTest, CutInOneFolderAndPasteInAnotherMovesOnTheTester)
{
    Explore(
        [this](CVesk3Explorer& explorer)
        {
            DoubleClick(explorer, "X");
            Choose(explorer, {"a", "b"});
            Key(explorer, Qt::Key_X, Qt::ControlModifier);
            EXPECT_EQ(explorer.CutCount(), 2);
            explorer.OnFolderUp();
            EXPECT_EQ(explorer.CurrentPath(), QStringLiteral("\\"));
            DoubleClick(explorer, "Y");
            Key(explorer, Qt::Key_V, Qt::ControlModifier);

            EXPECT_TRUE(sim.Exists(kVsmRoot + "Y.DIR\\a.vsm"));
            EXPECT_TRUE(sim.Exists(kVsmRoot + "Y.DIR\\b.vsm"));
            EXPECT_FALSE(sim.Exists(kVsmRoot + "X.DIR\\a.vsm"));
            EXPECT_TRUE(sim.Exists(kVsmRoot + "X.DIR\\c.vsm"));
            EXPECT_EQ(RowTexts(explorer), (QStringList{"a", "b"}));
            EXPECT_EQ(explorer.CutCount(), 0);
            EXPECT_TRUE(boxes.boxes.empty());

            // A folder cannot go into itself (nor below itself): nothing reaches the tester.
            const int moves = Moves();
            explorer.OnFolderUp();
            Choose(explorer, {"Y"});
            Key(explorer, Qt::Key_X, Qt::ControlModifier);
            DoubleClick(explorer, "Y");
            Key(explorer, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(BoxTexts(),
                      QStringList{"A folder cannot be moved into itself or into one of its subfolders."});
            EXPECT_EQ(Moves(), moves);

            // Into another folder it goes, with everything in it.
            explorer.OnFolderUp();
            DoubleClick(explorer, "X");
            Key(explorer, Qt::Key_V, Qt::ControlModifier);
            EXPECT_TRUE(sim.Exists(kVsmRoot + "X.DIR\\Y.DIR\\a.vsm"));
            EXPECT_EQ(RowTexts(explorer), (QStringList{"Y", "c"}));
            DoubleClick(explorer, "Y");
            EXPECT_EQ(RowTexts(explorer), (QStringList{"a", "b"}));
        });
}

TEST_F(ExplorerTest, KeysActOnTheListOnlyAndNamesAreCheckedBeforeTheTesterIsAsked)
{
    Explore(
        [this](CVesk3Explorer& explorer)
        {
            DoubleClick(explorer, "X");
            Choose(explorer, {"a"});
            Key(explorer, Qt::Key_F2);
            ASSERT_TRUE(explorer.IsEditingName());
            // In the name editor, Delete and the clipboard keys edit the name.
            QLineEdit* editor = NameEditor(explorer);
            ASSERT_NE(editor, nullptr);
            editor->setCursorPosition(0);
            QTest::keyClick(editor, Qt::Key_Delete);
            QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_EQ(explorer.CutCount(), 0);
            EXPECT_TRUE(sim.Exists(kVsmRoot + "X.DIR\\a.vsm"));

            struct Case
            {
                const char* name;
                QStringList messages;
            };
            for (const Case& c :
                 {Case{"   ", {"Please enter a name."}},
                  Case{"..", {"A name made only of periods cannot be used! Renaming skipped."}},
                  Case{". .", {"A name made only of periods cannot be used! Renaming skipped."}},
                  Case{"a/b",
                       {"The new file/folder contains an invalid character! Renaming skipped.",
                        "Renaming failed!"}},
                  Case{"b:c",
                       {"The new file/folder contains an invalid character! Renaming skipped.",
                        "Renaming failed!"}},
                  // Not in the tester's code page: it would arrive as "Zeichen ?".
                  Case{"Zeichen \u0151",
                       {"The new file/folder contains an invalid character! Renaming skipped.",
                        "Renaming failed!"}},
                  Case{"Was?",
                       {"The new file/folder contains an invalid character! Renaming skipped.",
                        "Renaming failed!"}}})
            {
                boxes.boxes.clear();
                if (!explorer.IsEditingName())
                    Key(explorer, Qt::Key_F2);
                CommitName(explorer, QString::fromUtf8(c.name));
                EXPECT_EQ(BoxTexts(), c.messages) << c.name;
                EXPECT_EQ(Moves(), 0);
                EXPECT_EQ(RowTexts(explorer), (QStringList{"a", "b", "c"}));
            }

            boxes.boxes.clear();
            Key(explorer, Qt::Key_F2);
            CommitName(explorer, QStringLiteral("Shaft (2)"));
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_TRUE(sim.Exists(kVsmRoot + "X.DIR\\Shaft (2).vsm"));
            EXPECT_EQ(RowTexts(explorer), (QStringList{"Shaft (2)", "b", "c"}));

            // A folder's new name carries everything below it.
            explorer.OnFolderUp();
            Choose(explorer, {"X"});
            Key(explorer, Qt::Key_F2);
            CommitName(explorer, QStringLiteral("Z"));
            EXPECT_TRUE(sim.Exists(kVsmRoot + "Z.DIR\\b.vsm"));
            DoubleClick(explorer, "Z");
            EXPECT_EQ(explorer.CurrentPath(), QStringLiteral("\\Z.DIR\\"));
            EXPECT_EQ(RowTexts(explorer), (QStringList{"Shaft (2)", "b", "c"}));

            // Delete with the focus elsewhere does nothing.
            Choose(explorer, {"b"});
            auto* download = explorer.findChild<QPushButton*>(QStringLiteral("download"));
            download->setFocus();
            QTest::keyClick(download, Qt::Key_Delete);
            EXPECT_TRUE(boxes.boxes.empty());
            EXPECT_TRUE(sim.Exists(kVsmRoot + "Z.DIR\\b.vsm"));
        });
}

TEST_F(ExplorerTest, ASecondNewFolderGetsAFreeName)
{
    PopupMenuRecorder menus;
    Explore(
        [&](CVesk3Explorer& explorer)
        {
            DoubleClick(explorer, "Y");
            for (int i = 0; i < 2; ++i)
            {
                menus.Choose(CVesk3Explorer::menuNewFolder);
                RightClickBelowRows(explorer);
                // The new folder's name is open for editing; Esc keeps the name given.
                ASSERT_TRUE(explorer.IsEditingName());
                NameEditor(explorer)->setText(QStringLiteral("Typed"));
                QTest::keyClick(NameEditor(explorer), Qt::Key_Escape);
                for (int round = 0; round < 3; ++round)
                    QCoreApplication::processEvents();
            }
            ASSERT_EQ(menus.menus.size(), 2u);
            // On empty space: Paste (greyed, nothing cut), a separator and New folder.
            const auto& items = menus.menus[0].items;
            ASSERT_EQ(items.size(), 3u);
            EXPECT_EQ(items[0].text, QStringLiteral("Paste"));
            EXPECT_FALSE(items[0].enabled);
            EXPECT_TRUE(items[1].separator);
            EXPECT_EQ(items[2].text, QStringLiteral("New folder"));
            EXPECT_TRUE(sim.Exists(kVsmRoot + "Y.DIR\\New folder.DIR\\"));
            EXPECT_TRUE(sim.Exists(kVsmRoot + "Y.DIR\\New folder (2).DIR\\"));
            EXPECT_EQ(RowTexts(explorer), (QStringList{"New folder", "New folder (2)"}));
            EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
        });
}

// Deleting a fails (it is gone from the tester), and the user cancels while the tester
// holds back its answer for b: the Esc ends the delete at once, c is never asked for, the
// failure is still reported, and the list, read again, shows what the tester holds (it
// deleted b all the same).
TEST_F(ExplorerTest, ACancelledDeleteEndsAtOnceAndStillReportsFailures)
{
    Explore(
        [this](CVesk3Explorer& explorer)
        {
            DoubleClick(explorer, "X");
            Choose(explorer, {"a", "b", "c"});
            sim.RemovePath(kVsmRoot + "X.DIR\\a.vsm");
            sim.Engine().UpdateFaults(
                [](Sim::Faults& f)
                {
                    f.slowCommand = "b.vsm";
                    f.slowReplyMs = 3000;
                });
            QTreeWidget* list = explorer.List();
            // The delete's window is watched while the delete pumps it: once the request
            // for b has reached the tester (its answer takes 3 s) with the window up, Esc
            // is pressed. The delete has ended when its window goes; the list is read
            // again after it.
            QElapsedTimer sinceEscape;
            std::chrono::steady_clock::time_point escapedAt;
            QPointer<QWidget> window;
            qint64 ended = -1;
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout,
                             [&]
                             {
                                 if (sinceEscape.isValid())
                                     return;
                                 for (QWidget* w : QApplication::topLevelWidgets())
                                     if (!window && w->isVisible() &&
                                         w->windowTitle().startsWith(QLatin1String("Deleting...")))
                                     {
                                         window = w;
                                         QObject::connect(w, &QObject::destroyed,
                                                          [&] { ended = sinceEscape.elapsed(); });
                                     }
                                 if (!window || sim.Engine().CountText("DELF") < 2)
                                     return;
                                 sinceEscape.start();
                                 escapedAt = std::chrono::steady_clock::now();
                                 QCoreApplication::postEvent(
                                     list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
                             });
            watch.start(5);
            Key(explorer, Qt::Key_Delete);
            watch.stop();
            ASSERT_TRUE(sinceEscape.isValid()) << "the delete's window never showed while b was asked for";
            EXPECT_GE(ended, 0);
            // Before the tester's answer for b came: a delete that waited for it ends only
            // after that, however busy the machine.
            EXPECT_LT(ended, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 sim.Engine().SlowAnswerDue() - escapedAt)
                                 .count());

            EXPECT_EQ(BoxTexts(), (QStringList{"Do you really want to delete the selected files?",
                                               "An error occured while deleting files!"}));
            EXPECT_TRUE(sim.Exists(kVsmRoot + "X.DIR\\c.vsm"));
            EXPECT_EQ(sim.Engine().CountText("DELF"), 2);
            EXPECT_EQ(RowTexts(explorer), QStringList{"c"});
        });
}


// The tester carries out a rename or a delete, but answers after the program stopped
// waiting (a tester stopped 14 s over TCP, 9 s over the serial line): the list shows what
// the tester holds once its late answer came, and the user hears no failure that is not
// followed by what the tester did after all. The explorer stays open meanwhile, with
// nothing more to do. A user who leaves the failure on the screen until the answer comes
// is told one thing: the failure goes by itself, and the list shows what the tester did.
class LateExplorerTest : public Fixture,
                         public ::testing::WithParamInterface<std::tuple<const char*, Link, int, bool>>
{
};

TEST_P(LateExplorerTest, WhatTheTesterDidLateIsToldAndListed)
{
    const auto& [what, link, stallMs, failureLeftOpen] = GetParam();
    const bool rename = QByteArray(what).startsWith("rename");
    const QString failure =
        rename ? QStringLiteral("Renaming failed!") : QStringLiteral("An error occured while deleting files!");
    sim.ClearFiles();
    sim.AddFile(kVsmRoot + "X.DIR\\a.vsm", "a");
    sim.AddFile(kVsmRoot + "c.vsm", "c");
    Serve(link);
    QueueWizard();
    std::unique_ptr<MessageBoxClicker> clicker;
    if (failureLeftOpen)
    {
        clicker = std::make_unique<MessageBoxClicker>();
        clicker->Answer(failure, QMessageBox::Ok, [] { return false; });
    }
    QueueExplorer(
        [&, stallMs = stallMs](CVesk3Explorer& explorer)
        {
            sim.Engine().UpdateFaults(
                [&](Sim::Faults& f)
                {
                    f.stallStep = Sim::HoldStep::answerLine;
                    f.stallCommand = rename ? "MOVF" : "DELF";
                    f.stallMs = stallMs;
                });
            if (rename)
            {
                Rename(explorer, "X", "R1");
            }
            else
            {
                Choose(explorer, {"c"});
                explorer.List()->setFocus();
                QTest::keyClick(explorer.List(), Qt::Key_Delete);
            }
            const QStringList after = rename ? QStringList{"R1", "c"} : QStringList{"X"};
            EXPECT_TRUE(QTest::qWaitFor([&] { return RowTexts(explorer) == after; }, 2 * kDeadlineMs))
                << RowTexts(explorer).join(u',').toStdString();
            // What is told comes once no transfer runs.
            QTest::qWait(1000);
            Click(explorer, "cancel");
        });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    if (rename)
    {
        EXPECT_TRUE(sim.Exists(kVsmRoot + "R1.DIR\\a.vsm"));
    }
    else
    {
        EXPECT_FALSE(sim.Exists(kVsmRoot + "c.vsm"));
    }
    if (clicker)
    {
        // The answer came while the failure was on the screen.
        QStringList texts = clicker->texts;
        texts.removeAll(QStringLiteral("Do you really want to delete the selected files?"));
        EXPECT_EQ(texts, QStringList{failure});
        EXPECT_EQ(clicker->withdrawn, QStringList{failure});
        return;
    }
    // Either the answer came before the failure would have been told, and the command is
    // told as done (nothing to say), or the failure is told and then what the tester did.
    QStringList texts;
    for (const auto& box : boxes.boxes)
        if (!box.text.startsWith(QStringLiteral("Do you really")))
            texts << box.text;
    const QString told = rename ? QStringLiteral("Moved %1X.DIR\\ to %1R1.DIR\\").arg(QString::fromLatin1(kVsmRoot))
                                : QStringLiteral("Deleted %1c.vsm").arg(QString::fromLatin1(kVsmRoot));
    if (!texts.isEmpty())
    {
        ASSERT_EQ(texts.size(), 2) << texts.join(u'|').toStdString();
        EXPECT_EQ(texts[0], failure);
        EXPECT_EQ(texts[1], QStringLiteral("The Veskora 3 answered late and did this after all:\n") + told);
    }
}

INSTANTIATE_TEST_SUITE_P(Explorer, LateExplorerTest,
                         ::testing::Values(std::make_tuple("rename", Link::tcp, 14000, false),
                                           std::make_tuple("delete", Link::pty, 9000, false),
                                           std::make_tuple("delete_failure_on_screen", Link::pty, 9000, true)),
                         [](const auto& info) { return std::string(std::get<0>(info.param)); });
} // namespace

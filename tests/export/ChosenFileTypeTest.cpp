// The file type chosen in a save dialog is the type of the file written, driven as a user
// drives it on a real X server: the command from the main window's menu, the export's
// choices clicked, then in Qt's own save dialog the file type picked from its list with the
// mouse and keys, a name typed without an extension and Return. The name gets the chosen
// type's extension (the program's own one for "All files") and the file holds that format;
// no question about replacing a file of another type comes up. Every dialog that offers
// several types goes through the same dialog service, one row each.
//
// Keys and clicks go through the X server (XServerInput), to the window that has the
// keyboard. Each step waits for what the window shows before it acts (a dialog up and
// given the keyboard, a list open, the text typed), so no step depends on how fast the
// program is. Run under Xvfb (ctest whole.export_screen); elsewhere the tests are skipped.
#include "app/CommandIds.h"
#include "app/ToolBarExt.h"
#include "export/ExportOptionDlg.h"
#include "platform/gui/DialogLayout.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/ExportOptionDriver.h"
#include "tests/support/HangBound.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/SampleProject.h"
#include "tests/support/XServerInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <vector>

namespace
{

const QString kHall = QStringLiteral("\\Hall\\");
constexpr int kSeries = 4;
constexpr int kStepEveryMs = 20;
constexpr uint32_t kKeysymA = 0x0061;
constexpr uint32_t kKeysymDown = 0xff54;
constexpr uint32_t kKeysymEscape = 0xff1b;

struct SCase
{
    const char* what;
    uint32_t command;
    // The choices clicked in the export's option dialog (none: not an export).
    std::vector<int> choices;
    // The start of the file type's entry in the save dialog's list.
    const char* type;
    const char* typed;
    const char* written;
    // The file's first bytes (none: not looked at).
    QByteArray magic;
};

void PrintTo(const SCase& c, std::ostream* os)
{
    *os << c.what;
}

class ChosenFileType : public ::testing::TestWithParam<SCase>, public SeriesPageWindow
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        ASSERT_TRUE(input.Ok());
        const QString project = env.Dir().File(QStringLiteral("Hall.v3p"));
        {
            CVeskDoc doc;
            SampleProject::FillFolder(doc, kHall, kSeries);
            ASSERT_TRUE(doc.SaveProject(project));
        }
        OpenWindow(project, boxes, kHall);
        // A folder of its own for what the dialog writes: nothing in it matches the typed
        // name, so the name's completion list never opens over the dialog.
        out = env.Dir().File(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        QObject::connect(&ticks, &QTimer::timeout, [this] { Tick(); });
        ticks.start(kStepEveryMs);
    }
    void TearDown() override
    {
        ticks.stop();
        frame.reset();
    }

    // --- the user's hand: steps, each acting once what it waits for is on the screen ----

    // A step added while a step acts comes right after it.
    void Then(std::function<bool()> ready, std::function<void()> act)
    {
        if (acting)
            steps.insert(steps.begin() + inserted++, {std::move(ready), std::move(act)});
        else
            steps.push_back({std::move(ready), std::move(act)});
    }
    void Tick()
    {
        if (acting || steps.empty())
            return;
        if (!waiting.isValid())
            waiting.start();
        if (!steps.front().first())
        {
            if (waiting.elapsed() > kTestHangMs)
                GiveUp();
            return;
        }
        waiting.invalidate();
        const auto act = std::move(steps.front().second);
        steps.pop_front();
        acting = true;
        inserted = 0;
        act();
        acting = false;
    }
    // A step that never became ready: its windows are closed so that the command ends.
    void GiveUp()
    {
        ADD_FAILURE() << steps.size() << " steps were left; shown:" << Shown().toStdString();
        steps.clear();
        waiting.invalidate();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                d->reject();
    }
    static QString Shown()
    {
        QString shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                shown += QStringLiteral(" [%1 \"%2\"]").arg(QLatin1String(w->metaObject()->className()), w->windowTitle());
        return shown;
    }

    // The command has ended: no window but the main one up.
    bool Idle() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != frame.get() && w->isVisible() && !w->inherits("QTipLabel"))
                return false;
        return true;
    }

    // The dialog of the type, once up with the keyboard. Without a window manager nobody
    // gives a new window the keyboard, so it asks for it, as a window manager would grant.
    template <typename T> static T* Active()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = dynamic_cast<T*>(w); t && t->isVisible())
            {
                if (t->isActiveWindow())
                    return t;
                t->activateWindow();
            }
        return nullptr;
    }
    static QFileDialog* FileDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }

    // The command's button in the tool bar, or its entry in the menu bar's menus.
    void Command(uint32_t command)
    {
        Then([] { return Active<CMainFrame>() != nullptr; },
             [this, command]
             {
                 QAction* entry = frame->Action(command);
                 frame->UpdateCommandUI();
                 ASSERT_TRUE(entry->isEnabled());
                 if (QWidget* button = frame->ToolBar()->ButtonOf(entry))
                 {
                     input.Click(button, button->rect().center());
                     return;
                 }
                 QMenuBar* bar = frame->menuBar();
                 for (QAction* top : bar->actions())
                     if (QMenu* menu = top->menu(); menu && menu->actions().contains(entry))
                     {
                         input.Click(bar, bar->actionGeometry(top).center());
                         Then([menu] { return menu->isVisible(); },
                              [this, menu, entry] { input.Click(menu, menu->actionGeometry(entry).center()); });
                         return;
                     }
                 ADD_FAILURE() << "no button or menu holds command " << command;
             });
    }

    void ClickChoices(const std::vector<int>& choices)
    {
        for (int choice : choices)
            Then([] { return Active<CExportOptionDlg>() != nullptr; },
                 [this, choice]
                 {
                     CExportOptionDlg* dialog = Active<CExportOptionDlg>();
                     const auto boxes = ExportOptionDriver::Boxes(*dialog);
                     ASSERT_TRUE(boxes.count(choice)) << "no box for choice " << choice;
                     input.Click(dialog->Board(), ExportOptionDriver::Inside(boxes.at(choice)));
                 });
        Then([] { return Active<CExportOptionDlg>() != nullptr; },
             [this]
             {
                 QWidget* ok = Platform::GetDlgItem(Active<CExportOptionDlg>(), CExportOptionDlg::IDOK);
                 input.Click(ok, ok->rect().center());
             });
    }

    // The file type from the save dialog's list: opened with a click, the entry chosen with
    // the arrow keys and Return.
    void ChooseType(const QString& type)
    {
        const auto combo = [] { return FileDialog()->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); };
        const auto index = [combo, type]
        {
            for (int i = 0; i < combo()->count(); ++i)
                if (combo()->itemText(i).startsWith(type))
                    return i;
            return -1;
        };
        Then([] { return Active<QFileDialog>() != nullptr; },
             [this, combo, index]
             {
                 ASSERT_GE(index(), 0) << "no file type " << combo()->itemText(0).toStdString() << "...";
                 input.Click(combo(), combo()->rect().center());
             });
        Then([] { return QApplication::activePopupWidget() != nullptr; },
             [this, index]
             {
                 input.Key(FileDialog(), XServerInput::kKeysymHome);
                 for (int i = 0; i < index(); ++i)
                     input.Key(FileDialog(), kKeysymDown);
                 input.Key(FileDialog(), XServerInput::kKeysymReturn);
             });
        Then([combo, index]
             { return FileDialog() && !QApplication::activePopupWidget() && combo()->currentIndex() == index(); },
             [] {});
    }

    // The name typed over the proposed one, then Return for Save. A question about
    // replacing a file is answered Yes, and fails the test.
    void TypeAndSave(const QString& path)
    {
        const auto edit = [] { return FileDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); };
        Then([] { return Active<QFileDialog>() != nullptr; },
             [this, edit, path]
             {
                 if (!edit()->hasFocus())
                     input.Click(edit(), edit()->rect().center());
                 input.CtrlKey(FileDialog(), kKeysymA);
                 input.Type(FileDialog(), path);
             });
        Then([edit, path] { return FileDialog() && edit()->text() == path; },
             [this]
             {
                 // The completion list of a folder on the way, if still open, goes first.
                 if (QWidget* popup = QApplication::activePopupWidget())
                     input.Key(popup, kKeysymEscape);
             });
        Then([] { return !QApplication::activePopupWidget(); },
             [this] { input.Key(FileDialog(), XServerInput::kKeysymReturn); });
        Then(
            []
            {
                return !FileDialog() || qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            },
            []
            {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                {
                    ADD_FAILURE() << "asked: " << box->text().toStdString();
                    box->button(QMessageBox::Yes)->click();
                }
            });
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    XServerInput input;
    QString out;
    QTimer ticks;
    std::deque<std::pair<std::function<bool()>, std::function<void()>>> steps;
    QElapsedTimer waiting;
    bool acting = false;
    std::ptrdiff_t inserted = 0;
};

TEST_P(ChosenFileType, IsTheTypeOfTheFileWritten)
{
    const SCase& c = GetParam();
    const QString typed = out + u'/' + QLatin1String(c.typed);
    Command(c.command);
    if (!c.choices.empty())
        ClickChoices(c.choices);
    ChooseType(QLatin1String(c.type));
    TypeAndSave(typed);
    // The command's end: its windows gone (else closed as the last step's patience ends).
    Then([this] { return Idle(); }, [] {});
    // The steps run from the timer, inside the modal loops of the windows they open; a step
    // that waits too long closes those, so the loop below ends.
    while (!steps.empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kStepEveryMs);
    ASSERT_TRUE(Idle()) << steps.size() << " steps were left; shown:" << Shown().toStdString();

    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files).join(u' ').toStdString(), c.written);
    QFile written(out + u'/' + QLatin1String(c.written));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.startsWith(c.magic)) << bytes.left(8).toHex().toStdString();
}

// Choice values of the graphic export: headers and details (2), every series (3), one file
// (5); of the text export: the table (0), every series (2), one file (4).
INSTANTIATE_TEST_SUITE_P(
    SaveDialogs, ChosenFileType,
    ::testing::Values(
        SCase{"graphic_jpg", Cmd::ID_EXPORT_GRAPHIC, {2, 3, 5}, "JPG graphic file", "B_details", "B_details.jpg",
              QByteArray("\xff\xd8\xff")},
        SCase{"graphic_bmp", Cmd::ID_EXPORT_GRAPHIC, {2, 3, 5}, "Bitmap graphic file", "B_details", "B_details.bmp",
              QByteArray("BM")},
        SCase{"graphic_all_files", Cmd::ID_EXPORT_GRAPHIC, {2, 3, 5}, "All files", "B_details", "B_details.png",
              QByteArray("\x89PNG\r\n\x1a\n")},
        SCase{"text_all_files", Cmd::ID_EXPORT_TEXT, {0, 2, 4}, "All files", "T_table", "T_table.csv", QByteArray()},
        SCase{"project_all_files", Cmd::ID_SAVE_AS, {}, "All Files", "P_copy", "P_copy.v3p", QByteArray()}),
    [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.what); });

} // namespace

// Every dialog of the program on a 1024 x 768 screen: its frame lies inside the screen's
// free area and every button it shows can be reached. Run once as it is and once with
// QT_SCALE_FACTOR=2 (ctest dialogfit.scale2), where the screen is half as large.
#include "app/AboutDlg.h"
#include "app/AppSettings.h"
#include "app/Veskador3SE.h"
#include "controls/CommentDlg.h"
#include "controls/DateTimeDlg.h"
#include "controls/FolderBrowser.h"
#include "controls/ProgressDlg.h"
#include "controls/ProgressWnd.h"
#include "devicefiles/AutoUpdate.h"
#include "devicefiles/DevSelectSheet.h"
#include "devicefiles/DeviceFileCommands.h"
#include "devicefiles/FileManagerKinds.h"
#include "devicefiles/MeasurementImport.h"
#include "devicefiles/RemoteLoginDlg.h"
#include "devicefiles/Vesk3Explorer.h"
#include "devicefiles/Vesk3FileManager.h"
#include "devicefiles/VeskoraConnection.h"
#include "document/SettingsMessages.h"
#include "document/VeskDoc.h"
#include "export/ExportBmpDialog.h"
#include "export/ExportCsvDialog.h"
#include "platform/core/StringTable.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PrintDialog.h"
#include "seriesview/GuidanceDlg.h"
#include "seriesview/ShowCurveDlg.h"
#include "seriesview/SliderDlg.h"
#include "resources/StringIds.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/LoopbackFtpOnly.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace
{

QString Text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Checks that the window's frame lies in the area and so does every button it shows.
void ExpectWindowFits(QWidget* window, const QRect& area)
{
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << "frame " << Text(window->frameGeometry()).toStdString() << " on " << Text(area).toStdString();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
    {
        if (!button->isVisibleTo(window))
            continue;
        const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(area.contains(place)) << "button \"" << button->text().toStdString() << "\" at "
                                          << Text(place).toStdString();
    }
}

// Checks every window shown since `old` (ExpectWindowFits). Returns the number of such
// windows.
int ExpectNewWindowsFit(const QSet<QWidget*>& old, const QRect& area)
{
    int windows = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        if (old.contains(window) || !window->isVisible())
            continue;
        ++windows;
        ExpectWindowFits(window, area);
    }
    return windows;
}

struct DialogCase
{
    const char* name;
    // Opens the dialog as the program does (shown, not modal); what it returns keeps it
    // alive until the checks are done.
    std::function<std::shared_ptr<void>()> open;
};

template <typename T> std::shared_ptr<void> Shown(std::shared_ptr<T> dialog)
{
    dialog->show();
    return dialog;
}

class DialogFit : public ::testing::Test
{
protected:
    AppEnvironment env;
};

TEST_F(DialogFit, EveryDialogFitsTheScreenWithItsButtonsOnIt)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The screen is 1024 x 768 device pixels, whatever the scale.
    EXPECT_EQ(screen->geometry().size() * screen->devicePixelRatio(), QSize(1024, 768));
    const QRect area = screen->availableGeometry();

    const DialogCase cases[] = {
        {"settings", [] { return Shown(std::make_shared<CAppSettings>()); }},
        {"about",
         [] {
             return Shown(std::make_shared<CAboutDlg>(theApp().ProgramVersion(), theApp().LanguageVersion()));
         }},
        {"export graphic", [] { return Shown(std::make_shared<CExportBmpDialog>()); }},
        {"export text", [] { return Shown(std::make_shared<CExportCsvDialog>()); }},
        {"comment", [] { return Shown(std::make_shared<CCommentDlg>()); }},
        {"time stamp", [] { return Shown(std::make_shared<CDateTimeDlg>()); }},
        {"remote login", [] { return Shown(std::make_shared<CRemoteLoginDlg>(nullptr)); }},
        {"connection wizard", [] { return Shown(std::make_shared<CDevSelectSheet>(143, nullptr, 2, 0)); }},
        {"update wizard", []
         { return Shown(std::make_shared<CAutoUpdate>(nullptr, QStringLiteral("Veskador 3"), CVersion())); }},
        {"measurement explorer",
         [] {
             return Shown(
                 std::make_shared<CVesk3Explorer>(nullptr, QString(), CVeskoraConnection::Instance()));
         }},
        {"file manager",
         []
         {
             return Shown(std::make_shared<CVesk3FileManager>(nullptr, FileManagerKinds::Conversions(),
                                                              QString(), CVeskoraConnection::Instance()));
         }},
        {"curve", [] { return Shown(std::make_shared<CShowCurveDlg>()); }},
        {"guidance", [] { return Shown(std::make_shared<CGuidanceDlg>()); }},
        {"limits slider", [] { return Shown(std::make_shared<CSliderDlg>(nullptr)); }},
        {"progress",
         []
         {
             auto progress = std::make_shared<CProgressDlg>();
             progress->Create();
             progress->ShowWindow(true);
             return std::static_pointer_cast<void>(progress);
         }},
        {"progress window",
         [] {
             return std::static_pointer_cast<void>(
                 std::make_shared<CProgressWnd>(nullptr, "Copying", "Cancel"));
         }},
    };

    for (const DialogCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QWidgetList before = QApplication::topLevelWidgets();
        const QSet<QWidget*> old(before.begin(), before.end());
        std::shared_ptr<void> dialog = c.open();
        QApplication::processEvents();
        EXPECT_GE(ExpectNewWindowsFit(old, area), 1);
        dialog.reset();
        QApplication::processEvents();
    }
}

// Every file below the folder, with its size and time: what was written there.
QStringList FilesBelow(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QFileInfo info(it.next());
        found << info.filePath() + QStringLiteral(" ") + QString::number(info.size()) + QStringLiteral(" ") +
                     info.lastModified().toString(Qt::ISODateWithMs);
    }
    return found;
}

// The file and folder dialogs, opened by the commands that ask for a file or a folder: each
// is looked at while it waits for the user, then cancelled. They write nothing to the
// user's home or configuration folder (Qt's own dialog saves its state there as it is
// destroyed, with syncs on the window's thread), only ever the program's settings folder.
TEST_F(DialogFit, EveryFileDialogFitsTheScreenWithItsButtonsOnIt)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const QString home = QDir::homePath();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    const QStringList homeBefore = FilesBelow(home);
    const QStringList configBefore = FilesBelow(config);
    CVeskDoc doc;
    CDeviceFileCommands tester(nullptr, CVeskoraConnection::Instance());
    // The export dialogs write to a file, not the clipboard.
    auto exportTo = [](CExportOptionDlg& dialog)
    {
        dialog.show();
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->isDefault())
                button->click();
    };
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"open project", [&] { doc.OpenProject(QString(), false); }},
        {"save project as", [&] { doc.SaveProjectAs(); }},
        {"export graphic as",
         [&]
         {
             CExportBmpDialog dialog;
             exportTo(dialog);
         }},
        {"export text as",
         [&]
         {
             CExportCsvDialog dialog;
             exportTo(dialog);
         }},
        {"LOG collection", [&] { tester.OnDownloadLogFiles(); }},
        {"profile backup", [&] { tester.OnBackupProfiles(); }},
        {"import measurements", [&] { CMeasurementImport(doc, nullptr).OnImportMeasurements(); }},
        {"choose folder",
         [&]
         {
             CFolderBrowser browser;
             browser.SetNewStyle(true);
             QString folder = home;
             browser.Browse(folder);
         }},
        // Each kind once more: a dialog used before.
        {"open project again", [&] { doc.OpenProject(QString(), false); }},
        {"choose folder again",
         [&]
         {
             QString folder = home;
             CFolderBrowser().Browse(folder);
         }},
    };
    for (const auto& [name, ask] : cases)
    {
        SCOPED_TRACE(name);
        int seen = 0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout,
                         [&]
                         {
                             // A file dialog is kept for the next use: it need not be new.
                             auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                             if (!dialog || !dialog->isVisible())
                                 return;
                             ++seen;
                             ExpectWindowFits(dialog, area);
                             dialog->reject();
                         });
        look.start(10);
        ask();
        EXPECT_EQ(seen, 1) << "no file dialog";
        QApplication::processEvents();
    }
    EXPECT_EQ(FilesBelow(home), homeBefore);
    EXPECT_EQ(FilesBelow(config), configBefore);
}

// Message boxes whatever their text: a path of several hundred characters wraps, a list of
// names scrolls, and the buttons stay on the screen. The list is the real one of an import
// whose 25 files could not be read.
TEST_F(DialogFit, MessageBoxesFitTheScreenWithTheirButtonsOnIt)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    TempDir dir;
    QString folder = dir.Path();
    while (folder.size() < 400)
        folder += QStringLiteral("/a_rather_long_folder_name_of_the_settings");
    QStringList unreadable;
    for (int i = 0; i < 25; ++i)
        unreadable << dir.Path() + QStringLiteral("/missing_measurement_file_number_%1.vsm").arg(i);
    CVeskDoc doc;
    // The settings boxes as the program words them, for a settings folder with a long path.
    using Store = Platform::SettingsStore;
    const QString settings = folder + QStringLiteral("/registry.json");
    const QString notJson = Platform::LoadString(StringId::IDS_SETTINGS_NOT_JSON).arg(12);
    const auto waiting = [&](Store::NWaitFor what) { return [&settings, what] { Settings::ShowWriteWaiting(settings, what); }; };
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"damaged settings file",
         [&] { Settings::ShowDamage(Store::Damage{settings, notJson, settings + QStringLiteral(".bad1"), Store::Damage::NFile::settings}); }},
        {"25 files not imported", [&] { CMeasurementImport(doc, nullptr).ImportFiles(unreadable); }},
        {"a change waits for the lock", waiting(Store::NWaitFor::lock)},
        {"a change waits for the lock in memory", waiting(Store::NWaitFor::lockInMemory)},
        {"a change is being written to a slow disk", waiting(Store::NWaitFor::disk)},
        // Told in one box once the start's reports are in.
        {"odd files beside the settings at the start",
         [&]
         {
             for (int i = 0; i < 8; ++i)
                 Settings::ShowDamage(Store::Damage{settings + QStringLiteral(".pending-%1").arg(i), notJson,
                                                    i % 2 ? settings + QStringLiteral(".pending-%1.bad1").arg(i) : QString(),
                                                    i % 2 ? Store::Damage::NFile::setAside : Store::Damage::NFile::leftAlone});
         }},
    };
    for (const auto& [name, show] : cases)
    {
        SCOPED_TRACE(name);
        const QWidgetList before = QApplication::topLevelWidgets();
        const QSet<QWidget*> old(before.begin(), before.end());
        int seen = 0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout,
                         [&]
                         {
                             auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                             if (!box || !box->isVisible())
                                 return;
                             QApplication::processEvents();
                             seen = ExpectNewWindowsFit(old, area);
                             // All of the text can be read: nothing is cut at the side, and
                             // what is below the box's edge is reached by scrolling.
                             auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                             ASSERT_NE(label, nullptr);
                             QWidget* view = label->parentWidget();
                             EXPECT_LE(label->width(), view->width());
                             EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                             if (auto* scroll = box->findChild<QScrollArea*>())
                                 EXPECT_EQ(scroll->verticalScrollBar()->maximum(),
                                           std::max(0, label->height() - scroll->viewport()->height()));
                             else
                                 EXPECT_TRUE(view->rect().contains(label->geometry()));
                             box->button(QMessageBox::Ok)->click();
                         });
        look.start(10);
        // Each box is an action of its own: the one before has ended.
        QCoreApplication::processEvents();
        show();
        // A box posted to the event loop (the start's odd files) opens there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen != 0; }, 5000)) << "no box";
        EXPECT_EQ(seen, 1);
    }
}

// The print dialog, with the range of pages chosen, its file dialog ("Browse ...") opened
// from it.
TEST_F(DialogFit, ThePrintDialogAndItsFileDialogFitTheScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const QWidgetList before = QApplication::topLevelWidgets();
    const QSet<QWidget*> old(before.begin(), before.end());
    QDialog* print = nullptr;
    int looked = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout,
                     [&]
                     {
                         QWidget* modal = QApplication::activeModalWidget();
                         if (!modal || !modal->isVisible())
                             return;
                         QApplication::processEvents();
                         if (!print)
                         {
                             print = qobject_cast<QDialog*>(modal);
                             ASSERT_NE(print, nullptr);
                             print->findChild<QAbstractButton*>(QStringLiteral("pageRange"))->click();
                             QApplication::processEvents();
                             EXPECT_EQ(ExpectNewWindowsFit(old, area), 1);
                             ++looked;
                             QTimer::singleShot(0, print->findChild<QAbstractButton*>(QStringLiteral("browse")),
                                                &QAbstractButton::click);
                             return;
                         }
                         if (modal == print)
                         {
                             if (looked == 2)
                                 print->reject();
                             return;
                         }
                         // The file dialog may be one kept from an earlier use, so it is
                         // checked itself rather than counted among the new windows.
                         ExpectWindowFits(modal, area);
                         ++looked;
                         if (auto* dialog = qobject_cast<QDialog*>(modal))
                             dialog->reject();
                         else
                             modal->close();
                     });
    look.start(10);
    Platform::PrintChoice choice;
    choice.fileName = QDir::home().filePath(QStringLiteral("Hall.pdf"));
    EXPECT_FALSE(Platform::GetPrintDialogService().Run(nullptr, choice, true));
    EXPECT_EQ(looked, 2);
}

} // namespace

// The screen comes from the offscreen platform's configuration (QT_QPA_PLATFORM, set by
// ctest); the font is fixed as in every widget test.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    LoopbackFtpOnly::Install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

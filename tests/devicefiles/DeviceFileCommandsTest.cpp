// The portable tester's own files end to end through the main window: the three file
// managers, the LOG collection, the profiles backup and restore against the simulated
// tester, and the start of the upgrade tool.
#include "device/VmDevice.h"
#include "devicefiles/TesterTransfer.h"
#include "devicefiles/Vesk3FileManager.h"
#include "devicefiles/core/DeviceFileTransfer.h"
#include "document/SettingsFolders.h"
#include "measurement/CnvFile.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"
#include "tests/devicefiles/CancelHand.h"
#include "tests/devicefiles/TesterCommandFixture.h"
#include "tests/support/ConvRecordBuilder.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/MessageBoxClicker.h"
#include "tests/support/SyncWatch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iterator>
#include <thread>
#include <utility>

using namespace TesterCommands;

namespace
{
const QByteArray kLogRoot = "\\Persistent Storage\\LOG\\";
const QByteArray kProfiles = "\\Persistent Storage\\profiles\\profiles.bin";
const QByteArray kNewProfiles = "\\Persistent Storage\\newProfiles.bin";

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList ManagerRows(CVesk3FileManager& manager)
{
    QStringList texts;
    for (int i = 0; i < manager.List()->topLevelItemCount(); ++i)
        texts << manager.List()->topLevelItem(i)->text(0);
    return texts;
}

void ManagerChoose(CVesk3FileManager& manager, const QStringList& texts)
{
    manager.List()->clearSelection();
    for (const QString& text : texts)
    {
        const auto items = manager.List()->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        items.front()->setSelected(true);
    }
}

void ManagerClick(CVesk3FileManager& manager, const char* button)
{
    auto* b = manager.findChild<QAbstractButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
}

// Marks the rows and downloads them.
void ManagerDownload(CVesk3FileManager& manager, const QStringList& texts)
{
    ManagerChoose(manager, texts);
    ManagerClick(manager, "download");
}

class DeviceFileCommandsTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The program's settings key, as the application creates it at start.
        Store().CreateKey(Settings::Registry().KeyPath());
        ASSERT_TRUE(QDir().mkpath(Target()));
        folders.folder = Target();
    }

    QString Target() const { return env.Dir().Path() + QStringLiteral("/out"); }
    QString Local(const QString& name) const { return Target() + u'/' + name; }

    // The next dialog is a file manager; the handler works in it, then it is closed.
    void QueueManager(std::function<void(CVesk3FileManager&)> handler)
    {
        dialogs.Queue(
            [handler = std::move(handler)](QDialog& dialog)
            {
                auto* manager = dynamic_cast<CVesk3FileManager*>(&dialog);
                ASSERT_NE(manager, nullptr) << dialog.windowTitle().toStdString();
                handler(*manager);
                ManagerClick(*manager, "close");
            });
    }

    // The tester was asked to store a file.
    bool AnySave()
    {
        for (const QByteArray& line : sim.Engine().TextCommands())
            if (line.startsWith("SAVE"))
                return true;
        return false;
    }

    // The Cancel of the window that waits for the tester, once a SAVE went out (for a hand
    // that holds it).
    QAbstractButton* WaitingCancelAfterASave()
    {
        if (!AnySave())
            return nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().startsWith(QLatin1String("Waiting for the Veskora 3")))
                return w->findChild<QAbstractButton*>(QStringLiteral("cancel"));
        return nullptr;
    }

    // The keep-alive requests that reached the tester, answered or not.
    int KeepAliveRequests()
    {
        int count = 0;
        for (const QByteArray& frame : sim.Engine().BinaryFrames())
            count += frame.startsWith(QByteArray("\xC2\xF4\x10", 3)) ? 1 : 0;
        return count;
    }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const auto& box : boxes.boxes)
            texts << box.text;
        return texts;
    }

    // The tester carries out the next command of this word, then stands still before its
    // answer.
    void StallBeforeAnswer(const QByteArray& word, int stallMs)
    {
        sim.Engine().UpdateFaults(
            [&](Sim::Faults& f)
            {
                f.stallStep = Sim::HoldStep::answerLine;
                f.stallCommand = word;
                f.stallMs = stallMs;
            });
    }

    FolderDialogStub folders;
    FileDialogRecorder files;
};

TEST_F(DeviceFileCommandsTest, ConversionManagerDownloadsMarkedFilesAndFolders)
{
    Serve(Link::tcp);
    QueueWizard();
    QueueManager(
        [](CVesk3FileManager& manager)
        {
            EXPECT_EQ(manager.windowTitle(), QStringLiteral("Customer conversion files on Veskora 3"));
            // Folders first, then files: the top of the conversions folder only.
            EXPECT_EQ(ManagerRows(manager), (QStringList{"Old", "Custom.cnv"}));
            ManagerDownload(manager, {"Old", "Custom.cnv"});
        });
    ASSERT_TRUE(frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER));

    EXPECT_EQ(ReadAll(Local("Custom.cnv")), sim.FileData(kCnvRoot + "Custom.cnv").value());
    // The marked folder is made again below the chosen folder.
    EXPECT_EQ(ReadAll(Local("Old/B1.cnv")), sim.FileData(kCnvRoot + "Old.DIR\\B1.cnv").value());
    EXPECT_EQ(BoxTexts(), QStringList{"Customer conversion file(s) successfully downloaded and saved."});
    QString remembered;
    Settings::Registry().ReadString(Settings::kRecentlyUsedConversionPath, remembered);
    EXPECT_EQ(remembered, Target() + u'/');
}

// A file that a tester command writes is synced off the window's thread (a slow disk's
// sync keeps no window waiting), and a failed write is still told with the file named: the
// file managers' downloads, the profiles backup, the LOG collection and the customer
// conversions that the measurement download keeps.
TEST_F(DeviceFileCommandsTest, DownloadedFilesAreSyncedOffTheWindowsThread)
{
    // The user's files and the conversions folder (in the data folder) alike.
    const QString watched = env.Dir().Path();
    std::optional<SyncWatch> watch;
    // A customer conversion on the tester, as its file.
    const auto conversion = [](const char16_t* name)
    {
        TestRecords::Header header;
        header.matType = 0;
        header.name = name;
        std::vector<uint8_t> block = TestRecords::Identity(header);
        const size_t length = block.size();
        EXPECT_GT(BuildCnvRecordBlock(block, length), 0u);
        return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
    };
    sim.AddFile(kCnvRoot + "Mine.cnv", conversion(u"Mine"));
    const QString conversions = Doc().GetConversionFolder();
    ASSERT_TRUE(conversions.startsWith(watched)) << conversions.toStdString();
    const QString log = Local("Veskora3.log");
    const QString failedLog = Local("Lost.log");
    const QString backup = Local("Profiles.pf3");
    ASSERT_TRUE(QDir().mkpath(Local("Blocked.pf3")));
    const auto trigger = [this](uint32_t command)
    {
        frame->UpdateCommandUI();
        ASSERT_TRUE(frame->Action(command)->isEnabled()) << command;
        frame->Action(command)->trigger();
    };

    struct Row
    {
        const char* what;
        std::function<void()> run;
        // The file written and what it holds; nothing to check when empty.
        QString file;
        std::function<QByteArray()> expected;
        // Whether the disk loses the data at the sync.
        bool syncFails;
        // The message told: its beginning, and a text it holds (the file's name).
        QString told;
        QString naming;
    };
    const QString ioError = qt_error_string(EIO);
    const Row rows[] = {
        {"file manager download",
         [&]
         {
             QueueManager([](CVesk3FileManager& manager) { ManagerDownload(manager, {"Custom.cnv"}); });
             trigger(Cmd::ID_CONVERSIONS_MANAGER);
         },
         Local("Custom.cnv"),
         [&] { return sim.FileData(kCnvRoot + "Custom.cnv").value(); },
         false,
         QStringLiteral("Customer conversion file(s) successfully downloaded and saved."),
         {}},
        {"profiles backup",
         [&]
         {
             files.Answer(backup);
             trigger(Cmd::ID_BACKUP_PROFILES);
         },
         backup,
         [&] { return sim.FileData(kProfiles).value(); },
         false,
         QStringLiteral("The profiles where successfully backed up."),
         {}},
        {"profiles backup into a folder",
         [&]
         {
             files.Answer(Local("Blocked.pf3"));
             trigger(Cmd::ID_BACKUP_PROFILES);
         },
         {},
         {},
         false,
         QStringLiteral("An unknown error occurred while backing up the profiles!"),
         Local("Blocked.pf3")},
        {"LOG collection",
         [&]
         {
             files.Answer(log);
             trigger(Cmd::ID_DOWNLOAD_LOG);
         },
         log,
         [&]
         {
             QByteArray expected;
             for (const QString& path : Loaded(kLogRoot))
                 expected += DeviceFileTransfer::LogFileHeader(path) + sim.FileData(path.toLatin1()).value();
             return expected;
         },
         false,
         QStringLiteral("Log files successfully downloaded and saved."),
         {}},
        {"LOG collection on a disk that loses it",
         [&]
         {
             files.Answer(failedLog);
             trigger(Cmd::ID_DOWNLOAD_LOG);
         },
         {},
         {},
         true,
         QStringLiteral("En unknown error occurred while downloading log files!"),
         failedLog},
        {"conversions of the measurement download",
         [&]
         {
             QueueExplorer([](CVesk3Explorer& explorer) { Click(explorer, "download"); });
             trigger(Cmd::ID_DOWNLOAD);
         },
         {},
         {},
         false,
         {},
         {}},
        // The conversion kept before is in the table: only the new one is written.
        {"a new conversion of the measurement download on a disk that loses it",
         [&]
         {
             sim.AddFile(kCnvRoot + "Yours.cnv", conversion(u"Yours"));
             QueueExplorer([](CVesk3Explorer& explorer) { Click(explorer, "download"); });
             trigger(Cmd::ID_DOWNLOAD);
         },
         {},
         {},
         true,
         conversions + QStringLiteral("Yours"),
         ioError},
    };
    Serve(Link::tcp);
    QueueWizard();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        boxes.boxes.clear();
        sim.Engine().ClearLog();
        watch.emplace(watched);
        watch->FailWith(row.syncFails ? EIO : 0);
        row.run();
        watch->FailWith(0);

        if (!row.file.isEmpty())
        {
            EXPECT_EQ(ReadAll(row.file), row.expected());
        }
        if (row.naming.isEmpty() || row.syncFails)
        {
            EXPECT_GE(watch->Syncs(), 1);
        }
        EXPECT_EQ(watch->OnWindowThread(), 0);
        const QStringList texts = BoxTexts();
        if (row.told.isEmpty())
        {
            EXPECT_TRUE(texts.isEmpty()) << texts.join(u'|').toStdString();
            continue;
        }
        ASSERT_EQ(texts.size(), 1) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts[0].startsWith(row.told)) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(row.naming)) << texts[0].toStdString();
    }
    // What the disk lost leaves nothing behind; the conversion it kept is there.
    EXPECT_FALSE(QFile::exists(failedLog));
    const QStringList kept = QDir(conversions).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(kept.size(), 1) << kept.join(u'|').toStdString();
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("Mine_"))) << kept[0].toStdString();
    EXPECT_GT(QFileInfo(QDir(conversions).filePath(kept[0])).size(), 0);
}

// Cancel while the LOG collection is being synced: the window takes the click meanwhile,
// the write ends on its own and the complete collection replaces the earlier one whole;
// nothing is told (the user ended it).
TEST_F(DeviceFileCommandsTest, ACancelWhileTheLogCollectionIsSyncedLetsItLandWhole)
{
    const QString folder = Target();
    const QString log = Local("Veskora3.log");
    WriteAll(log, "earlier collection");
    files.Answer(log);
    SyncWatch watch(folder);
    watch.Hold(true);
    Serve(Link::tcp);
    QueueWizard();
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout,
                     [&]
                     {
                         if (watch.Held() == 0)
                             return;
                         for (QWidget* w : QApplication::topLevelWidgets())
                             if (auto* cancel = w->findChild<QAbstractButton*>(QStringLiteral("cancel"));
                                 cancel && w->isVisible() && w->findChild<QWidget*>(QStringLiteral("bar")))
                             {
                                 canceller.stop();
                                 cancel->click();
                                 watch.Hold(false);
                             }
                     });
    canceller.start(0);
    frame->UpdateCommandUI();
    frame->Action(Cmd::ID_DOWNLOAD_LOG)->trigger();
    canceller.stop();
    watch.Hold(false);

    EXPECT_EQ(watch.Held(), 1);
    QByteArray expected;
    for (const QString& path : Loaded(kLogRoot))
        expected += DeviceFileTransfer::LogFileHeader(path) + sim.FileData(path.toLatin1()).value();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden) == QStringList{"Veskora3.log"}; },
        kDeadlineMs))
        << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u'|').toStdString();
    EXPECT_EQ(ReadAll(log), expected);
    EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
}

// A name from the tester never leads outside the chosen folder, and a failed download
// keeps the user's file of that name and leaves no empty or partial file.
TEST_F(DeviceFileCommandsTest, DownloadsStayInTheFolderAndFailuresKeepTheOldFile)
{
    sim.AddFile(kCnvRoot + "..DIR\\in.cnv", "escaping");
    WriteAll(Local("Custom.cnv"), "the user's own file");
    Serve(Link::tcp);
    QueueWizard();
    QueueManager(
        [this](CVesk3FileManager& manager)
        {
            ManagerDownload(manager, {"."});
            ManagerChoose(manager, {"Custom.cnv"});
            sim.Engine().UpdateFaults([](Sim::Faults& f) { f.refuse.insert("LOAD"); });
            ManagerClick(manager, "download");
        });
    frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);

    ASSERT_EQ(boxes.boxes.size(), 2u) << BoxTexts().join(u'|').toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("These files on the Veskora 3 have names")));
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("..DIR\\in.cnv")));
    EXPECT_EQ(boxes.boxes[1].text,
              QStringLiteral("An unknown error occurred while downloading customer conversion file(s)!"));
    EXPECT_EQ(boxes.boxes[1].type & Platform::MB_ICONSTOP, uint32_t(Platform::MB_ICONSTOP));
    EXPECT_EQ(ReadAll(Local("Custom.cnv")), QByteArray("the user's own file"));
    EXPECT_EQ(QDir(Target()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Custom.cnv"});
    EXPECT_FALSE(QFile::exists(env.Dir().Path() + QStringLiteral("/in.cnv")));
}

// A local file that cannot be written ends the download with the failure message, and the
// progress window is gone.
TEST_F(DeviceFileCommandsTest, ALocalFileThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE(QDir().mkpath(Local("Custom.cnv")));
    Serve(Link::tcp);
    QueueWizard();
    QueueManager(
        [](CVesk3FileManager& manager)
        {
            ManagerDownload(manager, {"Custom.cnv"});
            for (QWidget* w : QApplication::topLevelWidgets())
                EXPECT_FALSE(w->isVisible() && w->findChild<QWidget*>(QStringLiteral("bar")) &&
                             w->findChild<QWidget*>(QStringLiteral("cancel")))
                    << "a progress window is still open";
        });
    frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);

    ASSERT_EQ(boxes.boxes.size(), 1u) << BoxTexts().join(u'|').toStdString();
    // The failure names the file and why it could not be written.
    EXPECT_EQ(boxes.boxes[0].text,
              QStringLiteral("An unknown error occurred while downloading customer conversion file(s)!\n\n") +
                  Local("Custom.cnv") +
                  QStringLiteral("\n\nFile could not be created or opened! Is it already open?\n(It is not an "
                                 "ordinary file (a folder or a device, for instance).)"));
    EXPECT_EQ(boxes.boxes[0].type & Platform::MB_ICONSTOP, uint32_t(Platform::MB_ICONSTOP));
    EXPECT_TRUE(QFileInfo(Local("Custom.cnv")).isDir());
}

TEST_F(DeviceFileCommandsTest, UploadWithRightsRefreshesAndUnsafeNamesAreNotSent)
{
    WriteAll(Local("New.cnv"), "a new conversion");
    WriteAll(Local("Bad\".cnv"), "quote");
    // One refused name holds back the whole batch, and the user hears so.
    files.AnswerMany(QStringList{Local("Bad\".cnv"), Local("New.cnv")});
    files.AnswerMany(QStringList{Local("New.cnv")});
    Serve(Link::tcp);
    QueueWizard();
    QueueManager(
        [this](CVesk3FileManager& manager)
        {
            ManagerClick(manager, "add");
            EXPECT_FALSE(AnySave());
            ManagerClick(manager, "add");
            EXPECT_EQ(ManagerRows(manager), (QStringList{"Old", "Custom.cnv", "New.cnv"}));
        });
    frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);

    ASSERT_EQ(boxes.boxes.size(), 2u) << BoxTexts().join(u'|').toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("These file names cannot be sent")));
    EXPECT_TRUE(
        boxes.boxes[0].text.endsWith(QStringLiteral("\n\nThe other chosen files were not sent either:\nNew.cnv")))
        << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(boxes.boxes[1].text,
              QStringLiteral("The customer conversion file(s) where/was successfully uploaded."));
    EXPECT_EQ(sim.FileData(kCnvRoot + "New.cnv"), QByteArray("a new conversion"));
    EXPECT_FALSE(sim.Exists(kCnvRoot + "Bad\".cnv"));
}

// Each name must become one tester name in the folder of its kind, as typed: a name Linux
// allows but the tester reads as a path, one that is blank, or one the tester's code page
// cannot carry, is refused with its reason before anything goes.
TEST_F(DeviceFileCommandsTest, UploadNamesThatAreNotOneTesterNameSendNothing)
{
    const QString cannot = QStringLiteral("These file names cannot be sent to the Veskora 3 (");
    const QString separator = cannot + QStringLiteral("they hold a backslash or a slash");
    const QString blank = cannot + QStringLiteral("they are blank or made only of periods");
    const std::pair<QString, QString> refused[] = {
        {QStringLiteral("x\\..\\newProfiles.bin"), separator},
        {QStringLiteral("sub\\a.cnv"), separator},
        {QStringLiteral("   "), blank},
        {QStringLiteral("..."), blank},
        {QStringLiteral("a\tb.cnv"), cannot + QStringLiteral("they hold a control character")},
        {QStringLiteral("q\".cnv"), cannot + QStringLiteral("they hold a quotation mark or a line break")},
        {QString::fromUtf8("Zeichen \u0151.cnv"),
         cannot + QStringLiteral("they hold a character that names on the Veskora 3 cannot hold")},
        {QStringLiteral("Was?.cnv"), cannot + QStringLiteral("they hold a question mark")},
    };
    for (const auto& [name, reason] : refused)
    {
        WriteAll(Local(name), "must not reach the tester");
        files.AnswerMany(QStringList{Local(name)});
    }
    Serve(Link::tcp);
    QueueWizard();
    QueueManager(
        [&](CVesk3FileManager& manager)
        {
            for (const auto& [name, reason] : refused)
            {
                ManagerClick(manager, "add");
                EXPECT_FALSE(AnySave()) << name.toStdString();
            }
        });
    frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);

    ASSERT_EQ(boxes.boxes.size(), std::size(refused)) << BoxTexts().join(u'|').toStdString();
    for (size_t i = 0; i < std::size(refused); ++i)
    {
        const auto& [name, reason] = refused[i];
        EXPECT_TRUE(boxes.boxes[i].text.startsWith(reason)) << boxes.boxes[i].text.toStdString();
        EXPECT_TRUE(boxes.boxes[i].text.contains(name)) << name.toStdString();
    }
    EXPECT_FALSE(AnySave());
}

// The simulated tester runs as a program of its own and is killed (SIGKILL) while it
// stands still during an upload: its connection is reset and nothing listens any more. The
// "Uploading" window goes and the failure is told without waiting as for a tester that
// reboots.
TEST_F(DeviceFileCommandsTest, ATesterKilledDuringAnUploadEndsItsWindowAtOnce)
{
    WriteAll(Local("New.cnv"), QByteArray(64 * 1024, 'c'));
    files.AnswerMany(QStringList{Local("New.cnv")});
    const QString address = Sim::UniqueLoopbackAddress();
    QProcess tester;
    tester.setProgram(QStringLiteral(TESTER_SIM_RUNNER_PATH));
    tester.setArguments({QStringLiteral("--tcp"), address, QStringLiteral("--stall"), QStringLiteral("SAVE"),
                         QStringLiteral("20000")});
    tester.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tester.start();
    const auto end = qScopeGuard(
        [&]
        {
            tester.kill();
            tester.waitForFinished(kDeadlineMs);
        });
    ASSERT_TRUE(tester.waitForStarted(kDeadlineMs));
    // The simulator's next line.
    const auto said = [&]
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return tester.canReadLine() || (tester.waitForReadyRead(100), false); }, kDeadlineMs));
        return tester.readLine();
    };
    ASSERT_TRUE(said().startsWith("portable tester on")) << "the simulator did not start";
    PointWizardAt(address);
    QueueWizard();
    QElapsedTimer uploading;
    QElapsedTimer sinceKill;
    qint64 windowGoneMs = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         bool shown = false;
                         for (QWidget* w : QApplication::topLevelWidgets())
                             shown = shown || (w->isVisible() && w->findChild<QProgressBar*>() &&
                                               w->windowTitle().startsWith(QLatin1String("Uploading")));
                         if (shown && !uploading.isValid())
                             uploading.start();
                         // The file is out and the tester stands still before its answer.
                         if (shown && !sinceKill.isValid() && uploading.elapsed() > 1000)
                         {
                             tester.kill();
                             tester.waitForFinished(kDeadlineMs);
                             sinceKill.start();
                         }
                         else if (sinceKill.isValid() && !shown && windowGoneMs < 0)
                             windowGoneMs = sinceKill.elapsed();
                     });
    QueueManager(
        [&](CVesk3FileManager& manager)
        {
            ::kill(pid_t(tester.processId()), SIGUSR1);
            ASSERT_TRUE(said().startsWith("the next SAVE stands still"));
            watch.start(10);
            ManagerClick(manager, "add");
            watch.stop();
            if (sinceKill.isValid() && windowGoneMs < 0)
                windowGoneMs = sinceKill.elapsed();
        });
    frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);

    ASSERT_TRUE(sinceKill.isValid());
    // A reboot is waited for this long; a tester whose port refuses is not.
    EXPECT_LT(windowGoneMs, qint64(Device::CVmDevice::kReviveMs / 2));
    EXPECT_TRUE(BoxTexts().join(u'|').contains(Platform::LoadString(StringId::IDS_CC_UPLOAD_FAILED)))
        << BoxTexts().join(u'|').toStdString();
}

TEST_F(DeviceFileCommandsTest, WithoutSuperUserRightsNothingIsAddedOrDeleted)
{
    Sim::PortableTesterSim::LoginProfile user;
    user.superUser = false;
    sim.SetLoginProfile(user);
    WriteAll(Local("New.chm"), "help");
    files.AnswerMany(QStringList{Local("New.chm")});
    Serve(Link::tcp);
    QueueWizard();
    QueueManager(
        [](CVesk3FileManager& manager)
        {
            EXPECT_EQ(ManagerRows(manager), QStringList{"Help_EN.chm"});
            ManagerClick(manager, "add");
            ManagerChoose(manager, {"Help_EN.chm"});
            manager.DeleteMarked();
        });
    frame->OnCmdMsg(Cmd::ID_HELPFILES_MANAGER);

    EXPECT_EQ(BoxTexts(),
              (QStringList{"Adding of files not possible!\nThe user profile you are logged into has no "
                           "super user rights!",
                           "Deleting of the files not possible!\nThe user profile you are logged into has "
                           "no super user rights!"}));
    EXPECT_FALSE(AnySave());
    EXPECT_TRUE(files.requests.empty());
    EXPECT_TRUE(sim.Exists(Sim::PortableTesterSim::kRoot + "helpfiles\\Help_EN.chm"));
}

TEST_F(DeviceFileCommandsTest, DeleteRemovesFilesFromTheTesterAndTheList)
{
    sim.AddFile(Sim::PortableTesterSim::kRoot + "languageDLL\\Vesk3_FR.dll", "fr");
    Serve(Link::tcp);
    QueueWizard();
    QueueManager(
        [this](CVesk3FileManager& manager)
        {
            EXPECT_EQ(ManagerRows(manager), (QStringList{"Vesk3_FR.dll", "Veskora3_DE.dll"}));
            ManagerChoose(manager, {"Veskora3_DE.dll", "Vesk3_FR.dll"});
            boxes.Answer(Platform::IDYES);
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(manager.List(), &del);
            EXPECT_TRUE(ManagerRows(manager).isEmpty());
        });
    frame->OnCmdMsg(Cmd::ID_LANGUAGE_MANAGER);

    EXPECT_EQ(BoxTexts(), QStringList{"Do you really want to delete the selected files?"});
    EXPECT_FALSE(sim.Exists(Sim::PortableTesterSim::kRoot + "languageDLL\\Veskora3_DE.dll"));
    EXPECT_FALSE(sim.Exists(Sim::PortableTesterSim::kRoot + "languageDLL\\Vesk3_FR.dll"));
}

// The tester falls silent while the keep-alive asks it, and the user deletes a file
// then: the keep-alive leaves the transfer alone. The user learns of the failure once,
// after the "Deleting..." window is gone; no box comes over that window while it is up,
// so its Cancel stays within reach, and Cancel ends the delete at once.
TEST_F(DeviceFileCommandsTest, ASilentTesterDuringADeleteIsToldOnceAfterTheTransfer)
{
    struct Case
    {
        const char* name;
        // Clicked once the keep-alive's own time-out has passed; the list read again after
        // it (the tester may have deleted the file) meets the silence too and is cancelled.
        bool cancel;
        QStringList told;
    };
    const Case cases[] = {
        {"the delete fails",
         false,
         {"Do you really want to delete the selected files?", "An error occured while deleting files!"}},
        {"Cancel in the wait", true, {"Do you really want to delete the selected files?"}},
    };
    constexpr qint64 kKeepAliveAnswerMs = 4000;
    Serve(Link::pty);
    CVeskoraConnection& connection = CVeskoraConnection::Instance();
    for (const Case& c : cases)
    {
        boxes.boxes.clear();
        sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = false; });
        if (!connection.GetDevice())
            QueueWizard();
        // Watches the progress window as the user sees it.
        QPointer<QWidget> window;
        bool seen = false;
        bool boxOverWindow = false;
        bool cancelHidden = false;
        bool relistCancelled = false;
        qint64 sinceClick = -1;
        QElapsedTimer running;
        QElapsedTimer clicked;
        QTimer watch;
        QObject::connect(
            &watch, &QTimer::timeout,
            [&]
            {
                if (clicked.isValid())
                {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (!relistCancelled && w->isVisible() &&
                            w->windowTitle().startsWith(QStringLiteral("Waiting for the Veskora 3")))
                        {
                            relistCancelled = true;
                            clicked.start();
                            QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("cancel")),
                                              Qt::LeftButton);
                        }
                    return;
                }
                if (!window)
                {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->isVisible() && w->windowTitle().startsWith(QStringLiteral("Deleting...")))
                        {
                            window = w;
                            seen = true;
                            running.start();
                        }
                    return;
                }
                if (!window->isVisible())
                    return;
                auto* cancel = window->findChild<QPushButton*>(QStringLiteral("cancel"));
                boxOverWindow = boxOverWindow || boxes.boxes.size() > 1;
                cancelHidden = cancelHidden || !cancel || !cancel->isVisible() || !cancel->isEnabled() ||
                               QApplication::activeModalWidget() != window;
                if (c.cancel && cancel && !clicked.isValid() && running.elapsed() > kKeepAliveAnswerMs + 500)
                {
                    clicked.start();
                    QTest::mouseClick(cancel, Qt::LeftButton);
                }
            });
        QueueManager(
            [&](CVesk3FileManager& manager)
            {
                ManagerChoose(manager, {"Custom.cnv"});
                // The keep-alive asks the tester, which no longer answers.
                sim.Engine().ClearLog();
                sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = true; });
                ASSERT_TRUE(QTest::qWaitFor(
                    [&]
                    {
                        for (const QByteArray& frame : sim.Engine().BinaryFrames())
                            if (frame.startsWith(QByteArray("\xC2\xF4\x10", 3)))
                                return true;
                        return false;
                    },
                    kDeadlineMs));
                boxes.Answer(Platform::IDYES);
                watch.start(10);
                QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
                QCoreApplication::sendEvent(manager.List(), &del);
                if (clicked.isValid())
                    sinceClick = clicked.elapsed();
                watch.stop();
            });
        ASSERT_TRUE(frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER)) << c.name;

        ASSERT_TRUE(seen) << c.name << ": no progress window";
        EXPECT_FALSE(boxOverWindow) << c.name;
        EXPECT_FALSE(cancelHidden) << c.name;
        EXPECT_EQ(BoxTexts(), c.told) << c.name;
        if (c.cancel)
        {
            ASSERT_TRUE(clicked.isValid()) << c.name;
            EXPECT_TRUE(relistCancelled) << c.name;
            EXPECT_LT(sinceClick, 1000) << c.name;
        }
        EXPECT_TRUE(sim.Exists(kCnvRoot + "Custom.cnv")) << c.name;
        // The next case starts with a tester that answers, found afresh.
        connection.DropLostDevice();
    }
}

// The tester falls silent around a delete, and the boxes are the program's own, answered
// as a hand answers them: one box at a time, each answered as clicked. When the delete met
// the silence, its failure message says all, and the keep-alive that fails while that
// message is open adds no word. When the tester refused the delete and then fell silent,
// "connection lost" waits until the failure message is answered. The tester stays held.
TEST_F(DeviceFileCommandsTest, ASilentTesterAroundADeleteGivesOneMessageAtATime)
{
    const QString question = QStringLiteral("Do you really want to delete the selected files?");
    const QString failed = QStringLiteral("An error occured while deleting files!");
    const QString lost = QStringLiteral("The connection to the Veskora 3 was lost.");
    struct Case
    {
        const char* name;
        bool refused; // the tester refuses the delete, then falls silent; else silent from the start
        int told;     // boxes: the question, the failure, and "lost" when the delete got an answer
    };
    const Case cases[] = {{"the delete met the silence", false, 2},
                          {"silent after a refused delete", true, 3}};
    CVeskoraConnection& connection = CVeskoraConnection::Instance();
    Serve(Link::tcp);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sim.Engine().UpdateFaults(
            [&](Sim::Faults& f)
            {
                f.silent = false;
                f.refuse.clear();
                if (c.refused)
                    f.refuse.insert("DELF");
            });
        if (!connection.GetDevice())
            QueueWizard();
        MessageBoxClicker clicker;
        clicker.Answer(question, QMessageBox::Yes);
        int keepAlivesBefore = -1;
        clicker.Answer(failed, QMessageBox::Ok,
                       [&]
                       {
                           // The failure is on the screen: the tester is (now) silent, and the
                           // box stays until a keep-alive has met the silence.
                           if (keepAlivesBefore < 0)
                           {
                               keepAlivesBefore = KeepAliveRequests();
                               sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = true; });
                               return false;
                           }
                           return KeepAliveRequests() > keepAlivesBefore && !connection.IsKeepAliveRunning();
                       });
        QueueManager(
            [&](CVesk3FileManager& manager)
            {
                ManagerChoose(manager, {"Custom.cnv"});
                if (!c.refused)
                    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = true; });
                QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
                QCoreApplication::sendEvent(manager.List(), &del);
            });
        ASSERT_TRUE(frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER));
        // What is left to tell comes on the keep-alive timer's next tick.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return clicker.texts.size() >= c.told && !Platform::IsMessageBoxOpen(); }, kDeadlineMs));

        ASSERT_GE(clicker.texts.size(), 2);
        EXPECT_EQ(clicker.texts.mid(0, 2), (QStringList{question, failed}));
        if (c.told == 3)
        {
            ASSERT_EQ(clicker.texts.size(), 3);
            EXPECT_TRUE(clicker.texts[2].startsWith(lost)) << clicker.texts[2].toStdString();
        }
        EXPECT_EQ(clicker.texts.size(), c.told) << clicker.texts.join(u'|').toStdString();
        EXPECT_EQ(clicker.mostOpenAtOnce, 1);
        // The silent tester stays held. The next case starts with a tester that answers,
        // found afresh.
        EXPECT_NE(connection.GetDevice(), nullptr);
        EXPECT_TRUE(sim.Exists(kCnvRoot + "Custom.cnv"));
        connection.DropLostDevice();
    }
}

// The keep-alive leaves the tester alone while a transfer is under way, between its files
// too: a download of eight files that lasts over two of the timer's ticks sends none, and
// the keep-alive goes on once the download has ended.
TEST_F(DeviceFileCommandsTest, NoKeepAliveReachesTheTesterDuringATransfer)
{
    QStringList names;
    for (int i = 0; i < 8; ++i)
    {
        names << QStringLiteral("K%1.cnv").arg(i);
        sim.AddFile(kCnvRoot + names.back().toLatin1(), "conversion");
    }
    Serve(Link::tcp);
    QueueWizard();
    CVeskoraConnection& connection = CVeskoraConnection::Instance();
    // From the tester's first file request to the last look while the download was under way.
    int atFirstLoad = -1;
    int whileUnderWay = -1;
    QElapsedTimer underWay;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         if (!CTesterTransfer::IsUnderWay())
                             return;
                         if (atFirstLoad < 0 && sim.Engine().CountText("LOAD") > 0)
                         {
                             atFirstLoad = KeepAliveRequests();
                             underWay.start();
                         }
                         if (atFirstLoad >= 0)
                             whileUnderWay = KeepAliveRequests();
                     });
    QueueManager(
        [&](CVesk3FileManager& manager)
        {
            ManagerChoose(manager, names);
            sim.Engine().UpdateFaults([](Sim::Faults& f) { f.replyDelayMs = 700; });
            watch.start(5);
            ManagerClick(manager, "download");
            watch.stop();
            sim.Engine().UpdateFaults([](Sim::Faults& f) { f.replyDelayMs = 0; });
        });
    ASSERT_TRUE(frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER));

    EXPECT_EQ(BoxTexts(), QStringList{"Customer conversion file(s) successfully downloaded and saved."});
    ASSERT_GE(atFirstLoad, 0);
    EXPECT_GT(underWay.elapsed(), 2 * CMainFrame::kKeepAliveMs);
    EXPECT_EQ(whileUnderWay, atFirstLoad);
    // The keep-alive goes on afterwards.
    const int after = KeepAliveRequests();
    EXPECT_TRUE(QTest::qWaitFor([&] { return KeepAliveRequests() > after; }, kDeadlineMs));
    EXPECT_NE(connection.GetDevice(), nullptr);
}

// A keep-alive waits for a tester that has gone quiet, and the user starts a download
// meanwhile and cancels it while it waits for the tester. The keep-alive fails after the
// transfer began and ended: the transfer had the tester, so nothing is told and nothing is
// dropped; the tester answers again, and the keep-alive after it finds it.
TEST_F(DeviceFileCommandsTest, AKeepAliveFailureAfterATransferBeganAndEndedIsNotToldAndDropsNothing)
{
    Serve(Link::tcp);
    QueueWizard();
    CVeskoraConnection& connection = CVeskoraConnection::Instance();
    bool cancelled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         for (QWidget* w : QApplication::topLevelWidgets())
                             if (auto* cancel = w->findChild<QPushButton*>(QStringLiteral("cancel"));
                                 cancel && !cancelled && w->isVisible() &&
                                 w->windowTitle().startsWith(QStringLiteral("Waiting for the Veskora 3")))
                             {
                                 cancelled = true;
                                 QTest::mouseClick(cancel, Qt::LeftButton);
                             }
                     });
    QueueManager(
        [&](CVesk3FileManager& manager)
        {
            ManagerChoose(manager, {"Custom.cnv"});
            // The next keep-alive reaches the tester, whose answer never comes.
            const int before = KeepAliveRequests();
            sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return KeepAliveRequests() > before; }, kDeadlineMs));
            sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = false; });
            ASSERT_TRUE(connection.IsKeepAliveRunning());
            watch.start(10);
            ManagerClick(manager, "download");
            watch.stop();
            ASSERT_TRUE(cancelled);
            ASSERT_FALSE(CTesterTransfer::IsUnderWay());
            // The keep-alive fails now.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !connection.IsKeepAliveRunning(); }, kDeadlineMs));
            EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
            EXPECT_NE(connection.GetDevice(), nullptr);
            // The next one is answered.
            const int failed = KeepAliveRequests();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return KeepAliveRequests() > failed && !connection.IsKeepAliveRunning(); },
                kDeadlineMs));
        });
    ASSERT_TRUE(frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER));

    EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
    EXPECT_NE(connection.GetDevice(), nullptr);
    EXPECT_EQ(sim.LastKeepAliveSeconds(), 30);
    EXPECT_FALSE(QFile::exists(Local("Custom.cnv")));
}

// Runs `hold` in place of the handling of the first queued call to a plain QObject (the
// receiver of the keep-alive's result), then lets that call through.
class HoldFirstPlainCall final : public QObject
{
public:
    explicit HoldFirstPlainCall(std::function<void()> hold) : m_hold(std::move(hold))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~HoldFirstPlainCall() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool held = false;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!held && event->type() == QEvent::MetaCall && receiver != QCoreApplication::instance() &&
            receiver->metaObject() == &QObject::staticMetaObject)
        {
            held = true;
            m_hold();
        }
        return false;
    }

private:
    std::function<void()> m_hold;
};

// A keep-alive waits for a tester that has gone quiet, and the user deletes a file
// meanwhile: the delete waits for the tester in turn, meets the same silence and tells of
// it. The window is busy when the keep-alive's failure comes, and looks at it only after
// the delete met the silence. The delete had the tester: the keep-alive tells nothing
// and drops nothing.
TEST_F(DeviceFileCommandsTest, AKeepAliveFailureLookedAtAfterTheTransferMetTheSilenceDropsNothing)
{
    Serve(Link::tcp);
    QueueWizard();
    CVeskoraConnection& connection = CVeskoraConnection::Instance();
    const Device::CVmDevice* device = nullptr;
    std::unique_ptr<HoldFirstPlainCall> busy;
    const auto hold = [&]
    {
        ASSERT_TRUE(CTesterTransfer::IsUnderWay());
        ASSERT_TRUE(connection.IsKeepAliveRunning());
        // Busy, handling nothing, until the delete has reached the silent tester (the
        // keep-alive has let go of it) ...
        const auto frames = [&] { return sim.Engine().TextFrameStarts() + int(sim.Engine().BinaryFrames().size()); };
        const int before = frames();
        QElapsedTimer deadline;
        deadline.start();
        while (frames() == before && deadline.elapsed() < kDeadlineMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GT(frames(), before);
        // ... and given up on it: the tester is the delete's until then.
        (void)connection.KeepAlive();
        sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = false; });
    };
    QueueManager(
        [&](CVesk3FileManager& manager)
        {
            ManagerChoose(manager, {"Custom.cnv"});
            device = connection.GetDevice();
            // The next keep-alive reaches the tester, whose answer never comes.
            const int before = KeepAliveRequests();
            sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return KeepAliveRequests() > before; }, kDeadlineMs));
            boxes.Answer(Platform::IDYES);
            busy = std::make_unique<HoldFirstPlainCall>(hold);
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QCoreApplication::sendEvent(manager.List(), &del);
            ASSERT_TRUE(busy->held);
            busy.reset();
            ASSERT_FALSE(connection.IsKeepAliveRunning());
        });
    ASSERT_TRUE(frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER));

    EXPECT_EQ(BoxTexts(), (QStringList{"Do you really want to delete the selected files?",
                                       "An error occured while deleting files!"}));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(connection.GetDevice(), device);
    EXPECT_TRUE(sim.Exists(kCnvRoot + "Custom.cnv"));
}

// A progress window shows what has been done, not what is on its way: while the tester
// works on the first (or only) file, the title shows no percentage yet (0 %).
TEST_F(DeviceFileCommandsTest, ProgressTitlesCountTheFilesDone)
{
    struct Case
    {
        const char* name;
        QByteArray slowLine; // the first request of the job's files
        std::function<void()> run;
        QString title;
    };
    WriteAll(Local("New.cnv"), "a new conversion");
    Serve(Link::tcp);
    const Case cases[] = {
        {"upload", "SAVE",
         [&]
         {
             files.AnswerMany(QStringList{Local("New.cnv")});
             QueueManager([](CVesk3FileManager& manager) { ManagerClick(manager, "add"); });
             frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);
         },
         QStringLiteral("Uploading:")},
        {"LOG files", "LOAD",
         [&]
         {
             files.Answer(Local("Veskora3.log"));
             frame->OnCmdMsg(Cmd::ID_DOWNLOAD_LOG);
         },
         QStringLiteral("Please wait while downloading LOG files...")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!CVeskoraConnection::Instance().GetDevice())
            QueueWizard();
        sim.Engine().UpdateFaults(
            [&](Sim::Faults& f)
            {
                f.slowCommand = c.slowLine;
                f.slowReplyMs = 1500;
            });
        QString title;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
                         [&]
                         {
                             if (!title.isEmpty() || !sim.Engine().GetFaults().slowCommand.isEmpty())
                                 return;
                             // The job's window is modal while it waits for the tester.
                             if (QWidget* w = QApplication::activeModalWidget();
                                 w && w->findChild<QProgressBar*>())
                                 title = w->windowTitle();
                         });
        watch.start(10);
        c.run();
        watch.stop();
        EXPECT_EQ(title, c.title);
    }
}

TEST_F(DeviceFileCommandsTest, LogFilesLandInOneCollectionFile)
{
    const QString log = Local("Veskora3.log");
    files.Answer(log);
    Serve(Link::tcp);
    QueueWizard();
    ASSERT_TRUE(frame->OnCmdMsg(Cmd::ID_DOWNLOAD_LOG));

    const QStringList loaded = Loaded(kLogRoot);
    ASSERT_EQ(loaded.size(), 2) << loaded.join(u'|').toStdString();
    EXPECT_TRUE(loaded.contains(QStringLiteral("\\Persistent Storage\\LOG\\2013.DIR\\old.log")));
    QByteArray expected;
    for (const QString& path : loaded)
        expected += DeviceFileTransfer::LogFileHeader(path) + sim.FileData(path.toLatin1()).value();
    EXPECT_EQ(ReadAll(log), expected);
    EXPECT_EQ(BoxTexts(), QStringList{"Log files successfully downloaded and saved."});
    ASSERT_FALSE(files.requests.empty());
    EXPECT_EQ(files.requests[0].fileName, QStringLiteral("Veskora3.log"));
}

// Cancel in the progress window before any file arrived ends the collection quietly (a
// Cancel is no failure); the earlier collection file stays as it was.
TEST_F(DeviceFileCommandsTest, ACancelledLogCollectionKeepsTheEarlierFile)
{
    const QString log = Local("Veskora3.log");
    WriteAll(log, "earlier collection");
    files.Answer(log);
    Serve(Link::tcp);
    QueueWizard();
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout,
                     []
                     {
                         for (QWidget* w : QApplication::topLevelWidgets())
                             if (auto* cancel = w->findChild<QAbstractButton*>(QStringLiteral("cancel"));
                                 cancel && w->isVisible() && w->findChild<QWidget*>(QStringLiteral("bar")))
                                 cancel->click();
                     });
    // The first pump of the progress window cancels.
    canceller.start(0);
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD_LOG);
    canceller.stop();

    EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
    EXPECT_EQ(ReadAll(log), QByteArray("earlier collection"));
    EXPECT_TRUE(Loaded(kLogRoot).isEmpty());
}

// A collection cut short after two of four LOG files, by Cancel or by a refused
// download, keeps those two: in the chosen file when there was none, else beside the
// earlier collection, which stays byte for byte. The user is told where they are: after a
// Cancel in one line that names no failure, after a refusal with the warning.
TEST_F(DeviceFileCommandsTest, ALogCollectionCutShortKeepsWhatArrived)
{
    sim.AddFile(kLogRoot + "Veskora3_002.log", "third LOG file");
    sim.AddFile(kLogRoot + "Veskora3_003.log", "fourth LOG file");
    struct Case
    {
        const char* what;
        bool earlier;
        bool cancel; // else the tester refuses the third download
    };
    const Case cases[] = {{"cancelled, no earlier collection", false, true},
                          {"cancelled, an earlier collection", true, true},
                          {"failed, an earlier collection", true, false}};
    // What arrived is written after the Cancel, off the window's thread all the same.
    const QString watched = Target();
    const SyncWatch watch(watched);
    Serve(Link::tcp);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QString folder = Target() + u'/' + QString::fromLatin1(c.what);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString log = folder + QStringLiteral("/Veskora3.log");
        if (c.earlier)
            WriteAll(log, "earlier collection");
        files.Answer(log);
        if (!CVeskoraConnection::Instance().GetDevice())
            QueueWizard();
        boxes.boxes.clear();
        sim.Engine().ClearLog();
        // The progress window counts two files in.
        QTimer cutter;
        QObject::connect(&cutter, &QTimer::timeout,
                         [&]
                         {
                             for (QWidget* w : QApplication::topLevelWidgets())
                             {
                                 auto* bar = w->findChild<QProgressBar*>(QStringLiteral("bar"));
                                 if (!w->isVisible() || !bar || bar->value() != 2)
                                     continue;
                                 cutter.stop();
                                 if (c.cancel)
                                     w->findChild<QAbstractButton*>(QStringLiteral("cancel"))->click();
                                 else
                                     sim.Engine().UpdateFaults([](Sim::Faults& f)
                                                               { f.refuse.insert("LOAD"); });
                             }
                         });
        cutter.start(0);
        frame->UpdateCommandUI();
        frame->Action(Cmd::ID_DOWNLOAD_LOG)->trigger();
        cutter.stop();
        sim.Engine().UpdateFaults([](Sim::Faults& f) { f.refuse.remove("LOAD"); });

        QStringList loaded = Loaded(kLogRoot);
        ASSERT_GE(loaded.size(), 2) << loaded.join(u'|').toStdString();
        QByteArray arrived;
        for (const QString& path : loaded.mid(0, 2))
            arrived += DeviceFileTransfer::LogFileHeader(path) + sim.FileData(path.toLatin1()).value();
        const QString partial = folder + QStringLiteral("/Veskora3 (partial).log");
        ASSERT_EQ(boxes.boxes.size(), 1u) << BoxTexts().join(u'|').toStdString();
        EXPECT_EQ(boxes.boxes[0].type & 0xF0u,
                  c.cancel ? uint32_t(Platform::MB_ICONINFORMATION) : uint32_t(Platform::MB_ICONWARNING));
        if (c.earlier)
        {
            EXPECT_EQ(ReadAll(log), QByteArray("earlier collection"));
            EXPECT_EQ(ReadAll(partial), arrived);
            EXPECT_EQ(BoxTexts(),
                      QStringList{c.cancel
                                      ? QStringLiteral("Cancelled: %1 was left as it was; the 2 LOG file(s) "
                                                       "that arrived are saved beside it, in %2.")
                                            .arg(log, partial)
                                      : QStringLiteral("Not every LOG file could be downloaded, so %1 was "
                                                       "left as it was. The 2 LOG files that arrived are "
                                                       "saved beside it, in:\n%2")
                                            .arg(log, partial)});
        }
        else
        {
            EXPECT_EQ(ReadAll(log), arrived);
            EXPECT_FALSE(QFile::exists(partial));
            EXPECT_EQ(
                BoxTexts(),
                QStringList{
                    QStringLiteral("Cancelled: the 2 LOG file(s) that arrived are saved in %1.").arg(log)});
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), c.earlier ? 2 : 1);
        EXPECT_EQ(watch.OnWindowThread(), 0);
    }
}

TEST_F(DeviceFileCommandsTest, AFailedLogListingIsAFailureNotAnEmptyFile)
{
    const QString log = Local("Veskora3.log");
    files.Answer(log);
    Serve(Link::tcp);
    QueueWizard();
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.refuse.insert("DIRS"); });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD_LOG);

    EXPECT_EQ(BoxTexts(), QStringList{"En unknown error occurred while downloading log files!"});
    EXPECT_FALSE(QFile::exists(log));
}

TEST_F(DeviceFileCommandsTest, BackupEqualsTheDeviceFileAndAFailedOneKeepsTheOld)
{
    sim.AddFile(kNewProfiles, "not the profiles");
    const QString backup = Local("Profiles.pf3");
    files.Answer(backup);
    files.Answer(backup);
    Serve(Link::tcp);
    QueueWizard();
    frame->OnCmdMsg(Cmd::ID_BACKUP_PROFILES);
    EXPECT_EQ(ReadAll(backup), sim.FileData(kProfiles).value());
    EXPECT_EQ(BoxTexts(), QStringList{"The profiles where successfully backed up."});

    boxes.boxes.clear();
    WriteAll(backup, "the earlier backup");
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.refuse.insert("LOAD"); });
    frame->OnCmdMsg(Cmd::ID_BACKUP_PROFILES);
    EXPECT_EQ(BoxTexts(), QStringList{"An unknown error occurred while backing up the profiles!"});
    EXPECT_EQ(ReadAll(backup), QByteArray("the earlier backup"));
    EXPECT_EQ(QDir(Target()).entryList(QDir::Files | QDir::Hidden), QStringList{"Profiles.pf3"});
}

// A tester that falls silent while nobody cancels is a failure, and is told as one; only
// the user's Cancel ends these commands quietly.
TEST_F(DeviceFileCommandsTest, ASilentTesterWithoutACancelIsStillAFailure)
{
    struct Case
    {
        const char* what;
        uint32_t command;
        QByteArray silentAt; // the tester falls silent at the line holding this
        QString told;
    };
    const Case cases[] = {
        {"backup", Cmd::ID_BACKUP_PROFILES, "profiles.bin",
         QStringLiteral("An unknown error occurred while backing up the profiles!")},
        {"restore", Cmd::ID_RESTORE_PROFILES, "SAVE",
         QStringLiteral("An unknown error occureed while restoring the profiles!")},
        {"LOG files", Cmd::ID_DOWNLOAD_LOG, "LOAD",
         QStringLiteral("En unknown error occurred while downloading log files!")},
    };
    const QString local = Local("file");
    Serve(Link::tcp);
    CVeskoraConnection& connection = CVeskoraConnection::Instance();
    // A read waits for a tester that stands still only one revive here: how long it waits
    // is the download tests' to check; this one checks what the user is told after it.
    const uint32_t standStillWaitMs = connection.StandStillWaitMs();
    connection.SetStandStillWaitMs(0);
    const auto restoreWait = qScopeGuard([&] { connection.SetStandStillWaitMs(standStillWaitMs); });
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteAll(local, "local file");
        files.Answer(local);
        boxes.boxes.clear();
        sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = false; });
        QueueWizard();
        // The tester hears the line and falls silent before it answers.
        QTimer silence;
        QObject::connect(&silence, &QTimer::timeout,
                         [&]
                         {
                             for (const QByteArray& line : sim.Engine().TextCommands())
                                 if (line.contains(c.silentAt))
                                     sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = true; });
                         });
        sim.Engine().UpdateFaults(
            [&c](Sim::Faults& f)
            {
                f.slowCommand = c.silentAt;
                f.slowReplyMs = 1000;
            });
        sim.Engine().ClearLog();
        silence.start(0);
        frame->UpdateCommandUI();
        frame->Action(c.command)->trigger();
        silence.stop();

        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_EQ(boxes.boxes.back().text, c.told);
        EXPECT_EQ(boxes.boxes.back().type & 0xF0u, uint32_t(Platform::MB_ICONSTOP));
        EXPECT_EQ(ReadAll(local), QByteArray("local file"));
        // The next case starts with a tester that answers, found afresh.
        connection.DropLostDevice();
    }
}

// The tester stands still 15 s before its "OK" to a new folder's SAVE: the explorer tells
// the failure, and the user at once closes it and opens it again. The tester may still
// say "OK", and the program holds the link for that: the alive check of the next command
// waits for it rather than taking the tester for gone. The late "OK" gets its length at
// once, the folder is told as made and listed, and the tester is neither let go nor
// found anew by the wizard.
TEST_F(DeviceFileCommandsTest, ATesterThatOwesASaveAnswerIsWaitedForNotDropped)
{
    sim.ClearFiles();
    sim.AddFile(kVsmRoot + "c.vsm", "c");
    Serve(Link::tcp);
    QueueWizard();
    QueueExplorer(
        [this](CVesk3Explorer& explorer)
        {
            StallBeforeAnswer("SAVE", 15000);
            explorer.NewFolder();
            if (QLineEdit* editor = explorer.List()->viewport()->findChild<QLineEdit*>())
                QTest::keyClick(editor, Qt::Key_Escape);
            EXPECT_EQ(BoxTexts(), QStringList{"Creating of the new folder failed!"});
            Click(explorer, "cancel");
        });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    const Device::CVmDevice* device = CVeskoraConnection::Instance().GetDevice();
    ASSERT_NE(device, nullptr);
    QueueExplorer(
        [](CVesk3Explorer& explorer)
        {
            EXPECT_TRUE(QTest::qWaitFor([&] { return RowTexts(explorer) == QStringList{"New folder", "c"}; },
                                        kDeadlineMs))
                << RowTexts(explorer).join(u',').toStdString();
            Click(explorer, "cancel");
        });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    EXPECT_EQ(CVeskoraConnection::Instance().GetDevice(), device);
    EXPECT_EQ(dialogs.titles.size(), 3) << dialogs.titles.join(u'|').toStdString();
    EXPECT_TRUE(sim.Exists(kVsmRoot + "New folder.DIR\\"));
    const QString told = QStringLiteral("The Veskora 3 answered late and did this after all:\nMade the folder ") +
                         QString::fromLatin1(kVsmRoot) + QStringLiteral("New folder.DIR\\");
    EXPECT_TRUE(QTest::qWaitFor([&] { return BoxTexts().contains(told); }, kDeadlineMs))
        << BoxTexts().join(u'|').toStdString();
    EXPECT_TRUE(sim.Engine().Violations().empty()) << sim.Engine().Violations().front().toStdString();
}

// The tester deletes c but stands still 9 s before its answer: the delete is told as
// failed. The user opens the explorer again at once; the alive check reads the late
// answer, and then the tester refuses to identify itself, so it is let go and the wizard
// finds it anew. What the tester did is still told, once, after the wizard.
TEST_F(DeviceFileCommandsTest, WhatADroppedTesterDidLateIsStillToldOnce)
{
    sim.ClearFiles();
    sim.AddFile(kVsmRoot + "c.vsm", "c");
    sim.AddFile(kVsmRoot + "d.vsm", "d");
    Serve(Link::tcp);
    QueueWizard();
    QueueExplorer(
        [this](CVesk3Explorer& explorer)
        {
            StallBeforeAnswer("DELF", 9000);
            Choose(explorer, {"c"});
            explorer.List()->setFocus();
            QTest::keyClick(explorer.List(), Qt::Key_Delete);
            EXPECT_TRUE(BoxTexts().contains(QStringLiteral("An error occured while deleting files!")))
                << BoxTexts().join(u'|').toStdString();
            Click(explorer, "cancel");
        });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    ASSERT_NE(CVeskoraConnection::Instance().GetDevice(), nullptr);
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.refuse.insert("@ID@"); });
    dialogs.Queue(
        [this](QDialog& dialog)
        {
            // The tester identifies itself again by the time the wizard searches.
            sim.Engine().UpdateFaults([](Sim::Faults& f) { f.refuse.clear(); });
            auto* sheet = dynamic_cast<CDevSelectSheet*>(&dialog);
            ASSERT_NE(sheet, nullptr) << dialog.windowTitle().toStdString();
            QTest::mouseClick(sheet->Button(Platform::WizardButton::next), Qt::LeftButton);
            QPushButton* finish = sheet->Button(Platform::WizardButton::finish);
            ASSERT_TRUE(QTest::qWaitFor([&] { return finish->isVisible() && finish->isEnabled(); }, kDeadlineMs));
            QTest::mouseClick(finish, Qt::LeftButton);
        });
    QueueExplorer([](CVesk3Explorer& explorer) { Click(explorer, "cancel"); });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    EXPECT_EQ(dialogs.titles.size(), 4) << dialogs.titles.join(u'|').toStdString();
    EXPECT_FALSE(sim.Exists(kVsmRoot + "c.vsm"));
    const QString told = QStringLiteral("The Veskora 3 answered late and did this after all:\nDeleted ") +
                         QString::fromLatin1(kVsmRoot) + QStringLiteral("c.vsm");
    EXPECT_TRUE(QTest::qWaitFor([&] { return BoxTexts().contains(told); }, kDeadlineMs))
        << BoxTexts().join(u'|').toStdString();
    QTest::qWait(CMainFrame::kKeepAliveMs);
    EXPECT_EQ(BoxTexts().count(told), 1);
}

TEST_F(DeviceFileCommandsTest, RestoreSendsTheFileAndEndsTheConnection)
{
    const QString backup = Local("Profiles.pf3");
    WriteAll(backup, "restored profiles");
    files.Answer(backup);
    Serve(Link::tcp);
    QueueWizard();
    frame->OnCmdMsg(Cmd::ID_RESTORE_PROFILES);

    EXPECT_EQ(sim.FileData(kNewProfiles), QByteArray("restored profiles"));
    EXPECT_EQ(CVeskoraConnection::Instance().GetDevice(), nullptr);
    EXPECT_EQ(BoxTexts(),
              (QStringList{"The profiles where successfully restored.",
                           "The Veskora 3 device has been rebooted.\nPress the YES button on Veskora 3 to "
                           "activate the restored profiles!"}));
}

// The tester stores the profiles but answers after the program stopped waiting for it: its
// "OK" to the SAVE, or its result, comes 9 s late, with Cancel pressed on the window
// meanwhile or not. The user is told "restored" and "rebooted", nothing else, and the
// tester is let go.
TEST_F(DeviceFileCommandsTest, ARestoreTheTesterStoredAfterTheTimeOutIsToldAsARestore)
{
    struct Case
    {
        const char* name;
        Sim::HoldStep step;
        bool cancel;
    };
    const QString lost = Platform::LoadString(StringId::IDS_CONNECTION_LOST);
    const QString rebooted = QStringLiteral(
        "The Veskora 3 device has been rebooted.\nPress the YES button on Veskora 3 to activate the restored profiles!");
    const QString backup = Local("Profiles.pf3");
    WriteAll(backup, "restored profiles");
    Serve(Link::tcp);
    for (const Case& c : {Case{"late OK", Sim::HoldStep::answerLine, false},
                          Case{"late result", Sim::HoldStep::saveResult, false},
                          Case{"late OK, Cancel", Sim::HoldStep::answerLine, true}})
    {
        SCOPED_TRACE(c.name);
        sim.RemovePath(kNewProfiles);
        boxes.boxes.clear();
        files.Answer(backup);
        QueueWizard();
        sim.Engine().UpdateFaults(
            [&c](Sim::Faults& f)
            {
                f.stallStep = c.step;
                f.stallCommand = "SAVE";
                f.stallMs = 9000;
            });
        MessageBoxClicker clicker;
        // A keep-alive that meets the tester's silence first (a busy machine keeps the
        // tester from answering in time) tells that the connection was lost: that box
        // goes by itself once the tester answers, and nobody closes it.
        clicker.Answer(lost, QMessageBox::Ok, [] { return false; });
        std::unique_ptr<Hand> hand;
        if (c.cancel)
            hand = std::make_unique<Hand>([this] { return WaitingCancelAfterASave(); });
        frame->UpdateCommandUI();
        frame->Action(Cmd::ID_RESTORE_PROFILES)->trigger();
        if (hand)
        {
            EXPECT_TRUE(hand->released);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return clicker.texts.contains(rebooted) && !Platform::IsMessageBoxOpen(); },
                                    2 * kDeadlineMs));
        // Nothing more comes on the keep-alive's next ticks.
        QTest::qWait(2 * CMainFrame::kKeepAliveMs);
        QStringList told = clicker.texts;
        for (const QString& gone : clicker.withdrawn)
        {
            EXPECT_EQ(gone, lost);
            told.removeOne(gone);
        }
        EXPECT_EQ(told, (QStringList{"The profiles where successfully restored.", rebooted}));
        EXPECT_EQ(sim.FileData(kNewProfiles), QByteArray("restored profiles"));
        EXPECT_EQ(CVeskoraConnection::Instance().GetDevice(), nullptr);
    }
}

// A restore cancelled while the tester stands still before its result: the keep-alive
// meets the silence and tells that the connection was lost; then the tester stores the
// profiles and answers. The user is told "restored" and "rebooted", and the box of the
// silence goes by itself: the tester answered, and the one let go has no keep-alive left
// to close it.
TEST_F(DeviceFileCommandsTest, ARestoreStoredAfterItsSilenceWasToldClosesThatBox)
{
    const QString lost = Platform::LoadString(StringId::IDS_CONNECTION_LOST);
    const QString restored = QStringLiteral("The profiles where successfully restored.");
    const QString backup = Local("Profiles.pf3");
    WriteAll(backup, "restored profiles");
    Serve(Link::tcp);
    files.Answer(backup);
    QueueWizard();
    MessageBoxClicker clicker;
    // Nobody closes the box of the silence.
    clicker.Answer(lost, QMessageBox::Ok, [] { return false; });
    sim.Engine().UpdateFaults(
        [](Sim::Faults& f)
        {
            f.stallStep = Sim::HoldStep::saveResult;
            f.stallCommand = "SAVE";
            f.stallMs = 16000;
        });
    Hand hand([this] { return WaitingCancelAfterASave(); });
    frame->UpdateCommandUI();
    frame->Action(Cmd::ID_RESTORE_PROFILES)->trigger();
    EXPECT_TRUE(hand.released);
    // The silence is told while the tester stands still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicker.texts.contains(lost); }, kDeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicker.texts.contains(restored) && !Platform::IsMessageBoxOpen(); },
                                kDeadlineMs));
    EXPECT_EQ(clicker.texts,
              (QStringList{lost, restored,
                           "The Veskora 3 device has been rebooted.\nPress the YES button on Veskora 3 to "
                           "activate the restored profiles!"}));
    EXPECT_EQ(clicker.withdrawn, QStringList{lost});
    EXPECT_EQ(sim.FileData(kNewProfiles), QByteArray("restored profiles"));
    EXPECT_EQ(CVeskoraConnection::Instance().GetDevice(), nullptr);
}

// A login without super-user rights cannot restore: it hears so before any file dialog.
TEST_F(DeviceFileCommandsTest, RestoreWithoutSuperUserRightsRefusesBeforeAskingForAFile)
{
    Sim::PortableTesterSim::LoginProfile user;
    user.superUser = false;
    sim.SetLoginProfile(user);
    files.Answer(Local("Profiles.pf3"));
    Serve(Link::tcp);
    QueueWizard();
    frame->UpdateCommandUI();
    frame->Action(Cmd::ID_RESTORE_PROFILES)->trigger();

    EXPECT_EQ(BoxTexts(), QStringList{"Restoring of the profiles not possible!\nThe user profile you are "
                                      "logged into has no super user rights!"});
    EXPECT_TRUE(files.requests.empty());
    EXPECT_FALSE(AnySave());
}

TEST_F(DeviceFileCommandsTest, UpgradeToolMissingKeepsTheNotices)
{
    frame->OnNewDeviceAppVersion(0x00010005, 0);
    const CVersion notice = frame->NewestDeviceAppVersion();
    ASSERT_NE(notice.GetValue(), 0u);
    Settings::Registry().WriteString(CUpgradeTool::kPathSetting, QStringLiteral("/nonexistent/upgrade-tool"));
    frame->OnCmdMsg(Cmd::ID_UPGRADE_DEVICE);

    EXPECT_EQ(BoxTexts(), QStringList{"The Veskora 3 upgrade tool is not installed."});
    EXPECT_EQ(frame->NewestDeviceAppVersion().GetValue(), notice.GetValue());
}

// The tool runs while the window goes on repainting; until it ends no command runs.
TEST_F(DeviceFileCommandsTest, UpgradeToolRunsWithoutBlockingTheWindow)
{
    frame->OnNewDeviceAppVersion(0x00010005, 0);
    const QString tool = Local("upgrade.sh");
    const QString release = Local("release");
    const QString args = Local("args");
    WriteAll(tool, QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done\n")
                       .arg(args, release)
                       .toUtf8());
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Settings::Registry().WriteString(CUpgradeTool::kPathSetting, tool);
    frame->show();

    ASSERT_TRUE(frame->OnCmdMsg(Cmd::ID_UPGRADE_DEVICE));
    EXPECT_TRUE(frame->IsUpgradeToolRunning());
    EXPECT_EQ(frame->NewestDeviceAppVersion().GetValue(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(args); }, kDeadlineMs));
    int paints = 0;
    struct PaintCounter : QObject
    {
        int& count;
        explicit PaintCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } counter(paints);
    frame->installEventFilter(&counter);
    frame->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, kDeadlineMs));
    EXPECT_TRUE(frame->IsUpgradeToolRunning());
    EXPECT_FALSE(frame->OnCmdMsg(Cmd::ID_DOWNLOAD_LOG));

    WriteAll(release, "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame->IsUpgradeToolRunning(); }, kDeadlineMs));
    EXPECT_FALSE(frame->IsTransferRunning());
    frame->removeEventFilter(&counter);
    EXPECT_EQ(ReadAll(args), QByteArray("-DeviceTypeList 03-00000-0\n"));
    EXPECT_TRUE(boxes.boxes.empty());
}
} // namespace

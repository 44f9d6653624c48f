// Cancel clicked as a person clicks it, on every window of a long job that has one: the
// button pressed through the window system, held while the job goes on pumping, then let
// go. The job ends at once, quietly (a Cancel is no failure), and leaves nothing behind:
// no series in the project, no explorer over a listing that was cancelled, no file on the
// tester or on the disk; what had arrived before the Cancel is kept, and the user is told
// where.
#include "devicefiles/AutoUpdate.h"
#include "devicefiles/PageDownload.h"
#include "devicefiles/Vesk3FileManager.h"
#include "devicefiles/core/DeviceFileTransfer.h"
#include "document/SettingsFolders.h"
#include "tests/devicefiles/CancelHand.h"
#include "tests/devicefiles/TesterCommandFixture.h"
#include "tests/document/DocTestSupport.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/TempDir.h"

#include "BuildVersion.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ostream>

using namespace TesterCommands;

namespace
{
// The tester holds back its answer to the request under way this long: no longer than the
// program's own time-out for it, so that a job that waited for the answer would end when it
// comes.
constexpr int kSlowReplyMs = 5500;
// The update server sends the 4 MiB package at 256 KiB a second: a job that waited for the
// whole of it would end up to 16 s after the bar first moved (when the hand takes Cancel).
constexpr int kPackageBytes = 4 * 1024 * 1024;
constexpr int kPackageBytesPerSecond = 256 * 1024;
constexpr qint64 kUpdateEndedWithinMs = 1000LL * kPackageBytes / kPackageBytesPerSecond / 2;
const QByteArray kFirstLog = "\\Persistent Storage\\LOG\\Veskora3.log";
const QByteArray kSecondLog = "\\Persistent Storage\\LOG\\Veskora3_001.log";
const QByteArray kProfiles = "\\Persistent Storage\\profiles\\profiles.bin";

QByteArray SeriesFile()
{
    const std::vector<uint8_t> bytes = DocTest::BlockOf(*DocTest::MakeSeries({40.5f, 41.0f}));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

class HeldCancel;

struct Window
{
    const char* what;
    qint64 (HeldCancel::*run)();
};

void PrintTo(const Window& w, std::ostream* os)
{
    *os << w.what;
}

class HeldCancel : public Fixture, public ::testing::WithParamInterface<Window>
{
public:
    void SetUp() override
    {
        Fixture::SetUp();
        ShowWithFiles({{kVsmRoot + "X.DIR\\a.vsm", SeriesFile()},
                       {kVsmRoot + "X.DIR\\b.vsm", SeriesFile()},
                       {kCnvRoot + "Custom.cnv", "a conversion"},
                       {kFirstLog, "a LOG file"},
                       {kSecondLog, "another LOG file"},
                       {kProfiles, "the profiles"}});
        Serve(Link::tcp);
        Store().CreateKey(Settings::Registry().KeyPath());
    }

    // The tester answers the next command whose line holds `line` kSlowReplyMs late.
    void SlowTester(const QByteArray& line)
    {
        sim.Engine().UpdateFaults(
            [line](Sim::Faults& f)
            {
                f.slowCommand = line;
                f.slowReplyMs = kSlowReplyMs;
            });
    }

    // The Cancel button of the visible progress window whose title starts with `title`,
    // once the tester holds back its answer to the line holding `line` (the slowed line has
    // come: an earlier line like it does not count).
    std::function<QAbstractButton*()> ProgressCancel(const char* title, const QByteArray& line)
    {
        return [this, title, line]() -> QAbstractButton*
        {
            bool asked = false;
            for (const QByteArray& command : sim.Engine().TextCommands())
                asked = asked || command.contains(line);
            if (!asked || !sim.Engine().GetFaults().slowCommand.isEmpty())
                return nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle().startsWith(QLatin1String(title)) &&
                    w->findChild<QProgressBar*>())
                    return w->findChild<QAbstractButton*>(QStringLiteral("cancel"));
            return nullptr;
        };
    }

    // The hand let go of a button that still showed the press; notes how long after the
    // release the tester's held-back answer came.
    void ExpectHeldAndReleased(const Hand& hand)
    {
        ASSERT_TRUE(hand.pressed) << "Cancel never came within reach";
        ASSERT_TRUE(hand.released) << "the window went while Cancel was held";
        EXPECT_TRUE(hand.downAtRelease) << "the button forgot the press while it was held";
        answerAfterRelease = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 sim.Engine().SlowAnswerDue() - hand.releasedAt)
                                 .count();
    }

    // How long after the release the held-back answer went out (for the update, half the
    // package's time).
    qint64 answerAfterRelease = 0;

    int SeriesInProject()
    {
        int count = 0;
        CVeskDoc::FolderPosition at = Doc().GetFirstFolderPosition();
        while (at)
        {
            QString path;
            CFolderData* folder = nullptr;
            Doc().GetNextFolder(at, path, folder);
            count += folder ? folder->GetSeriesCount() : 0;
        }
        return count;
    }

    QString Local(const QString& name) const { return env.Dir().File(name); }

    QStringList BoxTexts() const
    {
        QStringList texts;
        for (const auto& box : boxes.boxes)
            texts << box.text;
        return texts;
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Starts a command of the main window's menu whose job waits for the tester to answer
    // the line holding `slowLine`, and holds Cancel on its window titled `title`.
    qint64 HoldCancelOn(uint32_t command, const char* title, const QByteArray& slowLine)
    {
        SlowTester(slowLine);
        Hand hand(ProgressCancel(title, slowLine));
        frame->UpdateCommandUI();
        frame->Action(command)->trigger();
        const qint64 ended = hand.released ? hand.sinceRelease.elapsed() : -1;
        ExpectHeldAndReleased(hand);
        return ended;
    }

    // Download, with Cancel held on the tester's window while it holds back its answer to
    // the line holding `slowLine`: the command ends there, before any explorer.
    qint64 CancelBeforeTheExplorer(const QByteArray& slowLine)
    {
        bool explorerOpened = false;
        QueueExplorer(
            [&](CVesk3Explorer& explorer)
            {
                explorerOpened = true;
                Click(explorer, "cancel");
            });
        Hand hand(ProgressCancel("Waiting for the Veskora 3", slowLine));
        frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
        const qint64 ended = hand.released ? hand.sinceRelease.elapsed() : -1;
        ExpectHeldAndReleased(hand);
        EXPECT_FALSE(explorerOpened);
        return ended;
    }

    // The conversions manager, with its one file marked: `act` starts a command on it
    // whose request waits for the line holding `slowLine`, and Cancel is held on its
    // window titled `title`; the manager is closed then.
    qint64 OnTheConversion(const QByteArray& slowLine, const char* title,
                           const std::function<void(CVesk3FileManager&)>& act)
    {
        QueueWizard();
        std::unique_ptr<Hand> hand;
        dialogs.Queue(
            [&](QDialog& dialog)
            {
                auto* manager = dynamic_cast<CVesk3FileManager*>(&dialog);
                ASSERT_NE(manager, nullptr) << dialog.windowTitle().toStdString();
                ASSERT_EQ(manager->List()->topLevelItemCount(), 1);
                manager->List()->topLevelItem(0)->setSelected(true);
                SlowTester(slowLine);
                hand = std::make_unique<Hand>(ProgressCancel(title, slowLine));
                act(*manager);
                QTest::mouseClick(manager->findChild<QAbstractButton*>(QStringLiteral("close")), Qt::LeftButton);
            });
        frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);
        if (!hand)
            return -1;
        ExpectHeldAndReleased(*hand);
        return hand->goneAfterRelease;
    }

    // A local file of the test's folder; with content, written first.
    QString LocalFile(const QString& name, const QByteArray& content = {}) const
    {
        const QString path = Local(name);
        if (!content.isEmpty())
        {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        return path;
    }

    // HoldCancelOn for a command that connects first and asks for the local file `file`.
    qint64 HoldCancelOnFile(uint32_t command, const char* title, const QByteArray& slowLine, const QString& file)
    {
        QueueWizard();
        files.Answer(file);
        return HoldCancelOn(command, title, slowLine);
    }

    // The rows: each starts its job through the main window, holds Cancel on the job's
    // window and checks that nothing was left; it returns how long after the release the
    // job had ended.
    qint64 Download();
    qint64 Login();
    qint64 Versions();
    qint64 Listing();
    qint64 Upload();
    qint64 LogFiles();
    qint64 LogFilesAfterTheFirst();
    qint64 Backup();
    qint64 ListingFor(uint32_t command, const QString& name);
    qint64 BackupListing();
    qint64 LogListing();
    qint64 Restore();
    qint64 RestoreRefused();
    qint64 ExplorerDelete();
    qint64 ExplorerRename();
    qint64 ExplorerPaste();
    qint64 ManagerDelete();
    qint64 ManagerDownload();

    // The explorer of the download command, where `act` starts a command whose request to
    // the tester waits for the line holding `slowLine`, on which Cancel is held (on the
    // window titled `title`). The tester carries the command out all the same: the list,
    // read again, shows the root rows `rows` (and, in `inner`, the rows of folder X).
    qint64 ExplorerCommand(const std::function<void(CVesk3Explorer&)>& act, const char* title,
                           const QByteArray& slowLine, const QStringList& rows, const QStringList& inner);
    qint64 Update();

    FileDialogRecorder files;
    FolderDialogStub folders;
};

qint64 HeldCancel::Download()
{
    QueueWizard();
    bool chosen = false;
    QueueExplorer(
        [&](CVesk3Explorer& explorer)
        {
            Choose(explorer, {"X"});
            SlowTester("a.vsm");
            chosen = true;
            Click(explorer, "download");
        });
    Hand hand(ProgressCancel("Downloading from device", "a.vsm"));
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    const qint64 ended = hand.released ? hand.sinceRelease.elapsed() : -1;
    EXPECT_TRUE(chosen);
    ExpectHeldAndReleased(hand);
    EXPECT_EQ(SeriesInProject(), 0);
    return ended;
}

// The wizard's Finish logs in to the tester it found: Cancel lets that tester go, and the
// wizard stays, without it, for another search or a Cancel.
qint64 HeldCancel::Login()
{
    qint64 ended = -1;
    Hand hand(ProgressCancel("Waiting for the Veskora 3", "RLGI"));
    QueueWizard([this] { SlowTester("RLGI"); },
                [&](CDevSelectSheet& sheet)
                {
                    if (hand.released)
                        ended = hand.sinceRelease.elapsed();
                    EXPECT_TRUE(sheet.isVisible());
                    EXPECT_FALSE(sheet.Button(Platform::WizardButton::finish)->isEnabled())
                        << "the tester let go is still offered";
                    for (auto* info : sheet.findChildren<QPlainTextEdit*>())
                        EXPECT_FALSE(info->isVisible() &&
                                     info->toPlainText().contains(QLatin1String("Serial number")))
                            << info->toPlainText().toStdString();
                    // No finished search is claimed over the empty list, and the way back to
                    // another search is open.
                    auto* status = sheet.findChild<QPlainTextEdit*>(QStringLiteral("statusEdit"));
                    EXPECT_TRUE(status && status->toPlainText().startsWith(QLatin1String("Login cancelled")))
                        << (status ? status->toPlainText().toStdString() : "no status");
                    EXPECT_TRUE(sheet.Button(Platform::WizardButton::back)->isEnabled());
                    QTest::mouseClick(sheet.Button(Platform::WizardButton::cancel), Qt::LeftButton);
                });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    ExpectHeldAndReleased(hand);
    EXPECT_FALSE(CVeskoraConnection::Instance().GetDevice());
    EXPECT_FALSE(dialogs.titles.contains(QStringLiteral("Select the measurement series to download...")));
    return ended;
}

// After the wizard, the connection asks the tester for its versions (for the firmware
// check): Cancel ends the command there, with no explorer.
qint64 HeldCancel::Versions()
{
    // Its first line settles the line's ends, which the tester may take 8 s to answer.
    QueueWizard([this] { SlowTester("EC?"); });
    const qint64 ended = CancelBeforeTheExplorer("EC?");
    // Cancel ended the command in the versions' wait, not in the listing's after it.
    for (const QByteArray& command : sim.Engine().TextCommands())
        EXPECT_FALSE(command.contains("DIRS")) << command.toStdString();
    return ended;
}

qint64 HeldCancel::Listing()
{
    QueueWizard();
    SlowTester("DIRS 0001");
    return CancelBeforeTheExplorer("DIRS 0001");
}

qint64 HeldCancel::Upload()
{
    QueueWizard();
    files.AnswerMany(QStringList{LocalFile(QStringLiteral("New.cnv"), "a new conversion")});
    // The title is the line's prefix without its tab.
    Hand hand(ProgressCancel("Uploading:", "SAVE"));
    // The manager lists the tester's files again, as the file may have reached it: a hand
    // that does not wait for that cancels it too.
    std::unique_ptr<Hand> relist;
    dialogs.Queue(
        [&](QDialog& dialog)
        {
            auto* manager = dynamic_cast<CVesk3FileManager*>(&dialog);
            ASSERT_NE(manager, nullptr) << dialog.windowTitle().toStdString();
            SlowTester("SAVE");
            relist = std::make_unique<Hand>(
                [&]() -> QAbstractButton*
                {
                    if (!hand.released)
                        return nullptr;
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->isVisible() &&
                            w->windowTitle().startsWith(QLatin1String("Waiting for the Veskora 3")))
                            return w->findChild<QAbstractButton*>(QStringLiteral("cancel"));
                    return nullptr;
                });
            QTest::mouseClick(manager->findChild<QAbstractButton*>(QStringLiteral("add")), Qt::LeftButton);
            EXPECT_FALSE(sim.Exists(kCnvRoot + "New.cnv"));
            QTest::mouseClick(manager->findChild<QAbstractButton*>(QStringLiteral("close")), Qt::LeftButton);
        });
    frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);
    ExpectHeldAndReleased(hand);
    EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
    return hand.goneAfterRelease;
}

qint64 HeldCancel::LogFiles()
{
    const QString log = LocalFile(QStringLiteral("Veskora3.log"));
    const qint64 ended = HoldCancelOnFile(Cmd::ID_DOWNLOAD_LOG, "Please wait while downloading LOG files",
                                          "Veskora3.log\"", log);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
    return ended;
}

// Cancel while the second LOG file comes: the first is kept, and the user hears so
// without any word of a failure.
qint64 HeldCancel::LogFilesAfterTheFirst()
{
    const QString log = LocalFile(QStringLiteral("Veskora3.log"));
    const qint64 ended = HoldCancelOnFile(Cmd::ID_DOWNLOAD_LOG, "Please wait while downloading LOG files",
                                          "Veskora3_001.log", log);
    EXPECT_EQ(ReadAll(log), DeviceFileTransfer::LogFileHeader(QString::fromLatin1(kFirstLog)) + "a LOG file");
    EXPECT_EQ(
        BoxTexts(),
        QStringList{QStringLiteral("Cancelled: the 1 LOG file(s) that arrived are saved in %1.").arg(log)});
    if (!boxes.boxes.empty())
    {
        EXPECT_EQ(boxes.boxes[0].type & 0xF0u, uint32_t(Platform::MB_ICONINFORMATION));
    }
    return ended;
}

qint64 HeldCancel::Backup()
{
    const QString backup = LocalFile(QStringLiteral("Profiles.pf3"));
    const qint64 ended =
        HoldCancelOnFile(Cmd::ID_BACKUP_PROFILES, "Waiting for the Veskora 3", "profiles.bin", backup);
    EXPECT_FALSE(QFile::exists(backup));
    EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
    return ended;
}

// Cancel while the tester lists its files for the backup (profiles) or the LOG collection:
// the command ends there, quietly, and no local file is written.
qint64 HeldCancel::ListingFor(uint32_t command, const QString& name)
{
    const QString local = LocalFile(name);
    const qint64 ended = HoldCancelOnFile(command, "Waiting for the Veskora 3", "DIRS", local);
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
    EXPECT_EQ(sim.Engine().CountText("LOAD"), 0);
    return ended;
}

qint64 HeldCancel::BackupListing()
{
    return ListingFor(Cmd::ID_BACKUP_PROFILES, QStringLiteral("Profiles.pf3"));
}

qint64 HeldCancel::LogListing()
{
    return ListingFor(Cmd::ID_DOWNLOAD_LOG, QStringLiteral("Veskora3.log"));
}

// Cancel before the tester's "OK" to the SAVE of the profiles: the window goes at once,
// and what the tester does then is what the user is told. It stores the file: told as a
// restore, with the tester let go as it restarts. It does not store it: nothing is told,
// and the tester stays connected.
qint64 HeldCancel::Restore()
{
    const QString backup = LocalFile(QStringLiteral("Profiles.pf3"), "restored profiles");
    const qint64 ended = HoldCancelOnFile(Cmd::ID_RESTORE_PROFILES, "Waiting for the Veskora 3", "SAVE", backup);
    // The window answers while the let-go request waits for the tester (the keep-alive's
    // ticks leave a tester in use alone rather than wait for it).
    QElapsedTimer sinceTick;
    sinceTick.start();
    const qint64 untilAnswer = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   sim.Engine().SlowAnswerDue() - std::chrono::steady_clock::now())
                                   .count();
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&]
                     {
                         longestGap = std::max(longestGap, sinceTick.restart());
                     });
    ticker.start(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.boxes.size() >= 2; }, kDeadlineMs));
    ticker.stop();
    // A keep-alive tick (the first comes within its period) that waited for the tester's
    // answer would hold the window until then.
    const qint64 kLongestGapMs = std::max<qint64>(1000, untilAnswer - CMainFrame::kKeepAliveMs);
    EXPECT_LT(longestGap, kLongestGapMs) << "the window stood still while the tester was asked";
    EXPECT_EQ(BoxTexts(),
              (QStringList{"The profiles where successfully restored.",
                           "The Veskora 3 device has been rebooted.\nPress the YES button on Veskora 3 to "
                           "activate the restored profiles!"}));
    EXPECT_EQ(sim.FileData("\\Persistent Storage\\newProfiles.bin"), QByteArray("restored profiles"));
    EXPECT_EQ(CVeskoraConnection::Instance().GetDevice(), nullptr);
    return ended;
}

qint64 HeldCancel::RestoreRefused()
{
    // The tester says "OK" late, then refuses to store the data.
    sim.Engine().UpdateFaults([](Sim::Faults& f) { f.saveAnswer = 'n'; });
    const QString backup = LocalFile(QStringLiteral("Profiles.pf3"), "restored profiles");
    const qint64 ended =
        HoldCancelOnFile(Cmd::ID_RESTORE_PROFILES, "Waiting for the Veskora 3", "SAVE", backup);
    // The tester's "n" has come, and the SAVE has let go of the tester: a keep-alive after
    // it was answered.
    const auto keepAlives = [&]
    {
        int count = 0;
        for (const QByteArray& frame : sim.Engine().BinaryFrames())
            count += frame.startsWith(QByteArray("\xC2\xF4\x10", 3)) ? 1 : 0;
        return count;
    };
    const int before = keepAlives();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return keepAlives() > before && !CVeskoraConnection::Instance().IsKeepAliveRunning(); },
        kDeadlineMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
    EXPECT_FALSE(sim.Exists("\\Persistent Storage\\newProfiles.bin"));
    EXPECT_NE(CVeskoraConnection::Instance().GetDevice(), nullptr);
    return ended;
}

qint64 HeldCancel::ExplorerCommand(const std::function<void(CVesk3Explorer&)>& act, const char* title,
                                   const QByteArray& slowLine, const QStringList& rows, const QStringList& inner)
{
    QueueWizard();
    std::unique_ptr<Hand> hand;
    QueueExplorer(
        [&](CVesk3Explorer& explorer)
        {
            SlowTester(slowLine);
            hand = std::make_unique<Hand>(ProgressCancel(title, slowLine));
            act(explorer);
            EXPECT_EQ(RowTexts(explorer), rows);
            if (Row(explorer, QStringLiteral("X")))
            {
                DoubleClick(explorer, QStringLiteral("X"));
                EXPECT_EQ(RowTexts(explorer), inner);
            }
            Click(explorer, "cancel");
        });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    if (!hand)
        return -1;
    ExpectHeldAndReleased(*hand);
    EXPECT_TRUE(boxes.boxes.size() <= 1 &&
                (boxes.boxes.empty() || boxes.boxes[0].text.startsWith(QLatin1String("Do you really"))))
        << BoxTexts().join(u'|').toStdString();
    return hand->goneAfterRelease;
}

// Delete of folder X (its files first): Cancel while the tester deletes a.vsm.
qint64 HeldCancel::ExplorerDelete()
{
    const qint64 ended = ExplorerCommand(
        [this](CVesk3Explorer& explorer)
        {
            Choose(explorer, {"X"});
            boxes.Answer(Platform::IDYES);
            explorer.List()->setFocus();
            QTest::keyClick(explorer.List(), Qt::Key_Delete);
        },
        "Deleting...", "a.vsm", {"X"}, {"b"});
    EXPECT_FALSE(sim.Exists(kVsmRoot + "X.DIR\\a.vsm"));
    EXPECT_TRUE(sim.Exists(kVsmRoot + "X.DIR\\b.vsm"));
    return ended;
}

qint64 HeldCancel::ExplorerRename()
{
    const qint64 ended = ExplorerCommand(
        [](CVesk3Explorer& explorer) { Rename(explorer, QStringLiteral("X"), QStringLiteral("Z")); },
        "Waiting for the Veskora 3", "MOVF", {"Z"}, {});
    EXPECT_TRUE(sim.Exists(kVsmRoot + "Z.DIR\\a.vsm"));
    return ended;
}

// a.vsm cut in X and pasted into Y: Cancel while the tester moves it. The list of Y, read
// again, holds it, and nothing stays cut.
qint64 HeldCancel::ExplorerPaste()
{
    sim.AddFolder(kVsmRoot + "Y.DIR\\");
    const qint64 ended = ExplorerCommand(
        [](CVesk3Explorer& explorer)
        {
            DoubleClick(explorer, QStringLiteral("X"));
            Choose(explorer, {"a"});
            explorer.List()->setFocus();
            QTest::keyClick(explorer.List(), Qt::Key_X, Qt::ControlModifier);
            explorer.OnFolderUp();
            DoubleClick(explorer, QStringLiteral("Y"));
            QTest::keyClick(explorer.List(), Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(explorer.CutCount(), 0);
        },
        "Moving files...", "MOVF", {"a"}, {});
    EXPECT_TRUE(sim.Exists(kVsmRoot + "Y.DIR\\a.vsm"));
    return ended;
}

// A conversion file's delete cancelled while the tester deletes it.
qint64 HeldCancel::ManagerDelete()
{
    const qint64 ended = OnTheConversion(
        "DELF", "Deleting...",
        [this](CVesk3FileManager& manager)
        {
            boxes.Answer(Platform::IDYES);
            manager.List()->setFocus();
            QTest::keyClick(manager.List(), Qt::Key_Delete);
            // The tester deleted it all the same, and the list says so.
            EXPECT_EQ(manager.List()->topLevelItemCount(), 0);
        });
    EXPECT_FALSE(sim.Exists(kCnvRoot + "Custom.cnv"));
    EXPECT_EQ(BoxTexts(), QStringList{"Do you really want to delete the selected files?"});
    return ended;
}

// Cancel while a conversion file comes: no file, no failure.
qint64 HeldCancel::ManagerDownload()
{
    folders.folder = env.Dir().Path();
    const qint64 ended = OnTheConversion(
        "Custom.cnv", "Please wait while downloading customer conversion",
        [](CVesk3FileManager& manager)
        { QTest::mouseClick(manager.findChild<QAbstractButton*>(QStringLiteral("download")), Qt::LeftButton); });
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("Custom.cnv"))));
    EXPECT_TRUE(boxes.boxes.empty()) << BoxTexts().join(u'|').toStdString();
    return ended;
}

// The update wizard's Cancel while the package comes from a slow server on loopback, into
// a downloads folder of the test's own.
qint64 HeldCancel::Update()
{
    TempDir config;
    TempDir downloads;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.Path().toUtf8());
    QFile dirs(config.File(QStringLiteral("user-dirs.dirs")));
    EXPECT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOWNLOAD_DIR=\"" + downloads.Path().toUtf8() + "\"\n");
    dirs.close();
    FtpTestServer slow(FtpTestServer::Options{.sendLimit = kPackageBytesPerSecond});
    EXPECT_TRUE(slow.Running()) << slow.Log().toStdString();
    slow.AddFile(QStringLiteral("DiZivavir/Veskador 3/Veskador 3_V_%1_9_0_0.deb").arg(VESKADOR_VERSION_MAJOR),
                 QByteArray(kPackageBytes, '#'));
    const QString key = QString::fromLatin1(kUpdateServerSettingsKey);
    Store().Write(key, QStringLiteral("FtpPort"), uint32_t(slow.Port()));

    QPointer<CAutoUpdate> wizard;
    Hand hand(
        [&]() -> QAbstractButton*
        {
            auto* bar = wizard ? wizard->DownloadPage()->findChild<QProgressBar*>() : nullptr;
            return bar && bar->isVisible() && bar->value() > 0
                       ? wizard->Button(Platform::WizardButton::cancel)
                       : nullptr;
        });
    dialogs.Queue(
        [&](QDialog& dialog)
        {
            wizard = dynamic_cast<CAutoUpdate*>(&dialog);
            ASSERT_NE(wizard, nullptr) << dialog.windowTitle().toStdString();
            QPushButton* next = wizard->Button(Platform::WizardButton::next);
            ASSERT_TRUE(QTest::qWaitFor([&] { return next->isVisible() && next->isEnabled(); }, kDeadlineMs));
            QTest::mouseClick(next, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kDeadlineMs));
        });
    frame->OnCmdMsg(Cmd::ID_CHECK_UPDATES);
    const qint64 ended = hand.released ? hand.sinceRelease.elapsed() : -1;
    ExpectHeldAndReleased(hand);
    answerAfterRelease = kUpdateEndedWithinMs;
    EXPECT_TRUE(QDir(downloads.Path()).isEmpty())
        << QDir(downloads.Path()).entryList().join(u',').toStdString();
    Store().Write(key, QStringLiteral("FtpPort"), uint32_t(ftp.Port()));
    qputenv("XDG_CONFIG_HOME", oldConfig);
    return ended;
}

// The job ends at the release, before the answer it waited for came (a job that waited
// for it ends only after that, however busy the machine), and leaves nothing behind.
TEST_P(HeldCancel, TheReleaseEndsTheJobAtOnceAndNothingIsAdded)
{
    const qint64 ended = (this->*GetParam().run)();
    EXPECT_GE(ended, 0);
    EXPECT_LT(ended, answerAfterRelease);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HeldCancel,
    ::testing::Values(Window{"download", &HeldCancel::Download}, Window{"login", &HeldCancel::Login},
                      Window{"versions", &HeldCancel::Versions}, Window{"listing", &HeldCancel::Listing},
                      Window{"upload", &HeldCancel::Upload}, Window{"log", &HeldCancel::LogFiles},
                      Window{"log_after_the_first", &HeldCancel::LogFilesAfterTheFirst},
                      Window{"backup", &HeldCancel::Backup},
                      Window{"backup_listing", &HeldCancel::BackupListing},
                      Window{"log_listing", &HeldCancel::LogListing}, Window{"restore", &HeldCancel::Restore},
                      Window{"restore_refused", &HeldCancel::RestoreRefused},
                      Window{"explorer_delete", &HeldCancel::ExplorerDelete},
                      Window{"explorer_rename", &HeldCancel::ExplorerRename},
                      Window{"explorer_paste", &HeldCancel::ExplorerPaste},
                      Window{"manager_delete", &HeldCancel::ManagerDelete},
                      Window{"manager_download", &HeldCancel::ManagerDownload},
                      Window{"update", &HeldCancel::Update}),
    [](const ::testing::TestParamInfo<Window>& info) { return std::string(info.param.what); });

} // namespace

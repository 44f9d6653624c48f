// Cancel clicked as a person clicks it, on every window of a long job that has one: the
// button pressed through the window system, held while the job goes on pumping, then let
// go. The job ends at once and leaves nothing behind: no series in the project, no
// explorer over a listing that was cancelled, no file on the tester or on the disk.
#include "devicefiles/AutoUpdate.h"
#include "devicefiles/PageDownload.h"
#include "devicefiles/Vesk3FileManager.h"
#include "tests/devicefiles/TesterCommandFixture.h"
#include "tests/document/DocTestSupport.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowSystemMouse.h"

#include "BuildVersion.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <ostream>

using namespace TesterCommands;

namespace
{
// How long a person holds the button, at the least, and how many passes of the event
// loop (each a pump of the job) come in between, at the least.
constexpr int kHeldMs = 120;
constexpr int kHeldPasses = 8;
// The job ends this soon after the release.
constexpr qint64 kEndedWithinMs = 500;
// The tester, or the update server, would need this long for the request under way.
constexpr int kSlowReplyMs = 4000;

// A hand on a Cancel button: once `find` gives the button, presses it through the window
// system, keeps it down for kHeldMs and kHeldPasses passes of the event loop, whichever
// comes later, then lets go. It looks once per pass (its timer fires at most once a pass).
class Hand
{
public:
    explicit Hand(std::function<QAbstractButton*()> find) : m_find(std::move(find))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(10);
    }

    bool pressed = false;
    bool released = false;
    // The button still showed the press when the hand let go.
    bool downAtRelease = false;
    QElapsedTimer sinceRelease;

private:
    void Look()
    {
        if (released)
            return;
        if (!pressed)
        {
            m_button = m_find();
            if (!m_button)
                return;
            WindowSystemMouse::Button(QEvent::MouseButtonPress, m_button);
            pressed = true;
            m_held.start();
            return;
        }
        if (!m_button || ++m_passes < kHeldPasses || m_held.elapsed() < kHeldMs)
            return;
        downAtRelease = m_button->isDown();
        released = true;
        m_timer.stop();
        sinceRelease.start();
        WindowSystemMouse::Button(QEvent::MouseButtonRelease, m_button);
    }

    std::function<QAbstractButton*()> m_find;
    QTimer m_timer;
    QPointer<QAbstractButton> m_button;
    QElapsedTimer m_held;
    int m_passes = 0;
};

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
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        sim.ClearFiles();
        sim.AddFile(kVsmRoot + "X.DIR\\a.vsm", SeriesFile());
        sim.AddFile(kVsmRoot + "X.DIR\\b.vsm", SeriesFile());
        sim.AddFile(kCnvRoot + "Custom.cnv", "a conversion");
        sim.AddFile("\\Persistent Storage\\LOG\\Veskora3.log", "a LOG file");
        Serve(Link::tcp);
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

    // The hand let go of a button that still showed the press.
    static void ExpectHeldAndReleased(const Hand& hand)
    {
        ASSERT_TRUE(hand.pressed) << "Cancel never came within reach";
        ASSERT_TRUE(hand.released) << "the window went while Cancel was held";
        EXPECT_TRUE(hand.downAtRelease) << "the button forgot the press while it was held";
    }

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

    // The rows: each starts its job through the main window, holds Cancel on the job's
    // window and checks that nothing was left; it returns how long after the release the
    // job had ended.
    qint64 Download();
    qint64 Login();
    qint64 Versions();
    qint64 Listing();
    qint64 Upload();
    qint64 LogFiles();
    qint64 Update();

    FileDialogRecorder files;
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
    bool explorerOpened = false;
    // Its first line settles the line's ends, which the tester may take 8 s to answer.
    Hand hand(ProgressCancel("Waiting for the Veskora 3", "EC?"));
    QueueWizard([this] { SlowTester("EC?"); });
    QueueExplorer(
        [&](CVesk3Explorer& explorer)
        {
            explorerOpened = true;
            Click(explorer, "cancel");
        });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    const qint64 ended = hand.released ? hand.sinceRelease.elapsed() : -1;
    ExpectHeldAndReleased(hand);
    EXPECT_FALSE(explorerOpened);
    // Cancel ended the command in the versions' wait, not in the listing's after it.
    for (const QByteArray& command : sim.Engine().TextCommands())
        EXPECT_FALSE(command.contains("DIRS")) << command.toStdString();
    return ended;
}

qint64 HeldCancel::Listing()
{
    QueueWizard();
    bool explorerOpened = false;
    QueueExplorer(
        [&](CVesk3Explorer& explorer)
        {
            explorerOpened = true;
            Click(explorer, "cancel");
        });
    SlowTester("DIRS 0001");
    Hand hand(ProgressCancel("Waiting for the Veskora 3", "DIRS 0001"));
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    const qint64 ended = hand.released ? hand.sinceRelease.elapsed() : -1;
    ExpectHeldAndReleased(hand);
    EXPECT_FALSE(explorerOpened);
    return ended;
}

qint64 HeldCancel::Upload()
{
    QueueWizard();
    const QString file = Local(QStringLiteral("New.cnv"));
    QFile local(file);
    EXPECT_TRUE(local.open(QIODevice::WriteOnly) && local.write("a new conversion") > 0);
    local.close();
    files.AnswerMany(QStringList{file});
    qint64 ended = -1;
    Hand hand(ProgressCancel("Uploading:", "SAVE"));
    dialogs.Queue(
        [&](QDialog& dialog)
        {
            auto* manager = dynamic_cast<CVesk3FileManager*>(&dialog);
            ASSERT_NE(manager, nullptr) << dialog.windowTitle().toStdString();
            SlowTester("SAVE");
            QTest::mouseClick(manager->findChild<QAbstractButton*>(QStringLiteral("add")), Qt::LeftButton);
            if (hand.released)
                ended = hand.sinceRelease.elapsed();
            EXPECT_FALSE(sim.Exists(kCnvRoot + "New.cnv"));
            QTest::mouseClick(manager->findChild<QAbstractButton*>(QStringLiteral("close")), Qt::LeftButton);
        });
    frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);
    ExpectHeldAndReleased(hand);
    return ended;
}

qint64 HeldCancel::LogFiles()
{
    QueueWizard();
    const QString log = Local(QStringLiteral("Veskora3.log"));
    files.Answer(log);
    SlowTester("Veskora3.log");
    Hand hand(ProgressCancel("Please wait while downloading LOG files", "Veskora3.log"));
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD_LOG);
    const qint64 ended = hand.released ? hand.sinceRelease.elapsed() : -1;
    ExpectHeldAndReleased(hand);
    EXPECT_FALSE(QFile::exists(log));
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
    FtpTestServer slow(FtpTestServer::Options{.sendLimit = 256 * 1024});
    EXPECT_TRUE(slow.Running()) << slow.Log().toStdString();
    slow.AddFile(QStringLiteral("DiZivavir/Veskador 3/Veskador 3_V_%1_9_0_0.deb").arg(VESKADOR_VERSION_MAJOR),
                 QByteArray(4 * 1024 * 1024, '#'));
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
    EXPECT_TRUE(QDir(downloads.Path()).isEmpty())
        << QDir(downloads.Path()).entryList().join(u',').toStdString();
    Store().Write(key, QStringLiteral("FtpPort"), uint32_t(ftp.Port()));
    qputenv("XDG_CONFIG_HOME", oldConfig);
    return ended;
}

TEST_P(HeldCancel, TheReleaseEndsTheJobAtOnceAndNothingIsAdded)
{
    const qint64 ended = (this->*GetParam().run)();
    EXPECT_GE(ended, 0);
    EXPECT_LE(ended, kEndedWithinMs);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, HeldCancel,
    ::testing::Values(Window{"download", &HeldCancel::Download}, Window{"login", &HeldCancel::Login},
                      Window{"versions", &HeldCancel::Versions}, Window{"listing", &HeldCancel::Listing},
                      Window{"upload", &HeldCancel::Upload}, Window{"log", &HeldCancel::LogFiles},
                      Window{"update", &HeldCancel::Update}),
    [](const ::testing::TestParamInfo<Window>& info) { return std::string(info.param.what); });

} // namespace

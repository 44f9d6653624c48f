// The update wizard driven through its buttons against a real FTP server (pyftpdlib) on
// loopback. The downloads folder is the test's own (through XDG's user-dirs.dirs).
#include "devicefiles/AutoUpdate.h"
#include "devicefiles/PageDownload.h"
#include "devicefiles/PageSearch.h"
#include "devicefiles/WizardHelp.h"
#include "devicefiles/core/UpdateDownload.h"
#include "platform/core/SettingsStore.h"
#include "resources/BuiltInStrings.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/FtpTestServer.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/QStringPrint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using Platform::WizardButton;

namespace
{
// Upper bound for each wait on a button or on the progress bar. The search and the download run
// while the test waits, so buttons turn usable only later.
constexpr int kDeadlineMs = 20000;
// What "at once" means for a transfer from a server that stops: half the server's shortest
// bound (15 s). A transfer that waited for a bound goes past it; a busy machine does not.
constexpr int kAtOnceMs = 7500;
// Folder on the server, relative to its root, that holds every package and checksum file the tests
// add.
const QString kFolder = QStringLiteral("DiZivavir/Veskador 3/");
const QString kName = QStringLiteral("Veskador 3_V_2_4_1_0.deb");

// Builds exactly size bytes: a shell script that touches the marker, padded with '#'. A test can
// then check the marker file to tell whether the kept download was ever executed.
QByteArray Package(qsizetype size, const QString& marker)
{
    // A script that would leave a mark if anything ran it.
    QByteArray data = "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\nexit 0\n";
    // Grows the header to the requested size. A size smaller than the header would cut the script
    // short, but every caller passes at least 20000.
    data.resize(size, '#');
    return data;
}

class AutoUpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wizard's texts come from the built-in strings, so they must be registered before any
        // wizard is built.
        RegisterBuiltInStrings();
        // Every test needs the loopback server. If it did not start, its log explains why.
        ASSERT_TRUE(server.Running()) << server.Log().toStdString();
        // Points the wizard's settings at this server; SlowAutoUpdateTest later repoints them at
        // its own.
        PointAt(server.Port());
        // The user's downloads folder, as the desktop names it.
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.Path().toUtf8());
        QFile dirs(config.File(QStringLiteral("user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        // One line in the user-dirs format that sends the downloads folder into the test's temp
        // dir. The folder itself is not created here.
        dirs.write("XDG_DOWNLOAD_DIR=\"" + Downloads().toUtf8() + "\"\n");
        dirs.close();
        // Proves the override took effect before any test relies on where the package lands.
        ASSERT_EQ(UpdateDownload::DefaultFolder(), Downloads());
        // Decoys in every test: an older version, a newer one ending in .DEB, and a newer .exe.
        // NothingNewerOffersOnlyFinish still finds no update with these present, so only
        // lower-case .deb names count.
        for (const char* name : {"Veskador 3_V_2_3_0_0.deb", "Veskador 3_V_9_0_0_0.DEB", "Veskador 3_V_9_0_0_0.exe"})
            server.AddFile(kFolder + QString::fromLatin1(name), "older or not ours");
    }
    void TearDown() override
    {
        // Restores the saved value after each test.
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        // Drops the server and port written by PointAt so no test inherits them.
        Platform::SettingsStore::Instance().DeleteKey(QString::fromLatin1(kUpdateServerSettingsKey));
    }

    // Writes the address and port under the update-server key. A later call overwrites the port,
    // which is how the slow server takes over.
    static void PointAt(uint16_t port)
    {
        auto& store = Platform::SettingsStore::Instance();
        const QString key = QString::fromLatin1(kUpdateServerSettingsKey);
        store.CreateKey(key);
        store.Write(key, QStringLiteral("FtpServer"), QStringLiteral("127.0.0.1"));
        store.Write(key, QStringLiteral("FtpPort"), uint32_t(port));
    }

    QString Downloads() const { return downloads.Path() + QStringLiteral("/Downloads"); }
    QStringList InDownloads() const
    {
        // Hidden and system entries are listed too, so a leftover partial or temporary file would
        // make the emptiness checks fail.
        return QDir(Downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // Lives in the config dir, not in Downloads, so it never shows up in InDownloads.
    QString Marker() const { return config.File(QStringLiteral("was-run")); }

    // Runs the wizard at version 2.3.1.0, driven by the handler.
    bool RunWizard(const std::function<void(CAutoUpdate&)>& drive)
    {
        CAutoUpdate wizard(nullptr, QStringLiteral("Veskador 3"), CVersion(QStringView(u"2.3.1.0")));
        // The queued handler receives the dialog that RunWizard shows. Each handler in this file
        // ends by clicking Finish or Cancel, which lets RunWizard return.
        dialogs.Queue(
            [&](QDialog& dialog)
            {
                // The shown dialog must be the wizard itself. A failed ASSERT here only returns
                // from the lambda.
                auto* sheet = dynamic_cast<CAutoUpdate*>(&dialog);
                ASSERT_NE(sheet, nullptr);
                drive(*sheet);
            });
        // The tests expect true only when a package was downloaded and kept.
        return wizard.RunWizard();
    }

    static bool WaitFor(QPushButton* button)
    {
        // Requires both visible and enabled, because buttons can be shown while still disabled
        // during a transfer.
        return QTest::qWaitFor([&] { return button->isVisible() && button->isEnabled(); }, kDeadlineMs);
    }
    static QString Text(QWidget* page, const char* name)
    {
        auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    static bool Shown(QWidget* page, const char* name)
    {
        auto* widget = page->findChild<QWidget*>(QString::fromLatin1(name));
        // A missing widget counts as not shown.
        return widget && widget->isVisible();
    }
    // Next, then what the download page shows at its end.
    static void DownloadToTheEnd(CAutoUpdate& sheet)
    {
        // Finish appearing marks the end of the download page, whether it ended in success or
        // error.
        ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::next)));
        QTest::mouseClick(sheet.Button(WizardButton::next), Qt::LeftButton);
        ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::finish)));
        // Once the download has ended, Next is hidden and Back is disabled, so the search page
        // cannot be revisited.
        EXPECT_FALSE(sheet.Button(WizardButton::next)->isVisible());
        EXPECT_FALSE(sheet.Button(WizardButton::back)->isEnabled());
    }

    FtpTestServer server;
    TempDir config;
    TempDir downloads;
    MessageBoxRecorder boxes;
    DialogDriver dialogs;
    FileDialogRecorder fileDialogs;

private:
    QByteArray m_oldConfig;
};

TEST_F(AutoUpdateTest, OffersTheNewestInstallerAndKeepsAVerifiedByteIdenticalCopyWithoutRunningIt)
{
    // 300000 bytes is 0.286 of 1048576, which the page should round to "0.29 MB downloaded".
    const QByteArray content = Package(300000, Marker());
    server.AddFile(kFolder + kName, content);
    server.AddFile(kFolder + QStringLiteral("Veskador 3_V_2_4_0_5.deb"), "newer, but not the newest");
    // sha256sum format: the hex digest, two spaces, then the file name.
    server.AddFile(kFolder + kName + QStringLiteral(".sha256"),
                   QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "  " + kName.toUtf8());

    QString result;
    QString done;
    const bool downloaded = RunWizard(
        [&](CAutoUpdate& sheet)
        {
            EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Velmor"));
            EXPECT_EQ(sheet.Button(WizardButton::next)->text(), QStringLiteral("Next >"));
            ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::next)));
            // Read before Next, while the search page is still current.
            result = Text(sheet.SearchPage(), "result");
            // On success the result label alone speaks; title and status stay hidden.
            EXPECT_FALSE(Shown(sheet.SearchPage(), "title"));
            EXPECT_FALSE(Shown(sheet.SearchPage(), "status"));
            EXPECT_FALSE(sheet.Button(WizardButton::finish)->isVisible());
            DownloadToTheEnd(sheet);
            done = Text(sheet.DownloadPage(), "title");
            EXPECT_EQ(sheet.DownloadPage()->findChild<QProgressBar*>()->value(), 100);
            EXPECT_EQ(Text(sheet.DownloadPage(), "amount"), QStringLiteral("0.29 MB downloaded"));
            QTest::mouseClick(sheet.Button(WizardButton::finish), Qt::LeftButton);
        });
    EXPECT_EQ(result, QStringLiteral("Found a newer version of Veskador 3 on the server. \n Server version: "
                                     "2.4.1 \n Your version: 2.3.1"));
    EXPECT_TRUE(downloaded);
    // Exactly one entry: no checksum file and no partial file are left beside the package.
    EXPECT_EQ(InDownloads(), QStringList{kName});
    QFile kept(QDir(Downloads()).filePath(kName));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), content);
    // Together with the missing marker, this shows the package was stored but neither made
    // executable nor run.
    EXPECT_FALSE(QFileInfo(kept).isExecutable());
    EXPECT_FALSE(QFile::exists(Marker()));
    // Where it is and how to install it.
    EXPECT_TRUE(done.contains(QDir(Downloads()).filePath(kName))) << done.toStdString();
    // The name contains a space, so the install command is expected to quote it.
    EXPECT_TRUE(done.contains(QStringLiteral("sudo apt install './Veskador 3_V_2_4_1_0.deb'")))
        << done.toStdString();
    // Success and errors are both reported on the pages, never in a message box.
    EXPECT_TRUE(boxes.boxes.empty());
}

// The offer names both versions in three parts, or in four where they differ only in the
// fourth (a build of the running release).
TEST_F(AutoUpdateTest, TheOfferNamesVersionsThatDifferOnlyInTheFourthPartInFull)
{
    server.AddFile(kFolder + QStringLiteral("Veskador 3_V_2_3_1_9.deb"), "a later build");
    QString result;
    RunWizard(
        [&](CAutoUpdate& sheet)
        {
            ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::next)));
            result = Text(sheet.SearchPage(), "result");
            QTest::mouseClick(sheet.Button(WizardButton::cancel), Qt::LeftButton);
        });
    EXPECT_EQ(result, QStringLiteral("Found a newer version of Veskador 3 on the server. \n Server version: "
                                     "2.3.1.9 \n Your version: 2.3.1.0"));
}

TEST_F(AutoUpdateTest, NothingNewerOffersOnlyFinish)
{
    // Equal to the running version, so it is not newer; the newer decoys from SetUp are skipped as
    // well.
    server.AddFile(kFolder + QStringLiteral("Veskador 3_V_2_3_1_0.deb"), "the running one");
    QString result;
    const bool downloaded = RunWizard(
        [&](CAutoUpdate& sheet)
        {
            // With nothing to download, Finish appears in place of Next.
            ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::finish)));
            EXPECT_FALSE(sheet.Button(WizardButton::next)->isVisible());
            result = Text(sheet.SearchPage(), "result");
            QTest::mouseClick(sheet.Button(WizardButton::finish), Qt::LeftButton);
        });
    EXPECT_FALSE(downloaded);
    EXPECT_EQ(result, QStringLiteral("There is no update available. \nYou are already using the most recent "
                                     "version of Veskador 3."));
    EXPECT_TRUE(InDownloads().isEmpty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(AutoUpdateTest, AnUnreachableServerIsReportedWithFinish)
{
    // Stopping the server before the wizard starts makes the search fail to connect.
    server.Stop();
    QString status;
    const bool downloaded = RunWizard(
        [&](CAutoUpdate& sheet)
        {
            ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::finish)));
            // A failed search reports in the status label, while title and result stay hidden.
            status = Text(sheet.SearchPage(), "status");
            EXPECT_FALSE(Shown(sheet.SearchPage(), "title"));
            EXPECT_FALSE(Shown(sheet.SearchPage(), "result"));
            QTest::mouseClick(sheet.Button(WizardButton::finish), Qt::LeftButton);
        });
    EXPECT_FALSE(downloaded);
    // Once, on the page: what it means first, the transport's words after it.
    EXPECT_TRUE(status.startsWith(QStringLiteral("The update server could not be reached, or it refused the "
                                                 "connection.")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("\n")));
    // The transport's code comes last, after the plain explanation and a line break.
    EXPECT_TRUE(status.endsWith(QStringLiteral("(Error 12029)"))) << status.toStdString();
    EXPECT_TRUE(boxes.boxes.empty());
}

// F1 asks for the help of the wizard itself, through the help the program installs.
TEST_F(AutoUpdateTest, F1AsksTheInstalledHelpWithTheWizardAsOwner)
{
    std::vector<QWidget*> owners;
    // SetHandler returns the handler it replaces, which is restored afterwards. The lambda records
    // the owner of each help request.
    const WizardHelp::Handler previous =
        WizardHelp::SetHandler([&](QWidget* owner, uint32_t) { owners.push_back(owner); });
    QWidget* wizard = nullptr;
    // A stopped server brings the wizard straight to Finish, with no download to wait for.
    server.Stop();
    RunWizard(
        [&](CAutoUpdate& sheet)
        {
            wizard = &sheet;
            ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::finish)));
            QTest::keyClick(&sheet, Qt::Key_F1);
            QTest::mouseClick(sheet.Button(WizardButton::finish), Qt::LeftButton);
        });
    WizardHelp::SetHandler(previous);
    // Exactly one help request, owned by the wizard itself.
    EXPECT_EQ(owners, std::vector<QWidget*>{wizard});
}

TEST_F(AutoUpdateTest, DownloadErrorsOfferFinishAndKeepNothing)
{
    // One download failure per case; text is a fragment expected in the download page's title.
    struct Case
    {
        QByteArray content;
        QByteArray checksum; // empty: none on the server
        bool goneAfterListing;
        const char* text;
    };
    // An empty package, a checksum that is hex-shaped but not the package's hash, and a package
    // deleted after the search has listed it.
    for (const Case& c : {Case{QByteArray(), QByteArray(), false, "with a size of 0 bytes"},
                          Case{"package", QByteArray(64, 'a'), false, "does not match its SHA-256 checksum"},
                          Case{"package", QByteArray(), true,
                               "The update server no longer has Veskador 3_V_2_4_1_0.deb. Try again later.\n"}})
    {
        SCOPED_TRACE(c.text);
        // Each case writes the same package path, so this case's content replaces the previous
        // one.
        server.AddFile(kFolder + kName, c.content);
        if (!c.checksum.isEmpty())
            server.AddFile(kFolder + kName + QStringLiteral(".sha256"), c.checksum);
        QString title;
        const bool downloaded = RunWizard(
            [&](CAutoUpdate& sheet)
            {
                if (c.goneAfterListing)
                {
                    // Once Next is usable, the search has already listed the file. Removing it
                    // from the server's root then leaves the offer stale.
                    ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::next)));
                    ASSERT_TRUE(QFile::remove(server.Root() + u'/' + kFolder + kName));
                }
                DownloadToTheEnd(sheet);
                title = Text(sheet.DownloadPage(), "title");
                // On an error, the progress bar and the amount are hidden, leaving only the title.
                EXPECT_FALSE(Shown(sheet.DownloadPage(), "progress"));
                EXPECT_FALSE(Shown(sheet.DownloadPage(), "amount"));
                QTest::mouseClick(sheet.Button(WizardButton::finish), Qt::LeftButton);
            });
        EXPECT_FALSE(downloaded);
        EXPECT_TRUE(title.contains(QString::fromLatin1(c.text))) << title.toStdString();
        // Nothing may be kept after a failure, partial files included.
        EXPECT_TRUE(InDownloads().isEmpty()) << InDownloads().join(u',').toStdString();
    }
}

TEST_F(AutoUpdateTest, ADownloadsFolderThatCannotBeWrittenAsksWhereToSave)
{
    const QByteArray content = Package(20000, Marker());
    server.AddFile(kFolder + kName, content);
    // A file where the downloads folder should be.
    QFile blocker(Downloads());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString chosen = config.File(QStringLiteral("chosen.deb"));
    // The three answers are used one per run, in order: a usable file, a cancel, then a path
    // inside the blocking file.
    fileDialogs.Answer(chosen);
    fileDialogs.Answer(std::nullopt);
    fileDialogs.Answer(Downloads() + QStringLiteral("/inside-a-file.deb"));

    QString title;
    EXPECT_TRUE(RunWizard(
        [&](CAutoUpdate& sheet)
        {
            DownloadToTheEnd(sheet);
            title = Text(sheet.DownloadPage(), "title");
            QTest::mouseClick(sheet.Button(WizardButton::finish), Qt::LeftButton);
        }));
    // The first run asks exactly once and takes the chosen file.
    ASSERT_EQ(fileDialogs.requests.size(), 1u);
    const Platform::FileDialogRequest& asked = fileDialogs.requests[0];
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.fileName, kName);
    EXPECT_EQ(asked.defaultExtension, QStringLiteral("deb"));
    EXPECT_EQ(asked.filter, QStringLiteral("(*.deb)|*.deb|"));
    EXPECT_EQ(asked.flags, uint32_t(Platform::OFN_HIDEREADONLY | Platform::OFN_OVERWRITEPROMPT));
    QFile kept(chosen);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), content);
    // This name has no space and is expected unquoted, while the first test expects quotes around
    // its name.
    EXPECT_TRUE(title.contains(QStringLiteral("sudo apt install ./chosen.deb"))) << title.toStdString();

    // The user cancels the dialog: said so, with Finish.
    EXPECT_FALSE(RunWizard(
        [&](CAutoUpdate& sheet)
        {
            DownloadToTheEnd(sheet);
            title = Text(sheet.DownloadPage(), "title");
            QTest::mouseClick(sheet.Button(WizardButton::finish), Qt::LeftButton);
        }));
    EXPECT_EQ(title, QStringLiteral("No file to save the package in was chosen, so nothing was downloaded."));

    // The chosen file cannot be written either: said so, with Finish.
    EXPECT_FALSE(RunWizard(
        [&](CAutoUpdate& sheet)
        {
            DownloadToTheEnd(sheet);
            title = Text(sheet.DownloadPage(), "title");
            QTest::mouseClick(sheet.Button(WizardButton::finish), Qt::LeftButton);
        }));
    EXPECT_TRUE(title.startsWith(QStringLiteral("The package could not be saved as"))) << title.toStdString();
    // One request per run, three runs in all.
    EXPECT_EQ(fileDialogs.requests.size(), 3u);
}

// A server that sends slowly, so that the test can act while the package arrives.
class SlowAutoUpdateTest : public AutoUpdateTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first. The fixed port of the base server is then replaced by the
        // slow one.
        AutoUpdateTest::SetUp();
        ASSERT_TRUE(slow.Running()) << slow.Log().toStdString();
        // At 4 MiB, the package is sixteen times the send limit, so the transfer lasts long enough
        // for the test to act while it runs.
        slow.AddFile(kFolder + kName, Package(4 * 1024 * 1024, Marker()));
        PointAt(slow.Port());
    }

    // Next, and wait until part of the package has arrived.
    static void StartDownload(CAutoUpdate& sheet)
    {
        ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::next)));
        QTest::mouseClick(sheet.Button(WizardButton::next), Qt::LeftButton);
        auto* progress = sheet.DownloadPage()->findChild<QProgressBar*>();
        // Progress above 0 and below 100 means the package has started arriving but is not yet
        // complete.
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() > 0; }, kDeadlineMs));
        EXPECT_LT(progress->value(), 100);
        EXPECT_TRUE(Text(sheet.DownloadPage(), "amount").endsWith(QStringLiteral(" MB downloaded")));
        // Nothing but Cancel while it runs.
        EXPECT_FALSE(sheet.Button(WizardButton::next)->isEnabled());
        EXPECT_FALSE(sheet.Button(WizardButton::finish)->isEnabled());
        EXPECT_TRUE(sheet.Button(WizardButton::cancel)->isEnabled());
    }

    FtpTestServer slow{FtpTestServer::Options{.sendLimit = 256 * 1024}};
};

TEST_F(SlowAutoUpdateTest, CancelMidDownloadEndsAtOnceAndLeavesNoFile)
{
    // Timing starts at the Cancel click, so it measures only how long cancelling takes.
    QElapsedTimer timer;
    EXPECT_FALSE(RunWizard(
        [&](CAutoUpdate& sheet)
        {
            StartDownload(sheet);
            timer.start();
            QTest::mouseClick(sheet.Button(WizardButton::cancel), Qt::LeftButton);
            // The wizard must be hidden right after the click, not after the transfer ends.
            EXPECT_FALSE(sheet.isVisible());
        }));
    EXPECT_LT(timer.elapsed(), kAtOnceMs);
    EXPECT_TRUE(InDownloads().isEmpty()) << InDownloads().join(u',').toStdString();
    // The slow server must report no sessions still open once the wizard has cancelled.
    EXPECT_EQ(slow.OpenSessions(0), 0);
}

TEST_F(SlowAutoUpdateTest, AServerThatDropsMidDownloadIsAnErrorAndLeavesNoFile)
{
    QString title;
    EXPECT_FALSE(RunWizard(
        [&](CAutoUpdate& sheet)
        {
            StartDownload(sheet);
            // The server goes away while the package is mid-transfer.
            slow.Stop();
            ASSERT_TRUE(WaitFor(sheet.Button(WizardButton::finish)));
            title = Text(sheet.DownloadPage(), "title");
            QTest::mouseClick(sheet.Button(WizardButton::finish), Qt::LeftButton);
        }));
    // A transfer cut short is reported in the title and followed by Finish, and nothing is kept.
    EXPECT_TRUE(title.startsWith(QStringLiteral("The connection to the update server broke off.")))
        << title.toStdString();
    EXPECT_TRUE(InDownloads().isEmpty()) << InDownloads().join(u',').toStdString();
}

} // namespace

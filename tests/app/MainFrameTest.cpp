/*
 * Exercises the application object's start-up and shutdown through InitInstance and ExitInstance,
 * either with the real stream layer and device thread or with a ServiceLog whose callbacks only
 * record their names. The tests check the Standard.cnv warning, the settings written back at
 * start-up, where reports go, the order of service calls, project opening from the command line
 * with its messages, and the end of the message loop. Each test starts its own instance and ends
 * it with ExitInstance, or the fixture does so in TearDown. Only the first test runs the real
 * services; it restarts the stream layer at its end because later tests expect it running.
 */
#include "app/MainFrm.h"
#include "app/Veskador3SE.h"
#include "document/SettingsFolders.h"
#include "device/ReportMessage.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StringTable.h"
#include "streamio/RamDisk.h"
#include "streamio/StreamIO.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/CommandLineProject.h"
#include "tests/document/DocTestSupport.h"
#include "tests/support/ConvRecordBuilder.h"
#include "tests/support/MessageBoxRecorder.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <new>

namespace
{
// Stands for the program's own path as the first argument, so any further argument is what the
// command-line cases count.
const QString kProgram = QStringLiteral("veskador3");

// Records what start-up and shutdown run, in order, in place of the real services.
struct ServiceLog
{
    // Each service appends its name when called, so a test can compare the whole list and pin down
    // the order.
    QStringList calls;
    // When set, startStreams still logs its call first and then throws std::bad_alloc, which
    // drives InitInstance down its failure path.
    bool failStreams = false;

    // Every lambda captures this, so the returned services are only valid while this ServiceLog
    // lives; each test's log is a local of the test body.
    CVeskador3SEApp::SServices Services()
    {
        CVeskador3SEApp::SServices s;
        s.startStreams = [this]
        {
            calls << QStringLiteral("start streams");
            if (failStreams)
                throw std::bad_alloc();
        };
        s.startDeviceThread = [this] { calls << QStringLiteral("start device"); };
        s.stopDeviceThread = [this] { calls << QStringLiteral("stop device"); };
        s.stopStreams = [this] { calls << QStringLiteral("stop streams"); };
        return s;
    }
};

class Application : public ::testing::Test
{
protected:
    // Runs after the test body has destroyed its ServiceLog, so the services are emptied before
    // ExitInstance can call the dangling lambdas. The defaults are put back for the next test.
    void TearDown() override
    {
        theApp().SetServices({});
        theApp().ExitInstance();
        theApp().SetServices(CVeskador3SEApp::DefaultServices());
    }

    // Supplies the data folder and a scratch directory, which the tests use for expected paths and
    // project files.
    AppEnvironment env;
    MessageBoxRecorder boxes;
};

// The text of the box shown when Standard.cnv cannot be loaded. The callers pass the folder with
// its final separator.
QString StandardWarning(const QString& folder)
{
    return QStringLiteral("Failed to load Standard.cnv from folder ") + folder;
}
} // namespace

// SetServices is not called here, so the real stream layer and device thread start and stop.
TEST_F(Application, StartsWithTheMainWindowAndShutsDownCleanly)
{
    // The real stream layer and device thread.
    CVeskador3SEApp& app = theApp();
    app.InitApplication();
    ASSERT_TRUE(app.InitInstance({kProgram}));
    ASSERT_NE(app.MainWindow(), nullptr);
    EXPECT_TRUE(app.MainWindow()->isVisible());
    EXPECT_NE(StreamIO::CRamDisk::Instance(), nullptr) << "the stream layer runs";
    // Lets queued start-up work run before the boxes are counted and the folders compared.
    QApplication::processEvents();

    // No Standard.cnv ships yet: one OK box names the folder, which is the data folder's.
    const QString conversions = env.DataFolder() + QStringLiteral("conversions/");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, StandardWarning(conversions));
    EXPECT_EQ(boxes.boxes[0].type, Platform::MB_OK);
    EXPECT_EQ(app.MainWindow()->ConversionsFolder(), conversions);
    EXPECT_EQ(app.MainWindow()->Document().GetConversionFolder(), conversions);
    EXPECT_TRUE(QDir(conversions).exists());

    // Missing settings were written back.
    auto& store = Platform::SettingsStore::Instance();
    EXPECT_EQ(store.ReadString(AppSettingsKey(), QStringLiteral("LanguageFile")),
              QCoreApplication::applicationFilePath());
    EXPECT_EQ(store.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), 0u);
    EXPECT_EQ(store.ReadString(AppSettingsKey(), QStringLiteral("ProjectsPath")),
              env.DataFolder() + QStringLiteral("projects/"));

    // Reports of unexpected failures show as boxes owned by the main window.
    boxes.boxes.clear();
    ReportMessage(reportWarning, QStringLiteral("careful"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Warning"));

    // ExitInstance returns 0 and clears both the main window and the RAM disk instance.
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(app.MainWindow(), nullptr);
    EXPECT_EQ(StreamIO::CRamDisk::Instance(), nullptr) << "the stream layer stopped";
    // The other tests of this program run with the stream layer started.
    StreamIO::StartStreamIO();
}

TEST_F(Application, AFailingStreamStartShowsOneFatalBoxAndNoWindow)
{
    ServiceLog log;
    log.failStreams = true;
    CVeskador3SEApp& app = theApp();
    app.SetServices(log.Services());
    // The throw from startStreams makes InitInstance return false, and no main window is left
    // behind.
    EXPECT_FALSE(app.InitInstance({kProgram}));
    EXPECT_EQ(app.MainWindow(), nullptr);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Fatal Error"));
    // The box text is the concatenation of two string-table entries.
    EXPECT_EQ(boxes.boxes[0].text, Platform::LoadString(1004) + Platform::LoadString(28551));
    EXPECT_EQ(boxes.boxes[0].type, Platform::MB_OK | Platform::MB_ICONERROR);

    // Even though the device thread never started, shutdown still calls both stops, in the same
    // order as after a full start.
    app.ExitInstance();
    EXPECT_EQ(log.calls, QStringList({QStringLiteral("start streams"), QStringLiteral("stop device"),
                                      QStringLiteral("stop streams")}));
}

TEST_F(Application, ShutdownStopsTheDeviceThreadBeforeTheStreams)
{
    ServiceLog log;
    CVeskador3SEApp& app = theApp();
    app.SetServices(log.Services());
    ASSERT_TRUE(app.InitInstance({kProgram}));
    app.ExitInstance();
    EXPECT_EQ(log.calls, QStringList({QStringLiteral("start streams"), QStringLiteral("start device"),
                                      QStringLiteral("stop device"), QStringLiteral("stop streams")}));
}

// The file is written as STANDARD.cnv, so it is found whatever the letter case of its name.
TEST_F(Application, AStandardCnvInTheFolderInAnyCaseSilencesTheWarning)
{
    ServiceLog log;
    theApp().SetServices(log.Services());
    const QString folder = env.Dir().Path() + QStringLiteral("/conv");
    QDir().mkpath(folder);
    // A conversion file without a checksum, holding one record.
    TestRecords::Header h;
    h.name = u"Std";
    const std::vector<uint8_t> record = TestRecords::Identity(h);
    std::vector<uint8_t> file = {'@', 'c', 'N', 'V', '@', 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    TestRecords::Put16(file, uint32_t(record.size()));
    file.insert(file.end(), record.begin(), record.end());
    file[9] = uint8_t(file.size());
    QFile f(folder + QStringLiteral("/STANDARD.cnv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
    f.close();
    // A stored folder without its final separator gets one.
    auto& store = Platform::SettingsStore::Instance();
    // The key is created so the stored folder is there when InitInstance reads it.
    store.CreateKey(AppSettingsKey());
    store.Write(AppSettingsKey(), Settings::kConversionPathStdCnv, folder);

    ASSERT_TRUE(theApp().InitInstance({kProgram}));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(theApp().MainWindow()->ConversionsFolder(), folder + u'/');
}

// Each case runs a full start and exit. Only the program name opens nothing, one extra path opens
// it, and two extra paths open nothing.
TEST_F(Application, ExactlyOneArgumentOpensAProject)
{
    ServiceLog log;
    theApp().SetServices(log.Services());
    const QString project = env.Dir().File(QStringLiteral("Run.v3p"));
    {
        CVeskDoc doc;
        ASSERT_TRUE(DocTest::AddSeries(doc, QStringLiteral("\\Hall\\S1.vsm"), {500.0f, 510.0f}));
        ASSERT_TRUE(doc.SaveProject(project));
    }
    struct Case
    {
        QStringList arguments;
        bool opened;
    };
    const Case cases[] = {
        {{kProgram}, false},
        {{kProgram, project}, true},
        {{kProgram, project, project}, false},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(theApp().InitInstance(c.arguments));
        // The window is there first; the project opens once the events are handled.
        EXPECT_FALSE(theApp().MainWindow()->Document().HasFolders());
        ASSERT_TRUE(WaitForCommandLineProject(*theApp().MainWindow()));
        CVeskDoc& doc = theApp().MainWindow()->Document();
        // The argument count is streamed with a failure to tell the cases apart.
        EXPECT_EQ(doc.GetProjectPath() == project, c.opened) << c.arguments.size();
        EXPECT_EQ(doc.HasFolders(), c.opened);
        theApp().ExitInstance();
    }
}

TEST_F(Application, AProjectNamedOnTheCommandLineThatIsMissingIsSaidNotToExist)
{
    ServiceLog log;
    theApp().SetServices(log.Services());
    const QString missing = env.Dir().File(QStringLiteral("Gone.v3p"));
    const QString notAProject = env.Dir().File(QStringLiteral("Notes.v3p"));
    {
        QFile file(notAProject);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("just some notes");
    }
    struct Case
    {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {missing, QStringLiteral("The file %1 does not exist.").arg(missing)},
        {notAProject,
         QStringLiteral("The project %1 cannot be opened: it is not a Veskador 3 project file.").arg(notAProject)},
    };
    for (const Case& c : cases)
    {
        boxes.boxes.clear();
        ASSERT_TRUE(theApp().InitInstance({kProgram, c.path}));
        ASSERT_TRUE(WaitForCommandLineProject(*theApp().MainWindow()));
        // The Standard.cnv warning always comes here because the data folder has none, so it is
        // filtered out before the project message is compared.
        QStringList texts;
        for (const auto& box : boxes.boxes)
            if (!box.text.startsWith(QStringLiteral("Failed to load Standard.cnv")))
                texts << box.text;
        EXPECT_EQ(texts, QStringList{c.message});
        EXPECT_FALSE(theApp().MainWindow()->Document().HasFolders());
        theApp().ExitInstance();
    }
}

TEST_F(Application, TheMessageLoopEndsWhenTheMainWindowCloses)
{
    ServiceLog log;
    theApp().SetServices(log.Services());
    ASSERT_TRUE(theApp().InitInstance({kProgram}));
    // The zero-delay shot only fires once exec runs the loop. Triggering Exit there closes the
    // main window, which must end exec with 0.
    QTimer::singleShot(0, theApp().MainWindow(),
                       [] { theApp().MainWindow()->Action(Cmd::ID_APP_EXIT)->trigger(); });
    // A stuck loop would hang here; the test's time-out catches it.
    EXPECT_EQ(QApplication::exec(), 0);
    // The window object is still there after exec returns; only ExitInstance removes it.
    EXPECT_FALSE(theApp().MainWindow()->isVisible());
    EXPECT_EQ(theApp().ExitInstance(), 0);
    EXPECT_EQ(log.calls.last(), QStringLiteral("stop streams"));
}

/*
 * Tests for the application settings: how stored values are loaded, defaulted and written back,
 * how the date and time format is stored, and how a language pack is chosen. Each test writes
 * values into the shared SettingsStore under AppSettingsKey and then calls Load, which runs
 * InitApplication, LoadSettings and LoadLanguageResources in that order, the same order a program
 * start uses. MessageBoxRecorder collects any boxes the loading shows, so a test can require none
 * or exactly one. TearDown stores the program's own path as LanguageFile and loads again, so the
 * texts are built in before the next test runs.
 */
#include "app/AboutDlg.h"
#include "app/Veskador3SE.h"
#include "document/SettingsFolders.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StringTable.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace
{
class AppSettings : public ::testing::Test
{
protected:
    // The key exists before any test writes to it, so a missing setting is tested as a missing
    // value and not as a missing key.
    void SetUp() override { store.CreateKey(AppSettingsKey()); }
    void TearDown() override
    {
        // Back to the built-in texts for the tests that follow.
        store.Write(AppSettingsKey(), QStringLiteral("LanguageFile"),
                    QCoreApplication::applicationFilePath());
        theApp().LoadSettings();
        theApp().LoadLanguageResources();
    }

    // These are the calls a program start makes; reading the language resources comes after the
    // settings because it reads the stored LanguageFile.
    void Load()
    {
        theApp().InitApplication();
        theApp().LoadSettings();
        theApp().LoadLanguageResources();
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    // The process-wide store, so the values written here are the ones theApp() reads.
    Platform::SettingsStore& store = Platform::SettingsStore::Instance();
};
} // namespace

TEST_F(AppSettings, DateAndTimePatternsFollowDTFormat)
{
    struct Case
    {
        uint32_t format;
        const char* date;
        uint32_t dateId;
        const char* time;
        uint32_t timeId;
    };
    // The rows for 0x0505 and 0xFF04 expect the same patterns and ids as 0x0000, so the table
    // requires that a value it does not pair with other patterns falls back to the first row.
    const Case cases[] = {
        {0x0000, "MM/dd/yyyy", 1022, "h:mm tt", 1030}, {0x0101, "dd-MM-yyyy", 1023, "h:mmt", 1031},
        {0x0203, "dd/MM/yyyy", 1024, "HH:mm", 1033},   {0x0302, "dd.MM.yyyy", 1025, "H:mm", 1032},
        {0x0505, "MM/dd/yyyy", 1022, "h:mm tt", 1030}, {0xFF04, "MM/dd/yyyy", 1022, "h:mm tt", 1030},
    };
    for (const Case& c : cases)
    {
        SaveDateTimeFormat(c.format);
        // The raw number is kept exactly as given, even for a value that falls back.
        EXPECT_EQ(store.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), c.format);
        uint32_t dateId = 0;
        uint32_t timeId = 0;
        // Streaming c.format names the failing row, because the loop runs all six cases under one
        // test.
        EXPECT_EQ(GetDateFormatString(&dateId), QLatin1String(c.date)) << c.format;
        EXPECT_EQ(GetTimeFormatString(&timeId), QLatin1String(c.time)) << c.format;
        EXPECT_EQ(dateId, c.dateId);
        EXPECT_EQ(timeId, c.timeId);
    }
}

TEST_F(AppSettings, MissingSettingsGetTheirDefaultsWrittenBack)
{
    // Only DTFormat is stored here; LanguageFile is left for Load to fill in with its default.
    store.Write(AppSettingsKey(), QStringLiteral("DTFormat"), uint32_t{0x0203});
    Load();
    EXPECT_EQ(GetDateTimeFormat(), 0x0203u) << "a stored value is kept";
    EXPECT_EQ(store.ReadString(AppSettingsKey(), QStringLiteral("LanguageFile")),
              QCoreApplication::applicationFilePath());

    // A value of the wrong type counts as missing; a long path is a path like any other.
    const QString longPath = QStringLiteral("/opt/") + QString(300, u'x') + QStringLiteral("/Veskador 3_DE.rcc");
    // A string of digits where a number belongs must not be parsed: Load treats it as missing and
    // writes 0 back.
    store.Write(AppSettingsKey(), QStringLiteral("DTFormat"), QStringLiteral("3"));
    store.Write(AppSettingsKey(), QStringLiteral("LanguageFile"), longPath);
    Load();
    EXPECT_EQ(GetDateTimeFormat(), 0u);
    EXPECT_EQ(store.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), 0u);
    EXPECT_EQ(GetLanguageFile(true), longPath);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(AppSettings, ADamagedSettingsFileIsToldOnceAndKeptUntilASettingChanges)
{
    const QString path = store.FilePath();
    // The JSON breaks off in the middle, so the store cannot parse it.
    const QByteArray damaged = "{\"format\": 1, \"keys\": [ {\"key\": ";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    // An unreadable file gives an empty array, which can never equal the damaged bytes.
    auto fileBytes = [](const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The store reads the damaged file again; without this it would still hold the contents from
    // before the write.
    store.Reload();
    // Two starts of the program: the first tells, neither writes the user's file.
    Load();
    // Setting up the default folders between the two starts must not add a second box or write the
    // file.
    Settings::InitDefaultFolders(Settings::Registry());
    Load();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(path)) << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("byte"))) << "and why";
    // The damaged bytes are left as they were, so the user's file is not lost while the program
    // runs on its defaults.
    EXPECT_EQ(fileBytes(path), damaged);
    EXPECT_EQ(GetDateTimeFormat(), 0u) << "the program runs on its defaults";

    // A project opened from another folder: the folder is remembered, and the file stays.
    const QString projects = QStringLiteral("/mnt/plant/projects/");
    // The write succeeds but is held in memory; the file on disk keeps its damaged bytes until a
    // setting of the application changes.
    EXPECT_TRUE(Settings::Registry().WriteString(Settings::kProjectsPath, projects));
    QString remembered;
    EXPECT_TRUE(Settings::Registry().ReadString(Settings::kProjectsPath, remembered));
    EXPECT_EQ(remembered, projects);
    EXPECT_EQ(fileBytes(path), damaged);

    // The user picks another date format: the damaged file is kept, the new one holds it
    // and the defaults.
    SaveDateTimeFormat(0x0203);
    // The name the damaged file is moved to once something is written; the first box already named
    // it.
    const QString backup = path + QStringLiteral(".bad1");
    EXPECT_TRUE(boxes.boxes[0].text.contains(backup));
    EXPECT_EQ(fileBytes(backup), damaged);
    // A second store on the same path reads what is on disk, not what the singleton holds in
    // memory.
    Platform::SettingsStore again(path);
    EXPECT_EQ(again.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), 0x0203u);
    EXPECT_EQ(again.ReadString(AppSettingsKey(), QStringLiteral("LanguageFile")),
              QCoreApplication::applicationFilePath());
    QString stored;
    EXPECT_TRUE(Settings::Registry(again).ReadString(Settings::kProjectsPath, stored));
    EXPECT_EQ(stored, projects) << "written with the change";
    EXPECT_EQ(boxes.boxes.size(), 1u);
    // The backup is removed so that it does not remain beside the settings file for later tests.
    QFile::remove(backup);
}

TEST_F(AppSettings, GetLanguageFileGivesTheNameAfterTheLastSeparator)
{
    struct Case
    {
        QString stored;
        QString name;
    };
    // Both '/' and '\\' count as separators; a name without one comes back unchanged.
    const Case cases[] = {
        {QStringLiteral("/opt/veskador3/Veskador 3_DEU.rcc"), QStringLiteral("Veskador 3_DEU.rcc")},
        {QStringLiteral("C:\\Program\\Veskador 3_FRA.rcc"), QStringLiteral("Veskador 3_FRA.rcc")},
        {QStringLiteral("Veskador 3_ITA.rcc"), QStringLiteral("Veskador 3_ITA.rcc")},
    };
    for (const Case& c : cases)
    {
        SetLanguageFile(c.stored);
        EXPECT_EQ(GetLanguageFile(false), c.name);
        EXPECT_EQ(GetLanguageFile(true), c.stored);
        EXPECT_EQ(store.ReadString(AppSettingsKey(), QStringLiteral("LanguageFile")), c.stored);
    }
}

TEST_F(AppSettings, AFittingLanguagePackReplacesTextsAndOthersAreIgnored)
{
    // Read before any pack is loaded, so the last check can compare against the built-in text.
    const QString builtIn = Platform::LoadString(1135);

    // Same major and minor version: its texts and version information are used.
    store.Write(AppSettingsKey(), QStringLiteral("LanguageFile"), QStringLiteral(FIT_PACK_PATH));
    Load();
    EXPECT_EQ(Platform::LoadString(1135), QStringLiteral("Velmor Veskador 3 (Deutsch)"));
    EXPECT_EQ(GetTimeFormatString(), QStringLiteral("HH:mm 'Uhr'"));
    // A text the pack does not contain keeps its built-in value.
    EXPECT_EQ(Platform::LoadString(1022), QStringLiteral("MM/dd/yyyy")) << "texts it lacks stay built in";
    EXPECT_EQ(Platform::LoadString(20014), QStringLiteral(" [%d von %d]"));
    EXPECT_EQ(Platform::LoadString(20015), QStringLiteral("An error (%d) occurred during the device Update."))
        << "a text with other placeholders than the built-in one stays built in";
    EXPECT_EQ(theApp().LanguageVersion().GetComments(), QStringLiteral("fitting pack"));
    // The dialog takes the language version for its comments field, but builds its version field
    // from product version parts 3 and 2 of the program version.
    CAboutDlg about(theApp().ProgramVersion(), theApp().LanguageVersion());
    EXPECT_EQ(about.FieldText(CAboutDlg::IDC_COMMENTS), QStringLiteral("fitting pack"));
    EXPECT_EQ(about.FieldText(CAboutDlg::IDC_VERSION),
              QStringLiteral("%1.%2")
                  .arg(theApp().ProgramVersion().GetProductVersionPart(3))
                  .arg(theApp().ProgramVersion().GetProductVersionPart(2)));

    // A pack of another minor version and a missing file keep the texts in use, without a
    // message.
    for (const QString& path :
         {QStringLiteral(NEXT_PACK_PATH), env.Dir().File(QStringLiteral("missing.rcc"))})
    {
        store.Write(AppSettingsKey(), QStringLiteral("LanguageFile"), path);
        Load();
        EXPECT_EQ(Platform::LoadString(1135), QStringLiteral("Velmor Veskador 3 (Deutsch)"))
            << path.toStdString();
        EXPECT_EQ(theApp().LanguageVersion().GetComments(), QStringLiteral("fitting pack"));
    }
    EXPECT_TRUE(boxes.boxes.empty());

    // Upper-case ".RCC" or the program's own path is not a pack: the built-in texts return.
    store.Write(AppSettingsKey(), QStringLiteral("LanguageFile"), QStringLiteral("/opt/Veskador3_DEU.RCC"));
    Load();
    EXPECT_EQ(Platform::LoadString(1135), builtIn);
}

TEST_F(AppSettings, TheNewerPackAloneIsIgnored)
{
    // With no pack loaded before, the pack of another minor version leaves the built-in texts in
    // place.
    store.Write(AppSettingsKey(), QStringLiteral("LanguageFile"), QStringLiteral(NEXT_PACK_PATH));
    const QString builtIn = Platform::LoadString(1135);
    Load();
    EXPECT_EQ(Platform::LoadString(1135), builtIn);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(AppSettings, TheUpgradeToolGetsItsLanguageSetting)
{
    // The value is written under the other tool's own key, not under AppSettingsKey.
    EXPECT_TRUE(WriteUpgradeToolLanguage());
    EXPECT_EQ(store.ReadString(QStringLiteral("Software\\Velmor\\DiZivavir\\Settings"),
                               QStringLiteral("LanguageFile")),
              QStringLiteral("\\DiZivavir.exe"));
}

#include "app/AboutDlg.h"
#include "app/AppSettings.h"
#include "app/InstalledFiles.h"
#include "app/MainFrm.h"
#include "app/Veskador3SE.h"
#include "platform/core/ResourceContainer.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StringTable.h"
#include "platform/gui/DialogFit.h"
#include "platform/gui/DialogLayout.h"
#include "resources/StringIds.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/CommandLineProject.h"
#include "tests/app/MenuChoice.h"
#include "tests/document/DocTestSupport.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/SaveDriver.h"
#include "tests/support/SettingsAnswerWait.h"
#include "tests/support/TempDir.h"
#include "document/SettingsRetry.h"
#include "document/SettingsFolders.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>
#include <QScopeGuard>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace
{
const QString kPackFolder = QStringLiteral(PACK_PROGRAM_FOLDER);

class SettingsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store.CreateKey(AppSettingsKey());
        theApp().InitApplication();
        // The built-in texts, as the program stores them at its start (the program's file,
        // whose name need not be the one its version record gives).
        SetLanguageFile(QCoreApplication::applicationFilePath());
        SaveDateTimeFormat(0);
    }
    void TearDown() override
    {
        SetLanguageFile(QCoreApplication::applicationFilePath());
        SaveDateTimeFormat(0);
    }

    static QComboBox* Combo(QDialog& d, int id) { return Platform::GetDlgItemAs<QComboBox>(&d, id); }
    static void Click(QDialog& d, int id)
    {
        QTest::mouseClick(Platform::GetDlgItemAs<QPushButton>(&d, id), Qt::LeftButton);
    }
    // Moves a list's selection by keys, as the user does.
    static void Step(QDialog& d, int id, Qt::Key key, int times)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(Combo(d, id), key);
    }
    static QStringList Items(QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
    std::optional<QString> StoredLanguage() const
    {
        return store.ReadString(AppSettingsKey(), QStringLiteral("LanguageFile"));
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    DialogDriver driver;
    Platform::SettingsStore& store = Platform::SettingsStore::Instance();
};
} // namespace

TEST(JoinPath, GivesOneSeparatorBetweenAndAfterTheParts)
{
    const struct
    {
        const char* first;
        const char* second;
        const char* joined;
    } cases[] = {
        {"/opt/vesk", "/", "/opt/vesk/"},
        {"/opt/vesk/", "/", "/opt/vesk/"},
        {"//server//share", "sub", "/server/share/sub/"},
        {"relative", "", "/relative/"},
        {"C:/Prog", "/", "C:/Prog/"},
        {"", "", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(QString::fromUtf8(c.first), QString::fromUtf8(c.second)),
                  QString::fromUtf8(c.joined))
            << c.first;
}

TEST_F(SettingsDialog, ListsFittingPacksAndShowsTheStoredFormats)
{
    SaveDateTimeFormat(0x0102);
    CAppSettings dialog(nullptr, kPackFolder);
    driver.Queue(
        [&](QDialog& d)
        {
            EXPECT_EQ(Items(Combo(d, CAppSettings::IDC_LANGUAGE)),
                      QStringList({QStringLiteral("English"), QStringLiteral("Deutsch")}))
                << "the newer pack and the broken file are left out";
            EXPECT_EQ(Combo(d, CAppSettings::IDC_LANGUAGE)->currentIndex(), 0);
            EXPECT_EQ(Combo(d, CAppSettings::IDC_DATE_FORMAT)->currentText(), QStringLiteral("dd-MM-yyyy"));
            EXPECT_EQ(Combo(d, CAppSettings::IDC_TIME_FORMAT)->currentText(), QStringLiteral("H:mm"));
            const QString caption = Platform::GetDlgItemAs<QGroupBox>(&d, CAppSettings::IDC_FRAME)->title();
            EXPECT_TRUE(QRegularExpression(
                            QStringLiteral("^Date/Time format:  \\d\\d-\\d\\d-\\d{4} \\d{1,2}:\\d\\d$"))
                            .match(caption)
                            .hasMatch())
                << caption.toStdString();

            // A new time format shows at once in the example.
            Step(d, CAppSettings::IDC_TIME_FORMAT, Qt::Key_Up, 2);
            const QString example = Platform::GetDlgItemAs<QGroupBox>(&d, CAppSettings::IDC_FRAME)->title();
            EXPECT_TRUE(
                QRegularExpression(QStringLiteral(" \\d{1,2}:\\d\\d (AM|PM)$")).match(example).hasMatch())
                << example.toStdString();
            d.reject();
        });
    EXPECT_EQ(dialog.DoModal(), Platform::IDCANCEL);
    EXPECT_FALSE(dialog.IsLanguageChanged());
    EXPECT_EQ(GetDateTimeFormat(), 0x0102u) << "Cancel stores nothing";
}

// The language's entry in the settings file as written, its change stamps included: a
// value written again, even unchanged, carries a new stamp.
QByteArray StoredLanguageEntry(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    for (const QJsonValue& key : doc.object().value(QStringLiteral("keys")).toArray())
        for (const QJsonValue& value : key.toObject().value(QStringLiteral("values")).toArray())
            if (value.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("LanguageFile"))
                return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return {};
}

// Opening the dialog and changing one format writes that format alone: the language's
// entry keeps its stamps, and each change may wait for the disk.
TEST_F(SettingsDialog, OkStoresOnlyWhatChanged)
{
    struct Case
    {
        int list;
        uint32_t stored;
    };
    for (const Case c : {Case{CAppSettings::IDC_DATE_FORMAT, 0x0300}, Case{CAppSettings::IDC_TIME_FORMAT, 0x0003}})
    {
        SCOPED_TRACE(c.list);
        SaveDateTimeFormat(0);
        const std::optional<QString> languageBefore = StoredLanguage();
        const QByteArray entryBefore = StoredLanguageEntry(store.FilePath());
        ASSERT_FALSE(entryBefore.isEmpty()) << "the language is stored as at the start";
        CAppSettings dialog(nullptr, kPackFolder);
        driver.Queue(
            [&](QDialog& d)
            {
                Step(d, c.list, Qt::Key_Down, 3);
                Click(d, 1);
            });
        EXPECT_EQ(dialog.DoModal(), Platform::IDOK);
        EXPECT_FALSE(dialog.IsLanguageChanged());
        EXPECT_EQ(store.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), std::optional<uint32_t>(c.stored));
        EXPECT_EQ(StoredLanguage(), languageBefore);
        EXPECT_EQ(StoredLanguageEntry(store.FilePath()), entryBefore) << "the language is not written again";
    }
}

// Date and time format share one stored value. Two settings dialogs open at once, each
// changing one part: the second OK keeps what the first stored. Another program window's
// change (a store of its own on the file) shows in a dialog opened afterwards and stays
// when the dialog stores its own part.
TEST_F(SettingsDialog, EachWindowStoresOnlyThePartItsUserChanged)
{
    struct Change
    {
        int list;
        int steps;
    };
    const Change date{CAppSettings::IDC_DATE_FORMAT, 2};
    const Change time{CAppSettings::IDC_TIME_FORMAT, 3};
    const struct
    {
        Change first;  // in the dialog opened first and closed last
        Change second; // in the dialog opened over it
        uint32_t afterSecond;
    } cases[] = {
        {date, time, 0x0003},
        {time, date, 0x0200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first.list == CAppSettings::IDC_DATE_FORMAT ? "date first" : "time first");
        SaveDateTimeFormat(0);
        CAppSettings first(nullptr, kPackFolder);
        CAppSettings second(nullptr, kPackFolder);
        driver.Queue(
            [&](QDialog& d)
            {
                Step(d, c.first.list, Qt::Key_Down, c.first.steps);
                EXPECT_EQ(second.DoModal(), Platform::IDOK);
                EXPECT_EQ(store.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), c.afterSecond);
                Click(d, 1);
            });
        driver.Queue(
            [&](QDialog& d)
            {
                Step(d, c.second.list, Qt::Key_Down, c.second.steps);
                Click(d, 1);
            });
        EXPECT_EQ(first.DoModal(), Platform::IDOK);
        EXPECT_EQ(store.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), 0x0203u);
        EXPECT_EQ(GetDateTimeFormat(), 0x0203u) << "this window uses what is stored";
    }

    // Another window stores a date format, then, while the dialog is open, a time format.
    SaveDateTimeFormat(0);
    Platform::SettingsStore otherWindow(store.FilePath());
    ASSERT_TRUE(otherWindow.Write(AppSettingsKey(), QStringLiteral("DTFormat"), uint32_t{0x0200}));
    CAppSettings dialog(nullptr, kPackFolder);
    driver.Queue(
        [&](QDialog& d)
        {
            EXPECT_EQ(Combo(d, CAppSettings::IDC_DATE_FORMAT)->currentIndex(), 2) << "the stored date format";
            EXPECT_EQ(Combo(d, CAppSettings::IDC_TIME_FORMAT)->currentIndex(), 0);
            ASSERT_TRUE(otherWindow.Write(AppSettingsKey(), QStringLiteral("DTFormat"), uint32_t{0x0203}));
            Step(d, CAppSettings::IDC_DATE_FORMAT, Qt::Key_Up, 1);
            Click(d, 1);
        });
    EXPECT_EQ(dialog.DoModal(), Platform::IDOK);
    EXPECT_EQ(Platform::SettingsStore(store.FilePath()).ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")),
              0x0103u);
    EXPECT_EQ(GetDateTimeFormat(), 0x0103u);
}

TEST_F(SettingsDialog, ALanguageChoiceLoadsThePackAndEntryZeroTheBuiltInTexts)
{
    const QString builtInTitle = Platform::LoadString(1135);
    {
        CAppSettings dialog(nullptr, kPackFolder);
        driver.Queue(
            [&](QDialog& d)
            {
                Step(d, CAppSettings::IDC_LANGUAGE, Qt::Key_Down, 1);
                Click(d, 1);
            });
        dialog.DoModal();
        EXPECT_TRUE(dialog.IsLanguageChanged());
    }
    EXPECT_EQ(StoredLanguage(), std::optional<QString>(kPackFolder + QStringLiteral("Veskador 3_DEU.rcc")));
    EXPECT_EQ(Platform::LoadString(1135), QStringLiteral("Velmor Veskador 3 (Deutsch)"));

    CAppSettings dialog(nullptr, kPackFolder);
    driver.Queue(
        [&](QDialog& d)
        {
            EXPECT_EQ(Combo(d, CAppSettings::IDC_LANGUAGE)->currentText(), QStringLiteral("Deutsch"))
                << "the pack in use is selected";
            Step(d, CAppSettings::IDC_LANGUAGE, Qt::Key_Up, 1);
            Click(d, 1);
        });
    dialog.DoModal();
    EXPECT_TRUE(dialog.IsLanguageChanged());
    EXPECT_EQ(StoredLanguage(), std::optional<QString>(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(Platform::LoadString(1135), builtInTitle);
}

TEST_F(SettingsDialog, TheCommandTellsTheViewsEvenAfterResetAndCancel)
{
    SaveDateTimeFormat(0x0203);
    CMainFrame frame(QStringList{QStringLiteral("veskador3")});
    FakeView view;
    frame.Document().AddView(&view);
    driver.Queue(
        [&](QDialog& d)
        {
            EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no busy cursor over the dialog";
            Click(d, CAppSettings::IDC_RESET);
            EXPECT_EQ(Combo(d, CAppSettings::IDC_DATE_FORMAT)->currentIndex(), 0);
            EXPECT_EQ(Combo(d, CAppSettings::IDC_TIME_FORMAT)->currentIndex(), 0);
            Click(d, 2);
        });
    frame.Action(Cmd::ID_APP_SETTINGS)->trigger();
    EXPECT_EQ(driver.titles, QStringList{QStringLiteral("Application Settings")});
    EXPECT_EQ(GetDateTimeFormat(), 0x0203u);
    EXPECT_EQ(view.hints, std::vector<int>{DOC_HINT_ALL});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    frame.Document().RemoveView(&view);
}

TEST_F(SettingsDialog, GrowsToShowTextsThatALanguagePackLengthens)
{
    auto& table = Platform::StringTable::Instance();
    const QString builtIn = table.Get(StringId::IDS_DATE_TIME_FORMAT);
    table.Set(StringId::IDS_DATE_TIME_FORMAT,
              QStringLiteral("Format von Datum und Uhrzeit, wie er in allen Listen erscheint:"));
    CAppSettings dialog(nullptr, kPackFolder);
    driver.Queue(
        [&](QDialog& d)
        {
            auto* frame = Platform::GetDlgItemAs<QGroupBox>(&d, CAppSettings::IDC_FRAME);
            const QFontMetrics fm(frame->font());
            EXPECT_GT(frame->width(), fm.horizontalAdvance(frame->title())) << "the whole example line shows";
            EXPECT_LE(frame->geometry().right(), d.width());
            for (QPushButton* button : d.findChildren<QPushButton*>())
                EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            auto* ok = Platform::GetDlgItemAs<QPushButton>(&d, 1);
            auto* cancel = Platform::GetDlgItemAs<QPushButton>(&d, 2);
            EXPECT_LT(ok->geometry().right(), cancel->geometry().left()) << "the buttons keep their order";
            EXPECT_GE(d.width(), Platform::CaptionWidth(&d));
            d.reject();
        });
    dialog.DoModal();
    table.Set(StringId::IDS_DATE_TIME_FORMAT, builtIn);
}

TEST_F(SettingsDialog, TheAboutBoxIsAsWideAsItsCaption)
{
    CAboutDlg about(theApp().ProgramVersion(), theApp().LanguageVersion());
    about.show();
    QApplication::processEvents();
    EXPECT_GE(about.width(), Platform::CaptionWidth(&about));
    EXPECT_GT(Platform::CaptionWidth(&about), QFontMetrics(QApplication::font()).horizontalAdvance(about.windowTitle()));
}

TEST_F(SettingsDialog, AChosenLanguageShowsAtOnceInTheMenusAndTheDialogs)
{
    CMainFrame frame(QStringList{QStringLiteral("veskador3")});
    const auto menuTitles = [&]
    {
        QStringList titles;
        for (QAction* a : frame.menuBar()->actions())
            titles << a->text();
        return titles;
    };
    const QStringList english{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("Veskora 3"),
                              QStringLiteral("Veskamon 3"), QStringLiteral("&Help")};
    ASSERT_EQ(menuTitles(), english);
    QAction* save = frame.Action(Cmd::ID_SAVE_PROJECT);
    const auto choose = [&](const QString& language)
    {
        driver.Queue(
            [language](QDialog& d)
            {
                QComboBox* list = Combo(d, CAppSettings::IDC_LANGUAGE);
                list->setCurrentIndex(list->findText(language));
                ASSERT_GE(list->currentIndex(), 0) << language.toStdString();
                Click(d, 1);
            });
        frame.OnCmdMsg(Cmd::ID_APP_SETTINGS);
    };

    // The German pack beside the program: the menu bar, the menus, the toolbar's tips, the
    // status line and the next dialog speak German, and texts it lacks stay English.
    choose(QStringLiteral("Deutsch"));
    EXPECT_EQ(menuTitles(), (QStringList{QStringLiteral("&Datei"), QStringLiteral("&Edit"), QStringLiteral("Veskora 3"),
                                         QStringLiteral("Veskamon 3"), QStringLiteral("&Hilfe")}));
    EXPECT_EQ(save->text(), QStringLiteral("Projekt speichern"));
    EXPECT_EQ(save->toolTip(), QStringLiteral("Projekt speichern"));
    EXPECT_EQ(frame.Action(Cmd::ID_APP_ABOUT)->text(), QStringLiteral("Ü&ber Veskador 3..."));
    QStringList statusTexts;
    for (QLabel* label : frame.statusBar()->findChildren<QLabel*>())
        statusTexts << label->text();
    EXPECT_TRUE(statusTexts.contains(QStringLiteral("GROSS"))) << statusTexts.join(u',').toStdString();
    bool dropDownGerman = false;
    for (QAction* a : frame.findChildren<QAction*>())
        dropDownGerman |= a->text() == QStringLiteral("Veskora 3 trennen");
    EXPECT_TRUE(dropDownGerman) << "the download button's menu";

    driver.Queue(
        [](QDialog& d)
        {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Anwendungseinstellungen"));
            EXPECT_EQ(Platform::GetDlgItemAs<QPushButton>(&d, 2)->text(), QStringLiteral("Abbrechen"));
            EXPECT_EQ(Platform::GetDlgItemAs<QPushButton>(&d, 1)->text(), QStringLiteral("OK"));
            // The longer German label shows whole.
            for (QLabel* label : d.findChildren<QLabel*>())
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            d.reject();
        });
    frame.OnCmdMsg(Cmd::ID_APP_SETTINGS);

    // Back to the built-in texts.
    choose(QStringLiteral("English"));
    EXPECT_EQ(menuTitles(), english);
    EXPECT_EQ(save->text(), QStringLiteral("Save project"));
}

namespace
{
QByteArray PackBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void PutFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Reads every entry of a resource container the way the program reads a pack.
int ReadEveryEntry(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (!QResource::registerResource(data, QStringLiteral("/probe")))
        return -1;
    int entries = 0;
    int seen = 0;
    QDirIterator it(QStringLiteral(":/probe"), QDir::AllEntries | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext() && ++seen < 100)
    {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            entries += file.readAll().isEmpty() ? 0 : 1;
    }
    QResource::unregisterResource(data, QStringLiteral("/probe"));
    return entries;
}

// A pack that Qt's resource reader would read outside its bytes: a header whose offsets
// all lie within 20 bytes, and a real pack with one bit of its tree offset flipped.
QByteArray TinyPack()
{
    return QByteArray("qres\0\0\0\2\0\0\0\4\0\0\0\10\0\0\0\14", 20);
}
QByteArray FlippedPack()
{
    QByteArray bytes = PackBytes(QStringLiteral(FIT_PACK_PATH));
    bytes[11] = char(bytes[11] ^ 0x08);
    return bytes;
}

const QString kPackCorpus =
    QStringLiteral(VESKADOR_SOURCE_DIR) + QStringLiteral("/tests/fuzz/corpus/fuzz_resource_container/");

// A compressed pack of the resource compiler whose one entry (the first in the data)
// declares that it unpacks to a byte more than 64 MB, which Qt would allocate: zlib
// entries begin with the size, a zstd frame's header carries it (here as 8 bytes).
QByteArray OversizedPack(bool zstd)
{
    QByteArray bytes = PackBytes(kPackCorpus + (zstd ? QStringLiteral("zstd-pack") : QStringLiteral("zlib-pack")));
    if (bytes.size() < 40)
        return {};
    constexpr quint32 kDeclared = (64u << 20) + 1;
    const qsizetype entry = qFromBigEndian<quint32>(bytes.constData() + 12) + 4;
    if (zstd)
    {
        bytes[entry + 4] = char(0xE0); // one segment, the size in the next 8 bytes
        qToLittleEndian<quint64>(kDeclared, bytes.data() + entry + 5);
    }
    else
    {
        qToBigEndian<quint32>(kDeclared, bytes.data() + entry);
    }
    return bytes;
}
} // namespace

// Every pack a single flipped bit makes of a real one is either refused by the check or
// read by Qt without a step outside its bytes (the sanitizer build would stop here).
TEST(LanguagePackCheck, PassesOnlyWhatQtReadsSafely)
{
    const QByteArray pack = PackBytes(QStringLiteral(FIT_PACK_PATH));
    ASSERT_GT(pack.size(), 100);
    ASSERT_TRUE(Platform::IsSoundResourceContainer(pack));
    EXPECT_EQ(ReadEveryEntry(pack), 2) << "the version record and the string table";
    EXPECT_FALSE(Platform::IsSoundResourceContainer(TinyPack()));
    EXPECT_FALSE(Platform::IsSoundResourceContainer(FlippedPack()));
    EXPECT_FALSE(Platform::IsSoundResourceContainer(pack.left(pack.size() - 1))) << "cut short";
    for (const bool zstd : {false, true})
    {
        const QByteArray oversized = OversizedPack(zstd);
        ASSERT_FALSE(oversized.isEmpty());
        EXPECT_FALSE(Platform::IsSoundResourceContainer(oversized)) << (zstd ? "zstd" : "zlib") << ": too large";
    }
    int refused = 0;
    for (qsizetype at = 0; at < pack.size(); ++at)
        for (const int bit : {0, 3, 7})
        {
            QByteArray damaged = pack;
            damaged[at] = char(damaged[at] ^ (1 << bit));
            if (!Platform::IsSoundResourceContainer(damaged))
                ++refused;
            else
                ReadEveryEntry(damaged);
        }
    EXPECT_GT(refused, 0);

    // Packs as the resource compiler writes them, plain and with either compression.
    for (const char* name : {"pack", "zlib-pack", "zstd-pack"})
    {
        const QByteArray bytes = PackBytes(kPackCorpus + QLatin1String(name));
        ASSERT_FALSE(bytes.isEmpty()) << name;
        EXPECT_TRUE(Platform::IsSoundResourceContainer(bytes)) << name;
        EXPECT_GE(ReadEveryEntry(bytes), 1) << name;
    }
}

// A damaged pack named in the settings and another beside the program: the program starts
// in English, says once which pack is damaged, and the settings dialog leaves both out.
TEST_F(SettingsDialog, ADamagedPackIsSkippedWithOneMessageAndTheProgramStartsInEnglish)
{
    const QString english = Platform::LoadString(StringId::IDS_APP_TITLE);
    const QString named = env.Dir().File(QStringLiteral("Veskador 3_BAD.rcc"));
    PutFile(named, TinyPack());
    const QString besideProgram = GetModuleFolder() + QStringLiteral("Veskador 3_ZZD.rcc");
    PutFile(besideProgram, FlippedPack());
    const auto removeBeside = qScopeGuard([&] { QFile::remove(besideProgram); });
    store.Write(AppSettingsKey(), QStringLiteral("LanguageFile"), named);

    CVeskador3SEApp& app = theApp();
    app.SetServices({});
    const auto stop = qScopeGuard(
        [&]
        {
            app.ExitInstance();
            app.SetServices(CVeskador3SEApp::DefaultServices());
        });
    app.InitApplication();
    ASSERT_TRUE(app.InitInstance({QStringLiteral("veskador3")}));
    ASSERT_NE(app.MainWindow(), nullptr);
    EXPECT_EQ(Platform::LoadString(StringId::IDS_APP_TITLE), english);
    const QString told = QStringLiteral("The language file ") + named +
                         QStringLiteral(" is damaged and was not loaded. The program shows its texts in English.");
    const auto damagedBoxes = [&]
    {
        int n = 0;
        for (const auto& box : boxes.boxes)
            n += box.text.contains(QStringLiteral("damaged")) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(damagedBoxes(), 1);
    EXPECT_TRUE(std::any_of(boxes.boxes.begin(), boxes.boxes.end(), [&](const auto& b) { return b.text == told; }));

    driver.Queue(
        [](QDialog& d)
        {
            EXPECT_EQ(Items(Combo(d, CAppSettings::IDC_LANGUAGE)),
                      QStringList({QStringLiteral("English"), QStringLiteral("Deutsch")}));
            Click(d, 2);
        });
    app.MainWindow()->Action(Cmd::ID_APP_SETTINGS)->trigger();
    EXPECT_EQ(driver.titles, QStringList{QStringLiteral("Application Settings")});
    EXPECT_EQ(damagedBoxes(), 1) << "told once";
}

namespace
{
// The texts of the boxes shown so far that name the file.
QStringList BoxesNaming(const MessageBoxRecorder& boxes, const QString& file)
{
    QStringList texts;
    for (const auto& box : boxes.boxes)
        if (box.text.contains(file))
            texts << box.text;
    return texts;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program as the user starts it, ended at the end of the scope.
class StartedProgram
{
public:
    explicit StartedProgram(const QStringList& arguments = {QStringLiteral("veskador3")})
    {
        m_app.SetServices({});
        m_app.InitApplication();
        m_started = m_app.InitInstance(arguments);
        // A project on the command line opens once the window is up: tests look at it open.
        if (m_started && m_app.MainWindow())
            m_started = WaitForCommandLineProject(*m_app.MainWindow());
    }
    ~StartedProgram() { End(); }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool Started() const { return m_started && m_app.MainWindow(); }
    CMainFrame& Window() { return *m_app.MainWindow(); }
    void End()
    {
        if (!m_started)
            return;
        m_started = false;
        m_app.ExitInstance();
        m_app.SetServices(CVeskador3SEApp::DefaultServices());
    }

private:
    CVeskador3SEApp& m_app = theApp();
    bool m_started = false;
};

// Events are handled until the condition holds (a minute at most, for a test that fails).
bool HandleEventsUntil(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 60000);
}
} // namespace

// Another program instance stopped while it holds the lock of the settings file's changes
// (a process of its own). The program starts without waiting for it, the settings dialog
// opens and shows what is stored, and one OK that changes two settings tells once that the
// change is kept. Once the other program lets go, the change goes into the file beside
// what the other program wrote; a lock still held when the program ends keeps the change
// in a pending file, which the next start writes once the lock is free.
TEST_F(SettingsDialog, ASettingsFileLockedByAStoppedProgramHoldsNothingUpAndLosesNoChange)
{
    // The German pack beside the program.
    const QString pack = GetModuleFolder() + QStringLiteral("Veskador 3_DEU.rcc");
    for (const bool freedWhileRunning : {true, false})
    {
        SCOPED_TRACE(freedWhileRunning ? "freed while the program runs" : "still held at the end");
        SaveDateTimeFormat(0);
        // What a start writes, in place before the other program takes the lock.
        Settings::InitDefaultFolders(Settings::Registry());
        boxes.boxes.clear();
        const QString path = store.FilePath();
        TempDir otherSettings;
        SaveDriver other({QStringLiteral("settings"), path}, otherSettings.Path());
        ASSERT_EQ(other.Ask(QStringLiteral("lock")), QStringList{"ok"});
        // A value the file does not hold yet, each round.
        const uint32_t otherValue = freedWhileRunning ? 7 : 8;
        ASSERT_EQ(other.Ask(QStringLiteral("set Other %1").arg(otherValue)), QStringList{"ok"});
        other.Stop();
        const QByteArray held = FileBytes(path);
        // The boxes about the settings file (a fresh install also misses Standard.cnv).
        const auto told = [&] { return BoxesNaming(boxes, path); };

        StartedProgram program;
        ASSERT_TRUE(program.Started());
        EXPECT_TRUE(told().isEmpty()) << "starting reads and writes nothing that waits";

        driver.Queue(
            [&](QDialog& d)
            {
                EXPECT_EQ(Combo(d, CAppSettings::IDC_TIME_FORMAT)->currentIndex(), 0);
                Step(d, CAppSettings::IDC_TIME_FORMAT, Qt::Key_Down, 2);
                Step(d, CAppSettings::IDC_LANGUAGE, Qt::Key_Down, 1);
                Click(d, 1);
            });
        ChooseFromMenu(program.Window(), Cmd::ID_APP_SETTINGS);
        ASSERT_EQ(driver.titles.size(), 1);
        driver.titles.clear();
        ASSERT_EQ(told().size(), 1) << "one OK, one box";
        EXPECT_TRUE(told()[0].contains(QStringLiteral("is kept and will be written"))) << told()[0].toStdString();
        EXPECT_EQ(GetDateTimeFormat(), 2u) << "the program uses the change at once";
        EXPECT_EQ(FileBytes(path), held);

        other.Continue();
        if (freedWhileRunning)
        {
            ASSERT_EQ(other.Ask(QStringLiteral("unlock")), QStringList{"ok"});
            EXPECT_TRUE(HandleEventsUntil([&] { return !store.HasWaitingChanges(); }));
            program.End();
            EXPECT_EQ(told().size(), 1);
        }
        else
        {
            QCoreApplication::processEvents(); // the OK's action is over
            program.End();
            EXPECT_EQ(told().size(), 1) << "the change is kept, as the user was told";
            EXPECT_EQ(FileBytes(path), held);
            ASSERT_EQ(other.Ask(QStringLiteral("unlock")), QStringList{"ok"});
            // The next start (a store of its own on the file, with the program's retry)
            // uses the change at once and writes it within a second.
            Platform::SettingsStore next(path);
            EXPECT_EQ(next.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), 2u);
            CSettingsRetry retry(next);
            EXPECT_TRUE(HandleEventsUntil([&] { return !next.HasWaitingChanges(); }));
            EXPECT_EQ(told().size(), 1);
        }
        EXPECT_TRUE(QDir(QFileInfo(path).absolutePath())
                        .entryList({QFileInfo(path).fileName() + QStringLiteral(".pending-*")}, QDir::Files)
                        .isEmpty());
        Platform::SettingsStore reread(path);
        EXPECT_EQ(reread.ReadNumber(AppSettingsKey(), QStringLiteral("Other")), otherValue) << "the other program's value";
        EXPECT_EQ(reread.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), 2u);
        EXPECT_EQ(reread.ReadString(AppSettingsKey(), QStringLiteral("LanguageFile")), pack);
        store.Reload();
        SetLanguageFile(QCoreApplication::applicationFilePath());
    }
}

// Settings that cannot be written at all (the lock's file is a folder): one OK that changes
// two settings tells it once.
TEST_F(SettingsDialog, SettingsThatCannotBeWrittenAreToldOncePerOk)
{
    // The German pack beside the program.
    const QString pack = GetModuleFolder() + QStringLiteral("Veskador 3_DEU.rcc");
    const QString lock = store.FilePath() + QStringLiteral(".lock");
    QFile::remove(lock);
    ASSERT_TRUE(QDir().mkpath(lock));
    const auto restore = qScopeGuard([&] { QDir(lock).removeRecursively(); });
    CMainFrame frame(QStringList{QStringLiteral("veskador3")});
    frame.show();
    QCoreApplication::processEvents();
    boxes.boxes.clear(); // the start's own
    // The language there and back again, a time format each time.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up})
    {
        driver.Queue(
            [&](QDialog& d)
            {
                Step(d, CAppSettings::IDC_TIME_FORMAT, Qt::Key_Down, 1);
                Step(d, CAppSettings::IDC_LANGUAGE, key, 1);
                Click(d, 1);
            });
        const QString failed = Platform::LoadString(StringId::IDS_REGISTRY_WRITE_FAILED);
        ChooseFromMenu(frame, Cmd::ID_APP_SETTINGS);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_TRUE(boxes.boxes[0].text.startsWith(failed)) << boxes.boxes[0].text.toStdString();
        EXPECT_TRUE(boxes.boxes[0].text.contains(lock)) << "and which file";
        boxes.boxes.clear();
        // The next action begins once the events of this one are handled.
        QCoreApplication::processEvents();
    }
}

// Settings the program has stored already are not written again: starting with a project
// and saving it under another name in the same folder tell nothing, whether another
// program holds the settings file's lock (a process of its own, stopped) or the settings
// cannot be written at all (a full disk; here the lock file's name is a folder), and
// the project is written.
TEST_F(SettingsDialog, OpeningAndSavingAProjectWriteNoSettingThatDidNotChange)
{
    const QString project = env.Dir().File(QStringLiteral("Plant.v3p"));
    {
        CVeskDoc doc;
        ASSERT_TRUE(DocTest::AddSeries(doc, QStringLiteral("\\Gate.vsm"), {500.0f, 520.0f}));
        ASSERT_TRUE(doc.SaveProject(project));
    }
    const QString path = store.FilePath();
    enum class NSettings
    {
        lockedByAStoppedProgram,
        cannotBeWritten,
    };
    for (const NSettings state : {NSettings::lockedByAStoppedProgram, NSettings::cannotBeWritten})
    {
        SCOPED_TRACE(int(state));
        // What the first start with this project stored.
        Settings::InitDefaultFolders(Settings::Registry());
        ASSERT_TRUE(Settings::Registry().WriteString(Settings::kProjectsPath, QFileInfo(project).absolutePath() + u'/'));
        TempDir otherSettings;
        std::optional<SaveDriver> other;
        if (state == NSettings::lockedByAStoppedProgram)
        {
            other.emplace(QStringList{QStringLiteral("settings"), path}, otherSettings.Path());
            ASSERT_EQ(other->Ask(QStringLiteral("lock")), QStringList{"ok"});
            other->Stop();
        }
        const QString blocker = path + QStringLiteral(".lock");
        if (state == NSettings::cannotBeWritten)
        {
            QFile::remove(blocker);
            ASSERT_TRUE(QDir().mkpath(blocker));
        }
        const auto unblock = qScopeGuard([&] { QDir(blocker).removeRecursively(); });
        const QByteArray before = FileBytes(path);
        boxes.boxes.clear();
        const auto told = [&] { return BoxesNaming(boxes, path); };

        StartedProgram program({QStringLiteral("veskador3"), project});
        ASSERT_TRUE(program.Started());
        EXPECT_TRUE(told().isEmpty()) << told().join(u'\n').toStdString();

        const QString copy = env.Dir().File(QStringLiteral("Plant %1.v3p").arg(int(state)));
        FileDialogRecorder dialogs;
        dialogs.Answer(copy);
        ChooseFromMenu(program.Window(), Cmd::ID_SAVE_AS);
        EXPECT_TRUE(HandleEventsUntil([&] { return QFileInfo::exists(copy); }));
        EXPECT_TRUE(told().isEmpty()) << told().join(u'\n').toStdString();
        program.End();
        EXPECT_TRUE(told().isEmpty()) << told().join(u'\n').toStdString();
        EXPECT_EQ(FileBytes(path), before);
        EXPECT_FALSE(store.HasWaitingChanges());
        if (other)
            other->Continue();
    }
}

// With another program holding the settings file's lock (a process of its own, stopped),
// starting with a project from another folder than the remembered one shows no box before
// the main window: the folder the program remembers is no change the user made. It waits
// all the same, and goes into the file once the lock is free.
TEST_F(SettingsDialog, AFolderRememberedWhileTheLockIsHeldIsNotTold)
{
    TempDir elsewhere;
    const QString project = elsewhere.File(QStringLiteral("Plant.v3p"));
    {
        CVeskDoc doc;
        ASSERT_TRUE(DocTest::AddSeries(doc, QStringLiteral("\\Gate.vsm"), {500.0f, 520.0f}));
        ASSERT_TRUE(doc.SaveProject(project));
    }
    const QString path = store.FilePath();
    Settings::InitDefaultFolders(Settings::Registry());
    ASSERT_TRUE(Settings::Registry().WriteString(Settings::kProjectsPath, env.Dir().Path() + u'/'));
    TempDir otherSettings;
    SaveDriver other({QStringLiteral("settings"), path}, otherSettings.Path());
    ASSERT_EQ(other.Ask(QStringLiteral("lock")), QStringList{"ok"});
    other.Stop();
    boxes.boxes.clear();
    const auto told = [&] { return BoxesNaming(boxes, path); };

    StartedProgram program({QStringLiteral("veskador3"), project});
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(told().isEmpty()) << told().join(u'\n').toStdString();
    EXPECT_TRUE(store.HasWaitingChanges()) << "the folder waits for the lock";

    other.Continue();
    ASSERT_EQ(other.Ask(QStringLiteral("unlock")), QStringList{"ok"});
    EXPECT_TRUE(HandleEventsUntil([&] { return !store.HasWaitingChanges(); }));
    program.End();
    EXPECT_TRUE(told().isEmpty()) << told().join(u'\n').toStdString();
    EXPECT_EQ(Platform::SettingsStore(path).ReadString(AppSettingsKey(), Settings::kProjectsPath),
              QFileInfo(project).absolutePath() + u'/');
}

// A language entry emptied by hand reads as none: the program starts with its built-in
// texts, and opening the settings dialog and leaving it (Cancel, or OK with nothing changed)
// writes nothing to the settings file.
TEST_F(SettingsDialog, AnEmptyLanguageEntryIsTheBuiltInTextsAndTheDialogWritesNothing)
{
    const QString path = store.FilePath();
    ASSERT_TRUE(store.Write(AppSettingsKey(), QStringLiteral("LanguageFile"), QString()));
    StartedProgram program;
    ASSERT_TRUE(program.Started());
    const QByteArray started = FileBytes(path);
    for (const int button : {2, 1})
    {
        driver.Queue(
            [&](QDialog& d)
            {
                EXPECT_EQ(Combo(d, CAppSettings::IDC_LANGUAGE)->currentIndex(), 0) << "the built-in texts";
                Click(d, button);
            });
        ChooseFromMenu(program.Window(), Cmd::ID_APP_SETTINGS);
        EXPECT_EQ(driver.titles.size(), 1u);
        driver.titles.clear();
        EXPECT_EQ(FileBytes(path), started) << "closed with " << button;
    }
    program.End();
    EXPECT_EQ(FileBytes(path), started);
    EXPECT_TRUE(BoxesNaming(boxes, path).isEmpty());
}

// Odd files at the names of pending settings changes (two pipes, a damaged file): the
// program starts without waiting on them, tells the pipes in one box that names both, leaves
// them alone, and keeps the damaged file under a backup name, told once.
TEST_F(SettingsDialog, OddFilesBesideTheSettingsAreToldInOneBoxAtTheStart)
{
    const QString path = store.FilePath();
    const QStringList pipes{path + QStringLiteral(".pending-00000000000000000001-1"),
                            path + QStringLiteral(".pending-00000000000000000003-1")};
    const QString damaged = path + QStringLiteral(".pending-00000000000000000002-1");
    for (const QString& pipe : pipes)
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const auto removePipes = qScopeGuard(
        [&]
        {
            for (const QString& pipe : pipes)
                ::unlink(QFile::encodeName(pipe).constData());
        });
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("garbage{");
    }
    boxes.boxes.clear();
    store.Reload();
    StartedProgram program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(HandleEventsUntil([&] { return !BoxesNaming(boxes, pipes[0]).isEmpty(); }));
    QCoreApplication::processEvents();
    const QStringList aboutPipes = BoxesNaming(boxes, pipes[0]);
    ASSERT_EQ(aboutPipes.size(), 1) << aboutPipes.join(u'\n').toStdString();
    EXPECT_TRUE(aboutPipes[0].contains(QStringLiteral("not used"))) << aboutPipes[0].toStdString();
    EXPECT_EQ(BoxesNaming(boxes, pipes[1]), aboutPipes) << "one box names both";
    // The damaged one too, with where it was kept.
    EXPECT_EQ(BoxesNaming(boxes, damaged), aboutPipes) << "one box names all three";
    EXPECT_TRUE(aboutPipes[0].contains(damaged + QStringLiteral(".bad1"))) << aboutPipes[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(damaged + QStringLiteral(".bad1")));
    EXPECT_FALSE(QFileInfo::exists(damaged));
    QFile::remove(damaged + QStringLiteral(".bad1"));
}

namespace
{
// A disk that holds every sync of the settings until the test lets it go, as a slow network
// or USB home does; the writer's thread waits in it.
class HeldDisk
{
public:
    HeldDisk()
    {
        Platform::SettingsStore::SetSyncHook(
            [this](const QString&)
            {
                std::unique_lock guard(m_lock);
                ++m_entered;
                // A program that waits for its own sync on the window's thread would hang
                // here: after the hang bound the disk lets go, and the test fails instead.
                m_open |= !m_changed.wait_for(guard, std::chrono::milliseconds(kTestHangMs), [this] { return m_open; });
            });
    }
    ~HeldDisk()
    {
        Open();
        Platform::SettingsStore::SetSyncHook({});
    }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;

    bool Holding() const
    {
        std::lock_guard guard(m_lock);
        return m_entered > 0 && !m_open;
    }
    void Open()
    {
        {
            std::lock_guard guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_open = false;
};

// Whether the window handles events: a posted one is handled.
bool WindowAnswers()
{
    bool handled = false;
    QTimer::singleShot(0, qApp, [&handled] { handled = true; });
    return HandleEventsUntil([&handled] { return handled; });
}
} // namespace

// The disk holds the settings' syncs (the program's own wait for its writer): a date format
// changed in the settings dialog and the folder File > Open remembers leave the window
// answering while the disk holds them, the program uses both at once, and both are in the
// file once the disk lets go. The user is told once that the change waits for the disk (the
// remembered folder untold); a change the disk cannot take after all is told once.
TEST_F(SettingsDialog, ASlowDiskHoldsNoSettingsChangeUp)
{
    const SlowDiskAnswerWait programWait;
    TempDir elsewhere;
    const QString project = elsewhere.File(QStringLiteral("Plant.v3p"));
    {
        CVeskDoc doc;
        ASSERT_TRUE(DocTest::AddSeries(doc, QStringLiteral("\\Gate.vsm"), {500.0f, 520.0f}));
        ASSERT_TRUE(doc.SaveProject(project));
    }
    const QString folder = QFileInfo(project).absolutePath() + u'/';
    const QString path = store.FilePath();
    Settings::InitDefaultFolders(Settings::Registry());
    ASSERT_TRUE(Settings::Registry().WriteString(Settings::kProjectsPath, env.Dir().Path() + u'/'));
    const auto told = [&] { return BoxesNaming(boxes, path); };
    const QString failed = Platform::LoadString(StringId::IDS_REGISTRY_WRITE_FAILED);
    const auto toldFailed = [&]
    { return int(std::count_if(boxes.boxes.begin(), boxes.boxes.end(), [&](const auto& b) { return b.text.startsWith(failed); })); };
    const auto changeDateFormat = [&](CMainFrame& window, int down)
    {
        driver.Queue(
            [&, down](QDialog& d)
            {
                Step(d, CAppSettings::IDC_DATE_FORMAT, Qt::Key_Down, down);
                Click(d, 1);
            });
        ChooseFromMenu(window, Cmd::ID_APP_SETTINGS);
    };
    boxes.boxes.clear();
    {
        StartedProgram started;
        ASSERT_TRUE(started.Started());
        const QByteArray before = FileBytes(path);
        HeldDisk disk;

        changeDateFormat(started.Window(), 2);
        ASSERT_TRUE(HandleEventsUntil([&] { return disk.Holding(); }));
        EXPECT_TRUE(WindowAnswers());
        EXPECT_EQ(GetDateTimeFormat(), 0x0200u) << "the program uses the change at once";
        ASSERT_EQ(told().size(), 1);
        EXPECT_TRUE(told()[0].contains(QStringLiteral("the disk is slow"))) << told()[0].toStdString();
        // Not yet where a kill cannot lose it, and said so.
        EXPECT_TRUE(told()[0].contains(QStringLiteral("is being written"))) << told()[0].toStdString();
        EXPECT_FALSE(told()[0].contains(QStringLiteral("is kept"))) << told()[0].toStdString();

        FileDialogRecorder files;
        files.Answer(project);
        ChooseFromMenu(started.Window(), Cmd::ID_OPEN_PROJECT);
        ASSERT_TRUE(HandleEventsUntil([&] { return started.Window().Document().GetProjectPath() == project; }));
        EXPECT_TRUE(WindowAnswers());
        EXPECT_EQ(store.ReadString(AppSettingsKey(), Settings::kProjectsPath), folder);
        EXPECT_TRUE(disk.Holding());
        EXPECT_EQ(FileBytes(path), before) << "nothing is on the disk yet";
        EXPECT_EQ(told().size(), 1) << "the remembered folder waits untold";

        disk.Open();
        EXPECT_TRUE(HandleEventsUntil([&] { return !store.HasWaitingChanges(); }));
        Platform::SettingsStore reread(path);
        EXPECT_EQ(reread.ReadNumber(AppSettingsKey(), QStringLiteral("DTFormat")), 0x0200u);
        EXPECT_EQ(reread.ReadString(AppSettingsKey(), Settings::kProjectsPath), folder);
        started.End();
        EXPECT_EQ(told().size(), 1);
        EXPECT_EQ(toldFailed(), 0);
    }
    {
        // The disk takes its time and then cannot take the file: the settings file's name
        // is a folder by then.
        StartedProgram started;
        ASSERT_TRUE(started.Started());
        const QByteArray before = FileBytes(path);
        boxes.boxes.clear();
        std::optional<HeldDisk> disk(std::in_place);
        changeDateFormat(started.Window(), 1);
        ASSERT_TRUE(HandleEventsUntil([&] { return disk->Holding(); }));
        ASSERT_EQ(told().size(), 1);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/in the way")));
        const auto restore = qScopeGuard(
            [&]
            {
                QDir(path).removeRecursively();
                QFile file(path);
                if (file.open(QIODevice::WriteOnly))
                    file.write(before);
            });
        disk.reset();
        EXPECT_TRUE(HandleEventsUntil([&] { return toldFailed() == 1; }));
        EXPECT_TRUE(HandleEventsUntil([&] { return !store.HasWaitingChanges(); }));
        started.End();
        EXPECT_EQ(toldFailed(), 1) << "told once";
        EXPECT_EQ(boxes.boxes.size(), 2u);
    }
    store.Reload();
}

#include "platform/core/SettingsStore.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/QStringPrint.h"
#include "tests/support/SaveDriver.h"
#include "tests/support/SettingsAnswerWait.h"
#include "tests/support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Platform::SettingsStore;

namespace
{
const QString kKey = QStringLiteral("Software\\Velmor\\Veskador 3\\Settings");
// The user "nobody": a file of another user, where the tests run as root.
constexpr uid_t kOtherUser = 65534;

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Settings that cannot be written: the lock file's name is taken by a folder.
void BlockWrites(const QString& path)
{
    const QString lock = path + QStringLiteral(".lock");
    QFile::remove(lock);
    ASSERT_TRUE(QDir().mkpath(lock));
}

void UnblockWrites(const QString& path)
{
    ASSERT_TRUE(QDir(path + QStringLiteral(".lock")).removeRecursively());
}

// Takes the settings' lock as another program does (the lock file made if `create`);
// -1 if it could not.
int HoldLock(const QString& path, bool create = false)
{
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), flags, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A settings file that holds one number (DTFormat 5), as it was before a test changes it.
struct SettingsStoreWithOneNumber : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(store.CreateKey(kKey));
        ASSERT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{5}));
        before = ReadFile(path);
    }
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    SettingsStore store{path};
    QByteArray before;
};
} // namespace

TEST(SettingsStore, KeepsTypesApartAndReportsMissingValues)
{
    TempDir dir;
    SettingsStore store(dir.File(QStringLiteral("registry.json")));
    EXPECT_FALSE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{3})) << "key does not exist yet";
    ASSERT_TRUE(store.CreateKey(kKey));
    EXPECT_TRUE(store.KeyExists(QStringLiteral("Software\\Velmor")));

    EXPECT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0102}));
    EXPECT_TRUE(store.Write(kKey, QStringLiteral("LanguageFile"), QStringLiteral("/opt/v3/Veskador 3")));
    EXPECT_TRUE(store.Write(kKey, QStringLiteral("Pos"), QByteArray("\x00\x01\xFF", 3)));

    EXPECT_EQ(store.ReadNumber(kKey, QStringLiteral("dtformat")), 0x0102u); // names ignore case
    EXPECT_FALSE(store.ReadString(kKey, QStringLiteral("DTFormat")).has_value());
    EXPECT_FALSE(store.ReadNumber(kKey, QStringLiteral("LanguageFile")).has_value());
    EXPECT_EQ(store.ReadBinary(kKey.toUpper(), QStringLiteral("Pos")), QByteArray("\x00\x01\xFF", 3));
    EXPECT_FALSE(store.Read(kKey, QStringLiteral("Missing")).has_value());
    EXPECT_FALSE(store.Read(QStringLiteral("Software\\Other"), QStringLiteral("DTFormat")).has_value());

    // Another store on the same file sees everything, with the names as written.
    SettingsStore again(store.FilePath());
    EXPECT_EQ(again.ReadString(kKey, QStringLiteral("LANGUAGEFILE")), QStringLiteral("/opt/v3/Veskador 3"));
    EXPECT_EQ(again.ReadBinary(kKey, QStringLiteral("Pos"))->size(), 3);
    EXPECT_TRUE(again.ValueNames(kKey).contains(QStringLiteral("DTFormat")));

    // A store in memory begun with the file's contents holds the same, and after the same
    // change its contents are the file's, but for the changes' stamps.
    auto fileBytes = [&]
    {
        QFile file(store.FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto unstamped = [](QByteArray bytes)
    { return QString::fromUtf8(bytes).remove(QRegularExpression(QStringLiteral(R"("stamps": \[[^"]*\],?)"))); };
    SettingsStore memory(SettingsStore::InMemory{}, fileBytes());
    EXPECT_EQ(memory.ReadBinary(kKey, QStringLiteral("Pos")), QByteArray("\x00\x01\xFF", 3));
    EXPECT_TRUE(memory.Write(kKey, QStringLiteral("DTFormat"), uint32_t{7}));
    EXPECT_TRUE(again.Write(kKey, QStringLiteral("DTFormat"), uint32_t{7}));
    EXPECT_EQ(unstamped(memory.FileBytes()), unstamped(fileBytes()));
    EXPECT_NE(memory.FileBytes(), fileBytes()) << "each change its own stamp";
    EXPECT_TRUE(memory.FilePath().isEmpty());

    EXPECT_TRUE(again.DeleteKey(QStringLiteral("Software\\Velmor")));
    EXPECT_FALSE(again.KeyExists(kKey));
}

TEST(SettingsStore, AFailedWriteLeavesTheStoreUnchanged)
{
    TempDir dir;
    // The file's folder is a regular file, so nothing can be written there.
    QFile blocker(dir.File(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore store(dir.File(QStringLiteral("blocked/registry.json")));
    EXPECT_FALSE(store.CreateKey(kKey));
    EXPECT_FALSE(store.KeyExists(kKey));
}

TEST(SettingsStore, TwoStoresOnOneFileKeepEachOthersValues)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    // Two program windows: each loaded the file once, then each changes its own values.
    SettingsStore first(path);
    SettingsStore second(path);
    ASSERT_TRUE(first.CreateKey(kKey));
    ASSERT_TRUE(second.CreateKey(kKey));
    const QString longPath = QStringLiteral("/home/user/") + QString(1000, u'p') + QStringLiteral("/");
    const std::pair<const char*, SettingsStore::Value> firstValues[] = {
        {"DTFormat", uint32_t{0x0302}},
        {"TopBit", uint32_t{0x80000000u}},
        {"AllBits", uint32_t{0xFFFFFFFFu}},
        {"Zero", uint32_t{0}},
        {"Pos", QByteArray("\x00\x80\xFF", 3)},
    };
    const std::pair<const char*, SettingsStore::Value> secondValues[] = {
        {"ProjectsPath", longPath},
        {"Empty", QString()},
        {"Umlaut", QStringLiteral("M\u00fcller \u6e2c")},
        {"NoBytes", QByteArray()},
    };
    for (const auto& [name, value] : firstValues)
        ASSERT_TRUE(first.Write(kKey, QString::fromLatin1(name), value)) << name;
    for (const auto& [name, value] : secondValues)
        ASSERT_TRUE(second.Write(kKey, QString::fromLatin1(name), value)) << name;
    // The first window writes again after the second: the second's values stay.
    ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0101}));
    EXPECT_EQ(first.ReadString(kKey, QStringLiteral("ProjectsPath")), longPath) << "the change read the file";

    SettingsStore restarted(path);
    EXPECT_EQ(restarted.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0101u);
    for (const auto& [name, value] : firstValues)
    {
        if (QLatin1String(name) != QLatin1String("DTFormat"))
        {
            EXPECT_EQ(restarted.Read(kKey, QString::fromLatin1(name)), value) << name;
        }
    }
    for (const auto& [name, value] : secondValues)
        EXPECT_EQ(restarted.Read(kKey, QString::fromLatin1(name)), value) << name;

    // A deleted value is gone for the other window's next change too.
    ASSERT_TRUE(second.DeleteValue(kKey, QStringLiteral("Zero")));
    ASSERT_TRUE(first.Write(kKey, QStringLiteral("Other"), uint32_t{1}));
    EXPECT_FALSE(SettingsStore(path).Read(kKey, QStringLiteral("Zero")).has_value());
}

TEST(SettingsStore, ValuesOfAnotherVersionsTypeAreKept)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    WriteFile(path, R"({"format":1,"keys":[{"key":"Software\\Velmor\\Veskador 3\\Settings","values":[)"
                    R"({"name":"Big","type":"qword","data":"123456789012"},)"
                    R"({"name":"DTFormat","type":"number","data":4294967295}]}]})");
    SettingsStore store(path);
    EXPECT_EQ(store.ReadNumber(kKey, QStringLiteral("DTFormat")), 0xFFFFFFFFu);
    EXPECT_FALSE(store.Read(kKey, QStringLiteral("Big")).has_value());
    EXPECT_FALSE(store.ValueNames(kKey).contains(QStringLiteral("Big")));
    ASSERT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{1}));
    EXPECT_TRUE(ReadFile(path).contains(R"("type": "qword")")) << ReadFile(path).toStdString();
}

namespace
{
// A key nested 2,000 levels deep (6 KB), one of 32 levels of 2,000 characters each whose
// parents' paths add up to more than a megabyte (64 KB), and a file of a megabyte.
QByteArray DeepKeyFile(int levels, int nameLength)
{
    const QByteArray name(nameLength, 'A');
    QByteArray path = name;
    for (int level = 1; level < levels; ++level)
        path += "\\\\" + name;
    return R"({"keys":[{"key":")" + path + R"(","values":[]}]})";
}

QByteArray LargeFile()
{
    return R"({"keys":[{"key":"A","values":[{"name":"S","type":"string","data":")" + QByteArray(1100000, 'x') +
           R"("}]}]})";
}

// A settings file of exactly the given size: key A holds one string, S, that fills it.
const QByteArray kFillHead = R"({"keys":[{"key":"A","values":[{"name":"S","type":"string","data":")";
const QByteArray kFillTail = R"("}]}]})";
QByteArray FileOfSize(qsizetype size)
{
    return kFillHead + QByteArray(size - kFillHead.size() - kFillTail.size(), 'x') + kFillTail;
}

// The limits of what the program reads (and so writes): a key this deep, a file this large.
constexpr int kDeepestKey = 32;
constexpr qsizetype kLargestFile = 512 * 1024;

// The key of DeepKeyFile(levels, 1).
QString KeyOfDepth(int levels)
{
    QStringList names;
    for (int level = 0; level < levels; ++level)
        names << QStringLiteral("A");
    return names.join(u'\\');
}
} // namespace

TEST(SettingsStore, FilesAtTheLimitsAreRead)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString key;          // a key the store then holds
        qsizetype stringSize; // of value S under it; -1: none
    } cases[] = {
        {"a key 32 levels deep", DeepKeyFile(kDeepestKey, 1), KeyOfDepth(kDeepestKey), -1},
        {"a file of exactly 512 KiB", FileOfSize(kLargestFile), QStringLiteral("A"),
         kLargestFile - kFillHead.size() - kFillTail.size()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        WriteFile(path, c.bytes);
        SettingsStore store(path);
        std::vector<SettingsStore::Damage> told;
        store.SetDamageReporter([&](const SettingsStore::Damage& d) { told.push_back(d); });
        EXPECT_TRUE(told.empty()) << (told.empty() ? "" : told[0].reason.toStdString());
        EXPECT_TRUE(store.KeyExists(c.key));
        const auto value = store.ReadString(c.key, QStringLiteral("S"));
        EXPECT_EQ(value ? value->size() : -1, c.stringSize);
    }
}

TEST(SettingsStore, ADamagedFileIsKeptAndReportedOnceAndNotOverwrittenByDefaults)
{
    struct Case
    {
        const char* what;
        QByteArray bytes; // empty: a folder in place of the file
        const char* reasonPart;
    } cases[] = {
        {"not JSON", "{ \"keys\": [ ", "byte"},
        {"empty file", "", "byte"},
        {"JSON of another layout", "[1, 2, 3]", "layout"},
        {"keys not a list", R"({"keys": {"a": 1}})", "layout"},
        {"negative number", R"({"keys":[{"key":"A","values":[{"name":"N","type":"number","data":-1}]}]})", "A\\N"},
        {"number too large", R"({"keys":[{"key":"A","values":[{"name":"N","type":"number","data":4294967296}]}]})", "A\\N"},
        {"binary not hex", R"({"keys":[{"key":"A","values":[{"name":"B","type":"binary","data":"xyz"}]}]})", "A\\B"},
        {"a folder", QByteArray(), "ordinary"},
        {"a pipe", QByteArray(), "ordinary"},
        {"another user's file", R"({"keys":[{"key":"A","values":[{"name":"N","type":"number","data":7}]}]})",
         "another user"},
        {"a key 33 levels deep", DeepKeyFile(kDeepestKey + 1, 1), "levels"},
        {"a key nested 2,000 levels deep", DeepKeyFile(2000, 1), "levels"},
        {"a key whose parents take more than a megabyte", DeepKeyFile(32, 2000), "KB"},
        {"one byte larger than any settings file", FileOfSize(kLargestFile + 1), "KB"},
        {"a megabyte", LargeFile(), "KB"},
    };
    // The reasons come from the string table, which the program fills.
    auto& texts = Platform::StringTable::Instance();
    texts.Set(StringId::IDS_SETTINGS_NOT_JSON, QStringLiteral("error at byte %1"));
    texts.Set(StringId::IDS_SETTINGS_WRONG_LAYOUT, QStringLiteral("another layout"));
    texts.Set(StringId::IDS_SETTINGS_BAD_VALUE, QStringLiteral("value %1"));
    texts.Set(StringId::IDS_SETTINGS_CANNOT_OPEN, QStringLiteral("cannot be opened (%1)"));
    texts.Set(StringId::IDS_SETTINGS_TOO_DEEP, QStringLiteral("deeper than %1 levels"));
    texts.Set(StringId::IDS_SETTINGS_TOO_LARGE, QStringLiteral("larger than %1 KB"));
    texts.Set(StringId::IDS_SETTINGS_NOT_REGULAR, QStringLiteral("not an ordinary file"));
    texts.Set(StringId::IDS_SETTINGS_OTHER_USER, QStringLiteral("another user's"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        const bool folder = QLatin1String(c.what) == QLatin1String("a folder");
        const bool pipe = QLatin1String(c.what) == QLatin1String("a pipe");
        const bool otherUser = QLatin1String(c.what) == QLatin1String("another user's file");
        if (otherUser && ::geteuid() != 0)
            continue; // only root can give a file to another user
        if (folder)
            ASSERT_TRUE(QDir().mkpath(path));
        else if (pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            WriteFile(path, c.bytes);
        if (otherUser)
        {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
        }
        // A pipe is never read here either: that would wait for a writer.
        const auto same = [&](const QString& file)
        {
            struct stat st{};
            return ::lstat(QFile::encodeName(file).constData(), &st) == 0 &&
                   (folder ? S_ISDIR(st.st_mode) : pipe ? S_ISFIFO(st.st_mode) : ReadFile(file) == c.bytes);
        };
        // An earlier damage's backup is never replaced.
        WriteFile(path + QStringLiteral(".bad1"), "earlier");

        SettingsStore store(path);
        std::vector<SettingsStore::Damage> told;
        store.SetDamageReporter([&](const SettingsStore::Damage& d) { told.push_back(d); });
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].file, path);
        EXPECT_TRUE(told[0].reason.contains(QLatin1String(c.reasonPart))) << told[0].reason.toStdString();
        EXPECT_EQ(told[0].backup, path + QStringLiteral(".bad2"));

        // Start-up: keys and defaults live in memory, the user's file stays as it was.
        EXPECT_TRUE(store.CreateKey(kKey));
        EXPECT_TRUE(store.WriteDefault(kKey, QStringLiteral("DTFormat"), uint32_t{0}));
        EXPECT_TRUE(store.WriteDefault(kKey, QStringLiteral("LanguageFile"), QStringLiteral("/opt/v3")));
        EXPECT_EQ(store.ReadNumber(kKey, QStringLiteral("DTFormat")), 0u);
        EXPECT_FALSE(store.KeyExists(QStringLiteral("A")));
        EXPECT_TRUE(same(path));
        store.Reload();
        EXPECT_EQ(told.size(), 1u) << "the same damage is told once";

        // A changed setting keeps the damaged file as the next free backup and writes anew.
        EXPECT_TRUE(store.CreateKey(kKey));
        EXPECT_TRUE(store.WriteDefault(kKey, QStringLiteral("LanguageFile"), QStringLiteral("/opt/v3")));
        ASSERT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0203}));
        EXPECT_EQ(told.size(), 1u);
        EXPECT_EQ(ReadFile(path + QStringLiteral(".bad1")), "earlier");
        EXPECT_TRUE(same(path + QStringLiteral(".bad2")));
        SettingsStore again(path);
        EXPECT_FALSE(again.KeyExists(QStringLiteral("A")));
        EXPECT_EQ(again.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0203u);
        EXPECT_EQ(again.ReadString(kKey, QStringLiteral("LanguageFile")), QStringLiteral("/opt/v3"))
            << "the defaults in memory are written with the change";
    }
}

TEST_F(SettingsStoreWithOneNumber, NoChangeWritesAFileTheStoreWouldNotRead)
{
    // Keys as deep as the reader takes them, and not one level deeper.
    EXPECT_TRUE(store.CreateKey(KeyOfDepth(kDeepestKey)));
    for (const int levels : {kDeepestKey + 1, 40})
    {
        EXPECT_FALSE(store.CreateKey(KeyOfDepth(levels))) << levels;
        EXPECT_FALSE(store.KeyExists(KeyOfDepth(levels))) << levels;
    }
    // A value that makes the file exactly as large as the reader takes is written; one
    // character more, or far more, is refused with the file and the reason, and the file
    // and the store stay as they were.
    const QString huge = QStringLiteral("Huge");
    ASSERT_TRUE(store.Write(kKey, huge, QString(1000, u'h')));
    const qsizetype fill = 1000 + kLargestFile - ReadFile(path).size();
    ASSERT_TRUE(store.Write(kKey, huge, QString(fill, u'h')));
    EXPECT_EQ(ReadFile(path).size(), kLargestFile);
    before = ReadFile(path);
    for (const qsizetype size : {fill + 1, qsizetype{1100000}})
    {
        EXPECT_FALSE(store.Write(kKey, huge, QString(size, u'h'))) << size;
        EXPECT_TRUE(store.LastError().startsWith(path)) << store.LastError().toStdString();
        EXPECT_EQ(store.ReadString(kKey, huge)->size(), fill) << size;
        EXPECT_EQ(ReadFile(path), before) << size;
    }

    SettingsStore again(path);
    std::vector<SettingsStore::Damage> told;
    again.SetDamageReporter([&](const SettingsStore::Damage& d) { told.push_back(d); });
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(again.ReadNumber(kKey, QStringLiteral("DTFormat")), 5u);
    EXPECT_EQ(again.ReadString(kKey, huge)->size(), fill);
    EXPECT_TRUE(again.KeyExists(KeyOfDepth(kDeepestKey)));
}

TEST_F(SettingsStoreWithOneNumber, AFailedWriteLeavesTheFileAndTheStoreAsTheyWere)
{
    // The lock file's name is taken by a folder, so the file cannot be written.
    BlockWrites(path);
    EXPECT_FALSE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{6}));
    EXPECT_TRUE(store.LastError().startsWith(path)) << store.LastError().toStdString();
    EXPECT_GT(store.LastError().size(), path.size() + 2) << "a reason follows the file";
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(store.ReadNumber(kKey, QStringLiteral("DTFormat")), 5u);
    UnblockWrites(path);
    EXPECT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{6}));
    EXPECT_TRUE(store.LastError().isEmpty());
}

// The file a change writes keeps the old file's permission bits but is always readable
// and writable by its owner: copied at mode 000 it could not be read at the next start,
// and the change would be lost. (Checked by the bits: root may read any file.)
TEST_F(SettingsStoreWithOneNumber, ARewrittenFileIsTheOwnersToReadAndWriteWhateverTheOldMode)
{
    struct Case
    {
        mode_t old;
        mode_t rewritten;
    } cases[] = {
        {0000, 0600}, {0200, 0600}, {0400, 0600}, {0444, 0644}, {0640, 0640}, {0604, 0604}, {0755, 0755},
    };
    uint32_t format = 5;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.old);
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::chmod(name.constData(), c.old), 0);
        // As a program window starts on the file and the user then changes a setting.
        SettingsStore window(path);
        ASSERT_TRUE(window.CreateKey(kKey));
        ASSERT_TRUE(window.Write(kKey, QStringLiteral("DTFormat"), ++format));
        struct stat st{};
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.rewritten);
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), format);
    }
}

TEST(SettingsStore, AWriterKilledMidSaveLeavesACompleteFile)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    {
        SettingsStore store(path);
        ASSERT_TRUE(store.CreateKey(kKey));
        ASSERT_TRUE(store.Write(kKey, QStringLiteral("Big"), QString(200000, QLatin1Char('a'))));
    }
    for (int round = 0; round < 12; ++round)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            SettingsStore store(path);
            for (int i = 0;; ++i)
                store.Write(kKey, QStringLiteral("Big"), QString(200000, QChar(u'b' + (i % 20))));
        }
        ::usleep(2000 + round * 1500);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        SettingsStore reread(path);
        const auto big = reread.ReadString(kKey, QStringLiteral("Big"));
        ASSERT_TRUE(big.has_value()) << "round " << round;
        ASSERT_EQ(big->size(), 200000);
        EXPECT_EQ(big->count(big->front()), 200000);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bad1")));
    }
}

// Two program instances change settings at the same time, each its own value over and
// over: every change goes in whole, neither loses the other's, and no file is left behind.
TEST(SettingsStore, TwoProgramsChangingSettingsTogetherKeepEachOthersChanges)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    {
        SettingsStore store(path);
        ASSERT_TRUE(store.CreateKey(kKey));
    }
    constexpr uint32_t kChanges = 100;
    const QString names[] = {QStringLiteral("First"), QStringLiteral("Second")};
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c)
    {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0)
        {
            // Both start when the test closes the pipe.
            ::close(start[1]);
            char byte;
            if (::read(start[0], &byte, 1) != 0)
                ::_exit(2);
            SettingsStore store(path);
            for (uint32_t i = 1; i <= kChanges; ++i)
            {
                if (!store.Write(kKey, names[c], i))
                    ::_exit(1);
                // Only this program changes this value: a file without it lost a change.
                if (!store.HasWaitingChanges() && SettingsStore(path).ReadNumber(kKey, names[c]) != i)
                    ::_exit(3);
            }
            // A change that met the other's lock waits in memory, and goes in once the
            // lock is free.
            while (store.WriteWaiting() == SettingsStore::NWaiting::locked)
                ::usleep(1000);
            ::_exit(store.HasWaitingChanges() ? 4 : 0);
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    SettingsStore reread(path);
    EXPECT_EQ(reread.ReadNumber(kKey, names[0]), kChanges);
    EXPECT_EQ(reread.ReadNumber(kKey, names[1]), kChanges);
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"registry.json", "registry.json.lock"}));
}

// Another program instance stopped while it holds the lock of the file's changes (a
// process of its own, stopped): reading, starting and changing settings go on without it,
// each change waits in memory, and once the lock is free the waiting changes go in over
// what the other program wrote meanwhile, or, when they cannot, are dropped and said so.
TEST(SettingsStore, ALockHeldByAStoppedProgramHoldsNothingUpAndLosesNothing)
{
    enum class NThen
    {
        writeWaiting,
        nextChange,
        cannotWrite,
    };
    for (const NThen then : {NThen::writeWaiting, NThen::nextChange, NThen::cannotWrite})
    {
        SCOPED_TRACE(int(then));
        TempDir dir;
        TempDir driverSettings;
        const QString path = dir.File(QStringLiteral("registry.json"));
        {
            SettingsStore first(path);
            ASSERT_TRUE(first.CreateKey(kKey));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{5}));
        }
        SaveDriver other({QStringLiteral("settings"), path}, driverSettings.Path());
        ASSERT_EQ(other.Ask(QStringLiteral("lock")), QStringList{"ok"});
        ASSERT_EQ(other.Ask(QStringLiteral("set Other 7")), QStringList{"ok"});
        other.Stop();
        const QByteArray held = ReadFile(path);

        // A window starts and reads while the lock is held (the holder lets go only when
        // told): nothing to write, nothing waits, nobody is told.
        SettingsStore window(path);
        QStringList told;
        window.SetWaitingReporter([&](const QString& file, bool, SettingsStore::NWaitFor) { told << file; });
        EXPECT_TRUE(window.CreateKey(kKey));
        EXPECT_TRUE(window.WriteDefault(kKey, QStringLiteral("DTFormat"), uint32_t{0}));
        EXPECT_EQ(window.ReadStored(kKey, QStringLiteral("Other")), SettingsStore::Value(uint32_t{7}));
        EXPECT_FALSE(window.HasWaitingChanges());
        EXPECT_TRUE(told.isEmpty());

        // Changes go into memory and wait; the file stays the other program's.
        EXPECT_TRUE(window.Write(kKey, QStringLiteral("DTFormat"), uint32_t{9}));
        EXPECT_TRUE(window.WritePart(kKey, QStringLiteral("Counter"), 0x0001, 0x00FF));
        EXPECT_TRUE(window.HasWaitingChanges());
        EXPECT_EQ(told, (QStringList{path, path}));
        EXPECT_EQ(window.ReadNumber(kKey, QStringLiteral("DTFormat")), 9u);
        EXPECT_EQ(window.ReadStored(kKey, QStringLiteral("DTFormat")), SettingsStore::Value(uint32_t{9}))
            << "reading the file keeps what waits";
        EXPECT_EQ(window.WriteWaiting(), SettingsStore::NWaiting::locked);
        EXPECT_EQ(ReadFile(path), held);

        // The other program goes on, changes a value of its own and the other part of the
        // counter, and lets the lock go.
        other.Continue();
        ASSERT_EQ(other.Ask(QStringLiteral("part Counter 0x0200 0xFF00")), QStringList{"ok"});
        ASSERT_EQ(other.Ask(QStringLiteral("unlock")), QStringList{"ok"});
        // Reading never goes through the lock, so it neither waits for it nor writes
        // what waits: only a change or WriteWaiting does.
        const QByteArray freed = ReadFile(path);
        EXPECT_EQ(window.ReadStored(kKey, QStringLiteral("Counter")), SettingsStore::Value(uint32_t{0x0201}));
        EXPECT_EQ(window.ReadNumber(kKey, QStringLiteral("DTFormat")), 9u);
        EXPECT_TRUE(window.HasWaitingChanges());
        EXPECT_EQ(ReadFile(path), freed);
        switch (then)
        {
        case NThen::writeWaiting:
            EXPECT_EQ(window.WriteWaiting(), SettingsStore::NWaiting::written);
            break;
        case NThen::nextChange:
            EXPECT_TRUE(window.Write(kKey, QStringLiteral("Last"), uint32_t{1}));
            break;
        case NThen::cannotWrite:
            BlockWrites(path);
            EXPECT_EQ(window.WriteWaiting(), SettingsStore::NWaiting::failed);
            EXPECT_TRUE(window.LastError().startsWith(path)) << window.LastError().toStdString();
            break;
        }
        EXPECT_FALSE(window.HasWaitingChanges());
        SettingsStore reread(path);
        EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("Other")), 7u) << "the other program's value stays";
        if (then == NThen::cannotWrite)
        {
            EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("DTFormat")), 5u);
            EXPECT_EQ(window.ReadNumber(kKey, QStringLiteral("DTFormat")), 5u) << "the store holds the file";
            EXPECT_EQ(window.ReadNumber(kKey, QStringLiteral("Counter")), 0x0200u);
        }
        else
        {
            EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("DTFormat")), 9u);
            EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("Counter")), 0x0201u)
                << "a change of one part of a value keeps the other program's later change of the other";
            EXPECT_EQ(window.ReadNumber(kKey, QStringLiteral("Counter")), 0x0201u);
        }
        EXPECT_EQ(told.size(), 2);
    }
}

// Reading a store never touches the lock: no lock file appears where there was none.
TEST(SettingsStore, ReadingTakesNoLock)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    WriteFile(path, R"({"keys":[{"key":"Software\\Velmor\\Veskador 3\\Settings","values":[)"
                    R"({"name":"DTFormat","type":"number","data":3}]}]})");
    SettingsStore store(path);
    EXPECT_EQ(store.ReadNumber(kKey, QStringLiteral("DTFormat")), 3u);
    EXPECT_EQ(store.ReadStored(kKey, QStringLiteral("DTFormat")), SettingsStore::Value(uint32_t{3}));
    store.Reload();
    EXPECT_TRUE(store.KeyExists(kKey));
    EXPECT_EQ(store.WriteWaiting(), SettingsStore::NWaiting::none);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".lock")));
}

// Writing what the file holds already writes nothing: no lock is taken, nothing waits,
// nobody is told, and a file that cannot be written or is damaged stays as it is. A value
// another program window changed since is written, though memory held it, and so is one set
// again while another program holds the lock (it may have stamped a change of the value it
// has not written yet, and the value set again is the later choice): it waits.
TEST_F(SettingsStoreWithOneNumber, WritingTheStoredValueWritesNothing)
{
    ASSERT_TRUE(store.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/home/u/projects/")));
    ASSERT_TRUE(store.Write(kKey, QStringLiteral("Pos"), QByteArray("\x01\x02", 2)));
    ASSERT_TRUE(store.Write(kKey, QStringLiteral("LanguageFile"), QStringLiteral("/opt/v3")));
    const QByteArray damaged = "{ \"keys\": [";
    enum class NFile
    {
        lockedByAStoppedProgram,
        cannotBeWritten,
        damaged,
    };
    for (const NFile state : {NFile::lockedByAStoppedProgram, NFile::cannotBeWritten, NFile::damaged})
    {
        SCOPED_TRACE(int(state));
        TempDir otherSettings;
        std::optional<SaveDriver> other;
        if (state == NFile::lockedByAStoppedProgram)
        {
            other.emplace(QStringList{QStringLiteral("settings"), path}, otherSettings.Path());
            ASSERT_EQ(other->Ask(QStringLiteral("lock")), QStringList{"ok"});
            other->Stop();
        }
        if (state == NFile::cannotBeWritten)
        {
            BlockWrites(path);
        }
        const QByteArray was = ReadFile(path);
        SettingsStore window(path);
        if (state == NFile::damaged)
        {
            // A program window that started on the file and wrote its defaults into memory
            // before the file was damaged by hand.
            WriteFile(path, damaged);
            window.Reload();
        }
        const bool locked = state == NFile::lockedByAStoppedProgram;
        QStringList told;
        window.SetWaitingReporter([&](const QString& file, bool, SettingsStore::NWaitFor) { told << file; });
        if (state != NFile::damaged)
        {
            EXPECT_TRUE(window.Write(kKey, QStringLiteral("DTFormat"), uint32_t{5}));
            EXPECT_TRUE(window.Write(kKey, QStringLiteral("dtformat"), uint32_t{5})) << "names ignore case";
            EXPECT_TRUE(window.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/home/u/projects/")));
            EXPECT_TRUE(window.Write(kKey, QStringLiteral("Pos"), QByteArray("\x01\x02", 2)));
            EXPECT_TRUE(window.WritePart(kKey, QStringLiteral("DTFormat"), 5, 0x00FF));
        }
        // As a start does; while the file is damaged, into memory.
        EXPECT_TRUE(window.CreateKey(kKey));
        ASSERT_TRUE(window.WriteDefault(kKey, QStringLiteral("LanguageFile"), QStringLiteral("/opt/v3")));
        EXPECT_TRUE(window.Write(kKey, QStringLiteral("LanguageFile"), QStringLiteral("/opt/v3")));
        EXPECT_TRUE(window.LastError().isEmpty() || locked) << window.LastError().toStdString();
        EXPECT_EQ(window.HasWaitingChanges(), locked);
        EXPECT_EQ(told.isEmpty(), !locked);
        EXPECT_EQ(ReadFile(path), state == NFile::damaged ? damaged : was);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bad1")));

        // A value of another type is a change.
        if (state == NFile::lockedByAStoppedProgram)
        {
            EXPECT_TRUE(window.Write(kKey, QStringLiteral("DTFormat"), QStringLiteral("5")));
            EXPECT_TRUE(window.HasWaitingChanges());
            // Written once the lock is free, and the number stored again for the next case.
            other->Continue();
            ASSERT_EQ(other->Ask(QStringLiteral("unlock")), QStringList{"ok"});
            EXPECT_EQ(window.WriteWaiting(), SettingsStore::NWaiting::written);
            ASSERT_TRUE(window.Write(kKey, QStringLiteral("DTFormat"), uint32_t{5}));
        }
        if (state == NFile::cannotBeWritten)
        {
            EXPECT_FALSE(window.Write(kKey, QStringLiteral("DTFormat"), QStringLiteral("5")));
            UnblockWrites(path);
        }
        if (state == NFile::damaged)
            WriteFile(path, was);
    }

    // Another window stores another folder; this one, whose memory still holds the old
    // folder, stores it back.
    SettingsStore second(path);
    ASSERT_TRUE(second.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/mnt/other/")));
    ASSERT_TRUE(store.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/home/u/projects/")));
    EXPECT_EQ(SettingsStore(path).ReadString(kKey, QStringLiteral("ProjectsPath")),
              QStringLiteral("/home/u/projects/"));

    // The file removed by hand while the program runs: the values memory held are stored
    // again, a value read and changed in one go as well.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(store.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/home/u/projects/")));
    EXPECT_TRUE(store.WritePart(kKey, QStringLiteral("DTFormat"), 7, 0x00FF));
    SettingsStore reread(path);
    EXPECT_EQ(reread.ReadString(kKey, QStringLiteral("ProjectsPath")), QStringLiteral("/home/u/projects/"));
    EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("DTFormat")), 7u);
}

// Another program holds the lock from a change until after this program ends (a process of
// its own, stopped). The changes that still wait at the end go into a pending file beside
// the settings file; the next start takes them over (and reads them at once, while the
// lock is still held), and the first store that gets the lock, the next start's or another
// window's that runs already, writes them over what the file holds then and removes the
// pending file. Nothing of what the other program wrote meanwhile is lost.
TEST(SettingsStore, ChangesStillWaitingAtTheEndAreWrittenByTheNextStartOrAnotherWindow)
{
    enum class NWriter
    {
        nextStart,
        windowRunningBefore,
    };
    const QString key2 = kKey + QStringLiteral("\\Sub");
    for (const NWriter writer : {NWriter::nextStart, NWriter::windowRunningBefore})
    {
        SCOPED_TRACE(int(writer));
        TempDir dir;
        TempDir driverSettings;
        const QString path = dir.File(QStringLiteral("registry.json"));
        {
            SettingsStore first(path);
            ASSERT_TRUE(first.CreateKey(key2));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{5}));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("Gone"), uint32_t{1}));
            ASSERT_TRUE(first.Write(key2, QStringLiteral("Deep"), uint32_t{1}));
        }
        std::optional<SettingsStore> running;
        if (writer == NWriter::windowRunningBefore)
            running.emplace(path);
        SaveDriver other({QStringLiteral("settings"), path}, driverSettings.Path());
        ASSERT_EQ(other.Ask(QStringLiteral("lock")), QStringList{"ok"});
        other.Stop();
        {
            SettingsStore window(path);
            ASSERT_TRUE(window.Write(kKey, QStringLiteral("DTFormat"), uint32_t{9}));
            ASSERT_TRUE(window.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/home/u/p/")));
            ASSERT_TRUE(window.DeleteValue(kKey, QStringLiteral("Gone")));
            ASSERT_TRUE(window.DeleteKey(key2));
            ASSERT_TRUE(window.CreateKey(kKey + QStringLiteral("\\New\\Deeper")));
            EXPECT_EQ(window.WriteWaiting(), SettingsStore::NWaiting::locked);
            // The program ends.
            EXPECT_TRUE(window.SaveWaiting()) << window.LastError().toStdString();
            EXPECT_TRUE(window.SaveWaiting()) << "what is in a file already is not saved again";
        }
        const QStringList pending =
            QDir(dir.Path()).entryList({QStringLiteral("registry.json.pending-*")}, QDir::Files);
        ASSERT_EQ(pending.size(), 1) << pending.join(u' ').toStdString();

        // A start while the lock is still held uses the changes at once, and keeps its own
        // change apart from them.
        std::optional<SettingsStore> next;
        next.emplace(path);
        EXPECT_TRUE(next->HasWaitingChanges());
        EXPECT_EQ(next->ReadNumber(kKey, QStringLiteral("DTFormat")), 9u);
        EXPECT_FALSE(next->Read(kKey, QStringLiteral("Gone")).has_value());
        EXPECT_FALSE(next->KeyExists(key2));
        EXPECT_TRUE(next->KeyExists(kKey + QStringLiteral("\\New\\Deeper")));
        if (writer == NWriter::windowRunningBefore)
            next.reset(); // it ends again before the lock is free, with nothing of its own

        other.Continue();
        ASSERT_EQ(other.Ask(QStringLiteral("set Other 7")), QStringList{"ok"});
        ASSERT_EQ(other.Ask(QStringLiteral("unlock")), QStringList{"ok"});
        if (writer == NWriter::nextStart)
        {
            EXPECT_EQ(next->WriteWaiting(), SettingsStore::NWaiting::written);
            EXPECT_FALSE(next->HasWaitingChanges());
        }
        else
        {
            EXPECT_FALSE(running->HasWaitingChanges()) << "only its next change takes it over";
            ASSERT_TRUE(running->Write(kKey, QStringLiteral("Mine"), uint32_t{3}));
            EXPECT_EQ(running->ReadNumber(kKey, QStringLiteral("DTFormat")), 9u);
        }
        SettingsStore reread(path);
        EXPECT_FALSE(reread.HasWaitingChanges());
        EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("DTFormat")), 9u);
        EXPECT_EQ(reread.ReadString(kKey, QStringLiteral("ProjectsPath")), QStringLiteral("/home/u/p/"));
        EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("Other")), 7u) << "the other program's value stays";
        EXPECT_FALSE(reread.Read(kKey, QStringLiteral("Gone")).has_value());
        EXPECT_FALSE(reread.KeyExists(key2));
        EXPECT_TRUE(reread.KeyExists(kKey + QStringLiteral("\\New\\Deeper")));
        if (writer == NWriter::windowRunningBefore)
        {
            EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("Mine")), 3u);
        }
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"registry.json", "registry.json.lock"}));

        // A store that took the pending file over and saw it written by another does not
        // write it again over later changes.
        if (next)
        {
            SettingsStore later(path);
            ASSERT_TRUE(later.Write(kKey, QStringLiteral("DTFormat"), uint32_t{1}));
            ASSERT_TRUE(next->Write(kKey, QStringLiteral("Last"), uint32_t{1}));
            EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 1u);
        }
    }
}

// A settings file that is a symbolic link (a settings folder kept elsewhere) stays a link:
// its target is replaced, from the target's own folder, and nothing is left behind.
TEST(SettingsStore, ASettingsFileThatIsALinkIsWrittenThroughIt)
{
    struct Case
    {
        const char* what;
        const char* link;   // the link's text; "@" stands for the other folder
        bool targetExists;
    } cases[] = {
        {"relative link", "../real/settings.json", true},
        {"absolute link", "@/settings.json", true},
        {"link to a link", "@/second-link.json", true},
        {"link to a file not written yet", "@/settings.json", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir root;
        ASSERT_TRUE(QDir().mkpath(root.File(QStringLiteral("config"))));
        ASSERT_TRUE(QDir().mkpath(root.File(QStringLiteral("real"))));
        const QString real = root.File(QStringLiteral("real"));
        const QString target = real + QStringLiteral("/settings.json");
        const QString path = root.File(QStringLiteral("config/registry.json"));
        if (c.targetExists)
        {
            SettingsStore seed(target);
            ASSERT_TRUE(seed.CreateKey(kKey));
            ASSERT_TRUE(seed.Write(kKey, QStringLiteral("Kept"), uint32_t{4}));
            ASSERT_TRUE(QFile::remove(target + QStringLiteral(".lock")));
        }
        ASSERT_EQ(::symlink("settings.json", QFile::encodeName(real + QStringLiteral("/second-link.json")).constData()),
                  0);
        const QString link = QString::fromLatin1(c.link).replace(QLatin1Char('@'), real);
        ASSERT_EQ(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(path).constData()), 0);

        SettingsStore store(path);
        EXPECT_EQ(store.ReadNumber(kKey, QStringLiteral("Kept")), c.targetExists ? std::optional<uint32_t>(4u)
                                                                                 : std::nullopt);
        ASSERT_TRUE(store.CreateKey(kKey));
        ASSERT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0203}));
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        EXPECT_TRUE(QFileInfo(real + QStringLiteral("/second-link.json")).isSymLink());
        EXPECT_EQ(SettingsStore(target).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0203u);
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("Kept")),
                  c.targetExists ? std::optional<uint32_t>(4u) : std::nullopt);
        EXPECT_EQ(QDir(real).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{"second-link.json", "settings.json"}));
        EXPECT_EQ(QDir(root.File(QStringLiteral("config"))).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{"registry.json", "registry.json.lock"}));
    }
}

// A settings file that is a link to what is not the user's own regular file (a pipe, the
// null device, a folder, another user's settings): nothing is read from it or written through it, nothing there is
// renamed, the settings live in memory for the run, and the start tells it once (the null
// device quietly). A link to the user's own file is written through and stays a link.
TEST(SettingsStore, ALinkToAnythingButTheUsersOwnFileKeepsTheSettingsInMemory)
{
    enum class NTarget
    {
        pipe,
        nullDevice,
        folder,
        otherUsersFile,
        ownFile,
    };
    const struct
    {
        const char* what;
        NTarget target;
        const char* reason;
    } cases[] = {
        {"a pipe", NTarget::pipe, "not an ordinary file"},
        {"the null device", NTarget::nullDevice, ""},
        {"a folder", NTarget::folder, "not an ordinary file"},
        {"another user's settings", NTarget::otherUsersFile, "another user's"},
        {"the user's own file", NTarget::ownFile, ""},
    };
    auto& texts = Platform::StringTable::Instance();
    texts.Set(StringId::IDS_SETTINGS_NOT_REGULAR, QStringLiteral("not an ordinary file"));
    texts.Set(StringId::IDS_SETTINGS_OTHER_USER, QStringLiteral("another user's"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.target == NTarget::otherUsersFile && ::geteuid() != 0)
            continue; // only root can give a file to another user
        TempDir config;
        TempDir outside;
        const QString path = config.File(QStringLiteral("registry.json"));
        QString target = outside.File(QStringLiteral("target"));
        int pipeEnds = -1;
        const QByteArray kept = R"({"keys":[{"key":"A","values":[{"name":"N","type":"number","data":7}]}]})";
        switch (c.target)
        {
        case NTarget::pipe:
            ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            // Held open at both ends: whatever is read from it or written into it shows.
            pipeEnds = ::open(QFile::encodeName(target).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(pipeEnds, 0);
            ASSERT_EQ(::write(pipeEnds, kept.constData(), size_t(kept.size())), kept.size());
            break;
        case NTarget::nullDevice:
            target = QStringLiteral("/dev/null");
            break;
        case NTarget::folder:
            ASSERT_TRUE(QDir().mkpath(target));
            break;
        case NTarget::otherUsersFile:
            WriteFile(target, kept);
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), kOtherUser, kOtherUser), 0);
            break;
        case NTarget::ownFile:
            WriteFile(target, kept);
            break;
        }
        const auto closePipe = qScopeGuard([&] { if (pipeEnds >= 0) ::close(pipeEnds); });
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        struct stat before{};
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &before), 0);
        const QStringList outsideBefore = QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

        std::vector<SettingsStore::Damage> told;
        {
            SettingsStore store(path);
            store.SetDamageReporter([&](const SettingsStore::Damage& d) { told.push_back(d); });
            ASSERT_TRUE(store.CreateKey(kKey));
            ASSERT_TRUE(store.WriteDefault(kKey, QStringLiteral("LanguageFile"), QStringLiteral("/opt/v3")));
            ASSERT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0203}));
            ASSERT_TRUE(store.Remember(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/p/")));
            EXPECT_EQ(store.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0203u) << "the program uses the change";
            EXPECT_FALSE(store.HasWaitingChanges());
            EXPECT_EQ(store.WriteWaiting(), SettingsStore::NWaiting::none);
            EXPECT_TRUE(store.SaveWaiting());
            EXPECT_EQ(store.ReadNumber(QStringLiteral("A"), QStringLiteral("N")),
                      c.target == NTarget::ownFile ? std::optional<uint32_t>(7u) : std::nullopt);
        }
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the settings file stays a link";
        struct stat after{};
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (c.target == NTarget::ownFile)
        {
            EXPECT_EQ(told.size(), 0u);
            EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0203u) << "written through";
            EXPECT_EQ(SettingsStore(target).ReadNumber(QStringLiteral("A"), QStringLiteral("N")), 7u);
            continue;
        }
        EXPECT_EQ(after.st_ino, before.st_ino) << "the target was replaced";
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        if (c.target == NTarget::nullDevice)
        {
            EXPECT_EQ(told.size(), 0u) << "settings sent nowhere on purpose";
        }
        else
        {
            ASSERT_EQ(told.size(), 1u) << "told once";
            EXPECT_EQ(told[0].what, SettingsStore::Damage::NFile::notKept);
            EXPECT_EQ(told[0].file, path);
            EXPECT_TRUE(told[0].reason.startsWith(target)) << told[0].reason.toStdString();
            EXPECT_TRUE(told[0].reason.endsWith(QLatin1String(c.reason))) << told[0].reason.toStdString();
        }
        if (c.target != NTarget::nullDevice)
        {
            EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden),
                      outsideBefore) << "nothing came or went beside the target";
        }
        if (c.target == NTarget::otherUsersFile)
        {
            EXPECT_EQ(ReadFile(target), kept) << "another user's settings changed";
        }
        if (pipeEnds >= 0)
        {
            QByteArray held(4096, '\0');
            const ssize_t n = ::read(pipeEnds, held.data(), size_t(held.size()));
            EXPECT_EQ(held.left(std::max<qsizetype>(n, 0)), kept) << "the pipe was read or written";
        }
        EXPECT_EQ(QDir(config.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  (QStringList{"registry.json"}));
        EXPECT_FALSE(SettingsStore(path).KeyExists(kKey)) << "nothing kept";
    }
}

// Something at the temporary file's name that is not the user's own regular file (a
// folder, a link, a pipe) is left as it is: the change is written under a name of its own
// beside it, and nothing else is left behind.
TEST_F(SettingsStoreWithOneNumber, WhatLiesAtTheTemporaryNameStaysAndTheChangeIsWritten)
{
    TempDir outside;
    const QString elsewhere = outside.File(QStringLiteral("elsewhere"));
    WriteFile(elsewhere, "kept");
    const QString temp = path + QStringLiteral(".tmp");
    const QByteArray tempName = QFile::encodeName(temp);
    const struct
    {
        const char* what;
        std::function<void()> plant;
        mode_t type;
    } cases[] = {
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("/inside"))); }, S_IFDIR},
        {"a link", [&] { ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), tempName.constData()), 0); }, S_IFLNK},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(tempName.constData(), 0600), 0); }, S_IFIFO},
    };
    uint32_t value = 6;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.plant();
        struct stat planted{};
        ASSERT_EQ(::lstat(tempName.constData(), &planted), 0);
        ASSERT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), value)) << store.LastError().toStdString();
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), value);
        struct stat after{};
        ASSERT_EQ(::lstat(tempName.constData(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, c.type);
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(ReadFile(elsewhere), "kept");
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                  (QStringList{"registry.json", "registry.json.lock", "registry.json.tmp"}));
        if (c.type == S_IFDIR)
            ASSERT_TRUE(QDir(temp).removeRecursively());
        else
            ASSERT_EQ(::unlink(tempName.constData()), 0);
        ++value;
    }
}

// In a shared folder that only lets owners move their files (sticky, as /tmp is), a settings
// file another user left there cannot be kept under a backup name: the start does not
// promise one, the change fails and says so, and the file stays as it was. (A window of its
// own, run as that other user's neighbour: root moves any file.)
TEST(SettingsStore, AnotherUsersFileInAStickyFolderIsSaidNotToBeSetAside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    TempDir dir;
    TempDir driverSettings;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.Path()).constData(), 0755), 0);
    const QString shared = dir.File(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString path = shared + QStringLiteral("/registry.json");
    WriteFile(path, "garbage{");
    SaveDriver window({QStringLiteral("store"), path}, driverSettings.Path(), int(kOtherUser));
    const QStringList reply = window.Ask(QStringLiteral("change DTFormat 0x0200 0xFF00"));
    ASSERT_EQ(reply.value(0), QStringLiteral("fail")) << reply.join(u' ').toStdString();
    EXPECT_TRUE(reply.value(1).contains(path + QStringLiteral(".bad1"))) << reply.value(1).toStdString();
    EXPECT_TRUE(reply.value(1).contains(QString::fromLocal8Bit(std::strerror(EPERM)))) << reply.value(1).toStdString();
    EXPECT_EQ(ReadFile(path), "garbage{");
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bad1")));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    EXPECT_EQ(window.Ask(QStringLiteral("told")), (QStringList{"ok", path}));
    EXPECT_EQ(window.Ask(QStringLiteral("backups")), (QStringList{"ok", "-"}));
}

// Settings on a full disk (a small file system of the test's own): a start and the values
// it stores again write nothing and fail nothing; a real change fails with the reason; a
// change still waiting for another program's lock at the end cannot be kept beside the
// file either, which is said, and leaves no half-written file.
TEST(SettingsStore, OnAFullDiskOnlyARealChangeFails)
{
    TempDir dir;
    TempDir driverSettings;
    FullFileSystem disk(dir.File(QStringLiteral("full")));
    if (!disk.Mounted())
        GTEST_SKIP() << "a small file system cannot be mounted here: " << disk.Why().toStdString();
    const QString path = disk.Folder() + QStringLiteral("/registry.json");
    {
        SettingsStore first(path);
        ASSERT_TRUE(first.CreateKey(kKey));
        ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{5}));
        ASSERT_TRUE(first.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/home/u/p/")));
    }
    SaveDriver other({QStringLiteral("settings"), path}, driverSettings.Path());
    ASSERT_EQ(other.Ask(QStringLiteral("lock")), QStringList{"ok"}) << "the lock file is made before the disk fills";
    ASSERT_EQ(other.Ask(QStringLiteral("unlock")), QStringList{"ok"});
    ASSERT_TRUE(disk.Fill());
    const QByteArray before = ReadFile(path);

    SettingsStore window(path);
    EXPECT_TRUE(window.CreateKey(kKey));
    EXPECT_TRUE(window.WriteDefault(kKey, QStringLiteral("DTFormat"), uint32_t{0}));
    EXPECT_TRUE(window.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/home/u/p/")));
    EXPECT_TRUE(window.LastError().isEmpty()) << window.LastError().toStdString();

    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_FALSE(window.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/mnt/q/")));
    EXPECT_TRUE(window.LastError().startsWith(path)) << window.LastError().toStdString();
    EXPECT_TRUE(window.LastError().endsWith(full)) << window.LastError().toStdString();

    ASSERT_EQ(other.Ask(QStringLiteral("lock")), QStringList{"ok"});
    other.Stop();
    // The change waits for the lock with no pending file beside the settings to keep it: it
    // is told as held by this program only, not as kept.
    std::vector<SettingsStore::NWaitFor> told;
    window.SetWaitingReporter([&](const QString&, bool, SettingsStore::NWaitFor what) { told.push_back(what); });
    EXPECT_TRUE(window.Write(kKey, QStringLiteral("DTFormat"), uint32_t{9}));
    EXPECT_EQ(told, std::vector{SettingsStore::NWaitFor::lockInMemory});
    EXPECT_TRUE(window.HasWaitingChanges());
    EXPECT_EQ(window.WriteWaiting(), SettingsStore::NWaiting::locked);
    EXPECT_FALSE(window.SaveWaiting());
    EXPECT_TRUE(window.LastError().contains(QStringLiteral("registry.json.pending-"))) << window.LastError().toStdString();
    EXPECT_TRUE(window.LastError().endsWith(full)) << window.LastError().toStdString();
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(QDir(disk.Folder()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QString::fromLatin1(FullFileSystem::kFiller), "registry.json", "registry.json.lock"}));
    other.Continue();
}

namespace
{
// The changes of two program windows while another program holds the lock (a process of
// its own, stopped), in the order the user made them and the windows ended.
struct TwoWindows
{
    const char* what;
    uint32_t xValue, xMask; // the first window's change
    uint32_t yValue, yMask; // the second's, made later
    bool yEndsFirst;
    bool xStaysOpen; // the first window goes on and writes what waits once the lock is free
    uint32_t expected;
};
} // namespace

// Each change is written into the parts it changed, and a later change is never written
// over by an earlier one, whatever order the windows end in and whoever writes them.
TEST(SettingsStore, WaitingChangesGoInAsTheUserMadeThemPartByPart)
{
    const TwoWindows cases[] = {
        {"the later date format, its window ended first", 0x0100, 0xFF00, 0x0200, 0xFF00, true, false, 0x0203},
        {"the later date format, its window ended last", 0x0100, 0xFF00, 0x0200, 0xFF00, false, false, 0x0203},
        {"one window's date format, the other's time format", 0x0100, 0xFF00, 0x0001, 0x00FF, false, false, 0x0101},
        {"the same, ended the other way round", 0x0100, 0xFF00, 0x0001, 0x00FF, true, false, 0x0101},
        {"an open window's earlier change, written last", 0x0100, 0xFF00, 0x0200, 0xFF00, true, true, 0x0203},
        {"an open window's earlier time format, written last", 0x0001, 0x00FF, 0x0200, 0xFF00, true, true, 0x0201},
    };
    for (const TwoWindows& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir driverSettings;
        const QString path = dir.File(QStringLiteral("registry.json"));
        {
            SettingsStore first(path);
            ASSERT_TRUE(first.CreateKey(kKey));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0003}));
        }
        SaveDriver other({QStringLiteral("settings"), path}, driverSettings.Path());
        ASSERT_EQ(other.Ask(QStringLiteral("lock")), QStringList{"ok"});
        other.Stop();
        std::optional<SettingsStore> x(std::in_place, path);
        ASSERT_TRUE(x->WritePart(kKey, QStringLiteral("DTFormat"), c.xValue, c.xMask));
        std::optional<SettingsStore> y(std::in_place, path);
        ASSERT_TRUE(y->WritePart(kKey, QStringLiteral("DTFormat"), c.yValue, c.yMask));
        ASSERT_TRUE(x->HasWaitingChanges() && y->HasWaitingChanges());
        const auto end = [](std::optional<SettingsStore>& window)
        {
            EXPECT_EQ(window->WriteWaiting(), SettingsStore::NWaiting::locked);
            EXPECT_TRUE(window->SaveWaiting()) << window->LastError().toStdString();
            window.reset();
        };
        if (c.yEndsFirst)
            end(y);
        if (!c.xStaysOpen)
            end(x);
        if (y)
            end(y);
        other.Continue();
        ASSERT_EQ(other.Ask(QStringLiteral("unlock")), QStringList{"ok"});
        if (c.xStaysOpen)
        {
            // The open window's retry comes first; a new start's later.
            EXPECT_EQ(x->WriteWaiting(), SettingsStore::NWaiting::written);
            EXPECT_EQ(x->ReadNumber(kKey, QStringLiteral("DTFormat")), c.expected);
        }
        SettingsStore next(path);
        EXPECT_NE(next.WriteWaiting(), SettingsStore::NWaiting::failed);
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), c.expected);
        EXPECT_TRUE(QDir(dir.Path()).entryList({QStringLiteral("registry.json.pending-*")}, QDir::AllEntries).isEmpty());
    }
}

// A start takes over an earlier run's pending change and the user changes the same part
// again while the lock is still held: the user's newer change is the one that stays.
TEST(SettingsStore, ANewerChangeWinsOverAPendingOneTakenOver)
{
    TempDir dir;
    TempDir driverSettings;
    const QString path = dir.File(QStringLiteral("registry.json"));
    {
        SettingsStore first(path);
        ASSERT_TRUE(first.CreateKey(kKey));
        ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0}));
    }
    SaveDriver other({QStringLiteral("settings"), path}, driverSettings.Path());
    ASSERT_EQ(other.Ask(QStringLiteral("lock")), QStringList{"ok"});
    other.Stop();
    {
        SettingsStore earlier(path);
        ASSERT_TRUE(earlier.WritePart(kKey, QStringLiteral("DTFormat"), 0x0100, 0xFF00));
        ASSERT_TRUE(earlier.WritePart(kKey, QStringLiteral("DTFormat"), 0x0001, 0x00FF));
        ASSERT_TRUE(earlier.SaveWaiting());
    }
    SettingsStore window(path);
    EXPECT_EQ(window.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0101u) << "taken over at the start";
    ASSERT_TRUE(window.WritePart(kKey, QStringLiteral("DTFormat"), 0x0202, 0xFF00));
    EXPECT_EQ(window.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0201u);
    other.Continue();
    ASSERT_EQ(other.Ask(QStringLiteral("unlock")), QStringList{"ok"});
    EXPECT_EQ(window.WriteWaiting(), SettingsStore::NWaiting::written);
    EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0201u);
}

// A pending file is written whole under a temporary name and only then renamed into place:
// a program that starts while it is written (here held at its flush) finds nothing to take
// over, and nothing damaged.
TEST(SettingsStore, APendingFileAppearsOnlyWhole)
{
    TempDir dir;
    TempDir driverSettings;
    const QString path = dir.File(QStringLiteral("registry.json"));
    {
        SettingsStore first(path);
        ASSERT_TRUE(first.CreateKey(kKey));
    }
    SaveDriver other({QStringLiteral("settings"), path}, driverSettings.Path());
    ASSERT_EQ(other.Ask(QStringLiteral("lock")), QStringList{"ok"});
    other.Stop();
    SaveDriver window({QStringLiteral("store"), path}, driverSettings.Path());
    // The change waits, and goes into a pending file at once.
    ASSERT_EQ(window.Ask(QStringLiteral("hold")).value(0), QStringLiteral("ok"));
    ASSERT_EQ(window.Ask(QStringLiteral("change DTFormat 0x0200 0xFF00")), QStringList{"held"});
    const QDir folder(dir.Path());
    EXPECT_TRUE(folder.entryList({QStringLiteral("registry.json.pending-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
    {
        SettingsStore starting(path);
        std::vector<SettingsStore::Damage> told;
        starting.SetDamageReporter([&](const SettingsStore::Damage& d) { told.push_back(d); });
        EXPECT_TRUE(told.empty());
        EXPECT_FALSE(starting.HasWaitingChanges());
    }
    window.Send(QStringLiteral("go"));
    EXPECT_EQ(window.Reply().value(0), QStringLiteral("ok"));
    EXPECT_EQ(folder.entryList({QStringLiteral("registry.json.pending-*")}, QDir::Files).size(), 1);
    SettingsStore next(path);
    EXPECT_EQ(next.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0200u);
    other.Continue();
}

// Beside the settings file only the user's own regular pending files are used. Anything
// else at a pending file's name is told once, with its name, and left alone; one that
// cannot be read as one is told once and kept under a backup name. No such file holds
// the start up (each start runs as a program of its own here), and none brings its values in.
TEST(SettingsStore, OnlyTheUsersOwnRegularPendingFilesAreUsed)
{
    enum class NOdd
    {
        pipe,
        link,
        otherUser,
        empty,
        garbage,
        deep,
        huge,
        usable,
    };
    const struct
    {
        const char* what;
        NOdd odd;
    } cases[] = {
        {"a pipe", NOdd::pipe},
        {"a link to changes elsewhere", NOdd::link},
        {"another user's changes", NOdd::otherUser},
        {"empty", NOdd::empty},
        {"not JSON", NOdd::garbage},
        {"nested 2,000 deep", NOdd::deep},
        {"5.9 MB", NOdd::huge},
        {"the user's own changes", NOdd::usable},
    };
    // A change made a second after the settings file was written.
    const auto changes = []
    {
        return QStringLiteral(R"({"format":1,"changes":[{"seq":%2,"kind":"set","key":"%1","name":"DTFormat",)"
                              R"("type":"number","data":771}]})")
            .arg(QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\")))
            .arg(QDateTime::currentMSecsSinceEpoch() * 1000 + 1000000);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.odd == NOdd::otherUser && ::geteuid() != 0)
            continue; // only root can give a file to another user
        TempDir dir;
        TempDir elsewhere;
        TempDir driverSettings;
        const QString path = dir.File(QStringLiteral("registry.json"));
        {
            SettingsStore first(path);
            ASSERT_TRUE(first.CreateKey(kKey));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0}));
        }
        const QString pending = path + QStringLiteral(".pending-00000000000000000001-1");
        const QByteArray name = QFile::encodeName(pending);
        switch (c.odd)
        {
        case NOdd::pipe:
            ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
            break;
        case NOdd::link:
            WriteFile(elsewhere.File(QStringLiteral("changes.json")), changes().toUtf8());
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.File(QStringLiteral("changes.json"))).constData(),
                                name.constData()),
                      0);
            break;
        case NOdd::otherUser:
            WriteFile(pending, changes().toUtf8());
            ASSERT_EQ(::chown(name.constData(), kOtherUser, kOtherUser), 0);
            break;
        case NOdd::empty:
            WriteFile(pending, QByteArray());
            break;
        case NOdd::garbage:
            WriteFile(pending, "\x01garbage{");
            break;
        case NOdd::deep:
            WriteFile(pending, QByteArray(2000, '[') + QByteArray(2000, ']'));
            break;
        case NOdd::huge:
            WriteFile(pending, QByteArray(5900 * 1024, ' ') + changes().toUtf8());
            break;
        case NOdd::usable:
            WriteFile(pending, changes().toUtf8());
            break;
        }
        const bool damaged = c.odd == NOdd::empty || c.odd == NOdd::garbage || c.odd == NOdd::deep || c.odd == NOdd::huge;
        for (int start = 0; start < 2; ++start)
        {
            SaveDriver window({QStringLiteral("store"), path}, driverSettings.Path());
            const QStringList told = window.Ask(QStringLiteral("told"));
            if (c.odd == NOdd::usable || (damaged && start > 0))
                EXPECT_EQ(told, QStringList{"ok"});
            else
                EXPECT_EQ(told, (QStringList{"ok", pending})) << "told once, by each start";
            EXPECT_EQ(window.Ask(QStringLiteral("exit")).value(0), QStringLiteral("ok"));
        }
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), c.odd == NOdd::usable ? 771u : 0u);
        struct stat st{};
        const bool there = ::lstat(name.constData(), &st) == 0;
        EXPECT_EQ(there, !damaged && c.odd != NOdd::usable) << "left alone, set aside or written and removed";
        if (damaged)
        {
            EXPECT_EQ(::lstat(QFile::encodeName(pending + QStringLiteral(".bad1")).constData(), &st), 0)
                << "kept as a damaged settings file is";
        }
    }
}

// The lock file is used only when it is a regular file: in place of a pipe or a link a
// change fails at once with the reason, and the file a link leads to is not touched.
TEST(SettingsStore, ALockFileThatIsAPipeOrALinkFailsAChangeAtOnce)
{
    auto& texts = Platform::StringTable::Instance();
    texts.Set(StringId::IDS_SETTINGS_A_LINK, QStringLiteral("a symbolic link"));
    texts.Set(StringId::IDS_SETTINGS_NOT_REGULAR, QStringLiteral("not an ordinary file"));
    for (const bool pipe : {true, false})
    {
        SCOPED_TRACE(pipe ? "a pipe" : "a link");
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        {
            SettingsStore first(path);
            ASSERT_TRUE(first.CreateKey(kKey));
        }
        const QByteArray lock = QFile::encodeName(path + QStringLiteral(".lock"));
        const QString elsewhere = dir.File(QStringLiteral("elsewhere"));
        WriteFile(elsewhere, "kept");
        ASSERT_EQ(::unlink(lock.constData()), 0);
        if (pipe)
            ASSERT_EQ(::mkfifo(lock.constData(), 0600), 0);
        else
            ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), lock.constData()), 0);
        SettingsStore store(path);
        EXPECT_FALSE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{2}));
        EXPECT_TRUE(store.LastError().startsWith(path + QStringLiteral(".lock: "))) << store.LastError().toStdString();
        EXPECT_TRUE(store.LastError().endsWith(pipe ? QStringLiteral("not an ordinary file")
                                                    : QStringLiteral("a symbolic link")))
            << store.LastError().toStdString();
        EXPECT_EQ(ReadFile(elsewhere), "kept");
        EXPECT_FALSE(SettingsStore(path).Read(kKey, QStringLiteral("DTFormat")).has_value());
    }
}

// Every sync of the store goes through the test seam's hook, with the path it syncs: the
// temporary file before it replaces the settings file and the folder after, and a pending
// file before it is renamed into place and the folder after.
TEST(SettingsStore, EverySyncPassesTheHook)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    SettingsStore store(path);
    ASSERT_TRUE(store.CreateKey(kKey));
    std::mutex seenLock;
    QStringList seen;
    SettingsStore::SetSyncHook(
        [&](const QString& synced)
        {
            std::lock_guard guard(seenLock);
            seen << synced;
        });
    const auto unhook = qScopeGuard([] { SettingsStore::SetSyncHook({}); });
    const auto taken = [&]
    {
        std::lock_guard guard(seenLock);
        return std::exchange(seen, {});
    };
    ASSERT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{2}));
    EXPECT_EQ(taken(), (QStringList{path + QStringLiteral(".tmp"), dir.Path()}));

    // Another program holds the lock: the change waits, and goes into a pending file.
    const int held = HoldLock(path);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{3}));
    ASSERT_TRUE(store.SaveWaiting());
    const QStringList synced = taken();
    ASSERT_EQ(synced.size(), 2) << synced.join(u' ').toStdString();
    EXPECT_TRUE(synced[0].startsWith(path + QStringLiteral(".tmp-pending-"))) << synced[0].toStdString();
    EXPECT_EQ(synced[1], dir.Path());
    ::close(held);
}

// The temporary files' names are known, and the lock binds only this program's windows:
// another program may put something at one while the disk syncs what the store wrote there.
// What it put there stays as it is and never takes the place of the settings file or of a
// pending file, and the change still gets into the settings file.
TEST(SettingsStore, WhatTakesATemporaryNameWhileTheDiskSyncsNeverTakesTheFilesPlace)
{
    TempDir outside;
    const QString elsewhere = outside.File(QStringLiteral("elsewhere"));
    WriteFile(elsewhere, "kept");
    for (const bool waits : {false, true})
    {
        SCOPED_TRACE(waits ? "a pending file" : "the settings file");
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        SettingsStore store(path);
        ASSERT_TRUE(store.CreateKey(kKey));
        const QString prefix = path + (waits ? QStringLiteral(".tmp-pending-") : QStringLiteral(".tmp"));
        std::mutex plantedLock;
        QString planted;
        SettingsStore::SetSyncHook(
            [&](const QString& synced)
            {
                std::lock_guard guard(plantedLock);
                if (!planted.isEmpty() || !synced.startsWith(prefix))
                    return;
                const QByteArray name = QFile::encodeName(synced);
                if (::unlink(name.constData()) == 0 && ::symlink(QFile::encodeName(elsewhere).constData(), name.constData()) == 0)
                    planted = synced;
            });
        const auto unhook = qScopeGuard([] { SettingsStore::SetSyncHook({}); });
        int held = -1;
        if (waits)
        {
            // Another program holds the lock: the change goes into a pending file.
            held = HoldLock(path);
            ASSERT_GE(held, 0);
        }
        ASSERT_TRUE(store.Write(kKey, QStringLiteral("DTFormat"), uint32_t{7})) << store.LastError().toStdString();
        if (waits)
        {
            ::close(held);
            EXPECT_EQ(store.WriteWaiting(), SettingsStore::NWaiting::written) << store.LastError().toStdString();
        }
        {
            std::lock_guard guard(plantedLock);
            ASSERT_FALSE(planted.isEmpty()) << "nothing synced at " << prefix.toStdString();
            EXPECT_EQ(QFileInfo(planted).symLinkTarget(), elsewhere) << "what was put there stays";
        }
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), uint32_t{7});
        EXPECT_EQ(ReadFile(elsewhere), "kept");
        QStringList left = QDir(dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        left.removeOne(QFileInfo(planted).fileName());
        EXPECT_EQ(left, (QStringList{"registry.json", "registry.json.lock"})) << "no pending file stays";
    }
}

namespace
{
// What happens to the lock file while a change waits in a pending file.
enum class NLockFate
{
    removed,
    replaced,   // by a new, empty file
    emptied,
    restored,   // from a backup taken before the waiting changes were made
    grown,
};
} // namespace

// Window A's changes wait for a lock another program holds (here the test); then the lock
// file goes (or is replaced, emptied, restored, grown) and the lock is free. Window B, which
// ran all along, changes the date format: its change is the newest, whether A ended (its
// changes in a pending file) or still runs (they are in a pending file, and in its memory).
TEST(SettingsStore, TheNewestChangeWinsWhateverHappensToTheLockFile)
{
    for (const NLockFate fate :
         {NLockFate::removed, NLockFate::replaced, NLockFate::emptied, NLockFate::restored, NLockFate::grown})
        for (const bool aEnds : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "fate " << int(fate) << (aEnds ? ", A ends" : ", A runs on"));
            TempDir dir;
            const QString path = dir.File(QStringLiteral("registry.json"));
            const QByteArray lock = QFile::encodeName(path + QStringLiteral(".lock"));
            {
                SettingsStore first(path);
                ASSERT_TRUE(first.CreateKey(kKey));
                ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0}));
            }
            ASSERT_TRUE(QFile::copy(path + QStringLiteral(".lock"), dir.File(QStringLiteral("lock.backup"))));
            SettingsStore b(path);
            std::optional<SettingsStore> a(std::in_place, path);
            int held = HoldLock(path);
            ASSERT_GE(held, 0);
            ASSERT_TRUE(a->WritePart(kKey, QStringLiteral("DTFormat"), 0x0001, 0x00FF));
            ASSERT_TRUE(a->WritePart(kKey, QStringLiteral("DTFormat"), 0x0100, 0xFF00));
            ASSERT_TRUE(a->HasWaitingChanges());
            if (aEnds)
            {
                ASSERT_TRUE(a->SaveWaiting());
                a.reset();
            }
            switch (fate)
            {
            case NLockFate::removed:
                ASSERT_EQ(::unlink(lock.constData()), 0);
                break;
            case NLockFate::replaced:
                ASSERT_EQ(::unlink(lock.constData()), 0);
                WriteFile(path + QStringLiteral(".lock"), QByteArray());
                break;
            case NLockFate::emptied:
                ASSERT_EQ(::ftruncate(held, 0), 0);
                break;
            case NLockFate::restored:
                ASSERT_EQ(::rename(QFile::encodeName(dir.File(QStringLiteral("lock.backup"))).constData(),
                                   lock.constData()),
                          0);
                break;
            case NLockFate::grown:
                ASSERT_EQ(::ftruncate(held, 1000000), 0);
                break;
            }
            ::close(held);
            ASSERT_TRUE(b.WritePart(kKey, QStringLiteral("DTFormat"), 0x0200, 0xFF00));
            EXPECT_EQ(b.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0201u);
            if (a)
            {
                EXPECT_NE(a->WriteWaiting(), SettingsStore::NWaiting::failed);
                EXPECT_EQ(a->ReadStored(kKey, QStringLiteral("DTFormat")), SettingsStore::Value(uint32_t{0x0201}));
            }
            EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0201u);
        }
}

// A value set again to what the window shows is a change: while another window's change
// of it waits (the lock held by a stopped program), the later choice is the one that stays.
TEST(SettingsStore, AValueSetAgainWinsOverAnEarlierChangeThatWaits)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    {
        SettingsStore first(path);
        ASSERT_TRUE(first.CreateKey(kKey));
        ASSERT_TRUE(first.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/pX/")));
    }
    const int held = HoldLock(path);
    ASSERT_GE(held, 0);
    {
        // Both windows run; A remembers pA, which waits; B, which shows pX, the folder
        // stored, opens a project in pX afterwards.
        SettingsStore b(path);
        SettingsStore a(path);
        ASSERT_TRUE(a.Remember(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/pA/")));
        ASSERT_EQ(b.ReadString(kKey, QStringLiteral("ProjectsPath")), QStringLiteral("/pX/"));
        ASSERT_TRUE(b.Remember(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/pX/")));
        EXPECT_TRUE(b.HasWaitingChanges()) << "set again: a change";
        // B ends first, then A.
        ASSERT_TRUE(b.SaveWaiting());
        ASSERT_TRUE(a.SaveWaiting());
    }
    ::close(held);
    SettingsStore next(path);
    EXPECT_EQ(next.WriteWaiting(), SettingsStore::NWaiting::written);
    EXPECT_EQ(SettingsStore(path).ReadString(kKey, QStringLiteral("ProjectsPath")), QStringLiteral("/pX/"));
}

// Two program windows on one file while another program holds the lock: A changes a part
// (it waits), then B changes the same part. Whichever window writes first, B's change, made
// later, stays: a change is numbered when it is made, not when it gets the lock.
TEST(SettingsStore, TheLaterOfTwoWaitingChangesWinsWhicheverIsWrittenFirst)
{
    for (const bool laterWritesFirst : {true, false})
    {
        SCOPED_TRACE(laterWritesFirst ? "B writes first" : "A writes first");
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        {
            SettingsStore first(path);
            ASSERT_TRUE(first.CreateKey(kKey));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0000}));
        }
        SettingsStore a(path);
        SettingsStore b(path);
        const int held = HoldLock(path);
        ASSERT_GE(held, 0);
        ASSERT_TRUE(a.WritePart(kKey, QStringLiteral("DTFormat"), 0x0100, 0xFF00));
        ASSERT_TRUE(a.HasWaitingChanges());
        ASSERT_TRUE(b.WritePart(kKey, QStringLiteral("DTFormat"), 0x0200, 0xFF00));
        ASSERT_TRUE(b.HasWaitingChanges());
        ::close(held);
        SettingsStore& firstWriter = laterWritesFirst ? b : a;
        SettingsStore& secondWriter = laterWritesFirst ? a : b;
        EXPECT_EQ(firstWriter.WriteWaiting(), SettingsStore::NWaiting::written);
        // The first wrote both (the other's from its pending file), or the second writes its own.
        EXPECT_NE(secondWriter.WriteWaiting(), SettingsStore::NWaiting::failed);
        EXPECT_FALSE(secondWriter.HasWaitingChanges());
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0200u);
    }
}

// Two windows change parts while another program holds the lock and the settings file
// holds numbers at the largest a file may hold (a hand edit), and the lock file is emptied
// meanwhile: no window can number the changes again without the lock, yet each change
// made later wins over the earlier one of its part.
TEST(SettingsStore, ChangesMadeWhileLargeNumbersAreKnownKeepTheirOrder)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    const QString key = QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    WriteFile(path, QStringLiteral(R"({"format":1,"keys":[{"key":"%1","values":[)"
                                   R"({"name":"DTFormat","type":"number","data":0,"stamps":[[65280,9007199254740991],[255,9007199254740992]]},)"
                                   R"({"name":"ProjectsPath","type":"string","data":"/old/","stamps":[[4294967295,9007199254740990]]}]}]})")
                        .arg(key)
                        .toUtf8());
    const QByteArray lock = QFile::encodeName(path + QStringLiteral(".lock"));
    const int held = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        SettingsStore a(path);
        SettingsStore b(path);
        ASSERT_TRUE(b.Remember(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/p2/")));
        ASSERT_TRUE(a.Remember(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/p0/")));
        ASSERT_TRUE(a.WritePart(kKey, QStringLiteral("DTFormat"), 0x0003, 0x00FF));
        ASSERT_TRUE(b.WritePart(kKey, QStringLiteral("DTFormat"), 0x0001, 0x00FF));
        ASSERT_EQ(::ftruncate(held, 0), 0);
        ASSERT_TRUE(b.WritePart(kKey, QStringLiteral("DTFormat"), 0x0300, 0xFF00));
        ASSERT_TRUE(a.WritePart(kKey, QStringLiteral("DTFormat"), 0x0200, 0xFF00));
        ASSERT_TRUE(a.HasWaitingChanges());
        ASSERT_TRUE(b.HasWaitingChanges());
        ASSERT_TRUE(a.SaveWaiting());
        ASSERT_TRUE(b.SaveWaiting());
    }
    ::close(held);
    SettingsStore next(path);
    EXPECT_EQ(next.WriteWaiting(), SettingsStore::NWaiting::written);
    SettingsStore reread(path);
    EXPECT_EQ(reread.ReadString(kKey, QStringLiteral("ProjectsPath")), QStringLiteral("/p0/"));
    EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0201u);
    EXPECT_FALSE(ReadFile(path).contains("9007199254740")) << "numbered again from 1";
}

// Change numbers near the largest a file may hold (a file edited by hand or damaged, in
// the settings file, in a pending file, as the lock file's length): changes go on, the
// newest of each part wins, every file written is read back, no number near 2^53 stays,
// and the lock file takes no disk space for its length.
TEST(SettingsStore, LargeChangeNumbersAreNumberedAgainInOrder)
{
    const QString key = QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    const auto file = [&](const char* dateStamp, const char* otherStamp)
    {
        return QStringLiteral(R"({"format":1,"keys":[{"key":"%1","values":[)"
                              R"({"name":"DTFormat","type":"number","data":257,"stamps":[[255,1],[65280,%2]]},)"
                              R"({"name":"Other","type":"number","data":1,"stamps":[[4294967295,%3]]}]}]})")
            .arg(key, QLatin1String(dateStamp), QLatin1String(otherStamp))
            .toUtf8();
    };
    const auto pending = [&](const char* seq)
    {
        return QStringLiteral(R"({"format":1,"changes":[{"seq":%2,"kind":"set","key":"%1","name":"Other",)"
                              R"("type":"number","data":2}]})")
            .arg(key, QLatin1String(seq))
            .toUtf8();
    };
    const struct
    {
        const char* what;
        const char* dateStamp;
        const char* otherStamp;
        const char* pendingSeq;  // an older (or newer) change of Other waiting in a pending file
        off_t lockLength;
        uint32_t other;          // what Other holds in the end
    } cases[] = {
        {"the largest number in the file", "9007199254740992", "9007199254740991", nullptr, 0, 1},
        {"and in a pending file, older", "9007199254740992", "9007199254740991", "9007199254740990", 0, 1},
        {"and in a pending file, newer", "9007199254740991", "9007199254740990", "9007199254740992", 0, 2},
        // A stamp is a time, however far ahead: later than every count of an earlier version.
        {"a counted change, and a larger number in a pending file", "9007199254740991", "5", "9007199254740992", 0, 2},
        {"a number of 50 million and the lock file removed", "52428800", "5", nullptr, -1, 1},
        // Earlier versions counted up to 2^31; a number above came from a hand edit, before
        // every counted one, and in their order among themselves.
        {"a hand edit just above 2^31, a count of 2^31 in a pending file", "2147483649", "2147483649", "2147483648", 0, 2},
        {"hand edits just above 2^31, the later in a pending file", "2147483650", "2147483649", "2147483650", 0, 2},
        {"counts at and just below 2^31, the earlier in a pending file", "2147483648", "2147483648", "2147483647", 0, 1},
        {"counts at 2^31 and a lock file of 2^31 bytes", "2147483648", "2147483647", nullptr, off_t{1} << 31, 1},
        {"the clock's floor and just below it, the later in a pending file", "1125899906842623", "1125899906842623", "1125899906842624", 0, 2},
        {"a lock file a terabyte long", "7", "5", nullptr, off_t{1} << 40, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        const QByteArray lock = QFile::encodeName(path + QStringLiteral(".lock"));
        WriteFile(path, file(c.dateStamp, c.otherStamp));
        if (c.pendingSeq)
            WriteFile(path + QStringLiteral(".pending-00000000000000000001-1"), pending(c.pendingSeq));
        if (c.lockLength > 0)
        {
            WriteFile(path + QStringLiteral(".lock"), QByteArray());
            ASSERT_EQ(::truncate(lock.constData(), c.lockLength), 0);
        }
        for (int round = 0; round < 3; ++round)
        {
            SettingsStore window(path);
            // The time format, the date format back and forth: each the newest of its part.
            ASSERT_TRUE(window.WritePart(kKey, QStringLiteral("DTFormat"), 0x0002, 0x00FF)) << window.LastError().toStdString();
            ASSERT_TRUE(window.WritePart(kKey, QStringLiteral("DTFormat"), 0x0300, 0xFF00));
            ASSERT_TRUE(window.WritePart(kKey, QStringLiteral("DTFormat"), uint32_t(0x0100 + round), 0xFF00));
        }
        std::vector<SettingsStore::Damage> told;
        SettingsStore reread(path);
        reread.SetDamageReporter([&](const SettingsStore::Damage& d) { told.push_back(d); });
        EXPECT_TRUE(told.empty()) << "every file written is read back";
        EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0102u);
        EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("Other")), c.other);
        const QByteArray bytes = ReadFile(path);
        EXPECT_FALSE(bytes.contains("9007199254740")) << bytes.toStdString();
        // The lock file is only a lock: whatever its length, nothing is written into it.
        struct stat st{};
        ASSERT_EQ(::stat(lock.constData(), &st), 0);
        EXPECT_LT(st.st_blocks * 512, 1024 * 1024) << "no disk space in proportion to a number";
    }
}

// Another program writes the settings file by a way of its own, under the lock, with a
// store in memory numbered as the file, while a window's earlier change of the same part
// waits beside the file. The other program's change, made later, wins, whether the lock
// file was emptied before it (its count then knows nothing of the waiting change) or the
// file holds numbers from a hand edit (which a store on the file numbers again, with what
// waits beside it).
TEST(SettingsStore, AProgramNumberedAsTheFileCountsAboveTheChangesWaitingBesideIt)
{
    const QString key = QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    const struct
    {
        const char* what;
        bool emptied;
        const char* dateStamp; // the date format's number in the file at the start
    } cases[] = {
        {"the lock file emptied", true, "1"},
        {"a number from a hand edit in the file", false, "9007199254740992"},
        {"both", true, "9007199254740992"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        WriteFile(path, QStringLiteral(R"({"format":1,"keys":[{"key":"%1","values":[)"
                                       R"({"name":"DTFormat","type":"number","data":0,"stamps":[[65280,%2]]}]}]})")
                            .arg(key, QLatin1String(c.dateStamp))
                            .toUtf8());
        SettingsStore window(path);
        const int held = HoldLock(path, true);
        ASSERT_GE(held, 0);
        ASSERT_TRUE(window.WritePart(kKey, QStringLiteral("DTFormat"), 0x0100, 0xFF00));
        ASSERT_TRUE(window.HasWaitingChanges());
        if (c.emptied)
        {
            ASSERT_EQ(::ftruncate(held, 0), 0);
        }
        {
            // The other program, under the lock it holds.
            SettingsStore other(SettingsStore::InMemory{path}, ReadFile(path));
            ASSERT_TRUE(other.WritePart(kKey, QStringLiteral("DTFormat"), 0x0200, 0xFF00));
            WriteFile(path, other.FileBytes());
        }
        ::close(held);
        EXPECT_EQ(window.WriteWaiting(), SettingsStore::NWaiting::written);
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0200u);
    }
}

// Window B's change of the time format is on its way to a slow disk (its writer syncs the
// new file, the lock held) when the user in window A, which still shows the format the file
// holds, picks that format again. A's choice is the later one and stays, although A's own
// earlier change was numbered above B's, which hides B's from the lock file's count.
TEST(SettingsStore, AValueSetAgainWinsOverAnEarlierChangeOnItsWayToTheDisk)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    {
        SettingsStore first(path);
        ASSERT_TRUE(first.CreateKey(kKey));
        ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0001}));
    }
    SettingsStore a(path);
    SettingsStore b(path);
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    bool held = false;
    SettingsStore::SetSyncHook(
        [&](const QString& synced)
        {
            if (synced != path + QStringLiteral(".tmp"))
                return;
            std::unique_lock guard(gateLock);
            held = true;
            gateChanged.notify_all();
            gateChanged.wait(guard, [&] { return open; });
        });
    const auto unhook = qScopeGuard(
        [&]
        {
            {
                std::lock_guard guard(gateLock);
                open = true;
            }
            gateChanged.notify_all();
            SettingsStore::SetSyncHook({});
        });
    {
        const SlowDiskAnswerWait slowDisk;
        ASSERT_TRUE(b.WritePart(kKey, QStringLiteral("DTFormat"), 0x0003, 0x00FF));
    }
    {
        std::unique_lock guard(gateLock);
        ASSERT_TRUE(gateChanged.wait_for(guard, std::chrono::milliseconds(kTestHangMs), [&] { return held; }));
    }
    // A's changes meet the lock B's writer holds, and wait beside the settings: first another
    // value, numbered above B's change, then the format A shows.
    ASSERT_TRUE(a.Write(kKey, QStringLiteral("Other"), uint32_t{7}));
    ASSERT_EQ(a.ReadStored(kKey, QStringLiteral("DTFormat")), SettingsStore::Value(uint32_t{0x0001}));
    ASSERT_TRUE(a.WritePart(kKey, QStringLiteral("DTFormat"), 0x0001, 0x00FF)) << a.LastError().toStdString();
    {
        std::lock_guard guard(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    EXPECT_TRUE(b.SaveWaiting());
    EXPECT_NE(a.WriteWaiting(), SettingsStore::NWaiting::failed);
    SettingsStore reread(path);
    EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0001u);
    EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("Other")), 7u);
}

// The settings file holds numbers from a hand edit and the lock file has counted a hundred
// changes. Window C's change of the time format meets a lock held by another program and is
// on its way into its pending file (a slow disk) when the lock is let go and window B
// changes the format, numbering the hand-edited numbers again as it writes. B's change, the
// later one, stays once C's pending file is written too.
TEST(SettingsStore, ChangesNumberedAgainKeepTheirOrderWithAChangeOnItsWayBesideTheFile)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    const QString key = QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    WriteFile(path, QStringLiteral(R"({"format":1,"keys":[{"key":"%1","values":[)"
                                   R"({"name":"DTFormat","type":"number","data":0,"stamps":[[65280,9007199254740991],[255,9007199254740992]]}]}]})")
                        .arg(key)
                        .toUtf8());
    const QByteArray lock = QFile::encodeName(path + QStringLiteral(".lock"));
    int held = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::ftruncate(held, 100), 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SettingsStore b(path);
    SettingsStore c(path);
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    bool entered = false;
    SettingsStore::SetSyncHook(
        [&](const QString& synced)
        {
            if (!synced.startsWith(path + QStringLiteral(".tmp-pending-")))
                return;
            std::unique_lock guard(gateLock);
            entered = true;
            gateChanged.notify_all();
            gateChanged.wait(guard, [&] { return open; });
        });
    const auto unhook = qScopeGuard(
        [&]
        {
            {
                std::lock_guard guard(gateLock);
                open = true;
            }
            gateChanged.notify_all();
            SettingsStore::SetSyncHook({});
            if (held >= 0)
                ::close(held);
        });
    {
        const SlowDiskAnswerWait slowDisk;
        ASSERT_TRUE(c.WritePart(kKey, QStringLiteral("DTFormat"), 0x0001, 0x00FF));
    }
    {
        std::unique_lock guard(gateLock);
        ASSERT_TRUE(gateChanged.wait_for(guard, std::chrono::milliseconds(kTestHangMs), [&] { return entered; }));
    }
    ::close(held);
    held = -1;
    ASSERT_TRUE(b.WritePart(kKey, QStringLiteral("DTFormat"), 0x0002, 0x00FF)) << b.LastError().toStdString();
    ASSERT_FALSE(b.HasWaitingChanges());
    EXPECT_FALSE(ReadFile(path).contains("9007199254740")) << "numbered again";
    {
        std::lock_guard guard(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    EXPECT_TRUE(c.SaveWaiting());
    EXPECT_NE(c.WriteWaiting(), SettingsStore::NWaiting::failed);
    EXPECT_NE(SettingsStore(path).WriteWaiting(), SettingsStore::NWaiting::failed);
    EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0002u);
}

namespace
{
// A slow disk under the writers of the settings file: the n-th sync of a temporary file of
// the settings file (counted from 0; a pending file's are not counted) waits there while the
// test holds it.
class SettingsTempSyncGate
{
public:
    SettingsTempSyncGate(const QString& path, std::vector<int> held)
        : m_temp(path + QStringLiteral(".tmp")), m_held(std::move(held))
    {
        SettingsStore::SetSyncHook(
            [this](const QString& synced)
            {
                if (!synced.startsWith(m_temp) || synced.startsWith(m_temp + QStringLiteral("-pending-")))
                    return;
                std::unique_lock guard(m_lock);
                const int n = m_count++;
                if (std::find(m_held.begin(), m_held.end(), n) == m_held.end())
                    return;
                m_waiting.push_back(n);
                m_changed.notify_all();
                m_changed.wait(guard, [&] { return std::find(m_held.begin(), m_held.end(), n) == m_held.end(); });
            });
    }
    ~SettingsTempSyncGate()
    {
        {
            std::lock_guard guard(m_lock);
            m_held.clear();
        }
        m_changed.notify_all();
        SettingsStore::SetSyncHook({});
    }
    SettingsTempSyncGate(const SettingsTempSyncGate&) = delete;
    SettingsTempSyncGate& operator=(const SettingsTempSyncGate&) = delete;

    // Whether the n-th sync came and waits, within the hang bound.
    bool Reached(int n)
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::milliseconds(kTestHangMs), [&]
                                  { return std::find(m_waiting.begin(), m_waiting.end(), n) != m_waiting.end(); });
    }
    void Release(int n)
    {
        {
            std::lock_guard guard(m_lock);
            std::erase(m_held, n);
        }
        m_changed.notify_all();
    }

private:
    const QString m_temp;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_held;
    std::vector<int> m_waiting;
    int m_count = 0;
};
} // namespace

// A dialog saves its settings as several changes in a row while the disk is slow. Only the
// first waits for the writer (its answer wait); the others join it at once instead of
// adding up their own waits on the window's thread, and each is told as being written until
// the disk has it.
TEST(SettingsStore, ABurstOfChangesOnASlowDiskWaitsForTheWriterOnce)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    SettingsStore store(path);
    ASSERT_TRUE(store.CreateKey(kKey));
    // Told on the thread that makes the change; the burst's thread is joined before it is read.
    std::vector<SettingsStore::NWaitFor> told;
    store.SetWaitingReporter([&](const QString&, bool, SettingsStore::NWaitFor what) { told.push_back(what); });
    SettingsTempSyncGate gate(path, {0});
    {
        const SlowDiskAnswerWait slowDisk;
        ASSERT_TRUE(store.Write(kKey, QStringLiteral("Value1"), uint32_t{1}));
    }
    ASSERT_TRUE(gate.Reached(0));
    // The rest of the burst, the disk still held: with the tests' own wait (the hang bound)
    // any change that waits for the writer again returns only once the disk is let go.
    constexpr uint32_t kBurst = 5;
    std::promise<void> burstDone;
    std::future<void> burstReturned = burstDone.get_future();
    std::thread burst(
        [&]
        {
            for (uint32_t n = 2; n <= kBurst; ++n)
                EXPECT_TRUE(store.Write(kKey, QStringLiteral("Value%1").arg(n), n));
            burstDone.set_value();
        });
    EXPECT_EQ(burstReturned.wait_for(std::chrono::milliseconds(kTestHangMs)), std::future_status::ready)
        << "a change behind one on its way to a slow disk waited for the writer again";
    gate.Release(0);
    burst.join();
    EXPECT_EQ(told, std::vector<SettingsStore::NWaitFor>(kBurst, SettingsStore::NWaitFor::disk));
    EXPECT_TRUE(store.SaveWaiting()) << store.LastError().toStdString();
    EXPECT_EQ(store.WriteWaiting(), SettingsStore::NWaiting::none) << store.LastError().toStdString();
    SettingsStore reread(path);
    for (uint32_t n = 1; n <= kBurst; ++n)
        EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("Value%1").arg(n)), n);
}

// Window A writes the time format to a slow disk, holding the lock, when the user removes
// the lock file. Window B's change of the date format, made while A held the lock and
// waiting since, is written under a new lock file B makes, while A's disk is still at it.
// Whichever window renames last, both changes stay: A, whose lock file is gone, puts its
// change into what the file holds under the lock at the name before it renames.
TEST(SettingsStore, TwoWritersAfterTheLockFileIsRemovedKeepEachOthersChanges)
{
    for (const bool aLast : {true, false})
    {
        SCOPED_TRACE(aLast ? "A renames last" : "B renames last");
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        {
            SettingsStore first(path);
            ASSERT_TRUE(first.CreateKey(kKey));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0000}));
        }
        SettingsStore a(path);
        SettingsStore b(path);
        // The syncs: A's temporary file, B's, then A's again.
        SettingsTempSyncGate gate(path, aLast ? std::vector<int>{0} : std::vector<int>{0, 1});
        {
            const SlowDiskAnswerWait slowDisk;
            ASSERT_TRUE(a.WritePart(kKey, QStringLiteral("DTFormat"), 0x0001, 0x00FF));
        }
        ASSERT_TRUE(gate.Reached(0));
        // Numbered after A's, and waiting for the lock A holds.
        ASSERT_TRUE(b.WritePart(kKey, QStringLiteral("DTFormat"), 0x0200, 0xFF00));
        ASSERT_TRUE(b.HasWaitingChanges());
        ASSERT_EQ(::unlink(QFile::encodeName(path + QStringLiteral(".lock")).constData()), 0);
        if (aLast)
        {
            EXPECT_EQ(b.WriteWaiting(), SettingsStore::NWaiting::written) << b.LastError().toStdString();
            gate.Release(0);
            EXPECT_TRUE(a.SaveWaiting());
        }
        else
        {
            {
                const SlowDiskAnswerWait slowDisk;
                EXPECT_NE(b.WriteWaiting(), SettingsStore::NWaiting::failed);
            }
            ASSERT_TRUE(gate.Reached(1));
            gate.Release(0);
            EXPECT_TRUE(a.SaveWaiting());
            gate.Release(1);
            EXPECT_TRUE(b.SaveWaiting());
        }
        EXPECT_NE(a.WriteWaiting(), SettingsStore::NWaiting::failed);
        EXPECT_NE(b.WriteWaiting(), SettingsStore::NWaiting::failed);
        EXPECT_FALSE(a.HasWaitingChanges());
        EXPECT_FALSE(b.HasWaitingChanges());
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0201u);
    }
}

// Another program, under the lock it holds, has numbered its change of the time format and
// not written it yet, when window A sets the time format it shows again; A's own change of
// another value, numbered after the other program's and waiting for the lock, hides that
// one from the lock file's count. A's choice, the later one, stays once the other program
// has written its change and the lock is free. While the lock is free, a number not to be
// seen is a change set again since, and the time format set again writes nothing.
TEST(SettingsStore, AValueSetAgainWinsOverAnEarlierChangeNumberedAndNotWrittenYet)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    {
        SettingsStore first(path);
        ASSERT_TRUE(first.CreateKey(kKey));
        ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0001}));
        ASSERT_TRUE(first.Write(kKey, QStringLiteral("Other"), uint32_t{1}));
        ASSERT_TRUE(first.Write(kKey, QStringLiteral("Other"), uint32_t{2}));
    }
    SettingsStore a(path);
    const QByteArray was = ReadFile(path);
    ASSERT_TRUE(a.WritePart(kKey, QStringLiteral("DTFormat"), 0x0001, 0x00FF));
    EXPECT_EQ(ReadFile(path), was);
    EXPECT_FALSE(a.HasWaitingChanges());

    const int held = HoldLock(path);
    ASSERT_GE(held, 0);
    SettingsStore other(SettingsStore::InMemory{path}, ReadFile(path));
    ASSERT_TRUE(other.WritePart(kKey, QStringLiteral("DTFormat"), 0x0002, 0x00FF));
    ASSERT_TRUE(a.Write(kKey, QStringLiteral("Other"), uint32_t{7}));
    ASSERT_TRUE(a.HasWaitingChanges());
    ASSERT_EQ(a.ReadStored(kKey, QStringLiteral("DTFormat")), SettingsStore::Value(uint32_t{0x0001}));
    ASSERT_TRUE(a.WritePart(kKey, QStringLiteral("DTFormat"), 0x0001, 0x00FF)) << a.LastError().toStdString();
    WriteFile(path, other.FileBytes());
    ::close(held);
    EXPECT_NE(a.WriteWaiting(), SettingsStore::NWaiting::failed);
    SettingsStore reread(path);
    EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0001u);
    EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("Other")), 7u);
}

// Whatever becomes of the lock file while a change is on its way to a slow disk (removed,
// replaced by another file, made a link no window takes a lock on), the change gets into
// the settings file and nothing is told as failed.
TEST(SettingsStore, AChangeOnItsWayToTheDiskIsWrittenWhateverBecomesOfTheLockFile)
{
    enum class NFate
    {
        removed,
        replaced,
        linked,
    };
    for (const NFate fate : {NFate::removed, NFate::replaced, NFate::linked})
    {
        SCOPED_TRACE(int(fate));
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        const QByteArray lock = QFile::encodeName(path + QStringLiteral(".lock"));
        {
            SettingsStore first(path);
            ASSERT_TRUE(first.CreateKey(kKey));
            ASSERT_TRUE(first.Write(kKey, QStringLiteral("DTFormat"), uint32_t{0x0000}));
        }
        SettingsStore a(path);
        SettingsTempSyncGate gate(path, {0});
        {
            const SlowDiskAnswerWait slowDisk;
            ASSERT_TRUE(a.WritePart(kKey, QStringLiteral("DTFormat"), 0x0001, 0x00FF));
        }
        ASSERT_TRUE(gate.Reached(0));
        ASSERT_EQ(::unlink(lock.constData()), 0);
        if (fate == NFate::replaced)
            WriteFile(path + QStringLiteral(".lock"), QByteArray());
        if (fate == NFate::linked)
        {
            ASSERT_EQ(::symlink(QFile::encodeName(dir.File(QStringLiteral("elsewhere"))).constData(), lock.constData()), 0);
        }
        gate.Release(0);
        EXPECT_TRUE(a.SaveWaiting()) << a.LastError().toStdString();
        EXPECT_EQ(a.WriteWaiting(), SettingsStore::NWaiting::none) << a.LastError().toStdString();
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0001u);
    }
}

// Window A sets a folder while another program holds the lock and ends (its change waits in
// a pending file); window B, which runs on, removes the value, later, and waits too. When
// the lock is free, B takes A's change over and writes both: in the order they were made,
// so the value stays removed.
TEST(SettingsStore, ChangesTakenOverGoInInTheOrderTheyWereMade)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("registry.json"));
    {
        SettingsStore first(path);
        ASSERT_TRUE(first.CreateKey(kKey));
        ASSERT_TRUE(first.Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/p0/")));
    }
    SettingsStore b(path);
    std::optional<SettingsStore> a(std::in_place, path);
    const int held = HoldLock(path);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(a->Write(kKey, QStringLiteral("ProjectsPath"), QStringLiteral("/pA/")));
    ASSERT_TRUE(b.DeleteValue(kKey, QStringLiteral("ProjectsPath")));
    ASSERT_TRUE(a->HasWaitingChanges());
    ASSERT_TRUE(b.HasWaitingChanges());
    ASSERT_TRUE(a->SaveWaiting());
    a.reset();
    ::close(held);
    EXPECT_EQ(b.WriteWaiting(), SettingsStore::NWaiting::written);
    EXPECT_FALSE(b.Read(kKey, QStringLiteral("ProjectsPath")).has_value());
    EXPECT_FALSE(SettingsStore(path).Read(kKey, QStringLiteral("ProjectsPath")).has_value());
}

// A stamp the store cannot take (a hand edit, a damaged file) costs that stamp only: the
// file is no damaged one, every value stays, and the part it stamped reads as set before
// every numbered change (a change counted by an earlier version, waiting beside the file,
// is newer). After a change the file holds every value, and no stamp it could not take.
TEST(SettingsStore, AStampTheStoreCannotTakeCostsThatStampOnly)
{
    const QString key = QString(kKey).replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    const char* const stamps[] = {
        "[255,-1]", "[255,9223372036854775808]", "[255,1e300]", "[255,\"x\"]", "[255,0.5]", "[255,0]",
        "[255,9007199254740994]", "[255]", "[255,5,1]", "\"x\"", "[0,5]", "[4294967296,5]", "[65535,5]",
    };
    for (const char* bad : stamps)
    {
        SCOPED_TRACE(bad);
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        WriteFile(path, QStringLiteral(R"({"format":1,"keys":[{"key":"%1","values":[)"
                                       R"({"name":"DTFormat","type":"number","data":258,"stamps":[[65280,7],%2]},)"
                                       R"({"name":"ProjectsPath","type":"string","data":"/p/","stamps":[[4294967295,7]]},)"
                                       R"({"name":"Other","type":"number","data":9}]}]})")
                            .arg(key, QLatin1String(bad))
                            .toUtf8());
        // The time format, counted 1 by an earlier version that ended while the lock was held.
        WriteFile(path + QStringLiteral(".pending-00000000000000000001-1"),
                  QStringLiteral(R"({"format":1,"changes":[{"seq":1,"kind":"set","key":"%1","name":"DTFormat",)"
                                 R"("type":"number","data":3,"mask":255}]})")
                      .arg(key)
                      .toUtf8());
        std::vector<SettingsStore::Damage> told;
        SettingsStore store(path);
        store.SetDamageReporter([&](const SettingsStore::Damage& d) { told.push_back(d); });
        EXPECT_TRUE(told.empty()) << "not damaged";
        EXPECT_EQ(store.ReadString(kKey, QStringLiteral("ProjectsPath")), QStringLiteral("/p/"));
        ASSERT_TRUE(store.Write(kKey, QStringLiteral("Other"), uint32_t{10}));
        EXPECT_TRUE(told.empty());
        SettingsStore reread(path);
        EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0103u) << "the waiting change is newer";
        EXPECT_EQ(reread.ReadString(kKey, QStringLiteral("ProjectsPath")), QStringLiteral("/p/"));
        EXPECT_EQ(reread.ReadNumber(kKey, QStringLiteral("Other")), 10u);
        EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bad1")));
        const QByteArray bytes = ReadFile(path);
        QJsonArray dateStamps;
        for (const QJsonValue& k : QJsonDocument::fromJson(bytes).object().value(QStringLiteral("keys")).toArray())
            for (const QJsonValue& v : k.toObject().value(QStringLiteral("values")).toArray())
                if (v.toObject().value(QStringLiteral("name")) == QStringLiteral("DTFormat"))
                    dateStamps = v.toObject().value(QStringLiteral("stamps")).toArray();
        EXPECT_EQ(dateStamps, (QJsonArray{QJsonArray{255, 1}, QJsonArray{65280, 7}})) << bytes.toStdString();
    }
}

namespace
{
std::atomic<int64_t> g_clockMicros{0};
int64_t TestClock()
{
    return g_clockMicros.load();
}
} // namespace

// The user sets the clock back (or a machine's clock is wrong): the change made later still
// wins. Set back a little, the stamps go on above the latest known; set back by more than an
// hour, the stamps made before read as a hand edit's, before every change; a clock before
// the stamps' floor (a lost clock battery) counts from there, above every count of an
// earlier version. Each start here is a program that starts with the clock as it is then.
TEST(SettingsStore, ALaterChangeWinsWhenTheClockIsSetBack)
{
    const auto restore = qScopeGuard([] { SettingsStore::SetClock(nullptr); });
    const int64_t now = QDateTime::currentMSecsSinceEpoch() * 1000;
    constexpr int64_t kMinute = int64_t{60} * 1000 * 1000;
    const struct
    {
        const char* what;
        int64_t first;  // the clock when the first change is made
        int64_t second; // and when the later change is made
    } cases[] = {
        {"ten minutes back", now, now - 10 * kMinute},
        {"a day back", now, now - 24 * 60 * kMinute},
        {"a day ahead, then right again", now + 24 * 60 * kMinute, now},
        {"to 1970", now, 0},
        {"from 1970 to now", 0, now},
        {"past 2^53", now, int64_t{1} << 54},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.File(QStringLiteral("registry.json"));
        g_clockMicros = c.first;
        SettingsStore::SetClock(TestClock);
        {
            SettingsStore first(path);
            ASSERT_TRUE(first.CreateKey(kKey));
            ASSERT_TRUE(first.WritePart(kKey, QStringLiteral("DTFormat"), 0x0101, 0xFFFF));
            // A change of the time format waits beside the file at the end.
            const int held = HoldLock(path);
            ASSERT_GE(held, 0);
            ASSERT_TRUE(first.WritePart(kKey, QStringLiteral("DTFormat"), 0x0002, 0x00FF));
            ASSERT_TRUE(first.SaveWaiting());
            ::close(held);
        }
        g_clockMicros = c.second;
        SettingsStore::SetClock(TestClock);
        SettingsStore later(path);
        ASSERT_TRUE(later.WritePart(kKey, QStringLiteral("DTFormat"), 0x0303, 0xFFFF));
        ASSERT_TRUE(later.WritePart(kKey, QStringLiteral("DTFormat"), 0x0400, 0xFF00));
        EXPECT_FALSE(later.HasWaitingChanges());
        EXPECT_EQ(SettingsStore(path).ReadNumber(kKey, QStringLiteral("DTFormat")), 0x0403u);
    }
}

/*
 * Unit tests for the helpers that move files between a tester and the local disk. They cover name
 * checks for local and uploaded names, the mapping of tester paths into a chosen folder, downloads
 * that replace a local file, uploads bounded by kMaxUpload, log collection into one file and the
 * choice of the profiles file. A global environment starts the stream layer before any test runs
 * and shuts it down after all of them. FakeTester stands in for the device: Download and Upload
 * return callbacks bound to the fake's own maps. A test fills files or failing first, runs a
 * transfer, then checks asked or uploaded.
 */
#include "devicefiles/core/DeviceFileTransfer.h"

#include "device/VmCommands.h"
#include "streamio/IoStream.h"
#include "streamio/StreamIO.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace DeviceFileTransfer;

namespace
{
// The transfers keep each file on the RAM disk of the stream layer.
class StreamLayer : public ::testing::Environment
{
public:
    void SetUp() override { StreamIO::StartStreamIO(); }
    void TearDown() override { StreamIO::ShutdownStreamIO(); }
};
// Registering at static initialisation puts the environment in place before the tests run; gtest
// takes ownership of the pointer, and the variable exists only to make the call.
[[maybe_unused]] const auto* const g_streamLayer = ::testing::AddGlobalTestEnvironment(new StreamLayer);

// A tester's file store for the transfer calls: a path it does not hold fails, as does
// one named in `failing`.
struct FakeTester
{
    // Tester path to the bytes the download callback writes; a path missing here makes the
    // callback return false.
    std::map<QString, QByteArray> files;
    // Paths that fail even when present in files; tests clear it so the same path succeeds on the
    // next call.
    QStringList failing;
    // Every path the download callback was called with, in call order, failures included.
    QStringList asked;
    // Each upload stored by path; a later upload to the same path replaces the earlier bytes.
    std::map<QString, QByteArray> uploaded;

    DownloadCall Download()
    {
        // The lambda captures this, so the fake must outlive every call of the returned callback;
        // each test keeps it on its stack for the whole test.
        return [this](StreamIO::CIoStream* out, const QString& path)
        {
            asked << path;
            auto it = files.find(path);
            if (it == files.end() || failing.contains(path))
                return false;
            // Success only when Write reports every byte taken, e.g. 9 for the "new\0bytes" file.
            return out->Write(it->second.constData(), uint32_t(it->second.size())) ==
                   uint32_t(it->second.size());
        };
    }
    UploadCall Upload()
    {
        return [this](const QString& path, StreamIO::CIoStream* in)
        {
            // Sized from the stream's position to its end, so a stream already partly read uploads
            // just its remainder.
            QByteArray bytes(qsizetype(in->GetLength() - in->GetPosition()), '\0');
            in->Read(bytes.data(), uint32_t(bytes.size()));
            uploaded[path] = bytes;
            return true;
        };
    }
};

// EXPECT rather than ASSERT, so a file that will not open records a failure and yields an empty
// array for the comparison that follows.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList FolderEntries(const QString& folder)
{
    // Files only, hidden and system ones included, so a leftover temporary or partial file beside
    // the target shows up in the compared list; folders are left out.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}
} // namespace

TEST(DeviceFileNames, LocalNamesAreOnePathComponent)
{
    // Each name paired with whether it must pass as one local file name. Empty and dot-only names,
    // either slash and control characters such as newline, tab and 0x7f are refused, while a name
    // starting with two dots and going on passes.
    const struct
    {
        const char16_t* name;
        bool safe;
    } cases[] = {
        {u"B1.cnv", true},   {u"Ein Name (2).chm", true},
        {u"..hidden", true}, {u"", false},
        {u".", false},       {u"..", false},
        {u"a/b", false},     {u"../x", false},
        {u"a\\b", false},    {u"a\nb", false},
        {u"a\tb", false},    {u"a\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeLocalName(QString::fromUtf16(c.name)), c.safe)
            << QString::fromUtf16(c.name).toStdString();
}

TEST(DeviceFileNames, UploadNamesCannotBreakOutOfTheCommandsQuotes)
{
    EXPECT_TRUE(IsSafeUploadName(QStringLiteral("Vesk3 DE.dll")));
    // An apostrophe passes, next to the double quote, CR and LF that are refused below.
    EXPECT_TRUE(IsSafeUploadName(QStringLiteral("it's.cnv")));
    EXPECT_FALSE(IsSafeUploadName(QString()));
    EXPECT_FALSE(IsSafeUploadName(QStringLiteral("a\".cnv")));
    EXPECT_FALSE(IsSafeUploadName(QStringLiteral("a\r.cnv")));
    EXPECT_FALSE(IsSafeUploadName(QStringLiteral("a\n.cnv")));
    // One tester name in the folder of its kind, nothing that reaches another folder.
    for (const char* name :
         {"x\\..\\newProfiles.bin", "sub\\a.cnv", "a/b.cnv", "..", ".", "...", ". .", "  ", " .. "})
        EXPECT_FALSE(IsSafeUploadName(QString::fromLatin1(name))) << name;
    // Double dots inside a longer name pass, unlike the dot-and-blank names and separator names of
    // the loop above.
    EXPECT_TRUE(IsSafeUploadName(QStringLiteral("a..b.cnv")));
    // DeviceFileName keeps what follows the last backslash, so a path ending in a backslash, as
    // tester folders do, gives an empty name.
    EXPECT_EQ(DeviceFileName(QStringLiteral("\\Persistent Storage\\cnv\\B1.cnv")), QStringLiteral("B1.cnv"));
    EXPECT_EQ(DeviceFileName(QStringLiteral("\\Persistent Storage\\cnv\\Old.DIR\\")), QString());
}

// The first fault of a name is the one told; a name reaches the tester as typed or not at
// all.
TEST(DeviceFileNames, EachNewNameGetsTheReasonItCannotGoToTheTester)
{
    const struct
    {
        const char16_t* name;
        NameFault fault;
    } cases[] = {
        {u"Gr\u00F6\u00DFe \u20AC \u0160.cnv", NameFault::none},
        {u"Zeichen \u0151.cnv", NameFault::codePage},
        {u"\u4E2D.cnv", NameFault::codePage},
        {u"a\U0001F600.cnv", NameFault::codePage},
        {u"Was?.cnv", NameFault::questionMark},
        {u"\u0151?.cnv", NameFault::questionMark},
        {u"a\\?.cnv", NameFault::separator},
        {u"\u0151\".cnv", NameFault::quoteOrLineBreak},
        {u"a\tb.cnv", NameFault::control},
        {u" . ", NameFault::blank},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceNameFault(QString::fromUtf16(c.name)), c.fault)
            << QString::fromUtf16(c.name).toStdString();
}

TEST(DeviceFileNames, LocalTargetsStayInsideTheChosenFolder)
{
    const struct
    {
        const char16_t* relative;
        const char16_t* local; // empty: refused
    } cases[] = {
        {u"\\B1.cnv", u"/t/B1.cnv"},
        {u"\\Old.DIR\\B1.cnv", u"/t/Old/B1.cnv"},
        {u"\\Old.DIR\\", u"/t/Old"},
        {u"\\x.DIR", u"/t/x.DIR"},
        {u"\\..\\B1.cnv", u""},
        {u"\\..", u""},
        {u"\\a/b.cnv", u""},
        {u"\\Old.DIR\\..\\x", u""},
        {u"\\.DIR\\x", u""},
        {u"\\", u""},
        {u"\\a\nb", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalTargetPath(QStringLiteral("/t/"), QString::fromUtf16(c.relative)),
                  QString::fromUtf16(c.local))
            << QString::fromUtf16(c.relative).toStdString();
}

TEST(DeviceFileDownload, ReplacesTheLocalFileOnlyOnSuccess)
{
    QTemporaryDir dir;
    FakeTester tester;
    // Built with an explicit length of 9, so the embedded NUL and the bytes after it are part of
    // the file.
    tester.files[QStringLiteral("\\a.cnv")] = QByteArray("new\0bytes", 9);
    const QString local = dir.filePath(QStringLiteral("a.cnv"));
    WriteAll(local, "the user's file");

    // A failing download over an existing file must leave the user's content as it was.
    tester.failing << QStringLiteral("\\a.cnv");
    EXPECT_FALSE(DownloadToLocalFile(tester.Download(), QStringLiteral("\\a.cnv"), local));
    EXPECT_EQ(ReadAll(local), QByteArray("the user's file"));
    EXPECT_FALSE(
        DownloadToLocalFile(tester.Download(), QStringLiteral("\\missing.cnv"), dir.filePath("m.cnv")));
    // Neither failure leaves a temporary or empty file in the folder, m.cnv included.
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("a.cnv")});

    tester.failing.clear();
    EXPECT_TRUE(DownloadToLocalFile(tester.Download(), QStringLiteral("\\a.cnv"), local));
    EXPECT_EQ(ReadAll(local), QByteArray("new\0bytes", 9));
    // After success there is still only one entry, so the replacement leaves nothing beside the
    // target.
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{QStringLiteral("a.cnv")});
}

TEST(DeviceFileUpload, RefusesSizesTheTesterDoesNotTake)
{
    FakeTester tester;
    // An empty payload is refused, and so is one byte past kMaxUpload.
    EXPECT_FALSE(UploadFromMemory(tester.Upload(), QStringLiteral("\\e"), QByteArray()));
    EXPECT_FALSE(UploadFromMemory(tester.Upload(), QStringLiteral("\\big"),
                                  QByteArray(qsizetype(Device::CVmCommands::kMaxUpload) + 1, 'x')));
    EXPECT_TRUE(tester.uploaded.empty());
    // A local file too large for the tester is read only as far as needed to refuse it.
    QTemporaryDir dir;
    const QString huge = dir.filePath(QStringLiteral("huge.dll"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize gives a file three times the limit without the test writing its bytes.
        ASSERT_TRUE(f.resize(qint64(Device::CVmCommands::kMaxUpload) * 3));
    }
    QByteArray read;
    ASSERT_TRUE(ReadUploadFile(huge, read));
    // The read stops at kMaxUpload + 1 bytes, one more than the tester takes, which is just enough
    // for UploadFromMemory to refuse it.
    EXPECT_EQ(read.size(), qsizetype(Device::CVmCommands::kMaxUpload) + 1);
    EXPECT_FALSE(UploadFromMemory(tester.Upload(), QStringLiteral("\\huge"), read));
    EXPECT_FALSE(ReadUploadFile(dir.filePath(QStringLiteral("missing.dll")), read));
    EXPECT_TRUE(tester.uploaded.empty());

    // Exactly kMaxUpload bytes is accepted and reaches the fake unchanged.
    const QByteArray largest(qsizetype(Device::CVmCommands::kMaxUpload), 'y');
    EXPECT_TRUE(UploadFromMemory(tester.Upload(), QStringLiteral("\\ok"), largest));
    EXPECT_EQ(tester.uploaded[QStringLiteral("\\ok")], largest);
}

TEST(LogCollection, HeaderThenBytesForEachFileAndFoldersSkipped)
{
    QTemporaryDir dir;
    FakeTester tester;
    const QString first = QStringLiteral("\\Persistent Storage\\log\\A.log");
    const QString folder = QStringLiteral("\\Persistent Storage\\log\\Old.DIR\\");
    // A path character above 0xFF is written as its low byte.
    const QString second = QStringLiteral("\\Persistent Storage\\log\\Old.DIR\\B\u0141.log");
    tester.files[first] = "first\n";
    tester.files[second] = QByteArray("\0second", 7);
    const QString local = dir.filePath(QStringLiteral("Veskora3.log"));

    QStringList stepped;
    // The folder path ending in a backslash is skipped with no download and no step call, so the
    // step index counts files only: 0 for A.log, 1 for the second.
    const SLogCollection all = CollectLogFiles(tester.Download(), {first, folder, second}, local,
                                               [&](int i, const QString& p)
                                               {
                                                   stepped << QString::number(i) + p;
                                                   return true;
                                               });
    EXPECT_TRUE(all.complete);
    EXPECT_EQ(all.kept, 2);
    EXPECT_EQ(all.keptIn, local);
    // Each header is a newline, 147 dashes, a newline, the path, a newline, 147 dashes and a
    // newline; the file bytes follow with nothing appended.
    const QByteArray rule(147, '-');
    const QByteArray expected = "\n" + rule + "\n\\Persistent Storage\\log\\A.log\n" + rule + "\nfirst\n" +
                                "\n" + rule + "\n\\Persistent Storage\\log\\Old.DIR\\BA.log\n" + rule + "\n" +
                                QByteArray("\0second", 7);
    EXPECT_EQ(ReadAll(local), expected);
    EXPECT_EQ(stepped, (QStringList{"0" + first, "1" + second}));
    EXPECT_EQ(tester.asked, (QStringList{first, second}));

    // None at all: an empty collection.
    ASSERT_TRUE(CollectLogFiles(tester.Download(), {}, local, {}).complete);
    EXPECT_EQ(ReadAll(local), QByteArray());
}

// Cut short, a collection keeps the files that arrived whole: in the chosen file when there
// was none, else under a partial name beside the earlier one, which only a complete
// collection replaces.
TEST(LogCollection, ACollectionCutShortKeepsWhatArrivedAndNeverReplacesAnEarlierFile)
{
    QTemporaryDir dir;
    FakeTester tester;
    const QString a = QStringLiteral("\\log\\A.log");
    const QString b = QStringLiteral("\\log\\B.log");
    tester.files[a] = "a";
    tester.files[b] = "b";
    // Expected content when only A arrived: its header from LogFileHeader and its one byte.
    const QByteArray onlyA = LogFileHeader(a) + "a";
    const QString local = dir.filePath(QStringLiteral("Veskora3.log"));
    const QString partial = dir.filePath(QStringLiteral("Veskora3 (partial).log"));
    const QString partial2 = dir.filePath(QStringLiteral("Veskora3 (partial 2).log"));
    // Allows step 0 and refuses step 1, so each run stops before B.
    const auto stopAtB = [](int i, const QString&) { return i == 0; };

    // No earlier file: the chosen file holds what arrived.
    tester.failing << b;
    // B fails in the fake, so the run ends incomplete with one file kept.
    SLogCollection got = CollectLogFiles(tester.Download(), {a, b}, local, {});
    EXPECT_FALSE(got.complete);
    EXPECT_EQ(got.kept, 1);
    EXPECT_EQ(got.keptIn, local);
    EXPECT_EQ(ReadAll(local), onlyA);

    // An earlier file stays; each partial collection gets a name of its own.
    tester.failing.clear();
    WriteAll(local, "earlier collection");
    got = CollectLogFiles(tester.Download(), {a, b}, local, stopAtB);
    EXPECT_EQ(got.keptIn, partial);
    EXPECT_EQ(ReadAll(partial), onlyA);
    // With the first partial name taken, PartialCollectionPath gives the next free one, numbered
    // 2.
    EXPECT_EQ(PartialCollectionPath(local), partial2);
    got = CollectLogFiles(tester.Download(), {a, b}, local, stopAtB);
    EXPECT_EQ(got.keptIn, partial2);
    EXPECT_EQ(ReadAll(local), QByteArray("earlier collection"));

    // Nothing arrived: nothing written.
    got = CollectLogFiles(tester.Download(), {a, b}, local, [](int, const QString&) { return false; });
    EXPECT_EQ(got.kept, 0);
    EXPECT_TRUE(got.keptIn.isEmpty());
    EXPECT_EQ(FolderEntries(dir.path()), (QStringList{QStringLiteral("Veskora3 (partial 2).log"),
                                                      QStringLiteral("Veskora3 (partial).log"),
                                                      QStringLiteral("Veskora3.log")}));

    // Complete: the earlier file is replaced.
    got = CollectLogFiles(tester.Download(), {a, b}, local, {});
    EXPECT_TRUE(got.complete);
    EXPECT_EQ(got.keptIn, local);
    EXPECT_EQ(ReadAll(local), onlyA + LogFileHeader(b) + "b");
    EXPECT_EQ(FolderEntries(dir.path()).size(), 3);
}

TEST(ProfilesBackup, TakesExactlyTheOneProfilesFile)
{
    const QString profiles = QStringLiteral("\\Persistent Storage\\profiles.bin");
    const QString fresh = QStringLiteral("\\Persistent Storage\\newProfiles.bin");
    // The match is on the exact name profiles.bin: newProfiles.bin and a folder path are passed
    // over, and the upper-case PROFILES.BIN is not taken.
    EXPECT_EQ(FindProfilesFile({fresh, profiles}), profiles);
    EXPECT_EQ(FindProfilesFile({QStringLiteral("\\Persistent Storage\\"), fresh}), QString());
    EXPECT_EQ(FindProfilesFile({QStringLiteral("\\PROFILES.BIN")}), QString());
    EXPECT_EQ(FindProfilesFile({profiles, QStringLiteral("\\Old\\profiles.bin")}), profiles);
}

// Two saves of one file in two processes, as two program instances make them: each save
// is a writer in a process of its own (SaveDriver), driven step by step through the
// interleavings that mixed the files before. Both writers of the program take part, each
// in either role: Platform::SafeFileWriter (exports, downloads) and StreamIO::
// CFileReplacement (projects, conversions).
#include "platform/core/ErrorCodes.h"
#include "platform/core/SafeFileWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/QStringPrint.h"
#include "tests/support/SaveDriver.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using FileContents::Bytes;
using FileContents::Entries;

const QByteArray kPrevious = "the previous file";
const QByteArray kIntruder = "put there by another program";
// Large enough that each half takes many writes of the stream's buffer.
constexpr int kHalf = 512 * 1024;

enum class NDo
{
    open,
    half, // writes the first half of its content
    rest, // writes the rest
    commit,
    hold,    // commits, and is held between its flush and its rename
    holdClose,  // commits, and is held at the close of its temporary file
    holdRename, // commits, and is held right before its rename
    replaceTemporary, // the test puts a file of its own in place of the temporary file
    removeTemporary,  // the test removes the temporary file
    go,      // lets a held commit go on
    discard, // drops the save and ends the process
    kill,    // ends the process with kill -9 in the middle of its save
    // Checks: the target still holds the previous file; the temporary file holds the
    // writer's first half (it is that writer's, live); there is no temporary file.
    previous,
    temporaryIsHalf,
    noTemporary,
};

enum class NReply
{
    none, // a check
    ok,
    busy, // refused: another save of the file is under way
    failed,
    held,
};

struct Step
{
    char who; // 'A' or 'B'
    NDo what;
    NReply reply;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
    char last; // whose content the file holds at the end: 'A', 'B', or 0 for the previous file
};

QByteArray Half(char who)
{
    return QByteArray(kHalf, char(who - 'A' + 'a'));
}

QByteArray Content(char who)
{
    return Half(who) + QByteArray(kHalf, who);
}

const char* Kind(bool stream)
{
    return stream ? "stream" : "file";
}

class TwoSaves : public ::testing::Test
{
protected:
    TempDir dir;
    TempDir settings; // the drivers' own, apart from the folder the test looks at
    const QString target = dir.File(QStringLiteral("project.v3p"));
    const QString temporary = target + Platform::SafeFileWriter::kTemporarySuffix;

    void Run(const Case& c, bool aIsStream)
    {
        SCOPED_TRACE(std::string(c.name) + ", A " + Kind(aIsStream) + ", B " + Kind(!aIsStream));
        FileContents::Put(target, kPrevious);
        std::array<std::unique_ptr<SaveDriver>, 2> writers;
        for (int w = 0; w < 2; ++w)
            writers[w] = std::make_unique<SaveDriver>(
                QStringList{QString::fromLatin1(Kind((w == 0) == aIsStream)), target}, settings.Path());
        int stepNumber = 0;
        for (const Step& step : c.steps)
        {
            SCOPED_TRACE("step " + std::to_string(++stepNumber) + " of " + step.who);
            std::unique_ptr<SaveDriver>& writer = writers[step.who - 'A'];
            QStringList reply;
            switch (step.what)
            {
            case NDo::open:
                reply = writer->Ask(QStringLiteral("open"));
                break;
            case NDo::half:
                reply =
                    writer->Ask(QStringLiteral("write %1 %2").arg(kHalf).arg(QChar(step.who - 'A' + 'a')));
                break;
            case NDo::rest:
                reply = writer->Ask(QStringLiteral("write %1 %2").arg(kHalf).arg(QChar(step.who)));
                break;
            case NDo::commit:
                reply = writer->Ask(QStringLiteral("commit"));
                break;
            case NDo::hold:
                ASSERT_EQ(writer->Ask(QStringLiteral("hold")), QStringList{"ok"});
                reply = writer->Ask(QStringLiteral("commit"));
                break;
            case NDo::holdClose:
                ASSERT_EQ(writer->Ask(QStringLiteral("holdclose")), QStringList{"ok"});
                reply = writer->Ask(QStringLiteral("commit"));
                break;
            case NDo::holdRename:
                ASSERT_EQ(writer->Ask(QStringLiteral("holdrename")), QStringList{"ok"});
                reply = writer->Ask(QStringLiteral("commit"));
                break;
            case NDo::replaceTemporary:
                FileContents::Put(dir.File(QStringLiteral("intruder")), kIntruder);
                ASSERT_EQ(::rename(QFile::encodeName(dir.File(QStringLiteral("intruder"))).constData(),
                                   QFile::encodeName(temporary).constData()),
                          0);
                break;
            case NDo::removeTemporary:
                ASSERT_TRUE(QFile::remove(temporary));
                break;
            case NDo::go:
                writer->Send(QStringLiteral("go"));
                reply = writer->Reply(); // the held commit's reply
                break;
            case NDo::discard:
                ASSERT_EQ(writer->Ask(QStringLiteral("discard")), QStringList{"ok"});
                writer.reset();
                break;
            case NDo::kill:
                writer->Kill();
                writer.reset();
                break;
            case NDo::previous:
                EXPECT_EQ(Bytes(target), kPrevious);
                break;
            case NDo::temporaryIsHalf:
                EXPECT_TRUE(Bytes(temporary) == Half(step.who))
                    << "the live writer's temporary file was touched";
                break;
            case NDo::noTemporary:
                EXPECT_EQ(Entries(dir.Path()), QStringList{"project.v3p"});
                break;
            }
            switch (step.reply)
            {
            case NReply::none:
                break;
            case NReply::ok:
                EXPECT_EQ(reply, QStringList{"ok"});
                break;
            case NReply::busy:
                EXPECT_EQ(reply.value(0), QStringLiteral("fail"));
                EXPECT_EQ(reply.value(1).toUInt(), Err::LockViolation);
                EXPECT_TRUE(reply.value(2).startsWith(target)) << "the refusal names the file";
                break;
            case NReply::failed:
                EXPECT_EQ(reply.value(0), QStringLiteral("fail"));
                break;
            case NReply::held:
                EXPECT_EQ(reply, QStringList{"held"});
                break;
            }
            // A save that reports success has put exactly its own whole content in place.
            if ((step.what == NDo::commit || step.what == NDo::go) && step.reply == NReply::ok)
            {
                EXPECT_TRUE(Bytes(target) == Content(step.who)) << "the file is not the committed one's";
            }
        }
        writers = {};
        EXPECT_TRUE(Bytes(target) == (c.last ? Content(c.last) : kPrevious)) << "the file at the end";
        EXPECT_EQ(Entries(dir.Path()), QStringList{"project.v3p"}) << "no temporary file is left";
    }
};

TEST_F(TwoSaves, NeverMixAndASaveThatSucceededHoldsItsOwnContent)
{
    using enum NDo;
    const Case cases[] = {
        {"A half, B half, A commits, B finishes",
         {{'A', open, NReply::ok},
          {'A', half, NReply::ok},
          {'B', open, NReply::busy},
          {'B', half, NReply::failed},
          {'A', rest, NReply::ok},
          {'A', commit, NReply::ok},
          {'B', rest, NReply::failed},
          {'B', commit, NReply::failed}},
         'A'},
        {"both open, then both write, then both commit",
         {{'A', open, NReply::ok},
          {'B', open, NReply::busy},
          {'A', half, NReply::ok},
          {'B', half, NReply::failed},
          {'A', rest, NReply::ok},
          {'B', rest, NReply::failed},
          {'A', commit, NReply::ok},
          {'B', commit, NReply::failed}},
         'A'},
        {"one after the other",
         {{'A', open, NReply::ok},
          {'A', half, NReply::ok},
          {'A', rest, NReply::ok},
          {'A', commit, NReply::ok},
          {'B', open, NReply::ok},
          {'B', half, NReply::ok},
          {'B', rest, NReply::ok},
          {'B', commit, NReply::ok}},
         'B'},
        {"a refused writer leaves the live one's temporary file alone",
         {{'A', open, NReply::ok},
          {'A', half, NReply::ok},
          {'B', open, NReply::busy},
          {'B', discard, NReply::none},
          {'A', temporaryIsHalf, NReply::none},
          {'A', rest, NReply::ok},
          {'A', commit, NReply::ok}},
         'A'},
        {"a save held between its flush and its rename keeps the file until it is done",
         {{'A', open, NReply::ok},
          {'A', half, NReply::ok},
          {'A', rest, NReply::ok},
          {'A', hold, NReply::held},
          {'B', open, NReply::busy},
          {'A', previous, NReply::none},
          {'A', go, NReply::ok},
          {'B', open, NReply::ok},
          {'B', half, NReply::ok},
          {'B', rest, NReply::ok},
          {'B', commit, NReply::ok}},
         'B'},
        // Its lock lasts until the rename is done, so another save is refused up to then.
        {"a save held right before its rename keeps the file until it is done",
         {{'A', open, NReply::ok},
          {'A', half, NReply::ok},
          {'A', rest, NReply::ok},
          {'A', holdRename, NReply::held},
          {'B', open, NReply::busy},
          {'A', previous, NReply::none},
          {'A', go, NReply::ok}},
         'A'},
        // A temporary file taken from under its writer (by a program that keeps no
        // locks) is not put in place: the save fails and the file stays as it was.
        {"a temporary file replaced under its writer",
         {{'A', open, NReply::ok},
          {'A', half, NReply::ok},
          {'A', rest, NReply::ok},
          {'A', holdClose, NReply::held},
          {'A', replaceTemporary, NReply::none},
          {'A', go, NReply::failed},
          {'A', previous, NReply::none},
          // The next save takes what is left there for a leftover.
          {'B', open, NReply::ok},
          {'B', half, NReply::ok},
          {'B', rest, NReply::ok},
          {'B', commit, NReply::ok}},
         'B'},
        {"a temporary file removed under its writer",
         {{'A', open, NReply::ok},
          {'A', half, NReply::ok},
          {'A', rest, NReply::ok},
          {'A', holdClose, NReply::held},
          {'A', removeTemporary, NReply::none},
          {'A', go, NReply::failed},
          {'A', previous, NReply::none}},
         0},
        {"a writer killed halfway, then the next save",
         {{'A', open, NReply::ok},
          {'A', half, NReply::ok},
          {'A', kill, NReply::none},
          {'A', previous, NReply::none},
          {'A', temporaryIsHalf, NReply::none},
          {'B', open, NReply::ok},
          {'B', half, NReply::ok},
          {'B', rest, NReply::ok},
          {'B', commit, NReply::ok}},
         'B'},
        {"a writer killed while held before its rename, then the next save",
         {{'A', open, NReply::ok},
          {'A', half, NReply::ok},
          {'A', rest, NReply::ok},
          {'A', hold, NReply::held},
          {'A', kill, NReply::none},
          {'A', previous, NReply::none},
          {'B', open, NReply::ok},
          {'B', half, NReply::ok},
          {'B', discard, NReply::none},
          {'B', noTemporary, NReply::none}},
         0},
    };
    for (const Case& c : cases)
        for (const bool aIsStream : {false, true})
            Run(c, aIsStream);
}

} // namespace

namespace
{
constexpr uid_t kNobody = 65534;

void Own(const QString& path, uid_t user, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), user, gid_t(-1)), 0) << path.toStdString();
    ASSERT_EQ(::chmod(name.constData(), mode), 0) << path.toStdString();
}
} // namespace

// A temporary file left where the saving user may not write it blocks no save. One of the
// user's own made read-only is a killed save's leftover and goes. Another user's in a
// shared folder (sticky, so its files are their owners' alone) stays, the saves of this
// user go to a name of their own and still refuse each other, and where even that is
// taken the message names the temporary file that could not be made and why. Each save
// runs in a process of its own as the saving user: nobody where the test runs as root
// (rows that need another user run only then), the test's own user otherwise.
TEST(Leftovers, ATemporaryFileTheUserMayNotOpenBlocksNoSave)
{
    const bool root = ::geteuid() == 0;
    const uid_t saver = root ? kNobody : ::geteuid();
    const uid_t otherUser = 0; // root, whose files nobody may not touch
    struct Case
    {
        const char* what;
        bool needsRoot;
        // The leftovers at the fixed name and at the user's own name: their owner (the
        // saver or the other user) and mode; mode 0 for none.
        bool fixedIsSavers;
        mode_t fixedMode;
        bool ownNameIsSavers; // a killed save's at the user's own name, else the other user's
        mode_t ownNameMode;
        bool saved;
    } cases[] = {
        {"a read-only leftover of one's own", false, true, 0444, false, 0, true},
        {"another user's leftover", true, false, 0600, false, 0, true},
        {"another user's leftover that anybody may write", true, false, 0666, false, 0, true},
        {"another user's leftovers at both names", true, false, 0600, false, 0600, false},
        // Its leftover is removed and the save makes a file of its own there: a leftover
        // taken over as it is would keep its tail after the shorter new content.
        {"another user's leftover, and one's own at one's own name", true, false, 0600, true, 0644, true},
    };
    int ran = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root)
        {
            std::cout << "[  SKIPPED ] " << c.what << ": acting as another user needs root\n";
            continue;
        }
        ++ran;
        TempDir dir;
        TempDir settings;
        Own(dir.Path(), ::geteuid(), 0755);
        const QString shared = dir.File(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(shared));
        Own(shared, ::geteuid(), root ? 01777 : 0755);
        const QString target = shared + QStringLiteral("/p.v3p");
        const QString fixed = target + Platform::SafeFileWriter::kTemporarySuffix;
        const QString ownName = fixed + QLatin1Char('.') + QString::number(saver);
        FileContents::Put(target, kPrevious);
        Own(target, saver, 0644);
        FileContents::Put(fixed, "left by a save that was killed");
        Own(fixed, c.fixedIsSavers ? saver : otherUser, c.fixedMode);
        if (c.ownNameMode)
        {
            FileContents::Put(ownName, c.ownNameIsSavers ? "left by a save that was killed" : "another user's");
            Own(ownName, c.ownNameIsSavers ? saver : otherUser, c.ownNameMode);
        }
        const QStringList leftovers = Entries(shared);
        const int asUser = root ? int(saver) : -1;

        SaveDriver first({QStringLiteral("file"), target}, settings.Path(), asUser);
        SaveDriver second({QStringLiteral("stream"), target}, settings.Path(), asUser);
        const QStringList opened = first.Ask(QStringLiteral("open"));
        if (!c.saved)
        {
            ASSERT_EQ(opened.value(0), QStringLiteral("fail"));
            EXPECT_TRUE(opened.value(2).contains(ownName + QStringLiteral(": Permission denied")))
                << opened.value(2).toStdString();
            EXPECT_EQ(Bytes(target), kPrevious);
            EXPECT_EQ(Entries(shared), leftovers);
            continue;
        }
        ASSERT_EQ(opened, QStringList{"ok"});
        // A second save of the file meanwhile, whichever name the first one took.
        const QStringList refused = second.Ask(QStringLiteral("open"));
        EXPECT_EQ(refused.value(0), QStringLiteral("fail"));
        EXPECT_EQ(refused.value(1).toUInt(), Err::LockViolation);
        ASSERT_EQ(first.Ask(QStringLiteral("write 5 n")), QStringList{"ok"});
        ASSERT_EQ(first.Ask(QStringLiteral("commit")), QStringList{"ok"});
        EXPECT_EQ(Bytes(target), QByteArray("nnnnn"));
        // Only the other user's leftover stays.
        EXPECT_EQ(Entries(shared), c.fixedIsSavers ? QStringList{"p.v3p"} : (QStringList{"p.v3p", "p.v3p.~vsk"}));
        // The next save works as well.
        ASSERT_EQ(second.Ask(QStringLiteral("open")), QStringList{"ok"});
        ASSERT_EQ(second.Ask(QStringLiteral("write 3 s")), QStringList{"ok"});
        ASSERT_EQ(second.Ask(QStringLiteral("commit")), QStringList{"ok"});
        EXPECT_EQ(Bytes(target), QByteArray("sss"));
    }
    EXPECT_GT(ran, 0);
}

// A save's temporary file made read-only while the save runs (by the user, another
// program) is still that save's: a second save of the file takes it for no leftover. It is
// refused while the first one holds its file, and the first one's file is the one put in
// place. As a user whom the read-only bit stops (nobody where the test runs as root).
TEST(Leftovers, AReadOnlyTemporaryFileOfALiveSaveStaysItsOwn)
{
    const bool root = ::geteuid() == 0;
    const uid_t saver = root ? kNobody : ::geteuid();
    const int asUser = root ? int(saver) : -1;
    TempDir dir;
    TempDir settings;
    Own(dir.Path(), ::geteuid(), 0755);
    const QString folder = dir.File(QStringLiteral("saves"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Own(folder, saver, 0755);
    const QString target = folder + QStringLiteral("/p.v3p");
    const QString temporary = target + Platform::SafeFileWriter::kTemporarySuffix;
    FileContents::Put(target, kPrevious);
    Own(target, saver, 0644);

    for (const char* second : {"file", "stream"})
    {
        SCOPED_TRACE(second);
        SaveDriver first({QStringLiteral("file"), target}, settings.Path(), asUser);
        SaveDriver other({QString::fromLatin1(second), target}, settings.Path(), asUser);
        const QStringList opened = first.Ask(QStringLiteral("open"));
        ASSERT_EQ(opened, QStringList{"ok"}) << opened.join(u' ').toStdString();
        ASSERT_EQ(first.Ask(QStringLiteral("write 7 f")), QStringList{"ok"});
        ASSERT_EQ(::chmod(QFile::encodeName(temporary).constData(), 0444), 0);
        const QStringList refused = other.Ask(QStringLiteral("open"));
        EXPECT_EQ(refused.value(0), QStringLiteral("fail"));
        EXPECT_EQ(refused.value(1).toUInt(), Err::LockViolation);
        EXPECT_EQ(Bytes(temporary), QByteArray("fffffff")) << "the live save's file was touched";
        ASSERT_EQ(first.Ask(QStringLiteral("commit")), QStringList{"ok"});
        EXPECT_EQ(Bytes(target), QByteArray("fffffff"));
        EXPECT_EQ(Entries(folder), QStringList{"p.v3p"});
        Own(target, saver, 0644); // it took the read-only bits along
    }
}

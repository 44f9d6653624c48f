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

#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

namespace
{
using FileContents::Bytes;
using FileContents::Entries;

const QByteArray kPrevious = "the previous file";
// Large enough that each half takes many writes of the stream's buffer.
constexpr int kHalf = 512 * 1024;

enum class NDo
{
    open,
    half, // writes the first half of its content
    rest, // writes the rest
    commit,
    hold,    // commits, and is held between its flush and its rename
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

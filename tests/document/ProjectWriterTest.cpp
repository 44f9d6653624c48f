// The project file's writer, driven as a save drives it: the image handed over a piece at
// a time on this thread while a thread of its own writes the file.
#include "DocTestSupport.h"

#include "document/ProjectWriter.h"
#include "document/SaveFeedback.h"
#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"
#include "platform/core/SafeFileWriter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace DocTest;

namespace
{
// Far more of the image than the writer lets wait for the disk.
constexpr int kPieces = 200;
const QByteArray kOld = "the previous project file";

// The screen of the save: counts its steps, and may ask to give the save up.
class Feedback final : public SaveFeedback
{
public:
    void KeepAnswering() override
    {
        ++answered;
        if (answer)
            answer();
    }
    bool Cancelled() override { return cancel && cancel(); }
    void SetCancellable(bool can) override { cancellable = can; }

    std::function<void()> answer;
    std::function<bool()> cancel;
    int answered = 0;
    bool cancellable = true;
};

// Hands the writer the image's pieces until it raises; the number it took, and its error.
int HandOver(CProjectWriter& writer, uint32_t& error)
{
    const std::vector<uint8_t> piece(CProjectWriter::kPieceBytes, 'p');
    for (int i = 0; i < kPieces; ++i)
    {
        try
        {
            writer.Write(piece.data(), uint32_t(piece.size()));
        }
        catch (const CFileException& e)
        {
            error = e.Error();
            return i;
        }
    }
    return kPieces;
}

// The writers' sync, held where a test wants it: the calls are counted, and the call
// numbered `holdAt` (from 1) waits until released.
struct HeldSync
{
    static inline std::atomic<int> calls{0};
    static inline std::atomic<int> holdAt{0};
    static inline std::atomic<bool> held{false};
    static inline std::atomic<bool> released{false};

    static int Sync(int fd)
    {
        if (++calls == holdAt)
        {
            held = true;
            while (!released)
                std::this_thread::yield();
        }
        return Platform::SafeFileWriter::SystemSync(fd);
    }
    explicit HeldSync(int at)
    {
        calls = 0;
        holdAt = at;
        held = false;
        released = false;
        CProjectWriter::SetSync(&Sync);
    }
    ~HeldSync()
    {
        released = true;
        CProjectWriter::SetSync(nullptr);
    }
};

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}
} // namespace

// A write that fails on the writer's thread ends the save: the image stops soon after (no
// more than what may wait for the disk), the failure and its reason are the writer's, and
// the previous file stays byte for byte with nothing beside it.
TEST(ProjectWriter, AFailedWriteEndsTheSaveAndIsTold)
{
    TempDir dir;
    const QString path = dir.File(QStringLiteral("project.v3p"));
    ASSERT_TRUE(WriteFile(path, kOld));
    Feedback feedback;
    constexpr int kLimitPieces = 4;
    {
        const FileSizeLimit limit(kLimitPieces * CProjectWriter::kPieceBytes);
        CProjectWriter writer(path, uint64_t(kPieces) * CProjectWriter::kPieceBytes, feedback);
        ASSERT_TRUE(writer.Start());
        uint32_t error = 0;
        const int taken = HandOver(writer, error);
        constexpr int kMayWait = int(CProjectWriter::kQueuedBytes / CProjectWriter::kPieceBytes);
        EXPECT_LE(taken, kLimitPieces + kMayWait + 2) << "the image went on after the file failed";
        EXPECT_FALSE(writer.Finish());
        EXPECT_TRUE(writer.Failed());
        EXPECT_FALSE(writer.FailedToOpen());
        EXPECT_EQ(writer.Error(), Err::FileTooLarge);
        EXPECT_EQ(error, Err::FileTooLarge);
    }
    EXPECT_EQ(FileBytes(path), kOld);
    EXPECT_EQ(Entries(dir.Path()), QStringList{QStringLiteral("project.v3p")});
}

// The user may give a save up until its new file is being put in place, and then the
// previous file stays byte for byte; from there on the cancel cannot act, the feedback
// hears so, and the save ends as it would have.
TEST(ProjectWriter, ACancelKeepsThePreviousFileUntilTheNewOneGoesInPlace)
{
    struct Case
    {
        const char* when;
        int holdSync; // which sync call waits (0: none)
        bool saved;
    };
    const Case cases[] = {
        {"while the image is handed over", 0, false},
        {"while the new file is synced", 1, false},
        {"once the new file is being put in place", 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.when);
        TempDir dir;
        const QString path = dir.File(QStringLiteral("project.v3p"));
        ASSERT_TRUE(WriteFile(path, kOld));
        const HeldSync sync(c.holdSync);
        Feedback feedback;
        constexpr int kCancelAfter = 10;
        bool asked = false;
        if (c.holdSync == 0)
            feedback.cancel = [&] { return asked = feedback.answered >= kCancelAfter; };
        else
        {
            // Asked once the writer waits in the sync; the sync goes on once the cancel was
            // seen (or, past the point of giving up, once the feedback heard that).
            feedback.cancel = [&] { return asked = asked || HeldSync::held; };
            feedback.answer = [&]
            {
                if ((asked && c.holdSync == 1) || !feedback.cancellable)
                    HeldSync::released = true;
            };
        }
        bool finished = false;
        uint32_t error = 0;
        int taken = 0;
        {
            CProjectWriter writer(path, uint64_t(kPieces) * CProjectWriter::kPieceBytes, feedback);
            ASSERT_TRUE(writer.Start());
            if (c.holdSync == 0)
            {
                // Given up on the way: the image stops there.
                taken = HandOver(writer, error);
            }
            else
            {
                const std::vector<uint8_t> piece(CProjectWriter::kPieceBytes, 'p');
                writer.Write(piece.data(), uint32_t(piece.size()));
                finished = writer.Finish();
            }
            EXPECT_EQ(writer.Cancelled(), !c.saved);
            EXPECT_FALSE(writer.Failed());
        }
        if (!c.saved)
        {
            EXPECT_TRUE(asked);
        }
        EXPECT_EQ(finished, c.saved);
        if (c.holdSync == 0)
        {
            EXPECT_EQ(error, Err::OperationAborted);
            EXPECT_LT(taken, kPieces);
        }
        EXPECT_EQ(feedback.cancellable, c.holdSync != 2);
        EXPECT_EQ(FileBytes(path), c.saved ? QByteArray(int(CProjectWriter::kPieceBytes), 'p') : kOld);
        EXPECT_EQ(Entries(dir.Path()), QStringList{QStringLiteral("project.v3p")});
    }
}

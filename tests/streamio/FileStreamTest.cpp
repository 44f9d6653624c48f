/*
 * Tests CFileStream against real files in a temporary folder and against a pseudo-terminal that
 * stands in for a serial port. The disk tests check that a failing open or operation raises
 * CFileException with its code and a non-empty file name. They also check that end of data and
 * unsupported calls only set the last error, that seeking and truncating move and cut as expected,
 * and that share flags decide whether a second open of the same file succeeds. The terminal tests
 * put the slave end in raw mode, open it by name as the port, feed it from the master end, and
 * check time-outs, a hang-up and cancelling from another thread.
 */
#include "streamio/FileStream.h"
#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"
#include "streamio/StreamFactory.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace StreamIO;

namespace
{

// Flags for a read-write stream that creates its file, or empties it if it already exists.
constexpr uint32_t kReadWriteCreate = STREAM_READ | STREAM_WRITE | STREAM_CREATE_ALWAYS;

// Returns the whole content, or the marker "<missing>" when the file cannot be opened, so a
// comparison with expected content fails visibly.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // An ASSERT in a void helper returns only from the helper, so a failed open is reported but
    // the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Runs an operation that must raise; returns the raised code, or ~0 when nothing came.
uint32_t RaisedCode(const std::function<void()>& operation)
{
    try
    {
        operation();
    }
    catch (const CFileException& e)
    {
        return e.Error();
    }
    return ~0u;
}

class FileStreamTest : public ::testing::Test
{
protected:
    TempDir dir;
    // Initialised from dir, which is declared first and so is built first; swapping the two
    // members would use dir before it exists.
    QString existing = dir.File(QStringLiteral("existing.bin"));
    // Each test starts with these ten bytes; the seek of -11 from the end and the read of 10 bytes
    // depend on this length.
    void SetUp() override { WriteFile(existing, "0123456789"); }
};

TEST_F(FileStreamTest, EveryFailingOperationRaisesItsCodeWithTheName)
{
    // Never created, so opening it for reading must fail.
    const QString missing = dir.File(QStringLiteral("missing.bin"));
    struct Case
    {
        const char* what;
        uint32_t code;
        std::function<void()> operation;
    };
    // Each stream lives only inside its lambda, so it is closed before the next case opens the
    // same file.
    std::vector<Case> cases = {
        {"open a missing file", Err::FileNotFound, [&] { CFileStream s(missing, STREAM_READ); }},
        {"open in a missing folder", Err::PathNotFound,
         [&] { CFileStream s(dir.File(QStringLiteral("no/such.bin")), kReadWriteCreate); }},
        {"create-new an existing file", Err::FileExists,
         [&] { CFileStream s(existing, STREAM_WRITE | STREAM_CREATE_NEW); }},
        {"open a folder", Err::AccessDenied, [&] { CFileStream s(dir.Path(), STREAM_READ); }},
        {"read a write-only stream", Err::ReadFault,
         [&]
         {
             CFileStream s(existing, STREAM_WRITE);
             char b;
             s.Read(&b, 1);
         }},
        {"write a read-only stream", Err::WriteFault,
         [&]
         {
             CFileStream s(existing, STREAM_READ);
             s.Write("x", 1);
         }},
        {"truncate a read-only stream", Err::WriteFault,
         [&]
         {
             CFileStream s(existing, STREAM_READ);
             s.Truncate();
         }},
        {"seek from origin 0", Err::Seek,
         [&]
         {
             CFileStream s(existing, STREAM_READ);
             s.Seek(0, 0);
         }},
        {"seek before the start", Err::NegativeSeek,
         [&]
         {
             // The file is 10 bytes long, so end minus 11 would be position -1.
             CFileStream s(existing, STREAM_READ);
             s.Seek(-11, STREAM_SEEK_END);
         }},
        {"read a closed stream", Err::InvalidHandle,
         [&]
         {
             CFileStream s(existing, STREAM_READ);
             s.Close();
             char b;
             s.Read(&b, 1);
         }},
        {"length of a closed stream", Err::InvalidHandle,
         [&]
         {
             CFileStream s(existing, STREAM_WRITE);
             s.Close();
             s.GetLength();
         }},
    };
    // The "full" device's node, made in the test's folder (where nodes may be made).
    const QString full = dir.File(QStringLiteral("full-device"));
    // mknod can be refused without the needed right; the case is then left out with a note rather
    // than failing the test.
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        cases.push_back({"write to a full device", Err::DiskFull,
                         [&]
                         {
                             CFileStream s(full, STREAM_WRITE);
                             s.Write("x", 1);
                         }});
    else
        std::cout << "[  NOTE    ] no right to make a device node here: the full device is left out\n";
    // A case that returns adds a failure and the loop goes on with the rest; only CFileException
    // is caught, so any other exception ends the test.
    for (const Case& c : cases)
    {
        try
        {
            c.operation();
            ADD_FAILURE() << c.what << ": nothing raised";
        }
        catch (const CFileException& e)
        {
            EXPECT_EQ(e.Error(), c.code) << c.what;
            EXPECT_FALSE(e.FileName().isEmpty()) << c.what;
        }
    }
}

TEST_F(FileStreamTest, EndOfDataAndUnsupportedCallsAreRecordedNotRaised)
{
    CFileStream s(existing, STREAM_READ);
    char buffer[16];
    // A zero-length read returns 0 but records no end of data.
    EXPECT_EQ(s.Read(buffer, 0), 0u);
    EXPECT_EQ(s.GetError(), 0u);
    // The buffer holds 16 bytes and the file only 10, so one read returns all of them.
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 10u);
    EXPECT_FALSE(s.HasError());
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(s.GetError(), Err::HandleEof);
    EXPECT_TRUE(s.IsEndOrTimeout());

    // Time-outs and cancelling belong to ports; a disk file answers "not supported".
    uint32_t r = 1, w = 1;
    EXPECT_FALSE(s.SetTimeouts(100, 100));
    EXPECT_EQ(s.GetError(), Err::NotSupported);
    EXPECT_FALSE(s.GetTimeouts(r, w));
    EXPECT_EQ(s.GetError(), Err::NotSupported);
    EXPECT_FALSE(s.CancelPending());
    EXPECT_EQ(s.GetError(), Err::NotSupported);

    // A second open of an open stream is refused, also without raising.
    EXPECT_FALSE(s.Open(existing, STREAM_READ));
    EXPECT_EQ(s.GetError(), Err::NotSupported);
    // Succeeds, and by doing so clears the NotSupported left by the refused open.
    EXPECT_EQ(s.SetPosition(0), 0u);
    EXPECT_EQ(s.GetError(), 0u) << "every operation clears the last error";
}

TEST_F(FileStreamTest, ReadsWritesSeeksAndTruncates)
{
    const QString path = dir.File(QStringLiteral("new.bin"));
    // A plain path given by name is expected to give a CFileStream, which the dynamic_cast checks.
    auto stream = OpenStreamByName(path, kReadWriteCreate);
    ASSERT_NE(dynamic_cast<CFileStream*>(stream.get()), nullptr);
    EXPECT_TRUE(stream->IsSeekable());
    EXPECT_EQ(stream->Write("abcdefgh", 8), 8u);
    EXPECT_EQ(stream->GetLength(), 8u);
    EXPECT_EQ(stream->GetPosition(), 8u);
    // Position 8 minus 3 gives 5, and index 5 of "abcdefgh" is 'f'.
    EXPECT_EQ(stream->Seek(-3, STREAM_SEEK_CURRENT), 5u);
    EXPECT_EQ(stream->ReadByte(), 'f');
    EXPECT_EQ(stream->Seek(2, STREAM_SEEK_BEGIN), 2u);
    // Overwrites 'c' at index 2, so the content becomes "abXdefgh".
    EXPECT_EQ(stream->WriteByte('X'), 1u);
    EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_END), 7u);
    // End 8 plus 4 gives 12, beyond the last byte.
    EXPECT_EQ(stream->Seek(4, STREAM_SEEK_END), 12u) << "past the end is allowed";
    EXPECT_EQ(stream->SetPosition(6), 6u);
    // Cuts at the current position 6, which leaves "abXdef".
    stream->Truncate();
    EXPECT_EQ(stream->GetLength(), 6u);
    stream->Close();
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_NO_THROW(stream->Close()) << "closing twice is harmless";
    EXPECT_EQ(ReadFile(path), QByteArray("abXdef"));

    // Reopen keeps name and flags: create-always empties the file again.
    EXPECT_TRUE(stream->Reopen());
    EXPECT_EQ(stream->GetLength(), 0u);
}

TEST_F(FileStreamTest, ShareFlagsDecideWhoElseMayOpen)
{
    {
        // The writer gives no share flags, so any other open must be refused while it is open.
        CFileStream writer(existing, STREAM_READ | STREAM_WRITE);
        EXPECT_EQ(RaisedCode([&] { CFileStream s(existing, STREAM_READ); }), Err::SharingViolation);
        // Refused before anything happens: create-always must not empty the file.
        EXPECT_EQ(RaisedCode([&] { CFileStream s(existing, kReadWriteCreate | STREAM_SHARE_READ); }),
                  Err::SharingViolation);
        // Shows that the refused create-always open left the content untouched.
        EXPECT_EQ(ReadFile(existing), QByteArray("0123456789"));
    }
    {
        // The reader shares reading only, so a newcomer must also share reading and must not ask
        // to write.
        CFileStream reader(existing, STREAM_READ | STREAM_SHARE_READ);
        EXPECT_NO_THROW(CFileStream s(existing, STREAM_READ | STREAM_SHARE_READ));
        EXPECT_EQ(RaisedCode([&] { CFileStream s(existing, STREAM_READ); }), Err::SharingViolation)
            << "the newcomer must share the reading too";
        EXPECT_EQ(RaisedCode([&] { CFileStream s(existing, STREAM_WRITE | STREAM_SHARE_READ); }),
                  Err::SharingViolation);
    }
    {
        const uint32_t all = STREAM_SHARE_READ | STREAM_SHARE_WRITE;
        // Both opens share reading and writing, so both may read and write at once.
        CFileStream a(existing, STREAM_READ | STREAM_WRITE | all);
        EXPECT_NO_THROW(CFileStream b(existing, STREAM_READ | STREAM_WRITE | all));
    }
    // Once closed, the file is free again.
    EXPECT_NO_THROW(CFileStream s(existing, STREAM_READ | STREAM_WRITE));
}

// A pseudo-terminal stands in for a serial port: time-outs and cancelling act on it.
class TerminalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char name[256];
        // GTEST_SKIP in SetUp skips the test body; master and slave stay -1, so TearDown closes
        // nothing.
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal";
        // Raw mode turns off echo and line buffering, so bytes reach the reader at once and the
        // master reads back only what the port wrote.
        termios raw;
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        // The slave's name, which CFileStream opens as the port.
        path = QString::fromLocal8Bit(name);
    }
    void TearDown() override
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    // Waits until bytes written to the master wait at the terminal (`waiting`), or until
    // a reader took them; false when that never came. The terminal hands bytes on soon,
    // however busy the machine: the bound is for a hang.
    bool InputWaits(bool waiting) const
    {
        const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;)
        {
            pollfd p{slave, POLLIN, 0};
            // poll with a zero time-out only looks; the loop ends when readiness matches the
            // wanted state.
            if ((::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) == waiting)
                return true;
            if (std::chrono::steady_clock::now() > hang)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // -1 marks an end as not open; the hang-up thread sets master to -1 after closing it, so
    // TearDown does not close it a second time.
    int master = -1;
    int slave = -1;
    QString path;
};

TEST_F(TerminalTest, TimeoutsMapAndAShortReadEndsAtTheDeadline)
{
    CFileStream port(path, STREAM_READ | STREAM_WRITE);
    uint32_t r = 0, w = 0;
    ASSERT_TRUE(port.GetTimeouts(r, w));
    // A freshly opened port waits without limit both ways.
    EXPECT_EQ(r, STREAM_WAIT_FOREVER);
    EXPECT_EQ(w, STREAM_WAIT_FOREVER);
    ASSERT_TRUE(port.SetTimeouts(150, 10));
    ASSERT_TRUE(port.GetTimeouts(r, w));
    EXPECT_EQ(r, 150u);
    EXPECT_EQ(w, 10u);
    ASSERT_TRUE(port.SetTimeouts(0, STREAM_WAIT_FOREVER));
    ASSERT_TRUE(port.GetTimeouts(r, w));
    EXPECT_EQ(r, STREAM_WAIT_FOREVER) << "a read constant of 0 means no limit";

    // The two bytes wait at the terminal before the read starts, so the read gets them at once and
    // then waits for the other two.
    ASSERT_EQ(::write(master, "ab", 2), 2);
    ASSERT_TRUE(InputWaits(true));
    port.SetTimeouts(150, 100);
    char buffer[4] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, 4), 2u);
    // The read keeps waiting for the missing two bytes until its 150 ms deadline; the bound leaves
    // 10 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
    EXPECT_EQ(port.GetError(), 0u) << "some bytes came: no end of data";
    EXPECT_EQ(QByteArray(buffer, 2), QByteArray("ab"));
    // Nothing waits now, so the read ends at the deadline with no bytes and a time-out.
    EXPECT_EQ(port.Read(buffer, 4), 0u);
    EXPECT_EQ(port.GetError(), Err::Timeout) << "a quiet line is still there";
    EXPECT_TRUE(port.IsEndOrTimeout());

    EXPECT_EQ(port.Write("xyz", 3), 3u);
    char echo[3];
    // A blocking read on the master end returns what the port wrote to the slave.
    ASSERT_EQ(::read(master, echo, 3), 3);
    EXPECT_EQ(QByteArray(echo, 3), QByteArray("xyz"));
}

// The other end goes away (a cable pulled, a tester switched off) while a read waits:
// the read ends at once with end of data, which a caller tells from a quiet line.
TEST_F(TerminalTest, AHangUpEndsAWaitingReadWithEndOfData)
{
    // A read time-out that the hang-up ends long before, however busy the machine.
    constexpr uint32_t kReadMs = 60000;
    CFileStream port(path, STREAM_READ | STREAM_WRITE);
    ASSERT_TRUE(port.SetTimeouts(kReadMs, 100));
    ASSERT_EQ(::write(master, "a", 1), 1);
    // The byte waits before the read begins, so the first read returns it at once.
    ASSERT_TRUE(InputWaits(true));
    // The hang-up, which would drop a byte not yet read, comes once the read took it.
    std::thread hangUp(
        [&]
        {
            // Waits until the first read took the byte, then gives the second read 50 ms to start
            // waiting; if the byte is never taken, the master is closed anyway.
            if (InputWaits(false))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::close(std::exchange(master, -1));
        });
    char buffer[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, 4), 1u) << "what came before the hang-up";
    EXPECT_EQ(port.Read(buffer, 4), 0u);
    EXPECT_EQ(port.GetError(), Err::HandleEof);
    // Ending far below the 60-second time-out shows that the hang-up, not the deadline, ended the
    // read.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kReadMs / 2));
    hangUp.join();
}

TEST_F(TerminalTest, CancelPendingEndsAReadThatWaitsWithoutLimit)
{
    CFileStream port(path, STREAM_READ | STREAM_WRITE);
    // Without a limit, only the cancel can end the read below.
    ASSERT_TRUE(port.SetTimeouts(STREAM_WAIT_FOREVER, STREAM_WAIT_FOREVER));
    // Cancels until the read has ended: one that came before the read began, on a busy
    // machine, has nothing to cancel.
    std::atomic<bool> ended{false};
    std::thread canceller(
        [&]
        {
            // Cancels every 50 ms, so a cancel that comes before the read is waiting is followed
            // by another one.
            while (!ended.load())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                port.CancelPending();
            }
        });
    char buffer[4];
    // The cancelled read returns no bytes and records end of data.
    EXPECT_EQ(port.Read(buffer, 4), 0u);
    // Stops the canceller's loop before the join.
    ended.store(true);
    EXPECT_EQ(port.GetError(), Err::HandleEof);
    canceller.join();
}

} // namespace

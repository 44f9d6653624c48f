/*
 * Tests for CRs232Stream, run against a pseudo-terminal that the fixture maps to port kCom before
 * each test. They open the port by name and by number, move bytes both ways and check read
 * time-outs, partial reads and discarding input. They also check how missing and busy ports fail,
 * and how settings are applied, read back and reapplied on Reopen. RecordingTermios is installed
 * through Platform::SetTermiosOps around one OpenPort, so that the exact termios flags and modem
 * lines the stream sets can be inspected.
 */
#include "streamio/Rs232Stream.h"

#include "platform/core/Clock.h"
#include "platform/core/ErrorCodes.h"
#include "platform/core/FileException.h"
#include "streamio/StreamFactory.h"
#include "tests/support/PtyPair.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <thread>

using namespace StreamIO;

namespace
{

// Port number every test opens; the tests expect the stream name \\.\COM7 for it.
constexpr uint32_t kCom = 7;

// Each test gets a fresh pseudo-terminal pair, mapped to kCom before the test body runs.
class SerialStream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body when the pair could not be made.
        ASSERT_TRUE(pty.IsValid());
        pty.MapToCom(kCom);
    }
    PtyPair pty;
};

// Records what reaches the terminal table, so a mapping can be read back exactly.
class RecordingTermios final : public Platform::TermiosOps
{
public:
    // Starts zeroed; GetAttr hands it out and SetAttr replaces it, so after OpenPort it holds the
    // last table the stream set.
    termios table{};
    // Starts with DTR and RTS raised, so a test can see which line the stream lowered.
    int modem = TIOCM_DTR | TIOCM_RTS;
    int LockExclusive(int) override { return 0; }
    // Comma expression: copies the table, then returns 0 for success.
    int GetAttr(int, termios& t) override { return t = table, 0; }
    int SetAttr(int, const termios& t) override { return table = t, 0; }
    int GetModemLines(int, int& bits) override { return bits = modem, 0; }
    int SetModemLines(int, int bits, bool on) override
    {
        // Example: modem DTR|RTS, bits RTS, on false leaves DTR alone.
        modem = on ? (modem | bits) : (modem & ~bits);
        return 0;
    }
    // Always reports an empty input queue.
    int InputQueued(int, int& n) override { return n = 0, 0; }
    int Flush(int, int) override { return 0; }
};

// Bytes written to the terminal's other end reach the port soon, however busy the machine;
// past this they never will. Not a bound on speed.
constexpr int kHangMs = 60000;

// Waits until `count` bytes wait at the port; false when they never came.
bool BytesArrive(CRs232Stream& serial, uint32_t count)
{
    // Deadline after which the bytes are taken as never coming.
    const uint64_t hang = Platform::MonotonicMs() + kHangMs;
    while (serial.GetBytesAvailable() < count)
    {
        if (Platform::MonotonicMs() > hang)
            return false;
        // Polls every 5 ms instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace

TEST_F(SerialStream, ComNameOpensThePortAndBytesTravelBothWays)
{
    auto stream = OpenStreamByName(QStringLiteral("com7:"), STREAM_READ | STREAM_WRITE);
    auto* serial = dynamic_cast<CRs232Stream*>(stream.get());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->GetName(), QStringLiteral("\\\\.\\COM7"));
    EXPECT_FALSE(serial->IsSeekable());

    ASSERT_EQ(serial->Write("ping", 4), 4u);
    EXPECT_EQ(pty.ReadMaster(4, kHangMs), QByteArray("ping"));

    // Read time-out 150 ms, write time-out 100 ms, in the order GetTimeouts reports them.
    ASSERT_TRUE(serial->SetTimeouts(150, 100));
    ASSERT_TRUE(pty.WriteMaster("pong!"));
    // Waiting until all five bytes are queued makes the Read below return only because of its
    // time-out.
    ASSERT_TRUE(BytesArrive(*serial, 5));
    char buffer[8] = {};
    const uint64_t start = Platform::MonotonicMs();
    EXPECT_EQ(serial->Read(buffer, 8), 5u); // partial: what came before the time-out
    // 140 rather than 150 leaves slack for the clock's granularity.
    EXPECT_GE(Platform::MonotonicMs() - start, 140u);
    EXPECT_EQ(QByteArray(buffer, 5), QByteArray("pong!"));

    // Nothing at all: 0 with the time-out recorded, nothing raised.
    EXPECT_EQ(serial->Read(buffer, 8), 0u);
    EXPECT_EQ(serial->GetError(), Err::Timeout);
    EXPECT_TRUE(serial->IsEndOrTimeout());

    ASSERT_TRUE(pty.WriteMaster("abcdef"));
    ASSERT_TRUE(BytesArrive(*serial, 6));
    EXPECT_EQ(serial->GetBytesAvailable(), 6u);
    // After DiscardInput the six queued bytes are gone.
    serial->DiscardInput();
    EXPECT_EQ(serial->GetBytesAvailable(), 0u);
    serial->Close();
}

TEST_F(SerialStream, MissingAndBusyPortsFailAtOnce)
{
    const uint64_t start = Platform::MonotonicMs();
    CRs232Stream missing;
    try
    {
        // COM200 has no mapping, so the open throws FileNotFound and names the port.
        missing.OpenPort(200, STREAM_READ | STREAM_WRITE, nullptr); // no device node for COM200
        FAIL() << "opened a missing port";
    }
    catch (const CFileException& e)
    {
        EXPECT_EQ(e.Error(), Err::FileNotFound);
        EXPECT_EQ(e.FileName(), QStringLiteral("\\\\.\\COM200"));
    }

    CRs232Stream first;
    ASSERT_TRUE(first.OpenPort(kCom, STREAM_READ | STREAM_WRITE, nullptr));
    CRs232Stream second;
    try
    {
        // The port is held by first, so this open throws AccessDenied.
        second.OpenPort(kCom, STREAM_READ | STREAM_WRITE, nullptr);
        FAIL() << "opened a busy port";
    }
    catch (const CFileException& e)
    {
        EXPECT_EQ(e.Error(), Err::AccessDenied);
    }
    EXPECT_FALSE(second.IsOpen());
    // Both failures return at once instead of retrying until some time-out.
    EXPECT_LT(Platform::MonotonicMs() - start, 1000u);

    // An open stream keeps its port: a second OpenPort is refused, not reported as done.
    SRs232Settings settings;
    // Any port number is refused here, even with settings given; the stream keeps COM7.
    EXPECT_FALSE(first.OpenPort(kCom + 1, STREAM_READ | STREAM_WRITE, &settings));
    EXPECT_EQ(first.GetError(), Err::NotSupported);
    EXPECT_EQ(first.GetName(), QStringLiteral("\\\\.\\COM7"));

    first.Close();
    // Once first has closed, the port is free again.
    EXPECT_TRUE(second.OpenPort(kCom, STREAM_READ | STREAM_WRITE, nullptr));
}

TEST_F(SerialStream, SettingsAreAppliedReadBackAndReappliedOnReopen)
{
    CRs232Stream stream;
    SRs232Settings bad;
    // Any tag other than RS232_SETTINGS_TAG makes OpenPort fail with InvalidParameter and leave
    // the stream closed.
    bad.tag = 0x1234;
    EXPECT_FALSE(stream.OpenPort(kCom, STREAM_READ | STREAM_WRITE, &bad));
    EXPECT_EQ(stream.GetError(), Err::InvalidParameter);
    EXPECT_FALSE(stream.IsOpen());

    SRs232Settings wanted;
    wanted.baudRate = 115200;
    wanted.parity = 1; // even
    wanted.stopBits = 2;
    wanted.readTimeout = 300;
    wanted.writeTimeout = 20;
    ASSERT_TRUE(stream.OpenPort(kCom, STREAM_READ | STREAM_WRITE, &wanted));
    // 9600 is 115200 / 12.
    EXPECT_EQ(stream.GetBytesPerSecond(), 9600u);

    SRs232Settings back;
    ASSERT_TRUE(stream.GetSettings(back));
    EXPECT_EQ(back.tag, RS232_SETTINGS_TAG);
    // A pseudo-terminal shows speed and stop bits; it forces 8 bits without parity (the
    // parity mapping is checked on a recorded terminal table below).
    EXPECT_EQ(back.baudRate, 115200u);
    EXPECT_EQ(back.stopBits, 2u);
    EXPECT_EQ(back.readTimeout, 300u);
    EXPECT_EQ(back.writeTimeout, 20u);
    // receiveQueue was never set in wanted, yet it reads back as 1024.
    EXPECT_EQ(back.receiveQueue, 1024);

    // Time-outs both 0 leave the port's time-outs as they are.
    SRs232Settings keep = wanted;
    keep.readTimeout = 0;
    keep.writeTimeout = 0;
    // The baud rate still changes while both time-outs are 0.
    keep.baudRate = 9600;
    ASSERT_TRUE(stream.SetSettings(keep));
    uint32_t readMs = 0;
    uint32_t writeMs = 0;
    ASSERT_TRUE(stream.GetTimeouts(readMs, writeMs));
    EXPECT_EQ(readMs, 300u);

    stream.Close();
    // Reopen applies the settings last set (9600 baud), not the ones first opened with.
    ASSERT_TRUE(stream.Reopen());
    ASSERT_TRUE(stream.GetSettings(back));
    EXPECT_EQ(back.baudRate, 9600u);
    EXPECT_EQ(back.stopBits, 2u);

    // A closed port has no settings: the whole record is zeroed.
    stream.Close();
    EXPECT_FALSE(stream.GetSettings(back));
    EXPECT_EQ(back.tag, 0u);
    EXPECT_EQ(back.baudRate, 0u);
}

TEST_F(SerialStream, OpenWithoutSettingsKeepsThePortConfiguration)
{
    {
        // The block ends setup, closing its port before the next open.
        CRs232Stream setup;
        SRs232Settings s;
        s.baudRate = 4800;
        s.stopBits = 2;
        ASSERT_TRUE(setup.OpenPort(kCom, STREAM_READ | STREAM_WRITE, &s));
    }
    // The pty keeps its line settings while its master side is open.
    CRs232Stream stream;
    ASSERT_TRUE(stream.OpenPort(kCom, STREAM_READ | STREAM_WRITE, nullptr));
    // With nullptr the stream takes over what the port already had.
    EXPECT_EQ(stream.Settings().baudRate, 4800u);
    EXPECT_EQ(stream.Settings().stopBits, 2u);
    // 4800 / 11 = 436, then * 8 / 8 = 436.
    EXPECT_EQ(stream.GetBytesPerSecond(), 4800u / 11 * 8 / 8);
}

TEST_F(SerialStream, RecordMapsToTheTerminalTable)
{
    // Per row: the settings given, the c_cflag bits that must be set and those that must be clear,
    // the c_iflag bits that must be set, the modem lines that must be low, and the handshake
    // expected back.
    struct Case
    {
        uint32_t parity;
        uint32_t stopBits;
        uint8_t handshake;
        tcflag_t cflagSet;
        tcflag_t cflagClear;
        tcflag_t iflagSet;
        int modemClear;
        uint8_t handshakeBack;
    };
    // Parity 1 gives PARENB without PARODD plus INPCK; 2 adds PARODD; 3 and 4 use CMSPAR with and
    // without PARODD. Handshake 0x0C sets CRTSCTS, lowers RTS and reads back as 0x04.
    const Case cases[] = {
        {0, 0, 0, CS8, PARENB | CSTOPB | CRTSCTS, 0, 0, 0},
        {1, 0, 0, PARENB, PARODD, INPCK, 0, 0},
        {2, 2, 0, PARENB | PARODD | CSTOPB, CMSPAR, INPCK, 0, 0},
        {3, 0, 0, PARENB | PARODD | CMSPAR, 0, 0, 0, 0},
        {4, 0, 0, PARENB | CMSPAR, PARODD, 0, 0, 0},
        {0, 0, 0x01, 0, CRTSCTS, IXON | IXOFF, 0, 0x01},
        {0, 0, 0x0C, CRTSCTS, 0, 0, TIOCM_RTS, 0x04},
        {0, 0, 0x02, 0, CRTSCTS, 0, 0, 0x02},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "parity " << c.parity << " handshake " << int(c.handshake));
        auto fake = std::make_shared<RecordingTermios>();
        // Gives the fake table a speed before the stream first reads it.
        cfsetospeed(&fake->table, B9600);
        Platform::SetTermiosOps(fake);
        CRs232Stream stream;
        SRs232Settings s;
        s.parity = c.parity;
        s.stopBits = c.stopBits;
        s.handshake = c.handshake;
        const bool opened = stream.OpenPort(kCom, STREAM_READ | STREAM_WRITE, &s);
        // Reset before any ASSERT, because a failing ASSERT returns at once and would leave the
        // fake installed for later tests.
        Platform::SetTermiosOps(nullptr);
        ASSERT_TRUE(opened);
        EXPECT_EQ(fake->table.c_cflag & c.cflagSet, c.cflagSet);
        EXPECT_EQ(fake->table.c_cflag & c.cflagClear, 0u);
        EXPECT_EQ(fake->table.c_iflag & c.iflagSet, c.iflagSet);
        EXPECT_EQ(fake->modem & c.modemClear, 0);
        // DTR stays raised in every row.
        EXPECT_TRUE(fake->modem & TIOCM_DTR);
        SRs232Settings back;
        ASSERT_TRUE(stream.GetSettings(back));
        EXPECT_EQ(back.parity, c.parity);
        EXPECT_EQ(back.stopBits, c.stopBits);
        EXPECT_EQ(back.handshake, c.handshakeBack);
    }
}

TEST_F(SerialStream, BytesPerSecondFollowsTheFrame)
{
    struct Case
    {
        uint32_t baud;
        uint8_t bits;
        uint32_t parity;
        uint32_t stop;
        uint32_t expected;
    };
    // Per row: baud, data bits, parity, stop bits and the expected GetBytesPerSecond; 9600 / 10 =
    // 960 for the first row.
    const Case cases[] = {{9600, 8, 0, 0, 960}, {115200, 8, 1, 2, 9600}, {19200, 7, 2, 0, 1526}};
    for (const auto& c : cases)
    {
        CRs232Stream stream;
        SRs232Settings s;
        s.baudRate = c.baud;
        s.dataBits = c.bits;
        s.parity = c.parity;
        s.stopBits = c.stop;
        ASSERT_TRUE(stream.OpenPort(kCom, STREAM_READ | STREAM_WRITE, &s));
        EXPECT_EQ(stream.GetBytesPerSecond(), c.expected) << c.baud;
    }
}

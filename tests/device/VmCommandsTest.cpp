/*
 * Unit tests of the device command layer, each driving one command object against a scripted
 * stream that checks every written frame and plays back a canned reply. Each test fixes what a
 * command must put on the line, what it reads back and what it reports. The areas covered are text
 * frames opened by a start byte and an acknowledgement, byte frames with optional check values,
 * bootloader transfers with retries after a resynchronisation, and file, login and mode commands.
 * Expectations queued with Expect are consumed in order, so Done and an empty Mismatch together
 * show the exact exchange took place. Time-out changes are kept as pairs in TimeoutHistory and
 * checked where a command switches them.
 */
#include "device/VmCommands.h"
#include "device/Callback.h"
#include "streamio/FileStream.h"
#include "tests/support/ScriptedStream.h"
#include "tests/support/TempDir.h"
#include "tests/support/sim/FrameEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Device::CVmCommands;

namespace
{
// Builds bytes from hex text; QByteArray::fromHex skips invalid characters such as the blanks used
// here to group frame fields, so H("C1D3 01") equals H("C1D301").
QByteArray H(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Little-endian 32-bit encoding, as the length prefixes of file transfers use: Le32(5) gives 05 00
// 00 00 and Le32(0x500000) gives 00 00 50 00.
QByteArray Le32(uint32_t v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// The acknowledgement that answers the start byte kStart; text commands are scripted as kStart
// answered by kAck, then the command line and its reply.
const QByteArray kAck("\x06", 1);
const QByteArray kStart("\x10", 1);
// Frame written by Resync; the tests only compare it byte for byte, and a reply carrying 0xF0 is
// what counts as synchronised.
const QByteArray kResync = H("C8F6000555 5AAAAFFFF0");

// Callback that ignores everything but progress, keeping each report as value, mode and duration,
// so a whole sequence can be compared in one EXPECT_EQ.
class RecordingCallback : public Device::CCallback
{
public:
    void OnDeviceFound(Device::CVmDevice*) override {}
    void OnStatusText(const QString&) override {}
    void OnJobFinished(const QString&, int32_t) override {}
    void OnProgress(int32_t value, int32_t mode, uint32_t duration) override
    {
        // The duration is narrowed to int32_t so a report fits one vector of int32_t; the
        // durations in these tests stay far inside that range.
        progress.push_back({value, mode, int32_t(duration)});
    }
    std::vector<std::vector<int32_t>> progress;
};

// Fixture with one command object bound to one scripted stream; the table-driven tests build a
// fresh pair per case, so no case's leftover expectations reach the next.
class CommandsTest : public ::testing::Test
{
protected:
    // With its second argument false, SetLineEndMode picks CR-only mode without any exchange,
    // which is why tests that script nothing still see an empty Written().
    CommandsTest() : cmd(&stream) { cmd.SetLineEndMode(false, false); }

    // A seekable source or destination on a temporary file.
    std::unique_ptr<StreamIO::CFileStream> FileWith(const QByteArray& content)
    {
        // Each call takes a new file name from the counter files, and STREAM_CREATE_ALWAYS starts
        // it empty, so two sources in one test never share content.
        auto file = std::make_unique<StreamIO::CFileStream>(dir.File(QStringLiteral("f%1").arg(++files)),
                                                            StreamIO::STREAM_READ | StreamIO::STREAM_WRITE |
                                                                StreamIO::STREAM_CREATE_ALWAYS);
        if (!content.isEmpty())
            file->Write(content.constData(), uint32_t(content.size()));
        // Rewinds so the command starts at offset 0 unless a test moves the position itself, as
        // the download and retry tests do.
        file->SetPosition(0);
        return file;
    }
    static QByteArray ReadAll(StreamIO::CFileStream& file)
    {
        file.SetPosition(0);
        // Sized from the file's whole length, so the result includes bytes that were there before
        // the command wrote, such as "keep" ahead of a downloaded "hello".
        QByteArray out(qsizetype(file.GetLength()), '\0');
        file.Read(out.data(), uint32_t(out.size()));
        return out;
    }

    TempDir dir;
    int files = 0;
    ScriptedStream stream;
    CVmCommands cmd;
};

// --- Text frames ---

TEST_F(CommandsTest, TextFramePayloadByLineEndMode)
{
    struct Case
    {
        const char* name;
        bool crlf;
        QByteArray reply;
        bool ok;
        QByteArray answer;
    };
    // In CR mode the whole line before the CR is the payload. In CR LF mode the payload starts
    // after the first blank, so a line without a blank, or with nothing after it, fails. A '?'
    // anywhere marks a refusal: the call fails, yet Answer keeps the text. A line that never ends
    // fails with an empty answer.
    const Case cases[] = {
        {"cr whole line", false, "Veskora 3;1.4.2;V3-1\r", true, "Veskora 3;1.4.2;V3-1"},
        {"crlf after first blank", true, "ID Veskora 3;1.4.2;V3-1\r\n", true, "Veskora 3;1.4.2;V3-1"},
        {"crlf without blank", true, "IDVeskora\r\n", false, ""},
        {"crlf nothing after blank", true, "ID \r\n", false, ""},
        {"refused", false, "?\r", false, "?"},
        {"refusal inside", false, "ID?\r", false, "ID?"},
        {"empty payload", false, "\r", true, ""},
        {"partial line", false, "Veskora", false, ""},
    };
    for (const Case& c : cases)
    {
        ScriptedStream s;
        CVmCommands commands(&s);
        commands.SetLineEndMode(c.crlf, false);
        s.Expect(kStart, kAck);
        s.Expect("ID\r", c.reply);
        EXPECT_EQ(commands.ExecuteTextCommand("ID", 4000), c.ok) << c.name;
        EXPECT_EQ(commands.Answer(), c.answer) << c.name;
        // The start byte 0x10, the command and one CR go out the same in either mode; only the
        // parsing of the reply differs.
        EXPECT_EQ(s.Written(), QByteArray("\x10ID\r")) << c.name;
        EXPECT_TRUE(s.Mismatch().isEmpty()) << c.name;
        ASSERT_FALSE(s.TimeoutHistory().empty());
        // The caller's 4000 ms is applied as the first time-out setting of the exchange.
        EXPECT_EQ(s.TimeoutHistory().front(), std::make_pair(4000u, 4000u)) << c.name;
    }
}

TEST_F(CommandsTest, MissingAcknowledgementStopsBeforeTheCommand)
{
    // Bytes already waiting on the line must be discarded, not read as the acknowledgement; since
    // none follows, the command line itself is never sent.
    stream.Feed("stale");
    stream.Expect(kStart);
    QByteArray answer = "old";
    // -1 reports the failure, and the answer buffer is cleared instead of keeping its old content.
    EXPECT_EQ(cmd.QueryText("ID", answer, 64, 100), -1);
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_EQ(stream.Written(), kStart);
    EXPECT_GE(stream.Discards(), 1); // the stale bytes were not taken for the acknowledgement
}

TEST_F(CommandsTest, QueryTextEmptyCommandAndTruncation)
{
    stream.Expect(kStart, kAck);
    stream.Expect("\r", "whatever\r");
    QByteArray answer;
    // An empty command still sends a lone CR, yet the device's reply is not used: the answer is
    // "?" and the returned length 1.
    EXPECT_EQ(cmd.QueryText("", answer, 64, 100), 1);
    EXPECT_EQ(answer, "?");

    stream.Expect(kStart, kAck);
    stream.Expect("GPOW\r", "abcdefgh\r");
    // The return is the reply's full length, 8, while a buffer of 5 keeps only size minus one, 4
    // bytes; the rest of the line is still read off.
    EXPECT_EQ(cmd.QueryText("GPOW", answer, 5, 100), 8);
    EXPECT_EQ(answer, "abcd");
}

TEST_F(CommandsTest, LineEndModeAskedAndSwitched)
{
    // A device in CR LF mode is switched to CR only.
    stream.Expect(kStart, kAck);
    // With the second argument true the device is asked its mode first; "EC? 1" in CR LF form
    // reports mode 1, so the switch command EC0 follows.
    stream.Expect("EC?\r", "EC? 1\r\n");
    stream.Expect(kStart, kAck);
    stream.Expect("EC0\r", "EC0 OK\r\n");
    EXPECT_TRUE(cmd.SetLineEndMode(false, true));
    EXPECT_EQ(cmd.GetLineEndMode(), 0);
    EXPECT_TRUE(stream.Done());
    // The frame start is acknowledged within a file command's time; the answer gets more.
    EXPECT_EQ(stream.TimeoutHistory().at(0), std::make_pair(6000u, 4000u));
    EXPECT_EQ(stream.TimeoutHistory().at(1), std::make_pair(8000u, 4000u));

    // A device in CR mode asked for CR LF.
    ScriptedStream s;
    CVmCommands commands(&s);
    s.Expect(kStart, kAck);
    // In CR mode the reply is the bare digit 0, so the switch goes the other way with EC1, and
    // GetLineEndMode then reports 1.
    s.Expect("EC?\r", "0\r");
    s.Expect(kStart, kAck);
    s.Expect("EC1\r", "OK\r");
    EXPECT_TRUE(commands.SetLineEndMode(true, true));
    EXPECT_EQ(commands.GetLineEndMode(), 1);
    EXPECT_TRUE(s.Mismatch().isEmpty()) << s.Mismatch().toStdString();
}

// --- Byte frames ---

TEST_F(CommandsTest, SendBinaryCommandReplies)
{
    struct Case
    {
        const char* name;
        QByteArray reply;
        uint32_t bufferSize;
        int32_t result;
        QByteArray data;
    };
    const QByteArray digits = "123456789";
    // A reply starting with a count carries that many data bytes; a lone status byte such as 00 or
    // F2 is itself the result. An EF header names a check kind, with 1, 2 and 4 bytes of check
    // after the data for kinds 1, 2 and 4 and none for kinds 3 and 0, then the data length, here
    // 09 for the nine digits. Too few bytes or more data than bufferSize give kCommFailure; a
    // wrong check value gives kCheckMismatch.
    const Case cases[] = {
        {"done", H("00"), 64, 0, {}},
        {"status", H("F2"), 64, 0xF2, {}},
        {"plain", H("03AABBCC"), 64, 3, H("AABBCC")},
        {"plain cut short", H("03AA"), 64, CVmCommands::kCommFailure, {}},
        {"plain beyond buffer", H("0A") + QByteArray(10, 'x'), 4, CVmCommands::kCommFailure, {}},
        {"crc8", H("EF0109 0000") + digits + H("A1"), 64, 9, digits},
        {"crc16", H("EF0209 0000") + digits + H("3DBB"), 64, 9, digits},
        {"crc32", H("EF0409 0000") + digits + H("2639F4CB"), 64, 9, digits},
        {"crc32 mismatch", H("EF0409 0000") + digits + H("2639F4CC"), 64, CVmCommands::kCheckMismatch, {}},
        {"crc16 high byte wrong", H("EF0209 0000") + digits + H("3DBC"), 64, CVmCommands::kCheckMismatch, {}},
        {"crc8 mismatch", H("EF0109 0000") + digits + H("A0"), 64, CVmCommands::kCheckMismatch, {}},
        {"kind 3 unchecked", H("EF0302 0000 AABB"), 64, 2, H("AABB")},
        // The check value needs no room in the caller's buffer, only the data does.
        {"crc8, data fills the buffer", H("EF0109 0000") + digits + H("A1"), 9, 9, digits},
        {"crc16, data fills the buffer", H("EF0209 0000") + digits + H("3DBB"), 9, 9, digits},
        {"crc32, data fills the buffer", H("EF0409 0000") + digits + H("2639F4CB"), 9, 9, digits},
        {"crc32 mismatch, data fills the buffer",
         H("EF0409 0000") + digits + H("2639F4CC"),
         9,
         CVmCommands::kCheckMismatch,
         {}},
        {"checked data beyond buffer",
         H("EF0409 0000") + digits + H("2639F4CB"),
         8,
         CVmCommands::kCommFailure,
         {}},
        {"extended beyond buffer", H("EF000A 0000") + QByteArray(10, 'x'), 4, CVmCommands::kCommFailure, {}},
        {"extended cut short", H("EF0009 0000") + "1234", 64, CVmCommands::kCommFailure, {}},
    };
    for (const Case& c : cases)
    {
        ScriptedStream s;
        CVmCommands commands(&s);
        s.Expect(H("C2F41002"), c.reply);
        // The first two bytes are the arguments sent with command F4; the reply data is written
        // back into the same buffer.
        uint8_t buffer[64] = {0x10, 0x02};
        EXPECT_EQ(commands.SendBinaryCommand(0xF4, 2, buffer, c.bufferSize, 1000), c.result) << c.name;
        if (!c.data.isEmpty())
        {
            EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), c.data.size()), c.data) << c.name;
        }
        EXPECT_EQ(s.Written(), H("C2F41002")) << c.name;
        EXPECT_EQ(s.Pending(), 0) << c.name; // nothing of the reply is left on the line
        // The bytes past bufferSize must still be zero, showing that no reply byte, check bytes
        // included, was stored beyond the caller's limit.
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer) + c.bufferSize, qsizetype(64 - c.bufferSize)),
                  QByteArray(qsizetype(64 - c.bufferSize), '\0'))
            << c.name << ": nothing lands past the caller's buffer";
    }
    uint8_t buffer[64] = {};
    // 48 argument bytes, and a time-out of -1, are both rejected with kBadArguments before
    // anything is written.
    EXPECT_EQ(cmd.SendBinaryCommand(0xF4, 48, buffer, 64, 1000), CVmCommands::kBadArguments);
    EXPECT_EQ(cmd.SendBinaryCommand(0xF4, 0, buffer, 64, -1), CVmCommands::kBadArguments);
    EXPECT_TRUE(stream.Written().isEmpty());
}

TEST_F(CommandsTest, ExchangeBinaryDataResults)
{
    struct Case
    {
        const char* name;
        QByteArray reply;
        uint32_t bufferSize;
        Device::NError_code result;
        uint32_t count;
    };
    const QByteArray digits = "123456789";
    // Unlike SendBinaryCommand, a status byte other than 00 becomes errCommunication. count
    // reports bytes read: the announced length on overflow, data plus check bytes for checked
    // replies (9 + 4 = 13, 9 + 2 = 11, 9 + 1 = 10), and what arrived when cut short.
    const Case cases[] = {
        {"done", H("00"), 64, Device::errNone, 0},
        {"status", H("F2"), 64, Device::errCommunication, 0},
        {"plain", H("02AABB"), 64, Device::errNone, 2},
        {"plain overflow", H("0A") + QByteArray(10, 'x'), 4, Device::errReplyOverflow, 10},
        {"checked", H("EF0409 0000") + digits + H("2639F4CB"), 64, Device::errNone, 13},
        {"bad check", H("EF0409 0000") + digits + H("00000000"), 64, Device::errChecksum, 13},
        {"bad crc16", H("EF0209 0000") + digits + H("3DBC"), 64, Device::errChecksum, 11},
        {"bad crc8", H("EF0109 0000") + digits + H("A0"), 64, Device::errChecksum, 10},
        {"extended overflow", H("EF0009 0000") + digits, 4, Device::errReplyOverflow, 9},
        {"extended cut short", H("EF0009 0000") + "12345", 64, Device::errCommunication, 5},
    };
    for (const Case& c : cases)
    {
        ScriptedStream s;
        CVmCommands commands(&s);
        s.Expect(H("C1D301"), c.reply);
        uint8_t buffer[64] = {0x01};
        // Preset to 99 so every case proves count is written, including 0 for a lone status byte.
        uint32_t count = 99;
        EXPECT_EQ(commands.ExchangeBinaryData(0xD3, buffer, 1, count, c.bufferSize, 2000, -1, nullptr),
                  c.result)
            << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        if (QByteArray(c.name) == "status")
        {
            // The lone status byte is left in buffer[0] for the caller to inspect.
            EXPECT_EQ(buffer[0], 0xF2);
        }
        EXPECT_EQ(s.Pending(), 0) << c.name;
    }
}

TEST_F(CommandsTest, ExchangeShortBinary)
{
    // Expected length 0: the frame goes out, nothing is read, no time-out is set.
    stream.Expect(H("C2F412D0"));
    EXPECT_TRUE(cmd.SendControlRequest());
    EXPECT_TRUE(stream.TimeoutHistory().empty());

    // The device code; the time-outs drop to 50 ms after the first byte and come back.
    stream.Expect(H("C0F1"), H("0401000300"));
    // The reply is the count 04 followed by 01 00 03 00, four bytes read little-endian as
    // 0x00030001.
    EXPECT_EQ(cmd.ReadDeviceCode(), 0x00030001);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{4000, 4000}, {50, 50}, {4000, 4000}};
    EXPECT_EQ(stream.TimeoutHistory(), expected);

    // A reply of another length or cut short fails; the line is resynchronised before
    // the next frame.
    uint8_t buffer[4] = {};
    stream.Expect(H("C0F1"), H("020000"));
    // 020000 announces 2 bytes where 4 are expected, so it fails at once.
    EXPECT_EQ(cmd.ExchangeShortBinary(0xF1, 0, buffer, 4, 100), -1); // another length
    stream.Expect(kResync, H("F0"));
    stream.Expect(H("C0F1"), H("040102"));
    EXPECT_EQ(cmd.ExchangeShortBinary(0xF1, 0, buffer, 4, 100), -1); // cut short
    stream.Expect(kResync, H("F0"));
    stream.Expect(H("C0F1"), H("F3"));
    // A lone F3 status in place of the code makes ReadDeviceCode return -1.
    EXPECT_EQ(cmd.ReadDeviceCode(), -1);
    EXPECT_TRUE(stream.Mismatch().isEmpty());
}

TEST_F(CommandsTest, KeepAliveSeconds)
{
    struct Case
    {
        bool on;
        uint32_t ms;
        const char* frame;
    };
    // The cases pin the byte that carries the period: 2000 ms as 02, 1 ms as 01, the 255 s and 256
    // s edges as 00 and 01, and switching off as 11 00 whatever the period.
    const Case cases[] = {
        {true, 2000, "C2F41002"},   {true, 255000, "C2F41000"}, {true, 1, "C2F41001"},
        {true, 256000, "C2F41001"}, {false, 5000, "C2F41100"},
    };
    for (const Case& c : cases)
    {
        ScriptedStream s;
        CVmCommands commands(&s);
        // The reply 0100 is a count of one with the byte 00, taken as accepted.
        s.Expect(H(c.frame), H("0100"));
        EXPECT_TRUE(commands.KeepAlive(c.on, c.ms)) << c.ms;
        EXPECT_TRUE(s.Mismatch().isEmpty()) << s.Mismatch().toStdString();
    }
    stream.Expect(H("C2F41002"));
    // With no answer KeepAlive fails, even though the frame went out.
    EXPECT_FALSE(cmd.KeepAlive(true, 2000)); // no answer
}

TEST_F(CommandsTest, ResyncAndTransferTimeouts)
{
    // The leading 00 bytes are skipped until the F0 is found.
    stream.Expect(kResync, H("0000F0"));
    EXPECT_TRUE(cmd.Resync());
    EXPECT_EQ(stream.Written(), kResync);

    ScriptedStream silent;
    CVmCommands quiet(&silent);
    // A silent line gets three resync frames before Resync gives up.
    silent.Expect(kResync);
    silent.Expect(kResync);
    silent.Expect(kResync);
    EXPECT_FALSE(quiet.Resync());
    EXPECT_TRUE(silent.Done());

    // The read time-out follows the first argument and the stream's rate: 100 gives 4000 ms, a
    // million gives 125200 ms, and at 960 bytes per second 10000 gives 21033 ms.
    EXPECT_TRUE(cmd.SetTransferTimeouts(100, 2));
    EXPECT_EQ(stream.ReadTimeout(), 4000u);
    EXPECT_TRUE(cmd.SetTransferTimeouts(1000000, 2));
    EXPECT_EQ(stream.ReadTimeout(), 125200u);
    stream.SetBytesPerSecond(960);
    EXPECT_TRUE(cmd.SetTransferTimeouts(10000, 2));
    EXPECT_EQ(stream.ReadTimeout(), 21033u);
}

TEST_F(CommandsTest, ResyncTakesOnlyTheSyncByte)
{
    struct Case
    {
        const char* name;
        QByteArray answer; // to the first resync frame; the line stays silent after it
        bool synced;
    };
    // Only 0xF0 counts: stale zeros, another status byte or three bytes without F0 lead to two
    // more tries on a line that stays silent, and then false.
    const Case cases[] = {
        {"the sync byte after stale ones", H("0000F0"), true},
        {"a stale 0x00", H("00"), false},
        {"another status byte", H("F2"), false},
        {"three other bytes", H("F100FF"), false},
    };
    for (const Case& c : cases)
    {
        ScriptedStream s;
        CVmCommands commands(&s);
        s.Expect(kResync, c.answer);
        if (!c.synced)
        {
            s.Expect(kResync);
            s.Expect(kResync);
        }
        EXPECT_EQ(commands.Resync(), c.synced) << c.name;
        EXPECT_TRUE(s.Done()) << c.name;
    }
}

// --- Bootloader frames ---

TEST_F(CommandsTest, HeaderBlockWithEitherCheck)
{
    // Block bytes 0..127 fix the check values: kind 1 appends the two bytes 24F9, kind 2 the four
    // bytes 570D6524.
    QByteArray block(128, '\0');
    for (int i = 0; i < 128; ++i)
        block[i] = char(i);
    // CRC-16/ARC of the block bytes 0..127 and the standard CRC-32 of them.
    stream.Expect(H("C1F800") + block + H("24F9"), H("00"));
    EXPECT_TRUE(cmd.SendHeaderBlock(reinterpret_cast<const uint8_t*>(block.constData()), 1));
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();

    ScriptedStream s;
    CVmCommands commands(&s);
    s.Expect(H("C1F800") + block + H("570D6524"), H("00"));
    EXPECT_TRUE(commands.SendHeaderBlock(reinterpret_cast<const uint8_t*>(block.constData()), 2));
    EXPECT_TRUE(s.Mismatch().isEmpty()) << s.Mismatch().toStdString();
}

TEST_F(CommandsTest, RefusedHeaderBlockIsSentAgainAfterAResync)
{
    const QByteArray block(128, '\x5A');
    const QByteArray frame = H("C1F800") + block + Sim::SimCheckValue(block, 4);
    struct Case
    {
        const char* name;
        QByteArray answers[3];
        bool sent;
    };
    // Any answer but 00 refuses the block, even 01 and FF; every refusal but the last is followed
    // by a resync, and three refusals end in false.
    const Case cases[] = {
        {"refused each time", {H("F2"), H("01"), H("FF")}, false},
        {"taken on the last try", {H("F2"), H("01"), H("00")}, true},
    };
    for (const Case& c : cases)
    {
        ScriptedStream s;
        CVmCommands commands(&s);
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            s.Expect(frame, c.answers[attempt]);
            if (attempt < 2)
                s.Expect(kResync, H("F0"));
        }
        EXPECT_EQ(commands.SendHeaderBlock(reinterpret_cast<const uint8_t*>(block.constData()), 2), c.sent)
            << c.name;
        EXPECT_TRUE(s.Mismatch().isEmpty()) << c.name << ": " << s.Mismatch().toStdString();
        EXPECT_TRUE(s.Done()) << c.name;
    }
}

TEST_F(CommandsTest, DataBlocksInThreeFramesWithCrc32)
{
    // 0x10001 bytes with a block size of 0x8000 split into two full frames and a one-byte third,
    // so the last frame is the boundary case.
    QByteArray data(0x10001, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 13) & 0xFF);
    auto source = FileWith(data);
    // The command frame announces the transfer; each data frame then carries its own 4-byte check
    // value and waits for 00.
    stream.Expect(H("C9F80101 01000100 008000"));
    for (const QByteArray& part : {data.mid(0, 0x8000), data.mid(0x8000, 0x8000), data.mid(0x10000, 1)})
    {
        stream.Expect(part + Sim::SimCheckValue(part, 4), H("00"));
    }
    RecordingCallback progress;
    progress.m_fineProgress = 1;
    EXPECT_EQ(cmd.SendDataBlocks(source.get(), uint32_t(data.size()), 2, 0x8000, &progress),
              uint32_t(data.size()));
    EXPECT_TRUE(stream.Done());
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();
    // Progress is in whole percent of bytes sent, rounded down: 0x8000 of 0x10001 is 49, 0x10000
    // is 99, then 100 at the end after an opening 0.
    const std::vector<std::vector<int32_t>> expected = {{0, 1, 0}, {49, 1, 0}, {99, 1, 0}, {100, 1, 0}};
    EXPECT_EQ(progress.progress, expected);
}

TEST_F(CommandsTest, DataBlockRetryStartsAtTheBlocksOwnOffset)
{
    // The block's data begins 100 bytes into the package; a refused block is sent again
    // from there, not from the start of the package.
    QByteArray package(100, 'H');
    QByteArray block(40, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(0xA0 + i);
    package += block;
    auto source = FileWith(package);
    source->SetPosition(100);
    // The frame carries the length 40 as 28 and the block size 16 as 10.
    const QByteArray frame = H("C9F80101 28000000 100000");
    stream.Expect(frame);
    stream.Expect(block.left(16) + Sim::SimCheckValue(block.left(16), 2), H("01")); // refused
    stream.Expect(kResync, H("F0"));                                                // after the refusal
    stream.Expect(kResync, H("F0"));                                                // before the retry
    stream.Expect(frame);
    stream.Expect(block.left(16) + Sim::SimCheckValue(block.left(16), 2), H("00"));
    stream.Expect(block.mid(16, 16) + Sim::SimCheckValue(block.mid(16, 16), 2), H("00"));
    stream.Expect(block.mid(32) + Sim::SimCheckValue(block.mid(32), 2), H("00"));
    EXPECT_EQ(cmd.SendDataBlocks(source.get(), 40, 1, 16, nullptr), 40u);
    EXPECT_TRUE(stream.Done());
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();
    // 140 is 100 plus the 40 block bytes: the source ends right after the block, despite the
    // retry.
    EXPECT_EQ(source->GetPosition(), 140u);
}

TEST_F(CommandsTest, DataInOneFrameWithCrc16)
{
    const QByteArray data = "0123456789abcdef";
    auto source = FileWith(data);
    // Block size 0 puts the data in the command frame itself, followed by its 2-byte check value.
    stream.Expect(H("C6F80101 10000000") + data + Sim::SimCheckValue(data, 2), H("00"));
    EXPECT_EQ(cmd.SendDataBlocks(source.get(), 16, 1, 0, nullptr), 16u);
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();

    // Never acknowledged: three tries, each after a resynchronisation, then 0.
    ScriptedStream s;
    CVmCommands commands(&s);
    auto again = FileWith(data);
    // With check kind 0 the frame carries 00 where the previous frame had 01 and no check value;
    // the answer 07 refuses it.
    s.Expect(H("C6F80100 10000000") + data, H("07"));
    for (int i = 0; i < 2; ++i)
    {
        s.Expect(kResync, H("F0"));
        s.Expect(H("C6F80100 10000000") + data, H("07"));
    }
    EXPECT_EQ(commands.SendDataBlocks(again.get(), 16, 0, 0, nullptr), 0u);
    EXPECT_TRUE(s.Done());
}

TEST_F(CommandsTest, ProgramFlashWaitsForTheAnnouncedTime)
{
    // Each answer is the count 03 and a little-endian value: 20 4E 00 is 20000 and 30 75 00 is
    // 30000.
    stream.Expect(H("C1F804"), H("03204E00")); // 20000 ms to program
    stream.Expect(H("C1F803"), H("03307500")); // 30000 ms time-out
    stream.Expect(H("C1F802"), H("00"));
    RecordingCallback progress;
    progress.m_fineProgress = 1;
    // The announced programming time reaches the callback as the duration, and the announced
    // time-out becomes the read time-out.
    EXPECT_TRUE(cmd.ProgramFlash(&progress, 3, true));
    EXPECT_EQ(stream.ReadTimeout(), 30000u);
    const std::vector<std::vector<int32_t>> expected = {{0, 3, 20000}};
    EXPECT_EQ(progress.progress, expected);

    // A device that announces hours is waited for at most the cap.
    ScriptedStream s;
    CVmCommands commands(&s);
    // FF FF FF announces 16777215 ms, which is cut to kMaxDeviceWaitMs; with the third argument
    // false no time-out query C1F803 is sent.
    s.Expect(H("C1F804"), H("03FFFFFF"));
    s.Expect(H("C1F802"), H("01"));
    EXPECT_FALSE(commands.ProgramFlash(nullptr, 2, false));
    EXPECT_EQ(s.ReadTimeout(), CVmCommands::kMaxDeviceWaitMs);
}

TEST_F(CommandsTest, SRecordsAcceptedOneByOne)
{
    const QByteArray text = "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\nS9030000FC\n";
    auto source = FileWith(text);
    // Each record goes out as its own line and waits for one letter: P goes on, E ends.
    stream.Expect("S00600004844521B\n", "P");
    stream.Expect("S1130000285F245F2212226A000424290008237C2A\n", "P");
    stream.Expect("S9030000FC\n", "E");
    // The count leaves out the 11 bytes of the final S9 line, the one answered E.
    EXPECT_EQ(cmd.SendSRecords(source.get(), uint32_t(text.size()), nullptr), uint32_t(text.size() - 11));
}

// --- Commands ---

TEST_F(CommandsTest, DownloadQuotesThePathAndWritesAtThePosition)
{
    auto destination = FileWith("keep");
    destination->SetPosition(4);
    stream.Expect(kStart, kAck);
    // Backslashes are doubled inside the quoted path; the reply is a 4-byte little-endian length,
    // 5, then exactly that many bytes.
    stream.Expect("LOAD \"\\\\Persistent Storage\\\\vsm\\\\A.vsm\"\r", Le32(5) + "hello");
    EXPECT_TRUE(cmd.DownloadFile(destination.get(), QStringLiteral("\\Persistent Storage\\vsm\\A.vsm")));
    // The data lands at the destination's position 4, after the existing "keep", not at its start.
    EXPECT_EQ(ReadAll(*destination), "keephello");
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();
}

TEST_F(CommandsTest, RefusedDownloadLengthDrainsTheLineAndResyncs)
{
    auto destination = FileWith({});
    stream.Expect(kStart, kAck);
    // The length 0x5000001 is refused; the 3000 bytes after it are read off and a resync follows,
    // so nothing stays pending and nothing is written.
    stream.Expect("LOAD \"\\\\big.vsm\"\r", Le32(0x5000001) + QByteArray(3000, 'd'));
    stream.Expect(kResync, H("F0"));
    EXPECT_FALSE(cmd.DownloadFile(destination.get(), QStringLiteral("\\big.vsm")));
    EXPECT_TRUE(stream.Done());
    EXPECT_EQ(stream.Pending(), 0);
    EXPECT_EQ(destination->GetLength(), 0u);

    // The next command gets its own answer, not file data.
    stream.Expect(kStart, kAck);
    stream.Expect("ID\r", "Veskora 3;1.4.2;V3-1\r");
    Device::SIdentity id;
    EXPECT_TRUE(cmd.QueryId(id));
    EXPECT_EQ(id.serialNumber, QStringLiteral("V3-1"));

    stream.Expect(kStart, kAck);
    // A zero length also fails the download.
    stream.Expect("LOAD \"\\\\none\"\r", Le32(0));
    EXPECT_FALSE(cmd.DownloadFile(destination.get(), QStringLiteral("\\none")));
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();
}

// A path that would break the line, or whose characters the tester's 8-bit text lacks
// (it would arrive as another name), sends nothing.
TEST_F(CommandsTest, PathsThatWouldBreakTheLineOrChangeOnTheWayAreRefused)
{
    auto file = FileWith("x");
    // A quote, CR or LF would break the quoted line; U+0151 and the emoji have no byte in the code
    // page. Each of the six calls must refuse before writing anything.
    for (const QString& bad :
         {QStringLiteral("\\a\"b.vsm"), QStringLiteral("\\a\rb.vsm"), QStringLiteral("\\a\nb"),
          QString::fromUtf8("\\Zeichen \u0151.cnv"), QString::fromUtf8("\\a\U0001F600.vsm")})
    {
        EXPECT_FALSE(cmd.DownloadFile(file.get(), bad));
        EXPECT_FALSE(cmd.UploadFile(bad, file.get()));
        EXPECT_FALSE(cmd.CreateFolder(bad));
        EXPECT_FALSE(cmd.DeleteItem(bad));
        EXPECT_FALSE(cmd.MoveItem(bad, QStringLiteral("\\ok")));
        EXPECT_FALSE(cmd.MoveItem(QStringLiteral("\\ok"), bad));
    }
    EXPECT_TRUE(stream.Written().isEmpty());
    EXPECT_EQ(CVmCommands::QuotePath(QStringLiteral("\\a\\b\\")), QByteArray("\\\\a\\\\b\\\\"));
    // What the code page has goes as its bytes, a name with '?' from the tester's listing too.
    EXPECT_EQ(CVmCommands::QuotePath(QString::fromUtf8("\\Gr\u00F6\u00DF \u20AC?.cnv")),
              QByteArray("\\\\Gr\xF6\xDF \x80?.cnv"));
}

TEST_F(CommandsTest, UploadSendsLengthAndDataAfterTheAcceptedLine)
{
    auto source = FileWith("abc");
    stream.Expect(kStart, kAck);
    // The SAVE line is answered OK first; only then go the 4-byte length and the data, answered y
    // for success.
    stream.Expect("SAVE \"\\\\Persistent Storage\\\\cnv\\\\B1.cnv\"\r", "OK\r");
    stream.Expect(Le32(3) + "abc", "y\r");
    EXPECT_TRUE(cmd.UploadFile(QStringLiteral("\\Persistent Storage\\cnv\\B1.cnv"), source.get()));
    // After the transfer the read time-out is back at 4000 ms.
    EXPECT_EQ(stream.ReadTimeout(), 4000u);

    source->SetPosition(0);
    stream.Expect(kStart, kAck);
    stream.Expect("SAVE \"\\\\x\"\r", "OK\r");
    // n refuses the saved file, while a ? to the SAVE line stops before any data is sent.
    stream.Expect(Le32(3) + "abc", "n\r");
    EXPECT_FALSE(cmd.UploadFile(QStringLiteral("\\x"), source.get()));

    source->SetPosition(0);
    stream.Expect(kStart, kAck);
    stream.Expect("SAVE \"\\\\x\"\r", "?\r");
    EXPECT_FALSE(cmd.UploadFile(QStringLiteral("\\x"), source.get()));
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();
}

TEST_F(CommandsTest, UploadLengthLimitsAreCheckedBeforeTheSaveLine)
{
    auto empty = FileWith({});
    // An empty file and one byte over 0x500000 both fail before the SAVE line; exactly 0x500000
    // bytes go through, and an upper-case Y also counts as success.
    EXPECT_FALSE(cmd.UploadFile(QStringLiteral("\\x"), empty.get()));
    auto tooLong = FileWith(QByteArray(0x500001, 'z'));
    EXPECT_FALSE(cmd.UploadFile(QStringLiteral("\\x"), tooLong.get()));
    EXPECT_TRUE(stream.Written().isEmpty());

    auto limit = FileWith(QByteArray(0x500000, 'z'));
    stream.Expect(kStart, kAck);
    stream.Expect("SAVE \"\\\\x\"\r", "OK\r");
    stream.Expect(Le32(0x500000) + QByteArray(0x500000, 'z'), "Y\r");
    EXPECT_TRUE(cmd.UploadFile(QStringLiteral("\\x"), limit.get()));
}

TEST_F(CommandsTest, FolderMoveAndDeleteLines)
{
    stream.Expect(kStart, kAck);
    // A folder is created as a SAVE of its path with a trailing backslash and a zero length.
    stream.Expect("SAVE \"\\\\Persistent Storage\\\\vsm\\\\New.DIR\\\\\"\r", "OK\r");
    stream.Expect(Le32(0), "y\r");
    EXPECT_TRUE(cmd.CreateFolder(QStringLiteral("\\Persistent Storage\\vsm\\New.DIR\\")));

    stream.Expect(kStart, kAck);
    // Both paths are quoted and joined by ';'.
    stream.Expect("MOVF \"\\\\a\\\\x.vsm\";\"\\\\b\\\\y.vsm\"\r", "OK\r");
    EXPECT_TRUE(cmd.MoveItem(QStringLiteral("\\a\\x.vsm"), QStringLiteral("\\b\\y.vsm")));
    // Moving sets 10000 ms, while deleting below sets 6000 ms.
    EXPECT_EQ(stream.TimeoutHistory().back(), std::make_pair(10000u, 10000u));

    stream.Expect(kStart, kAck);
    stream.Expect("DELF \"\\\\a\\\\\"\r", "?\r");
    EXPECT_FALSE(cmd.DeleteItem(QStringLiteral("\\a\\")));
    EXPECT_EQ(stream.TimeoutHistory().back(), std::make_pair(6000u, 6000u));
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();

    // A backslash and 256 letters, 257 characters, are refused without any frame, so the script
    // stays done.
    const QString longPath = QStringLiteral("\\") + QString(256, QLatin1Char('a'));
    EXPECT_FALSE(cmd.MoveItem(longPath, QStringLiteral("\\b")));
    EXPECT_TRUE(stream.Done());
}

TEST_F(CommandsTest, LoginLinesAndAnswers)
{
    struct Case
    {
        const char* name;
        QString user;
        QString password;
        QByteArray firstLine;
        QByteArray firstReply;
        QByteArray secondLine; // empty: no second try
        QByteArray secondReply;
        bool ok;
        QString userOut;
        uint16_t rights;
    };
    // The first RLGI line ends with the value as eight upper-case hex digits, 0xABCD as 0000ABCD.
    // In the password a quote or backslash gets a backslash in front; the user name goes as it is.
    // A ? answer causes one retry without the value. The reply "user;rights" updates both; an
    // empty user clears the name, and missing rights fail with rights 0.
    const Case cases[] = {
        {"plain", "Admin", "pw", "RLGI \"Admin\"; \"pw\"; 0000ABCD\r", "Admin;6\r", {}, {}, true, "Admin", 6},
        {"quote and backslash in password",
         "Admin",
         "a\"b\\c",
         "RLGI \"Admin\"; \"a\\\"b\\\\c\"; 0000ABCD\r",
         "Admin;7\r",
         {},
         {},
         true,
         "Admin",
         7},
        {"quote in user name unchanged",
         "Ad\"min",
         "",
         "RLGI \"Ad\"min\"; \"\"; 0000ABCD\r",
         "Ad\"min;0\r",
         {},
         {},
         true,
         "Ad\"min",
         0},
        {"retry without value", "Admin", "pw", "RLGI \"Admin\"; \"pw\"; 0000ABCD\r", "?\r",
         "RLGI \"Admin\"; \"pw\"\r", "Admin;1\r", true, "Admin", 1},
        {"answer without user",
         "Admin",
         "pw",
         "RLGI \"Admin\"; \"pw\"; 0000ABCD\r",
         ";6\r",
         {},
         {},
         true,
         "",
         6},
        {"answer without rights",
         "Admin",
         "pw",
         "RLGI \"Admin\"; \"pw\"; 0000ABCD\r",
         "Admin\r",
         {},
         {},
         false,
         "Admin",
         0},
        {"both refused", "Admin", "pw", "RLGI \"Admin\"; \"pw\"; 0000ABCD\r", "?\r",
         "RLGI \"Admin\"; \"pw\"\r", "?\r", false, "Admin", 0},
    };
    for (const Case& c : cases)
    {
        ScriptedStream s;
        CVmCommands commands(&s);
        commands.SetLineEndMode(false, false);
        s.Expect(kStart, kAck);
        s.Expect(c.firstLine, c.firstReply);
        if (!c.secondLine.isEmpty())
        {
            s.Expect(kStart, kAck);
            s.Expect(c.secondLine, c.secondReply);
        }
        Device::SLoginInfo login;
        login.userName = c.user;
        login.password = c.password;
        login.value = 0xABCD;
        EXPECT_EQ(commands.Login(login), c.ok) << c.name;
        EXPECT_EQ(login.userName, c.userOut) << c.name;
        EXPECT_EQ(login.rights, c.rights) << c.name;
        EXPECT_TRUE(s.Done()) << c.name;
        EXPECT_TRUE(s.Mismatch().isEmpty()) << c.name << ": " << s.Mismatch().toStdString();
    }
    Device::SLoginInfo broken;
    // A CR in the user name is refused before anything is written.
    broken.userName = QStringLiteral("Ad\rmin");
    EXPECT_FALSE(cmd.Login(broken));
    EXPECT_TRUE(stream.Written().isEmpty());
}

TEST_F(CommandsTest, DirectoryListingLength)
{
    struct Case
    {
        const char* name;
        QByteArray reply;
        bool ok;
        QString listing;
    };
    // The first eight hex digits give the length of the text after ';' including its trailing ';':
    // 0x0A is the 10 bytes of "ABCDEFGHI;". On a match the trailing ';' is dropped; a wrong length
    // fails but still hands over the text; a missing separator, a non-hex digit or a short reply
    // leave the listing untouched. The 3 bytes E4 80 ';' decode to ä€.
    const Case cases[] = {
        {"exact", "0000000A;ABCDEFGHI;\r", true, "ABCDEFGHI"},
        {"length differs", "0000000B;ABCDEFGHI;\r", false, "ABCDEFGHI;"},
        {"no separator", "0000000AXABCDEFGHI;\r", false, "untouched"},
        {"not hexadecimal", "0000000G;ABCDEFGHI;\r", false, "untouched"},
        {"short", "0A;\r", false, "untouched"},
        {"windows-1252 text", "00000003;\xE4\x80;\r", true, QString::fromUtf8("\xC3\xA4\xE2\x82\xAC")},
    };
    for (const Case& c : cases)
    {
        ScriptedStream s;
        CVmCommands commands(&s);
        commands.SetLineEndMode(false, false);
        // Time-outs set beforehand so the last history entry can show they are put back.
        s.SetTimeouts(700, 70);
        s.Expect(kStart, kAck);
        s.Expect("DIRS 0021\r", c.reply);
        QString listing = QStringLiteral("untouched");
        EXPECT_EQ(commands.ListDirectory(0x21, listing), c.ok) << c.name;
        EXPECT_EQ(listing, c.listing) << c.name;
        // A silent tester is given up at the frame start as in any file command; a long
        // listing has two minutes.
        EXPECT_EQ(s.TimeoutHistory().at(1), std::make_pair(6000u, 120000u)) << c.name;
        EXPECT_EQ(s.TimeoutHistory().at(2), std::make_pair(120000u, 120000u)) << c.name;
        // After the listing the stream's own 700/70 time-outs are restored.
        EXPECT_EQ(s.TimeoutHistory().back(), std::make_pair(700u, 70u)) << c.name;
    }
}

TEST_F(CommandsTest, QueryIdNeedsThreeFields)
{
    stream.Expect(kStart, kAck);
    // The empty field between the two separators is not counted, leaving two fields: the call
    // fails, yet type and version are still filled.
    stream.Expect("ID\r", "Veskora 3;;1.4.2\r");
    Device::SIdentity id;
    EXPECT_FALSE(cmd.QueryId(id));
    EXPECT_EQ(id.typeName, QStringLiteral("Veskora 3"));
    EXPECT_EQ(id.version, QStringLiteral("1.4.2"));
}

TEST_F(CommandsTest, ChangeModeWithReopenEndsInNormalOperation)
{
    stream.Expect(H("C2F40004"), H("0101"));     // the change may go on
    stream.Expect(H("C2F40104"), H("0100"));     // not in mode 4 yet
    stream.Expect(H("C2F40304"), H("03140000")); // switching takes 20 ms
    stream.Expect(H("C2F40204"));                // switch, no answer
    stream.Expect(H("C2F4010C"), H("0101"));     // back in normal operation
    bool changed = false;
    EXPECT_TRUE(cmd.ChangeMode(0x14, changed, nullptr, 100));
    EXPECT_TRUE(changed);
    // The stream is closed once around the switch and ends open again, and changed reports that a
    // switch happened.
    EXPECT_EQ(stream.Closes(), 1);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_TRUE(stream.Done());
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();

    // Already in the mode: nothing is switched.
    stream.Expect(H("C2F40005"), H("0101"));
    stream.Expect(H("C2F40105"), H("0101"));
    EXPECT_TRUE(cmd.ChangeMode(0x05, changed, nullptr, 100));
    EXPECT_FALSE(changed);
    // A refused change.
    stream.Expect(H("C2F40006"), H("0100"));
    EXPECT_FALSE(cmd.ChangeMode(0x06, changed, nullptr, 100));
    EXPECT_TRUE(stream.Done());
}

TEST_F(CommandsTest, StreamFailuresBecomeFailureResults)
{
    stream.Expect(kStart, kAck);
    // From here every read throws; each command must catch it and return its failure value instead
    // of letting the exception through.
    stream.SetReadsThrow(true);
    EXPECT_FALSE(cmd.ExecuteTextCommand("ID", 100));
    uint8_t buffer[8] = {};
    uint32_t count = 0;
    EXPECT_EQ(cmd.SendBinaryCommand(0xF1, 0, buffer, 8, 100), CVmCommands::kCommFailure);
    EXPECT_EQ(cmd.ExchangeBinaryData(0xF1, buffer, 0, count, 8, 100, -1, nullptr), Device::errCommunication);
    EXPECT_EQ(cmd.ExchangeShortBinary(0xF1, 0, buffer, 4, 100), -1);
    EXPECT_FALSE(cmd.Resync());
}

TEST_F(CommandsTest, ShortTextCommandLines)
{
    struct Case
    {
        const char* name;
        QByteArray line;
        uint32_t timeout;
    };
    const Case cases[] = {
        {"identity", "@ID@\r", 2500}, {"power", "GPOW\r", 2000}, {"logout", "RLGO\r", 4000}};
    for (const Case& c : cases)
    {
        ScriptedStream s;
        CVmCommands commands(&s);
        commands.SetLineEndMode(false, false);
        s.Expect(kStart, kAck);
        s.Expect(c.line, "OK\r");
        QByteArray text;
        bool ok = false;
        if (QByteArray(c.name) == "identity")
            ok = commands.QueryIdentity(text, 2500);
        else if (QByteArray(c.name) == "power")
            ok = commands.QueryPower(text);
        else
            ok = commands.Logout();
        EXPECT_TRUE(ok) << c.name;
        EXPECT_TRUE(s.Done()) << c.name;
        EXPECT_EQ(s.TimeoutHistory().front(), std::make_pair(c.timeout, c.timeout)) << c.name;
        // Logout has no answer text to check.
        if (QByteArray(c.name) != "logout")
        {
            EXPECT_EQ(text, "OK") << c.name;
        }
    }
}

TEST_F(CommandsTest, DataBlockWithAndWithoutEcho)
{
    // "SS" answered directly with its status, then the block.
    stream.Expect(kStart, kAck);
    // SS is answered by two status bytes, a 4-byte length 3, then the block.
    stream.Expect("SS\r", H("0000") + H("03000000") + "abc");
    uint8_t buffer[16] = {};
    uint32_t size = sizeof buffer;
    uint8_t status[2] = {9, 9};
    EXPECT_TRUE(cmd.ReadDataBlock(buffer, size, status));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(buffer), 3), "abc");

    // An echoed "ss" with one byte, then the status and the block; a block too big fails.
    stream.Expect(kStart, kAck);
    // The echoed "ss" is followed by one byte that ends up in buffer[0], then the status and a
    // length of 0x20, 32 bytes, more than the 16-byte buffer, so the call fails.
    stream.Expect("SS\r", "ss!" + H("0000") + H("20000000"));
    size = sizeof buffer;
    EXPECT_FALSE(cmd.ReadDataBlock(buffer, size, status));
    EXPECT_EQ(buffer[0], '!');
    size = 5;
    EXPECT_FALSE(cmd.ReadDataBlock(buffer, size, status)); // below 6 bytes: nothing is sent
    EXPECT_TRUE(stream.Done());
    EXPECT_TRUE(stream.Mismatch().isEmpty()) << stream.Mismatch().toStdString();
}

TEST_F(CommandsTest, RawLinesWithAcknowledgement)
{
    const QByteArray line = "S9030000FC\r\n";
    // The third argument is the byte awaited after the line: a reply of 0x06 succeeds, 0x15 fails,
    // and 0 waits for nothing.
    stream.Expect(line, "\x06");
    EXPECT_TRUE(
        cmd.SendRawLine(reinterpret_cast<const uint8_t*>(line.constData()), uint32_t(line.size()), 0x06));
    stream.Expect(line, "\x15");
    EXPECT_FALSE(
        cmd.SendRawLine(reinterpret_cast<const uint8_t*>(line.constData()), uint32_t(line.size()), 0x06));
    stream.Expect(line);
    EXPECT_TRUE(
        cmd.SendRawLine(reinterpret_cast<const uint8_t*>(line.constData()), uint32_t(line.size()), 0));
    EXPECT_TRUE(stream.Done());
}

} // namespace

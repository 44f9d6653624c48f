/*
 * Drives the device classes against scripted streams. It checks the factory's type table, the
 * attach and detach rules, error texts, identification parsing, line-end negotiation, probe
 * identifiers and probe parameter blocks. Each test builds a device, attaches a ScriptedStream
 * through AttachScript and queues each expected write with its reply through Expect. It then calls
 * the device and checks both the results and that the script recorded no mismatch. TimedScript
 * adds a clock, installed through SetLinkClock, that jumps forward whenever a read finds nothing.
 */
#include "device/Contents.h"
#include "device/DeviceFactory.h"
#include "device/LinkClock.h"
#include "device/PelorixDevice.h"
#include "device/PlatformDevice.h"
#include "device/RavnellDevice.h"
#include "device/Veskamon2Device.h"
#include "device/Veskora3SeDevice.h"
#include "device/VmCommands.h"
#include "resources/BuiltInStrings.h"
#include "tests/support/ScriptedStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Device;

namespace
{
// Reply the scripts give to a kStart byte; a kStart queued without this reply models a device that
// does not acknowledge the frame.
const QByteArray kAck("\x06", 1);
const QByteArray kStart("\x10", 1);
// Sequence the device must write after an unacknowledged frame before it retries; the script
// compares it byte for byte.
const QByteArray kResync = QByteArray::fromHex("C8F60005555AAAAFFFF0");

class DeviceTest : public ::testing::Test
{
protected:
    // Runs before every test, so each case starts with the built-in strings registered.
    void SetUp() override { RegisterBuiltInStrings(); }

    // Attaches a scripted stream; the script is reachable through the returned pointer.
    static ScriptedStream* AttachScript(CVmDevice& device)
    {
        // The stream is moved into a base-class pointer because Attach takes the unique_ptr by
        // reference and empties it on success. The returned raw pointer stays valid only while the
        // device holds the stream.
        auto stream = std::make_unique<ScriptedStream>();
        ScriptedStream* raw = stream.get();
        std::unique_ptr<StreamIO::CIoStream> base = std::move(stream);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void; after a failed attach the pointer is still returned.
        EXPECT_TRUE(device.Attach(base, portSerial));
        return raw;
    }
    // The line-end question the portable tester asks before "@ID@" (device in CR mode).
    static void ExpectLineEndCheck(ScriptedStream& s)
    {
        // The start byte precedes every command and is acknowledged. The answer "0\r" ends in CR
        // only, so no mode-changing command follows before the caller's next Expect.
        s.Expect(kStart, kAck);
        s.Expect("EC?\r", "0\r");
    }
};

TEST_F(DeviceTest, FactoryCoversTheTypeTable)
{
    // typeCount is one past the last valid type; it and the all-ones value must both yield neither
    // a device nor a name.
    EXPECT_EQ(CreateDevice(typeCount), nullptr);
    EXPECT_EQ(CreateDevice(uint32_t(-1)), nullptr);
    EXPECT_EQ(GetDeviceTypeName(typeCount), nullptr);
    EXPECT_STREQ(GetDeviceTypeName(typeTestBox), "Varidov");
    EXPECT_STREQ(GetDeviceTypeName(typeMarbeli), "Veskora Marbeli / Veskora Tevasol");

    // One row per type value 0 to 14, holding the settings CreateDevice must give that type.
    struct Row
    {
        uint32_t type;
        const char* typeName;
        uint32_t mask;
        uint8_t signatureClass;
        uint32_t baud;
        uint8_t handshake;
        uint32_t readMs;
        uint32_t writeMs;
    };
    const Row rows[] = {
        {0, "Veskora 3", 7, 3, 9600, 0, 500, 10},
        {1, "Veskora Marbeli / Veskora Tevasol", 1, 4, 38400, 0x04, 1000, 50},
        {2, "Orlanthe", 1, 5, 38400, 0x04, 1000, 50},
        {3, "Delvaquint", 1, 6, 19200, 0, 1500, 50},
        {4, "Fennoray", 1, 7, 38400, 0x04, 1000, 50},
        {5, "Veskamon 3", 2, 8, 9600, 0, 500, 10},
        {6, "Corvell Lab", 1, 9, 115200, 0, 1500, 50},
        {7, "Tolvane", 1, 10, 19200, 0, 1500, 50},
        {8, "Ambrelon", 1, 11, 19200, 0, 1500, 1000},
        {9, "PX-2", 1, 12, 19200, 0, 1500, 50},
        {10, "Platform", 6, 13, 19200, 0, 500, 10},
        {11, "Harrowind", 1, 0, 9600, 0, 1500, 50},
        {12, "US VivodOzez 50kHz", 1, 14, 19200, 0, 500, 50},
        {13, "Delvarohne6", 1, 15, 19200, 0, 500, 50},
        {14, "VariDov", 1, 16, 115200, 0, 1500, 50},
    };
    // Each row gets a fresh device, so a wrong setting is reported for its own type through the
    // streamed r.type.
    for (const Row& r : rows)
    {
        std::unique_ptr<CVmDevice> device = CreateDevice(r.type);
        ASSERT_NE(device, nullptr) << r.type;
        EXPECT_EQ(device->GetType(), NTypes(r.type));
        EXPECT_EQ(device->GetTypeName(), QString::fromLatin1(r.typeName));
        EXPECT_EQ(device->GetPortMask(), r.mask);
        EXPECT_EQ(device->GetSignatureClass(), r.signatureClass);
        EXPECT_EQ(device->GetSerialSettings().baudRate, r.baud);
        EXPECT_EQ(device->GetSerialSettings().handshake, r.handshake) << r.type;
        EXPECT_EQ(device->GetSerialSettings().readTimeout, r.readMs) << r.type;
        EXPECT_EQ(device->GetSerialSettings().writeTimeout, r.writeMs) << r.type;
        // Every type shares 8 data bits, so this is not a table column.
        EXPECT_EQ(device->GetSerialSettings().dataBits, 8) << r.type;
        // CreateInstance must produce a new device of the same type, not a base device.
        EXPECT_EQ(device->CreateInstance()->GetType(), NTypes(r.type));
    }
    // The temporary devices live until the end of the full expression, so each cast is tested
    // before its device is destroyed.
    EXPECT_NE(dynamic_cast<CVeskora3SeDevice*>(CreateDevice(typeVeskora3).get()), nullptr);
    EXPECT_NE(dynamic_cast<CVeskamon2Device*>(CreateDevice(typeVeskamon3).get()), nullptr);
}

TEST_F(DeviceTest, AttachAndDetachRules)
{
    std::unique_ptr<CVmDevice> device = CreateDevice(typeVeskora3);
    EXPECT_EQ(device->GetDeviceCode(), 0); // no command object: 0, not -1
    QString listing;
    // Without an attached stream there is no link, so the listing request fails.
    EXPECT_FALSE(device->ListDirectory(1, listing));

    std::unique_ptr<StreamIO::CIoStream> closed = std::make_unique<ScriptedStream>();
    closed->Close();
    // A stream that is already closed is refused, and the caller keeps ownership of it.
    EXPECT_FALSE(device->Attach(closed, portSerial));
    EXPECT_NE(closed, nullptr); // stays with the caller

    std::unique_ptr<StreamIO::CIoStream> wrongKind = std::make_unique<ScriptedStream>();
    // Port kind 3 is refused even though this stream is open.
    EXPECT_FALSE(device->Attach(wrongKind, 3));
    EXPECT_NE(wrongKind, nullptr);

    std::unique_ptr<StreamIO::CIoStream> first =
        std::make_unique<ScriptedStream>(QStringLiteral("IP:10.0.0.5:3728"));
    StreamIO::CIoStream* raw = first.get();
    // On success Attach takes ownership and empties the caller's pointer; the stream name comes
    // from the stream.
    EXPECT_TRUE(device->Attach(first, portEthernet));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(device->GetPortKind(), uint32_t(portEthernet));
    EXPECT_EQ(device->GetStreamName(), QStringLiteral("IP:10.0.0.5:3728"));
    ASSERT_NE(device->GetCommands(), nullptr);
    // Right after attaching, before any negotiation, the command object is in line-end mode 0.
    EXPECT_EQ(device->GetCommands()->GetLineEndMode(), 0);

    std::unique_ptr<StreamIO::CIoStream> second = std::make_unique<ScriptedStream>();
    // A second stream is refused while one is attached, and the first stays in place.
    EXPECT_FALSE(device->Attach(second, portSerial));
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(device->GetStream(), raw);

    // Detach hands back the same object and clears the port kind, the stream and the command
    // object. Afterwards the calls that need a link fail, and a second Detach returns nothing.
    std::unique_ptr<StreamIO::CIoStream> back = device->Detach();
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(device->GetPortKind(), 0u);
    EXPECT_EQ(device->GetStream(), nullptr);
    EXPECT_EQ(device->GetCommands(), nullptr);
    EXPECT_FALSE(device->KeepAlive(true, 2000));
    EXPECT_FALSE(device->Recover());
    EXPECT_EQ(device->Detach(), nullptr);
}

TEST_F(DeviceTest, ErrorTextsAndBaseBehaviour)
{
    std::unique_ptr<CVmDevice> device = CreateDevice(typeMarbeli);
    const QString hint =
        QStringLiteral("\r\nPlease restart the device and this Application and retry the Update.\r\n"
                       "In case the error persists, contact a Velmor service centre.");
    // Codes 0 and 12 share the generic text with the number filled in. Codes 7 and 9 have their
    // own texts without the restart hint, and code 6 has a communication text with the hint.
    EXPECT_EQ(device->GetErrorText(0),
              QStringLiteral("An error (0) occurred during the device Update.") + hint);
    EXPECT_EQ(device->GetErrorText(12),
              QStringLiteral("An error (12) occurred during the device Update.") + hint);
    EXPECT_EQ(device->GetErrorText(7), QStringLiteral("An error occurred during file read."));
    EXPECT_EQ(device->GetErrorText(6),
              QStringLiteral("A communication error occurred during the device Update.") + hint);
    EXPECT_EQ(device->GetErrorText(9), QStringLiteral("The process was aborted by the user."));

    // The base Login accepts any value, grants superuser and accepted rights, and puts a notice in
    // userName; Logout clears the rights again.
    SLoginInfo login;
    login.value = 5;
    EXPECT_TRUE(device->Login(login));
    EXPECT_EQ(login.rights, loginSuperUser | loginAccepted);
    EXPECT_EQ(login.userName, QStringLiteral("No remote login implemented."));
    EXPECT_TRUE(device->Logout());
    EXPECT_EQ(device->GetLogin().rights, 0);

    SIdentity id;
    uint32_t wait = 1;
    // With argument 2 it fails and sets the wait to 80000. With 3 it succeeds and sets the wait to
    // 0. With 1 it fails, because nothing is attached.
    EXPECT_FALSE(device->WaitForRestart(id, 2, wait));
    EXPECT_EQ(wait, 80000u);
    EXPECT_TRUE(device->WaitForRestart(id, 3, wait));
    EXPECT_EQ(wait, 0u);
    EXPECT_FALSE(device->WaitForRestart(id, 1, wait)); // no link

    ScriptedStream dummy;
    // Only the pointer's identity is used. A second SetCallback fails while one is held, and
    // TakeCallback hands it back; the data source behaves the same way.
    EXPECT_TRUE(device->SetCallback(reinterpret_cast<CCallback*>(&dummy)));
    EXPECT_FALSE(device->SetCallback(reinterpret_cast<CCallback*>(&dummy)));
    EXPECT_EQ(device->TakeCallback(), reinterpret_cast<CCallback*>(&dummy));
    EXPECT_TRUE(device->SetDataSource(&dummy));
    EXPECT_FALSE(device->SetDataSource(&dummy));
    EXPECT_EQ(device->TakeDataSource(), &dummy);
}

TEST_F(DeviceTest, PortableIdentifyKeepsEveryFieldInItsPlace)
{
    struct Case
    {
        const char* name;
        QByteArray answer;
        bool ok;
        QStringList info; // type, app version, serial, hardware, signature, OS, localization, zone
    };
    // The answer's field order is type, hardware, serial, signature, app version, OS,
    // localization, zone, and CopyInfo reorders it. For example "C12", second in the answer, is
    // fourth in info. Empty fields become "-".
    const Case cases[] = {
        {"complete",
         "Veskora 3;C12;V3-1;03010205;1.4.2;2.1.0;EN;UTC\r",
         true,
         {"Veskora 3", "1.4.2", "V3-1", "C12", "03010205", "2.1.0", "EN", "UTC"}},
        {"empty localization",
         "Veskora 3;C12;V3-1;03010205;1.4.2;2.1.0;;UTC\r",
         true,
         {"Veskora 3", "1.4.2", "V3-1", "C12", "03010205", "2.1.0", "-", "UTC"}},
        {"two empty fields together",
         "Veskora 3;C12;V3-1;03010205;1.4.2;;;UTC\r",
         true,
         {"Veskora 3", "1.4.2", "V3-1", "C12", "03010205", "-", "-", "UTC"}},
        {"closing separator",
         "Veskora 3;C12;V3-1;03010205;1.4.2;2.1.0;EN;UTC;\r",
         true,
         {"Veskora 3", "1.4.2", "V3-1", "C12", "03010205", "2.1.0", "EN", "UTC"}},
        {"seven fields",
         "Veskora 3;C12;V3-1;03010205;1.4.2;2.1.0;EN\r",
         false,
         {"Veskora 3", "1.4.2", "V3-1", "C12", "03010205", "2.1.0", "EN", ""}},
        {"indentation tester's class",
         "Veskora 3;C12;V3-1;08010205;1.4.2;2.1.0;EN;UTC\r",
         false,
         {"Veskora 3", "1.4.2", "V3-1", "C12", "08010205", "2.1.0", "EN", "UTC"}},
        {"signature not hexadecimal",
         "Veskora 3;C12;V3-1;XYZ;1.4.2;2.1.0;EN;UTC\r",
         false,
         {"Veskora 3", "1.4.2", "V3-1", "C12", "XYZ", "2.1.0", "EN", "UTC"}},
    };
    // A fresh device per case, so no info from an earlier answer carries over.
    for (const Case& c : cases)
    {
        CVeskora3SeDevice device;
        ScriptedStream* s = AttachScript(device);
        ExpectLineEndCheck(*s);
        s->Expect(kStart, kAck);
        s->Expect("@ID@\r", c.answer);
        SIdentity id;
        EXPECT_EQ(device.Identify(id), c.ok) << c.name;
        QStringList info;
        // CopyInfo holds the parsed fields even when Identify fails; a missing eighth field stays
        // an empty string.
        device.CopyInfo(info);
        EXPECT_EQ(info, c.info) << c.name;
        // An empty Mismatch means every write matched its queued expectation in order.
        EXPECT_TRUE(s->Mismatch().isEmpty()) << c.name;
        // The identity is only checked on success, when it must carry the type name, app version
        // and serial.
        if (c.ok)
        {
            EXPECT_EQ(id.typeName, c.info.at(0));
            EXPECT_EQ(id.version, c.info.at(1));
            EXPECT_EQ(id.serialNumber, c.info.at(2));
            EXPECT_EQ(device.GetSerialNumber(), c.info.at(2));
        }
    }
}

TEST_F(DeviceTest, AnEmptyTypeNameFailsTheIdentification)
{
    // Every other field of these answers is complete and of the right class: only the
    // missing name must stop them, rather than pass as a device called "-".
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<CVmDevice>()> make;
        bool asksLineEnd;
        QByteArray answer;
    };
    // Each signature's leading byte matches the class its device expects, so only the empty first
    // field can cause the failure.
    const Case cases[] = {
        {"portable tester", [] { return std::make_unique<CVeskora3SeDevice>(); }, true,
         ";C12;V3-1;03010205;1.4.2;2.1.0;EN;UTC\r"},
        {"platform", [] { return std::make_unique<CPlatformDevice>(); }, true,
         ";B12;PF-0042;0D000101;3.2.1;2.1;1.0.4;1.1;EN;UTC\r"},
        {"five-field instrument", [] { return std::make_unique<CPelorixDevice>(); }, false,
         ";A1;PR1;0C00001F;1.0\r"},
        {"six-field instrument", [] { return std::make_unique<CRavnellDevice>(); }, false,
         ";A1;OR1;05000001;1.0;0.9\r"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CVmDevice> device = c.make();
        ScriptedStream* s = AttachScript(*device);
        // Only the portable tester and the platform ask the line-end question before "@ID@".
        if (c.asksLineEnd)
            ExpectLineEndCheck(*s);
        s->Expect(kStart, kAck);
        s->Expect("@ID@\r", c.answer);
        SIdentity id;
        EXPECT_FALSE(device->Identify(id)) << c.name;
        EXPECT_TRUE(s->Mismatch().isEmpty()) << c.name << ": " << s->Mismatch().toStdString();
        // On failure the identity's type name stays a null QString rather than "-".
        EXPECT_EQ(id.typeName, QString()) << c.name;
    }
}

// A script on which a read that finds nothing takes its whole time-out, on the link's clock:
// a frame that got no answer has lapsed by the time the next one goes out.
class TimedScript : public ScriptedStream
{
public:
    static uint64_t Now() { return s_now; }
    // When a read returns nothing it advances the shared clock by the read time-out, so the device
    // sees the frame as lapsed without waiting in real time.
    uint32_t Read(void* buffer, uint32_t n) override
    {
        const uint32_t count = ScriptedStream::Read(buffer, n);
        // A zero-length request does not count as a read that found nothing.
        if (count == 0 && n > 0)
            s_now += ReadTimeout();
        return count;
    }

private:
    // Shared by every TimedScript and every test. It starts at 1000 and is never reset, so only
    // differences between readings matter.
    static inline uint64_t s_now = 1000;
};

TEST_F(DeviceTest, TheLineEndMustBeSettledBeforeTheIdentification)
{
    // A device in CR LF mode that does not acknowledge the first "EC?": asked in the
    // wrong mode, its answer would read "@ID@ Veskora 3;..." and identify a garbled type.
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<CVmDevice>()> make;
        QByteArray answer;
        bool answersTheRetry;
    };
    const QByteArray portable = "Veskora 3;C12;V3-1;03010205;1.4.2;2.1.0;EN;UTC";
    const QByteArray platform = "Platform;B12;PF-0042;0D000101;3.2.1;2.1;1.0.4;1.1;EN;UTC";
    const auto makePortable = [] { return std::make_unique<CVeskora3SeDevice>(); };
    const auto makePlatform = [] { return std::make_unique<CPlatformDevice>(); };
    const Case cases[] = {
        {"portable tester, asked again", makePortable, portable, true},
        {"portable tester, never settled", makePortable, portable, false},
        {"platform, asked again", makePlatform, platform, true},
        {"platform, never settled", makePlatform, platform, false},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CVmDevice> device = c.make();
        auto script = std::make_unique<TimedScript>();
        TimedScript* s = script.get();
        std::unique_ptr<StreamIO::CIoStream> base = std::move(script);
        ASSERT_TRUE(device->Attach(base, portSerial)) << c.name;
        // Installed after Attach and removed right after Identify, so no other code runs on this
        // script's clock.
        SetLinkClock(&TimedScript::Now);
        // Expect with no reply: the device's next read finds nothing and the clock jumps by the
        // read time-out.
        s->Expect(kStart); // no acknowledgement
        // The frame it may still acknowledge is closed, and the line settled, before the retry.
        s->Expect("\r");
        if (c.answersTheRetry)
        {
            // The reply to kResync lets the retry go ahead. The "EC?" answer ends in CR LF, and
            // the device must write "EC0" and have it confirmed before it asks "@ID@".
            s->Expect(kResync, "\xF0");
            s->Expect(kStart, kAck);
            s->Expect("EC?\r", "EC? 1\r\n");
            s->Expect(kStart, kAck);
            s->Expect("EC0\r", "EC0 OK\r\n");
            s->Expect(kStart, kAck);
            s->Expect("@ID@\r", c.answer + "\r");
        }
        else
        {
            // Neither the resync nor the next start byte is answered, so Identify must give up
            // without ever writing "@ID@".
            s->Expect(kResync);
            s->Expect(kStart);
        }
        SIdentity id;
        EXPECT_EQ(device->Identify(id), c.answersTheRetry) << c.name;
        SetLinkClock(nullptr);
        EXPECT_TRUE(s->Mismatch().isEmpty()) << c.name << ": " << s->Mismatch().toStdString();
        // The expected type name is the text before the first ';' of the answer.
        EXPECT_EQ(id.typeName,
                  c.answersTheRetry ? QString::fromLatin1(c.answer.left(c.answer.indexOf(';'))) : QString())
            << c.name;
    }
}

TEST_F(DeviceTest, PortableInfoTextAndVersions)
{
    CVeskora3SeDevice device;
    ScriptedStream* s = AttachScript(device);
    ExpectLineEndCheck(*s);
    s->Expect(kStart, kAck);
    s->Expect("@ID@\r", "Veskora 3;C12;V3-1;03010205;1.4.2;2.1.0;EN;UTC\r");
    CContents contents;
    // A pre-existing empty entry; GetVersions leaves exactly two entries, so this entry is not
    // kept.
    contents.Add({});
    // The queued line-end check and "@ID@" exchange are consumed by the identification that
    // GetVersions runs first.
    EXPECT_TRUE(device.GetVersions(contents)); // identifies first
    ASSERT_EQ(contents.m_entries.size(), 2u);
    // Entry 0 carries the OS version (sixth answer field) as kind 2 with component 2; entry 1
    // carries the app version (fifth field) as kind 1.
    EXPECT_EQ(contents.m_entries[0].kind, 2u);
    EXPECT_EQ(contents.m_entries[0].component, 2);
    EXPECT_EQ(contents.m_entries[0].version, CVersion(QStringView(u"2.1.0")));
    EXPECT_EQ(contents.m_entries[1].kind, 1u);
    EXPECT_EQ(contents.m_entries[1].version, CVersion(QStringView(u"1.4.2")));
    EXPECT_EQ(contents.FindKind(1), &contents.m_entries[1]);
    EXPECT_EQ(contents.m_identity.typeName, QStringLiteral("Veskora 3"));
    // The info text lists the fields in a different order from both the answer and CopyInfo, with
    // the signature last.
    EXPECT_EQ(
        device.GetInfoText(),
        QStringLiteral("Device type:\tVeskora 3\r\nSerial number:\tV3-1\r\nApplication Version:\t1.4.2\r\n"
                       "Hardware revision:\tC12\r\nOS Version:\t2.1.0\r\nLocalization:\tEN\r\n"
                       "Timezone ID:\tUTC\r\nSignature:\t03010205"));
}

TEST_F(DeviceTest, IndentationIdentifyAndQueryId)
{
    struct Case
    {
        const char* name;
        QByteArray answer;
        bool ok;
        QStringList info; // name, firmware, serial, hardware, signature
    };
    // This device's answer has five fields in the order name, firmware, serial, signature,
    // hardware. An empty name becomes "New Veskamon 3" and an empty serial "-". A signature
    // starting "03", the portable tester's class 3, is refused.
    const Case cases[] = {
        {"complete",
         "Veskamon 3 #2;1.0.3;VK12-345-6789;08000102;B3\r",
         true,
         {"Veskamon 3 #2", "1.0.3", "VK12-345-6789", "B3", "08000102"}},
        {"no name",
         ";1.0.3;VK12-345-6789;08000102;B3\r",
         true,
         {"New Veskamon 3", "1.0.3", "VK12-345-6789", "B3", "08000102"}},
        {"no serial",
         "Veskamon 3;1.0.3;;08000102;B3\r",
         true,
         {"Veskamon 3", "1.0.3", "-", "B3", "08000102"}},
        {"portable tester's class",
         "Veskamon 3;1.0.3;VK1;03000102;B3\r",
         false,
         {"Veskamon 3", "1.0.3", "VK1", "B3", "03000102"}},
        {"four fields",
         "Veskamon 3;1.0.3;VK1;08000102\r",
         false,
         {"Veskamon 3", "1.0.3", "VK1", "", "08000102"}},
    };
    for (const Case& c : cases)
    {
        // No line-end check here: this device goes straight to the start byte and "@ID@".
        CVeskamon2Device device;
        ScriptedStream* s = AttachScript(device);
        s->Expect(kStart, kAck);
        s->Expect("@ID@\r", c.answer);
        SIdentity id;
        EXPECT_EQ(device.Identify(id), c.ok) << c.name;
        QStringList info;
        device.CopyInfo(info);
        EXPECT_EQ(info, c.info) << c.name;
    }

    // A nameless tester answers "ID" from what it said before, without asking.
    CVeskamon2Device nameless;
    ScriptedStream* s = AttachScript(nameless);
    s->Expect(kStart, kAck);
    s->Expect("@ID@\r", ";1.0.3;VK12-345-6789;08000102;B3\r");
    SIdentity id;
    ASSERT_TRUE(nameless.Identify(id));
    // Snapshot of everything written so far; an unchanged Written after QueryId proves QueryId
    // sent nothing.
    const QByteArray before = s->Written();
    SIdentity again;
    EXPECT_TRUE(nameless.QueryId(again));
    EXPECT_EQ(again.typeName, QStringLiteral("New Veskamon 3"));
    EXPECT_EQ(s->Written(), before);
    EXPECT_EQ(nameless.GetInfoText(),
              QStringLiteral(
                  "Device type:\tNew Veskamon 3\r\nSerial number:\tVK12-345-6789\r\nFirmware Version:\t1.0.3"
                  "\r\nHardware revision:\tB3\r\nSignature:\t08000102"));
    CContents contents;
    // Only the firmware version is reported, as a single entry.
    EXPECT_TRUE(nameless.GetVersions(contents));
    ASSERT_EQ(contents.m_entries.size(), 1u);
    EXPECT_EQ(contents.m_entries[0].version, CVersion(QStringView(u"1.0.3")));
}

TEST_F(DeviceTest, ProbeIdFromTheSerialNumber)
{
    struct Case
    {
        QString serial;
        const char* id;
    };
    // Bytes 0 and 7 are 0x90 and 0x70 in every case, and byte 1 is the first number (12 gives 0C).
    // Bytes 4 to 6 hold 345 + 6789 × 1024 = 0x6A1559, low byte first.
    const Case cases[] = {
        {"VK12-345-6789", "90 0C 00 00 59 15 6A 70"},
        {"VK01-000-0000", "90 01 00 00 00 00 00 70"},
        {"VK99-1023-16383", "90 63 00 00 66 00 00 70"}, // 102 then "3-..." does not fit the pattern
        {"XX12-345-6789", "90 00 00 00 00 00 00 70"},   // no match: every number 0
        {"VK12-345", "90 0C 00 00 59 01 00 70"},        // the third number missing: 0
        {"", "90 00 00 00 00 00 00 70"},
    };
    for (const Case& c : cases)
    {
        uint8_t id[8];
        // Static, so no device or link is needed to build the identifier.
        CVeskamon2Device::MakeProbeId(c.serial, id);
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(id), 8).toHex(' ').toUpper(), QByteArray(c.id))
            << c.serial.toStdString();
    }
}

TEST_F(DeviceTest, ProbeVariantFromTheName)
{
    struct Case
    {
        QByteArray name;
        int variant;
    };
    const Case cases[] = {
        {"Veskamon 3 #2", 1}, {"Veskamon 3 #5", 2}, {"Veskamon 3 #5 #2", 1}, {"Veskamon 3", 0}};
    for (const Case& c : cases)
    {
        CVeskamon2Device device;
        ScriptedStream* s = AttachScript(device);
        s->Expect(kStart, kAck);
        s->Expect("@ID@\r", c.name + ";1.0;VK1;08000000;B\r");
        SIdentity id;
        // The result is ignored; only the name parsed from the answer matters here.
        device.Identify(id);
        EXPECT_EQ(device.GetProbeVariant(), c.variant) << c.name.constData();
    }
}

TEST_F(DeviceTest, ProbeParameterBlock)
{
    // Ten 16-bit words, the raw form of one parameter block.
    const uint16_t words[10] = {22000, 9000, 11000, 1000, 1200, 700, 1500, 700, 2000, 6500};
    uint8_t block[20];
    // Each word is stored low byte first.
    for (int i = 0; i < 10; ++i)
    {
        block[2 * i] = uint8_t(words[i] & 0xFF);
        block[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    // p1 is word 0 over 100 (22000 gives 220). p2 and p3 are words 1 and 2 over 1000. p10 is 6500
    // read as 0.065.
    const SProbeParameters p = CVeskora3SeDevice::ParametersFromBlock(block);
    EXPECT_FLOAT_EQ(p.p1, 220.0f);
    EXPECT_FLOAT_EQ(p.p2, 9.0f);
    EXPECT_FLOAT_EQ(p.p3, 11.0f);
    EXPECT_EQ(p.p4, 16000u);
    EXPECT_EQ(p.p5, 26880u); // 19200 * 11200 / (19200 - 11200)
    EXPECT_EQ(p.p6, 19200u);
    EXPECT_EQ(p.p8, 21000u); // 24000 * 11200 / 12800
    EXPECT_NEAR(p.p10, 0.065f, 1e-7);

    uint8_t back[20];
    // Converting back must reproduce the original 20 bytes exactly.
    ASSERT_TRUE(CVeskora3SeDevice::BlockFromParameters(p, back));
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(back), 20), QByteArray(reinterpret_cast<char*>(block), 20));

    SProbeParameters low = p;
    // A p1 just under 210 is refused.
    low.p1 = 209.99f;
    EXPECT_FALSE(CVeskora3SeDevice::BlockFromParameters(low, back));
    SProbeParameters empty = p;
    empty.p5 = 0;
    empty.p6 = 0; // no division by zero: both words become 0
    EXPECT_TRUE(CVeskora3SeDevice::BlockFromParameters(empty, back));

    // Refused values never reach the wire.
    CVeskora3SeDevice device;
    ScriptedStream* s = AttachScript(device);
    // The refusal happens before anything is written, so the script's Written stays empty.
    EXPECT_FALSE(device.WriteProbeParameters(low));
    EXPECT_TRUE(s->Written().isEmpty());
}

} // namespace

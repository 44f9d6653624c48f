// The clipboard between the program and other X clients on a real X server
// (vesk_paste_program, a plain X client, in processes of their own): the picture the
// graphic export copies, pasted right after the copy as PNG and as BMP, whose bytes are the
// files the same export writes, also by a program slow to take its pieces; series that another program offers, pasted through the
// Edit menu in pieces; and a program that took the clipboard and then stopped, which
// neither the Edit menu nor Paste wait for. Pings from another program tell that the
// window answered meanwhile. Run under Xvfb (ctest whole.clipboard_screen); on another
// platform the tests are skipped.
#include "app/MainFrm.h"
#include "platform/core/StringTable.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/ClipboardTransfer.h"
#include "platform/gui/MessageBox.h"
#include "resources/StringIds.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/MemoryClipboard.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/SampleProject.h"
#include "tests/support/XServerInput.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <signal.h>

namespace
{

const QString kFolder = QStringLiteral("\\Hall\\");
const QString kOtherFolder = QStringLiteral("\\Lab\\");
const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");
// The graphic export's choices: headers only, all series, to the clipboard or one file.
constexpr std::initializer_list<int> kToClipboard{0, 3, 7};
constexpr std::initializer_list<int> kToOneFile{0, 3, 5};
// Series whose picture as BMP is larger than the X server takes in one request (the entry
// starts it with a 4 MiB bound), so that it goes over in pieces.
constexpr int kSeries = 80;
constexpr int kOfferedSeries = 3;
// What the test waits for comes far sooner; past this it has failed. Not a bound on speed.
constexpr int kHangMs = 120000;

// The type the program's series travel under.
QString SeriesType()
{
    return QStringLiteral("application/x-velmor-") + CVeskDoc::kClipboardFormat;
}

int Field(const QString& answer, const char* name)
{
    const auto match = QRegularExpression(QStringLiteral("%1=(\\d+)").arg(QLatin1String(name))).match(answer);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The most the X server takes in one request, in bytes.
qsizetype LargestRequestBytes()
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    return qsizetype(xcb_get_maximum_request_length(c)) * 4;
}

// Stops a process for the object's life, as a program that hangs.
class Stopped
{
public:
    explicit Stopped(qint64 pid) : m_pid(pid) { ::kill(pid_t(m_pid), SIGSTOP); }
    ~Stopped() { ::kill(pid_t(m_pid), SIGCONT); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;

private:
    qint64 m_pid;
};

class ClipboardOnScreen : public ::testing::Test, public SeriesPageWindow
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        const QString path = env.Dir().File(QStringLiteral("Large.v3p"));
        {
            CVeskDoc doc;
            SampleProject::FillFolder(doc, kFolder, kSeries);
            ASSERT_TRUE(doc.SaveProject(path));
        }
        OpenWindow(path, boxes, kFolder);
        ASSERT_TRUE(other.Start(frame->winId()));
        ASSERT_TRUE(input.Ok());
    }
    void TearDown() override
    {
        Platform::SetClipboardReadHook({});
        frame.reset();
    }

    // The graphic export of every series' headers as the user runs it, to `file` or to the
    // clipboard (no file).
    void Export(const QString& file = QString())
    {
        RunExport(Cmd::ID_EXPORT_GRAPHIC, file.isEmpty() ? kToClipboard : kToOneFile, file);
        EXPECT_TRUE(boxes.boxes.empty());
    }

    QString File(const char* name) const { return env.Dir().File(QLatin1String(name)); }

    // The block of series that copying `count` series of another project puts on the
    // clipboard.
    static QByteArray SeriesBlock(int count)
    {
        MemoryClipboard clipboard;
        CVeskDoc doc;
        SampleProject::FillFolder(doc, kOtherFolder, count);
        doc.SetCurrentFolder(doc.LookupFolder(kOtherFolder), kOtherFolder, true);
        std::vector<uint8_t> mask(size_t(count), 1);
        EXPECT_TRUE(doc.CopySeries(mask));
        return clipboard.content.privateFormats.value(CVeskDoc::kClipboardFormat);
    }

    // `owner` takes the clipboard with a block of series, and the program learns that it
    // is offered: Paste is enabled once the owner answered which types it offers.
    void OfferSeries(OtherProgram& owner)
    {
        const QString block = File("block");
        QFile file(block);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SeriesBlock(kOfferedSeries));
        file.close();
        ASSERT_EQ(owner.Ask(QStringLiteral("own %1 %2").arg(SeriesType(), block)), QStringLiteral("owned"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Enabled(Cmd::ID_EDIT_PASTE); }, kHangMs));
    }

    // Alt+E through the X server opens the Edit menu.
    QMenu* OpenEditMenu()
    {
        input.Key(frame.get(), XServerInput::kKeysymE, true);
        QMenu* menu = nullptr;
        const bool shown = QTest::qWaitFor(
            [&]
            {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->actions().contains(frame->Action(Cmd::ID_EDIT_PASTE));
            },
            kHangMs);
        return shown ? menu : nullptr;
    }

    // A click on Paste in the open menu through the X server; returns once the paste ended
    // in a message or in more series.
    void ClickPaste(QMenu& menu, int seriesBefore)
    {
        QAction* paste = frame->Action(Cmd::ID_EDIT_PASTE);
        ASSERT_TRUE(paste->isEnabled());
        input.Click(&menu, menu.actionGeometry(paste).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty() || Doc().GetSeriesCount() != seriesBefore; },
                                    kHangMs));
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    PingAnswer pings;
    OtherProgram other;
    XServerInput input;
};

// The export's job ends with the picture's files ready: another program that pastes right
// after it gets the whole picture at once, as PNG and as BMP (larger than the X server
// takes at once, in pieces, during which the window answers a ping): the BMP is the file
// the same export writes, byte for byte, and the PNG the files the program holds, with the
// same pixels.
TEST_F(ClipboardOnScreen, APasteRightAfterTheCopyGetsTheWholePictureAsEachFileType)
{
    Export(File("expected.bmp"));
    ASSERT_GT(FileBytes(File("expected.bmp")).size(), LargestRequestBytes())
        << "the picture fits one request: run under the entry's X server (-maxbigreqsize 1)";
    Export();

    QString answer = other.Ask(QStringLiteral("paste image/png ") + File("pasted.png"));
    ASSERT_TRUE(answer.startsWith(QStringLiteral("ok"))) << answer.toStdString();
    const QByteArray png = FileBytes(File("pasted.png"));
    EXPECT_FALSE(png.isEmpty());
    EXPECT_TRUE(png == QGuiApplication::clipboard()->mimeData()->data(kPng));
    const QImage pasted = QImage::fromData(png, "PNG");
    ASSERT_FALSE(pasted.isNull());
    EXPECT_TRUE(pasted.convertToFormat(QImage::Format_RGB32) ==
                QImage(File("expected.bmp")).convertToFormat(QImage::Format_RGB32));

    answer = other.Ask(QStringLiteral("paste-held image/bmp ") + File("pasted.bmp"));
    ASSERT_TRUE(answer.startsWith(QStringLiteral("ok"))) << answer.toStdString();
    EXPECT_GT(Field(answer, "pieces"), 1) << answer.toStdString();
    EXPECT_EQ(Field(answer, "answered"), 1);
    const QByteArray bmp = FileBytes(File("pasted.bmp"));
    EXPECT_FALSE(bmp.isEmpty());
    EXPECT_TRUE(bmp == FileBytes(File("expected.bmp")));
    // Only the files: nothing another program asks for makes the program encode.
    EXPECT_EQ(other.Ask(QStringLiteral("paste image/jpeg ") + File("pasted.jpg")), QStringLiteral("nothing"));
}

// A program that takes its time over a piece of the picture, as a busy one does, still gets
// the whole of it: the program waits for each piece to be taken, however long that takes.
TEST_F(ClipboardOnScreen, AProgramSlowToTakeAPieceStillGetsTheWholePicture)
{
    // Longer than Qt's own clipboard waits for a piece to be taken (5 s).
    constexpr int kSlowMs = 6000;
    Export();
    const QString answer =
        other.Ask(QStringLiteral("paste-slow image/bmp %1 %2").arg(File("pasted.bmp")).arg(kSlowMs));
    ASSERT_TRUE(answer.startsWith(QStringLiteral("ok"))) << answer.toStdString();
    EXPECT_GT(Field(answer, "pieces"), 1) << answer.toStdString();
    EXPECT_TRUE(FileBytes(File("pasted.bmp")) == QGuiApplication::clipboard()->mimeData()->data(kBmp));
}

// Another program taking the clipboard frees the picture's files.
TEST_F(ClipboardOnScreen, AnotherProgramTakingTheClipboardFreesThePicture)
{
    Export();
    const QByteArray bmp = QGuiApplication::clipboard()->mimeData()->data(kBmp);
    ASSERT_FALSE(bmp.isEmpty());
    EXPECT_FALSE(bmp.isDetached());

    EXPECT_EQ(other.Ask(QStringLiteral("take")), QStringLiteral("taken"));
    EXPECT_TRUE(bmp.isDetached());
}

// Series another program offers are pasted through the Edit menu; they come in pieces,
// and a ping during the read is answered.
TEST_F(ClipboardOnScreen, SeriesOfferedByAnotherProgramArePastedThroughTheMenu)
{
    OfferSeries(other);
    OtherProgram pinger;
    ASSERT_TRUE(pinger.Start(frame->winId()));
    QString pongDuringRead;
    Platform::SetClipboardReadHook([&](const QString&) { pongDuringRead = pinger.Ask(QStringLiteral("ping")); });

    QMenu* menu = OpenEditMenu();
    ASSERT_NE(menu, nullptr);
    ClickPaste(*menu, kSeries);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Doc().GetSeriesCount(), kSeries + kOfferedSeries);
    EXPECT_EQ(pongDuringRead, QStringLiteral("pong"));
    EXPECT_EQ(other.Ask(QStringLiteral("requests")), QStringLiteral("requests TARGETS,") + SeriesType());
}

// Content sent in pieces past the bound a read takes in (a program that keeps sending) is
// refused once the pieces pass it, and what came is dropped: the user hears that nothing
// came, and the project stays as it was. A bound of half the offered block stands in for
// the program's 1 GiB; set back, the same offer is pasted whole.
TEST_F(ClipboardOnScreen, ContentInPiecesPastTheBoundIsRefused)
{
    struct Bound
    {
        explicit Bound(qsizetype bytes) { Platform::ClipboardTransfer::SetMaxBytes(bytes); }
        ~Bound() { Platform::ClipboardTransfer::SetMaxBytes(0); }
    };
    OfferSeries(other);
    {
        const Bound half(SeriesBlock(kOfferedSeries).size() / 2);
        QMenu* menu = OpenEditMenu();
        ASSERT_NE(menu, nullptr);
        ClickPaste(*menu, kSeries);
        EXPECT_EQ(Doc().GetSeriesCount(), kSeries);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, Platform::LoadString(StringId::IDS_CLIPBOARD_NO_ANSWER));
    }
    boxes.boxes.clear();
    QMenu* menu = OpenEditMenu();
    ASSERT_NE(menu, nullptr);
    ClickPaste(*menu, kSeries);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Doc().GetSeriesCount(), kSeries + kOfferedSeries);
}

// A program that took the clipboard and stopped answering: the Edit menu opens with Paste
// enabled from what it offered, and Paste waits for it with the window answering, then
// says that nothing came; the project stays as it was. The program was asked for its types
// once, when it took the clipboard, and for the series once, by Paste: never to enable a
// command.
TEST_F(ClipboardOnScreen, AStoppedClipboardOwnerHoldsNeitherTheMenuNorPaste)
{
    OfferSeries(other);
    OtherProgram pinger;
    ASSERT_TRUE(pinger.Start(frame->winId()));
    QString readType;
    QString pongDuringRead;
    Platform::SetClipboardReadHook(
        [&](const QString& mimeType)
        {
            readType = mimeType;
            pongDuringRead = pinger.Ask(QStringLiteral("ping"));
        });
    const bool modified = Doc().IsModified();
    {
        const Stopped stopped(other.Pid());
        QMenu* menu = OpenEditMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(pinger.Ask(QStringLiteral("ping")), QStringLiteral("pong"));
        ClickPaste(*menu, kSeries);
        EXPECT_EQ(readType, SeriesType());
        EXPECT_EQ(pongDuringRead, QStringLiteral("pong"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, Platform::LoadString(StringId::IDS_CLIPBOARD_NO_ANSWER));
        EXPECT_EQ(boxes.boxes[0].type & 0xF0, uint32_t(Platform::MB_ICONEXCLAMATION));
        EXPECT_EQ(Doc().GetSeriesCount(), kSeries);
        EXPECT_EQ(Doc().IsModified(), modified);
    }
    // Going on, it serves what was asked meanwhile, before it answers the ping.
    ASSERT_EQ(other.Ask(QStringLiteral("ping")), QStringLiteral("pong"));
    EXPECT_EQ(other.Ask(QStringLiteral("requests")), QStringLiteral("requests TARGETS,") + SeriesType());
}

} // namespace

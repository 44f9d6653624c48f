// The picture the graphic export copies to the clipboard, pasted by another program on a
// real X server (vesk_paste_program, a plain X client): the program keeps answering the
// window system while the paste is asked for and while its bytes go over in pieces, the
// pasted file is the picture (read back by Pillow), and the picture's memory goes when
// another program takes the clipboard. Run under Xvfb (ctest whole.clipboard_screen); on
// another platform the tests are skipped.
#include "app/MainFrm.h"
#include "export/ExportOptionDlg.h"
#include "platform/gui/Clipboard.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/ClipboardEncodeHold.h"
#include "tests/support/ExportOptionDriver.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ModalDialogRunner.h"
#include "tests/support/OtherProgram.h"
#include "tests/support/SampleProject.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

const QString kFolder = QStringLiteral("\\Hall\\");
const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");
// The graphic export's choices: headers only, all series, to the clipboard.
const std::vector<int> kToClipboard{0, 3, 7};
// Series whose picture as BMP is larger than the X server takes in one request, so that
// it goes over in pieces.
constexpr int kSeries = 300;

// Size and digest of the picture's RGB pixels, as Pillow reads a file or as they are.
QString PillowDigest(const QString& file)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import hashlib,sys\nfrom PIL import Image\n"
                                 "i=Image.open(sys.argv[1]).convert('RGB')\n"
                                 "print(i.width,i.height,hashlib.md5(i.tobytes()).hexdigest())"),
                  file});
    python.waitForFinished();
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

QString Digest(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (int y = 0; y < rgb.height(); ++y)
        md5.addData(QByteArrayView(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3));
    return QStringLiteral("%1 %2 %3")
        .arg(rgb.width())
        .arg(rgb.height())
        .arg(QString::fromLatin1(md5.result().toHex()));
}

int Field(const QString& answer, const char* name)
{
    const auto match = QRegularExpression(QStringLiteral("%1=(\\d+)").arg(QLatin1String(name))).match(answer);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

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
    }
    void TearDown() override { frame.reset(); }

    // Copies the picture of every series' headers as the user does: the graphic export
    // with the clipboard as its target.
    void CopyPicture()
    {
        ModalDialogRunner runner(
            [&](QDialog& d)
            {
                auto& dlg = static_cast<CExportOptionDlg&>(d);
                ExportOptionDriver::ShowPainted(dlg);
                for (int choice : kToClipboard)
                    ASSERT_TRUE(ExportOptionDriver::ClickChoices(dlg, {choice}));
                ExportOptionDriver::PressExport(dlg);
            });
        frame->UpdateCommandUI();
        ASSERT_TRUE(frame->Action(Cmd::ID_EXPORT_GRAPHIC)->isEnabled());
        frame->Action(Cmd::ID_EXPORT_GRAPHIC)->trigger();
        ASSERT_EQ(runner.runs, 1);
        EXPECT_TRUE(boxes.boxes.empty());
        ASSERT_TRUE(Platform::Clipboard().Image().has_value());
        picture = *Platform::Clipboard().Image();
    }

    QString PastedFile() const { return env.Dir().File(QStringLiteral("pasted")); }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    PingAnswer pings;
    OtherProgram other;
    QImage picture;
};

// A paste that comes while the picture is still being encoded (held here) gets nothing
// instead of the picture encoded on the UI thread, and the ping the other program sent
// right after it is answered while the encoding still waits. Once encoded, the same paste gets
// the picture as PNG.
TEST_F(ClipboardOnScreen, APasteBeforeThePictureIsEncodedGetsNothingWhileTheWindowAnswers)
{
    ClipboardEncodeHold hold({kPng});
    CopyPicture();
    ASSERT_TRUE(hold.WaitStarted(kPng));

    EXPECT_EQ(other.Ask(QStringLiteral("paste image/png ") + PastedFile()), QStringLiteral("nothing"));
    EXPECT_EQ(pings.answered, 1);

    hold.Release();
    ASSERT_TRUE(hold.WaitEnded(kPng));
    const QString answer = other.Ask(QStringLiteral("paste image/png ") + PastedFile());
    ASSERT_TRUE(answer.startsWith(QStringLiteral("ok"))) << answer.toStdString();
    EXPECT_EQ(PillowDigest(PastedFile()), Digest(picture));
}

// A format asked for first is encoded aside from then on; its bytes, larger than the X
// server takes at once, go over in pieces, and between two of them (the other program
// holds the transfer) the program answers a ping.
TEST_F(ClipboardOnScreen, ALargePasteGoesInPiecesWhileTheWindowAnswers)
{
    ClipboardEncodeHold hold({kBmp});
    CopyPicture();
    ASSERT_TRUE(hold.WaitEnded(kPng));

    EXPECT_EQ(other.Ask(QStringLiteral("paste image/bmp ") + PastedFile()), QStringLiteral("nothing"));
    ASSERT_TRUE(hold.WaitStarted(kBmp));
    hold.Release();
    ASSERT_TRUE(hold.WaitEnded(kBmp));

    const QString answer = other.Ask(QStringLiteral("paste-held image/bmp ") + PastedFile());
    ASSERT_TRUE(answer.startsWith(QStringLiteral("ok"))) << answer.toStdString();
    EXPECT_GT(Field(answer, "pieces"), 1) << answer.toStdString();
    EXPECT_EQ(Field(answer, "answered"), 1);
    EXPECT_EQ(PillowDigest(PastedFile()), Digest(picture));
}

// Another program taking the clipboard frees the picture and everything encoded of it.
TEST_F(ClipboardOnScreen, AnotherProgramTakingTheClipboardFreesThePicture)
{
    ClipboardEncodeHold hold;
    CopyPicture();
    ASSERT_TRUE(hold.WaitEnded(kPng));
    EXPECT_FALSE(picture.isDetached());

    EXPECT_EQ(other.Ask(QStringLiteral("take")), QStringLiteral("taken"));
    EXPECT_TRUE(picture.isDetached());
}

} // namespace

// On the platform the environment names (xcb under xvfb-run), with the fixed test font.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

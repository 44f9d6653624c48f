// File > Open of a project whose series carry a customer conversion the program has not met:
// the conversion's file is written into the conversions folder off the window's thread, and
// a file the disk fails to keep is told, named, on the window's thread.
#include "app/CommandIds.h"
#include "app/MainFrm.h"
#include "document/VeskDoc.h"
#include "measurement/CnvFile.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MenuChoice.h"
#include "tests/measurement/OwnRecordSeries.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/HangBound.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/SampleProject.h"
#include "tests/support/SyncWatch.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace
{
class ConversionWrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = std::make_unique<CMainFrame>(QStringList{QStringLiteral("veskador3")});
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        boxes.boxes.clear(); // the missing Standard.cnv
    }
    void TearDown() override { frame.reset(); }

    // A project of one series whose own record converts to a customer's material of a name
    // the process has not met; the file the open writes and its expected bytes.
    QString WriteProject(const QString& fileName, QString& conversionFile, QByteArray& bytes)
    {
        using namespace SeriesFixture;
        static int made = 0;
        const QString material = QStringLiteral("Window alloy %1").arg(++made);
        const auto record = LinearRecord(kProbeD, kHV, 0, 0, 1, 300.0f, 900.0f, -100.0f - float(made), 2.0f,
                                         material);
        auto series = SeriesWithOwnRecord(record, material);
        series->CommitNew();
        QString name;
        EXPECT_TRUE(series->GetCustomConversionFileName(false, name));
        conversionFile = frame->Document().GetConversionFolder() + name;
        // The record in a conversion file's block.
        std::vector<uint8_t> block = record;
        const size_t total = BuildCnvRecordBlock(block, record.size());
        EXPECT_GT(total, record.size());
        bytes = QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(total));

        const QString path = env.Dir().File(fileName);
        CVeskDoc doc;
        SampleProject::Add(doc, QStringLiteral("\\"), QStringLiteral("Alloy"), std::move(series));
        EXPECT_TRUE(doc.SaveProject(path));
        return path;
    }

    void Open(const QString& path)
    {
        files.Answer(path);
        ChooseFromMenu(*frame, Cmd::ID_OPEN_PROJECT);
        ASSERT_EQ(frame->Document().GetProjectPath(), path);
    }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    std::unique_ptr<CMainFrame> frame;
};
} // namespace

TEST_F(ConversionWrite, TheNewConversionsFileIsSyncedOffTheWindowsThreadAndAFailedSyncIsTold)
{
    const QString folder = frame->Document().GetConversionFolder();
    ASSERT_TRUE(QDir(folder).exists()) << folder.toStdString();
    SyncWatch watch(folder);

    QString written;
    QByteArray bytes;
    Open(WriteProject(QStringLiteral("Alloy.v3p"), written, bytes));
    frame->Document().WaitForConversionWrites();
    EXPECT_GT(watch.Syncs(), 0) << "the file was synced";
    EXPECT_EQ(watch.OnWindowThread(), 0) << "the window waited on the disk";
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << written.toStdString();
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_TRUE(boxes.boxes.empty());

    // The disk fails the sync: the file is not put in place, and the window tells it by
    // itself (the writer's message comes through the event loop), with the file named.
    watch.FailWith(EIO);
    QString failed;
    Open(WriteProject(QStringLiteral("Lost.v3p"), failed, bytes));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes.boxes.empty(); }, kTestHangMs));
    EXPECT_EQ(watch.OnWindowThread(), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, failed + QStringLiteral("\n\nThe file could not be written completely; it was "
                                                           "not created or changed.\n(Input/output error)"));
    EXPECT_FALSE(QFile::exists(failed));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(written).fileName()})
        << "no temporary file is left";
}

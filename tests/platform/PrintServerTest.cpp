// A hand-over to a print server (a cupsd of the test's own) that stops answering after it
// said it is there and before it answered the request for the job: the hand-over gives up
// and says so, and the job the server makes from that request once it goes on is removed,
// so nothing is left in the queue (held, it would never print, and stay in the user's list).
#include "platform/gui/PrintServer.h"
#include "tests/support/PrintServer.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Short: the stall bound is what the hand-over waits out here.
constexpr int kAnswerMs = 1000;
constexpr int kStallMs = 1000;

TEST(PrintServerHandOver, AJobTheServerMakesAfterTheHandOverGaveUpIsRemoved)
{
    if (PrintServer::Tool(QStringLiteral("cupsd")).isEmpty())
        GTEST_SKIP() << "cupsd is not installed (scripts/install-deps installs it)";
    PrintServer server;
    const QString started = server.Start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const Platform::PrintServer::Bounds bounds = Platform::PrintServer::GetBounds();
    Platform::PrintServer::SetBounds({kAnswerMs, kStallMs});
    const std::set<int> before = server.Jobs();
    QTemporaryDir dir;
    QFile printout(dir.filePath(QStringLiteral("printout.pdf")));
    ASSERT_TRUE(printout.open(QIODevice::WriteOnly));
    printout.write("%PDF-1.4\n%%EOF\n");
    printout.close();

    Platform::PrintServer::SetJobAskedHook([&server] { server.Stop(); });
    bool handedOver = true;
    QString error;
    // On a thread of its own, as the program does: the client library keeps its state per
    // thread.
    std::thread(
        [&]
        {
            handedOver = Platform::PrintServer::HandOver(
                {PrintServer::kQueue, printout.fileName(), QStringLiteral("Hall.v3p"), {}}, [] { return false; },
                &error);
        })
        .join();
    Platform::PrintServer::SetJobAskedHook({});
    server.Go();

    EXPECT_FALSE(handedOver);
    EXPECT_TRUE(error.contains(QLatin1String("stopped answering"))) << error.toStdString();
    EXPECT_TRUE(WaitUntil([] { return Platform::PrintServer::PendingCancels() == 0; }));
    std::set<int> jobs = server.Jobs();
    for (int job : before)
        jobs.erase(job);
    EXPECT_EQ(jobs, std::set<int>{}) << server.Log().toStdString();
    Platform::PrintServer::SetBounds(bounds);
}

} // namespace

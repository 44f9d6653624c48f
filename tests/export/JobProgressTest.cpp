#include "export/JobProgress.h"

#include "controls/ProgressWnd.h"
#include "tests/support/HangBound.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

// Lets the job answer, as between its steps, until its progress window is up.
bool AnswerUntilShown(CJobProgress& job)
{
    QElapsedTimer waited;
    waited.start();
    while (!job.Shown() && waited.elapsed() < kTestHangMs)
        job.KeepAnswering();
    return job.Shown();
}

QWidget* ShownWindow(const QWidget& owner)
{
    const auto* bar = owner.findChild<QProgressBar*>(QStringLiteral("bar"));
    return bar ? bar->window() : nullptr;
}

} // namespace

// A job stepping faster than the eye can follow moves the bar at most once per interval,
// so its steps cost no window work, and the bar ends on the job's last position once the
// interval is over.
TEST(JobProgress, AFastJobMovesTheBarAtALowRateAndEndsOnItsLastPosition)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    CJobProgress job(&owner, QStringLiteral("Job"));
    ASSERT_TRUE(AnswerUntilShown(job));
    auto* bar = owner.findChild<QProgressBar*>(QStringLiteral("bar"));
    ASSERT_NE(bar, nullptr);
    QSignalSpy moves(bar, &QProgressBar::valueChanged);

    QElapsedTimer running;
    running.start();
    for (int position = 1; position <= CJobProgress::kProgressEnd; ++position)
    {
        job.SetPos(position);
        job.KeepAnswering();
    }
    const qint64 ms = running.elapsed();
    EXPECT_LE(moves.count(), ms / CProgressWnd::kMinPaintIntervalMs + 2) << ms << " ms";

    QElapsedTimer waited;
    waited.start();
    while (bar->value() != CJobProgress::kProgressEnd && waited.elapsed() < kTestHangMs)
        job.KeepAnswering();
    EXPECT_EQ(bar->value(), CJobProgress::kProgressEnd);
}

// A path too long for the window's line keeps its start and its file name, cut in the
// middle; a short one shows whole.
TEST(JobProgress, ALongPathIsCutInTheMiddleToTheWindowsLine)
{
    QWidget owner;
    owner.show();
    const QString shortPath = QStringLiteral("/home/user/short.v3p");
    const QString longPath = QStringLiteral("/home/user/") + QString(40, QLatin1Char('d')) + QStringLiteral("/") +
                             QString(40, QLatin1Char('e')) + QStringLiteral("/plant hall 4.v3p");
    for (const QString& path : {shortPath, longPath})
    {
        CJobProgress job(&owner, QStringLiteral("Opening"));
        job.SetText(path, Qt::ElideMiddle);
        ASSERT_TRUE(AnswerUntilShown(job));
        QWidget* window = ShownWindow(owner);
        ASSERT_NE(window, nullptr);
        const QString shown = window->findChild<QWidget*>(QStringLiteral("text"))->accessibleName();
        if (path == shortPath)
        {
            EXPECT_EQ(shown, path);
            continue;
        }
        EXPECT_NE(shown, path);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("plant hall 4.v3p"))) << shown.toStdString();
        EXPECT_LE(window->fontMetrics().horizontalAdvance(shown),
                  window->findChild<QWidget*>(QStringLiteral("text"))->width());
    }
}

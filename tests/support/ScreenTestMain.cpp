#include "tests/support/SettingsAnswerWait.h"

#include <QApplication>
#include <QFont>

#include <gtest/gtest.h>

// Programs that look at real windows run on the platform the environment names (xcb under
// xvfb-run), with the fixed test font.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    WaitForSettingsWriter();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Qt's own file dialog as the program's file dialog service sets it up, looked at while it is
// open and then cancelled.
#include "platform/gui/FileDialog.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

// A proposed folder that is gone (a remembered one removed, or the folder of a proposed
// file) opens the dialog in the nearest folder above it that is there, not in the program's
// working folder.
TEST(FileDialog, AFolderThatIsGoneOpensTheNearestOneAboveIt)
{
    const TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.File(QStringLiteral("a"))));
    ASSERT_TRUE(QDir().mkpath(dir.File(QStringLiteral("b"))));
    // Each in another folder than the one before: the dialog is kept from one use to the next.
    const struct
    {
        const char* proposed;
        const char* shown;
    } cases[] = {
        {"a/gone", "a"},
        {"b/gone/deeper", "b"},
        {"a", "a"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.proposed);
        QString shown;
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                               ASSERT_NE(dialog, nullptr);
                               shown = dialog->directory().absolutePath();
                               dialog->reject();
                           });
        Platform::FileDialogRequest request;
        request.save = true;
        request.initialFolder = dir.File(QLatin1String(c.proposed));
        request.filter = QStringLiteral("PDF file (*.pdf)|*.pdf||");
        EXPECT_EQ(Platform::ShowFileDialog(nullptr, request), std::nullopt);
        EXPECT_EQ(shown.toStdString(), dir.File(QLatin1String(c.shown)).toStdString());
    }
}

} // namespace

#include "platform/gui/BalloonTip.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ModalDialog.h"
#include "platform/gui/VirtualKeys.h"
#include "tests/support/MessageBoxClicker.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Platform;

TEST(TranslateKeyPress, SplitsAKeyIntoItsKeyDownAndItsCharacters)
{
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers keys;
        QString text;
        int virtualKey;
        QString characters;
        bool system;
    } cases[] = {
        {Qt::Key_A, {}, "a", 'A', "a", false},
        {Qt::Key_A, Qt::ShiftModifier, "A", 'A', "A", false},
        {Qt::Key_S, Qt::ControlModifier, "\x13", 'S', "", false},
        {Qt::Key_F, Qt::AltModifier, "f", 'F', "", true},
        {Qt::Key_7, {}, "7", '7', "7", false},
        {Qt::Key_Return, {}, "\r", VK_RETURN, "\r", false},
        {Qt::Key_Enter, {}, "", VK_RETURN, "\r", false},
        {Qt::Key_Tab, {}, "", VK_TAB, "\t", false},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", VK_TAB, "\t", false},
        {Qt::Key_Escape, {}, "\x1b", VK_ESCAPE, "\x1b", false},
        {Qt::Key_Backspace, {}, "\b", VK_BACK, "\b", false},
        {Qt::Key_Delete, {}, "\x7f", VK_DELETE, "", false},
        {Qt::Key_Space, {}, " ", VK_SPACE, " ", false},
        {Qt::Key_F2, {}, "", VK_F2, "", false},
        {Qt::Key_PageDown, {}, "", VK_NEXT, "", false},
        {Qt::Key_Left, {}, "", VK_LEFT, "", false},
        {Qt::Key_unknown, {}, QString::fromUtf16(u"\u00e9"), 0, QString::fromUtf16(u"\u00e9"), false},
    };
    for (const Case& c : cases)
    {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.keys, c.text);
        const KeyStroke stroke = TranslateKeyPress(event);
        EXPECT_EQ(stroke.virtualKey, c.virtualKey) << c.key;
        EXPECT_EQ(stroke.characters, c.characters) << c.key;
        EXPECT_EQ(stroke.system, c.system) << c.key;
    }
}

// A box counts as open from its request to its answer, on whichever thread it was asked
// for, so that a report that can wait knows to.
TEST(MessageBoxService, ABoxIsOpenFromItsRequestToItsAnswer)
{
    MessageBoxClicker clicker;
    bool openWhileShown = false;
    const auto seen = [&]
    {
        openWhileShown = IsMessageBoxOpen();
        return true;
    };
    clicker.Answer(QStringLiteral("From the window"), QMessageBox::Yes, seen);
    EXPECT_FALSE(IsMessageBoxOpen());
    EXPECT_EQ(ShowMessageBox(nullptr, QStringLiteral("From the window"), QStringLiteral("T"), MB_YESNO),
              IDYES);
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(IsMessageBoxOpen());

    openWhileShown = false;
    clicker.Answer(QStringLiteral("From a worker"), QMessageBox::Cancel, seen);
    std::atomic<int> answer{0};
    std::thread worker(
        [&] { answer = ShowMessageBox(nullptr, QStringLiteral("From a worker"), QString(), MB_OKCANCEL); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.load() != 0; }, 30000));
    worker.join();
    EXPECT_EQ(answer.load(), IDCANCEL);
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(IsMessageBoxOpen());
    EXPECT_EQ(clicker.texts, (QStringList{"From the window", "From a worker"}));
}

// A report that can wait waits for every window that stands over the main window, as the
// user has it open: a message box, a toolkit's modal dialog in its own loop, a dialog run
// through ExecDialog (whatever the dialog service does with it), a popup menu; not for a
// modeless window, nor for a dialog marked to take reports.
TEST(MessageBoxService, AReportWaitsForEveryModalWindow)
{
    EXPECT_FALSE(IsModalWindowOpen());
    bool seen = false;
    // Looks once the window is up, then closes it.
    const auto lookThenClose = [&seen](QWidget* window)
    {
        QTimer::singleShot(20, window,
                           [&seen, window]
                           {
                               seen = IsModalWindowOpen();
                               window->close();
                           });
    };
    {
        QDialog dialog;
        lookThenClose(&dialog);
        dialog.exec();
        EXPECT_TRUE(seen) << "a toolkit's modal dialog";
    }
    {
        // A service that shows the dialog without a modal loop, as tests do.
        struct Modeless final : DialogService
        {
            int Exec(QDialog& dialog) override
            {
                dialog.show();
                EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000));
                return dialog.result();
            }
        } modeless;
        DialogService* previous = SetDialogService(&modeless);
        QDialog dialog;
        lookThenClose(&dialog);
        ExecDialog(dialog);
        EXPECT_TRUE(seen) << "a dialog run through ExecDialog";
        QDialog marked;
        LetReportsOver(&marked);
        lookThenClose(&marked);
        ExecDialog(marked);
        EXPECT_FALSE(seen) << "a dialog that takes reports";
        SetDialogService(previous);
    }
    {
        QMenu menu;
        menu.addAction(QStringLiteral("Open"));
        lookThenClose(&menu);
        menu.exec(QPoint(10, 10));
        EXPECT_TRUE(seen) << "a popup menu";
    }
    {
        MessageBoxClicker clicker;
        seen = false;
        clicker.Answer(QStringLiteral("A question"), QMessageBox::Yes,
                       [&]
                       {
                           seen = IsModalWindowOpen();
                           return true;
                       });
        ShowMessageBox(nullptr, QStringLiteral("A question"), QString(), MB_YESNO);
        EXPECT_TRUE(seen) << "a message box";
    }
    QDialog viewer;
    viewer.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    EXPECT_FALSE(IsModalWindowOpen()) << "a modeless window";
}

// A file name as long as a file system takes (255 characters), in its folder's path: the
// box shows it whole, wrapped within the screen.
TEST(MessageBoxService, AWholeLongFileNameIsShownWrapped)
{
    const QString path = QStringLiteral("/home/someone/Projects/") + QString(251, u'n') + QStringLiteral(".v3p");
    const QString text = path + QStringLiteral("\n\nThe file could not be written completely.");
    MessageBoxClicker clicker;
    bool fits = false;
    bool wrapped = false;
    QString shown;
    clicker.Answer(path.left(20), QMessageBox::Ok,
                   [&]
                   {
                       auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                       auto* label = box ? box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")) : nullptr;
                       if (!label || !label->isVisible())
                           return false;
                       // Its longest piece that cannot be broken fits the label, and the box
                       // the screen.
                       fits = label->minimumSizeHint().width() <= label->contentsRect().width() &&
                              box->screen()->availableGeometry().contains(box->frameGeometry());
                       wrapped = label->height() >= 4 * label->fontMetrics().height();
                       shown = label->text().remove(QChar(0x200B));
                       return true;
                   });
    EXPECT_EQ(ShowMessageBox(nullptr, text, QStringLiteral("T"), MB_OK), IDOK);
    EXPECT_TRUE(fits) << "the name runs past the box's edge";
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(shown, text);
}

TEST(ClipboardService, TheBuiltInServiceCarriesUnicodeText)
{
    const QString text = QStringLiteral("a\tb\r\nü€ 𝄞");
    ASSERT_TRUE(Clipboard().SetText(text));
    EXPECT_EQ(Clipboard().Text(), text);
}

namespace
{
// A mouse move over the window, relayed to its tip.
void MoveTo(QWidget* window, BalloonTip& tip, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(window->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    tip.RelayEvent(&move);
}

// Counts the times a window other than `window` (the tip) was shown, so that a test sees a
// tip that came and went while the machine kept the test from looking.
class TipShows final : public QObject
{
public:
    explicit TipShows(const QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~TipShows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->isWindow() && widget != m_window)
            ++count;
        return false;
    }
    int count = 0;

private:
    const QWidget* m_window;
};

// What the test waits for comes far sooner; past this it has failed. Not a bound on speed.
constexpr int kHangMs = 60000;
} // namespace

TEST(BalloonTip, ShowsAfterTheMouseRestsAndGoesAwayAsTold)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    BalloonTip tip(&window);
    tip.SetTitle(QStringLiteral("Title"), BalloonTip::TTI_INFO);
    tip.SetInitialDelay(20);
    tip.SetAutoPopDelay(150);
    tip.SetMaxTipWidth(120);
    tip.AddTool({10, 10, 60, 40}, QStringLiteral("a text long enough to be wrapped at the width given"));

    // Outside the area nothing shows; resting inside shows the tip after the delay.
    TipShows shows(&window);
    MoveTo(&window, tip, {100, 50});
    QTest::qWait(60);
    EXPECT_EQ(shows.count, 0);
    MoveTo(&window, tip, {20, 20});
    EXPECT_FALSE(tip.IsShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows.count == 1; }, kHangMs));

    // Auto-pop; it stays away while the mouse stays, and comes back after leaving.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tip.IsShown(); }, kHangMs));
    MoveTo(&window, tip, {22, 22});
    QTest::qWait(60);
    EXPECT_EQ(shows.count, 1);
    MoveTo(&window, tip, {100, 50});
    MoveTo(&window, tip, {20, 20});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows.count == 2; }, kHangMs));
    // Shown again for the press below, which may come after this one popped.
    tip.SetAutoPopDelay(kHangMs);
    MoveTo(&window, tip, {100, 50});
    MoveTo(&window, tip, {20, 20});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tip.IsShown(); }, kHangMs));

    // A press pops it; without a tool nothing shows.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(window.mapToGlobal(QPoint(20, 20))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    tip.RelayEvent(&press);
    EXPECT_FALSE(tip.IsShown());
    tip.DelTool();
    const int shown = shows.count;
    MoveTo(&window, tip, {25, 25});
    QTest::qWait(60);
    EXPECT_EQ(shows.count, shown);
    EXPECT_FALSE(tip.IsShown());
    EXPECT_FALSE(tip.HasTool());
}

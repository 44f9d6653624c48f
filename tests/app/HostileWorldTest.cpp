// The whole window in a hostile world, driven as a user drives it on a real X server: the
// main commands through the menus with the mouse and keys (open, Save As, a settings
// change, the graphic and the text export, printing to a PDF file and to a printer, a
// tester's file manager and its download into a folder), through the real file, folder and
// print dialogs, while every sync of the disk waits 1-5 s (tests/support/SyncDelay.cpp,
// preloaded), the print server (a cupsd of the test's own, another process) is stopped
// before the print dialog, at its OK or during the hand-over of the printout (which the
// user also cancels there), and the simulated tester falls silent as the command begins or
// as its download begins (what it was asked meanwhile is lost: a window that still waits for
// it well after it spoke again, the user cancels). While the folder dialog is open, the
// tester held gets its keep-alive (a real one leaves remote mode without it). The window is
// pinged every 50 ms over a connection of the test's own to the X server (WindowPinger); the
// UI thread answers from its event loop. A ping answered later
// than 250 ms fails the test when the UI thread spent more than 250 ms of it blocked in a
// call other than the event loop's wait for events (a sync, another program's socket, a
// lock or condition), sampled from /proc; the failure names that call and the UI thread's
// stack, taken while it still waits (UiThreadStack). Processor time is not counted: a machine
// whose load starves the program of a processor, or a sanitizer build's slow code, does not
// fail it (the benchmarks measure speed). Once the UI thread is caught waiting, the print
// server and the tester go on, so that a window held by them is not held for the client
// library's minute-long waits or the tester's time-outs; nothing else sets them going
// early, so the window meets them stopped: the part of a ping in which the test itself
// works on the UI thread (its look at the server's jobs) is neither judged nor counted
// towards the world going on.
//
// Each seed orders the commands and draws the delays (Seeds(): one at random each run,
// printed; VESKADOR_HOSTILE_SEED repeats one).
#include "app/AppSettings.h"
#include "app/LeftView.h"
#include "app/LocalTree.h"
#include "app/Veskador3SE.h"
#include "device/DeviceTypes.h"
#include "devicefiles/DevSelectSheet.h"
#include "devicefiles/TesterTransfer.h"
#include "devicefiles/Vesk3FileManager.h"
#include "devicefiles/VeskoraConnection.h"
#include "devicefiles/core/FirmwareUpdateCheck.h"
#include "devicefiles/core/UpdateFtpClient.h"
#include "export/ExportOptionDlg.h"
#include "grid/GridCtrl.h"
#include "platform/gui/DialogLayout.h"
#include "platform/gui/PrintServer.h"
#include "platform/core/SettingsStore.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/HeldStep.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/DeviceThreadEnvironment.h"
#include "tests/support/ExportOptionDriver.h"
#include "tests/support/FtpTestServer.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/PingAnswer.h"
#include "tests/support/PrintServer.h"
#include "tests/support/SampleProject.h"
#include "tests/support/SettingsAnswerWait.h"
#include "tests/support/SyncDelayControl.h"
#include "tests/support/UiThreadStack.h"
#include "tests/support/XServerInput.h"
#include "tests/support/sim/PortableTesterSim.h"

#include "bench/WindowPinger.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
const QString kHall = QStringLiteral("\\Hall\\");
// The progress window of a printout, and what it shows while the printout is handed over.
const QString kPrinting = QStringLiteral("Printing ");
const QString kHandingOver = QStringLiteral("Handing the printout to ");
// A few pages, drawn in a moment: the hand-over follows while the server is still stopped.
constexpr int kSeries = 40;
// The longest a ping may wait on the UI thread itself.
constexpr double kBoundMs = 250.0;
constexpr int kPingPauseMs = 50;
// Every sync waits this long, drawn anew each time.
constexpr int kSyncMinMs = 1000;
constexpr int kSyncMaxMs = 5000;
// How long the print server stays stopped: drawn on a log scale across the client
// library's and the program's time constants, and always longer than the bound (with the
// drawing of the printout before its hand-over).
constexpr double kStopMinMs = 1000.0;
constexpr double kStopMaxMs = 15000.0;
// How long the folder dialog stays open while a tester is held: two of the keep-alive's
// intervals and slack for a loaded machine, so that at least one keep-alive must go out.
constexpr int kFolderDialogOpenMs = 2 * CMainFrame::kKeepAliveMs + 2500;
// How long after the tester spoke again the user gives up on a window that waits for it.
constexpr double kGiveUpMs = 10000.0;
// The tester's conversion file that the file manager downloads.
const QByteArray kTesterFile = "\\Persistent Storage\\cnv\\Hall.cnv";
const QString kTesterFileName = QStringLiteral("Hall.cnv");
// The keep-alive frame (a control frame: keep the remote connection open).
const QByteArray kKeepAliveFrame("\xC2\xF4\x10", 3);
// A window a click opens comes far sooner; past this the click was lost (not a bound on speed).
constexpr int kLostClickMs = 10000;
// A command's end comes far sooner; past this it hangs. Not a bound on speed.
constexpr int kCommandHangMs = 180000;
// The letter keys that select all in a line edit.
constexpr uint32_t kKeysymA = 0x0061;
constexpr uint32_t kKeysymDown = 0xff54;
constexpr uint32_t kKeysymEscape = 0xff1b;

// A late ping: what the window was doing, and the UI thread's stack then.
struct SLate
{
    std::string step;
    std::string record;
    std::string stack;
};

// The pings' verdicts, from the pinger's thread.
class Watchdog
{
public:
    // What to set going again once a late ping is caught (the print server).
    explicit Watchdog(std::function<void()> release) : m_release(std::move(release)) {}

    WindowPinger::SWatch Watch()
    {
        WindowPinger::SWatch watch;
        watch.pauseMs = kPingPauseMs;
        watch.lateMs = 0;
        watch.whileLate = [this](const WindowPinger::SRecord& soFar, double ageMs)
        {
            // What the ping saw since the last sample is the test's own while it does work of
            // its own on the UI thread.
            const double blockedStep = soFar.blockedMs - m_seenBlockedMs;
            const double ageStep = ageMs - m_seenAgeMs;
            m_seenBlockedMs = soFar.blockedMs;
            m_seenAgeMs = ageMs;
            if (!m_judging)
            {
                m_ownBlockedMs += blockedStep;
                m_ownMs += ageStep;
                return;
            }
            const double blocked = soFar.blockedMs - m_ownBlockedMs;
            // The stack is taken while the UI thread waits: once it waited a fifth of the
            // bound, half way to it and past it; the world goes on once it is past.
            const int stage = blocked > kBoundMs       ? 3
                              : blocked > kBoundMs / 2 ? 2
                              : blocked > kBoundMs / 5 ? 1
                                                       : 0;
            // Again while it is blocked, when no stack yet showed it so.
            const bool blockedFirst = soFar.blockedNow && !m_stackBlocked && stage >= 1;
            if (stage <= m_taken && !blockedFirst)
                return;
            m_taken = std::max(stage, m_taken.load());
            std::string stack = UiThreadStack::Capture();
            std::lock_guard lock(m_mutex);
            // One taken while the UI thread was blocked tells more than a later one.
            if (soFar.blockedNow || !m_stackBlocked)
            {
                m_stack = std::move(stack);
                m_stackBlocked = soFar.blockedNow;
                // The step it waited in: the ping may be answered only once the next began.
                m_stackStep = m_step;
            }
            if (stage == 3)
                m_release();
        };
        watch.answered = [this](const WindowPinger::SRecord& r)
        {
            // The part of the ping during which the test did work of its own is not judged:
            // a ping that spans that work and a wait of the window's own is judged by that
            // wait alone, even when its answer comes only once the test's work began (the
            // test goes on as soon as the window is back, before this thread saw the
            // answer).
            WindowPinger::SRecord judged = r;
            judged.pingMs -= m_ownMs;
            judged.blockedMs -= m_ownBlockedMs;
            m_seenBlockedMs = m_seenAgeMs = m_ownBlockedMs = m_ownMs = 0.0;
            std::lock_guard lock(m_mutex);
            // A wait for the X server's reply is the display's, as its load is: not counted.
            const bool display = InXcb(m_stack);
            if (judged.pingMs > kBoundMs && judged.blockedMs > kBoundMs)
            {
                std::string record = WindowPinger::Describe(r);
                if (r.pingMs > judged.pingMs)
                    record += "; the test's own work took " + std::to_string(int(r.pingMs - judged.pingMs)) +
                              " ms of it, " + std::to_string(int(r.blockedMs - judged.blockedMs)) + " ms blocked";
                (display ? m_display : m_late).push_back({m_stackStep.empty() ? m_step : m_stackStep, std::move(record), m_stack});
            }
            m_mostBlockedMs = std::max(m_mostBlockedMs, judged.blockedMs);
            if (m_judging)
                m_mostCpuMs = std::max(m_mostCpuMs, r.uiCpuMs);
            m_taken = 0;
            m_stack.clear();
            m_stackStep.clear();
            m_stackBlocked = false;
        };
        return watch;
    }

    // A new seed's run: nothing seen yet.
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_late.clear();
        m_display.clear();
        m_mostBlockedMs = 0.0;
        m_mostCpuMs = 0.0;
    }

    // Pings count from now on, as part of this step; off while the test does slow work of
    // its own on the UI thread.
    void Step(const std::string& step)
    {
        std::lock_guard lock(m_mutex);
        m_step = step;
    }
    void Judge(bool judging) { m_judging = judging; }

    std::vector<SLate> Late()
    {
        std::lock_guard lock(m_mutex);
        return m_late;
    }
    // Pings late while the UI thread waited for the X server's reply.
    size_t DisplayWaits()
    {
        std::lock_guard lock(m_mutex);
        return m_display.size();
    }
    // The most time the UI thread was blocked in one ping, and the most processor time it
    // used in one (milliseconds).
    std::pair<double, double> Most()
    {
        std::lock_guard lock(m_mutex);
        return {m_mostBlockedMs, m_mostCpuMs};
    }

private:
    // Whether the innermost frame of a stack outside the C library is the X library's.
    static bool InXcb(const std::string& stack)
    {
        std::istringstream in(stack);
        std::string line;
        while (std::getline(in, line))
        {
            if (line.find(" #") == std::string::npos || line.find("libc.so") != std::string::npos)
                continue;
            return line.find("libxcb.so") != std::string::npos;
        }
        return false;
    }

    std::function<void()> m_release;
    std::mutex m_mutex;
    std::string m_step;
    std::string m_stack;
    std::string m_stackStep;
    std::atomic<bool> m_stackBlocked{false};
    std::vector<SLate> m_late;
    std::vector<SLate> m_display;
    double m_mostBlockedMs = 0.0;
    double m_mostCpuMs = 0.0;
    std::atomic<bool> m_judging{false};
    // Of the ping under way, on the pinger's thread: its age and blocked time at the last
    // sample, and the part of both that came while the test did work of its own.
    double m_seenAgeMs = 0.0;
    double m_seenBlockedMs = 0.0;
    double m_ownMs = 0.0;
    double m_ownBlockedMs = 0.0;
    // The stacks taken during the ping so far (0-3).
    std::atomic<int> m_taken{0};
};

// The user's hand: steps that wait for what the window shows and then act on it through the
// X server, run from a timer of the event loop, so that they go on inside the modal loops
// of the dialogs they open.
class Hand
{
public:
    struct SStep
    {
        std::function<bool()> ready;
        std::function<void()> act;
        // Run instead when the step was not ready for this long (a click the window lost).
        std::function<void()> otherwise = {};
        int patienceMs = 0;
    };

    Hand()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(20);
    }

    // Steps a step adds while it acts come right after it, before those queued already.
    void Then(std::function<bool()> ready, std::function<void()> act, std::function<void()> otherwise = {},
              int patienceMs = 0)
    {
        SStep step{std::move(ready), std::move(act), std::move(otherwise), patienceMs};
        if (m_busy)
            m_steps.insert(m_steps.begin() + m_inserted++, std::move(step));
        else
            m_steps.push_back(std::move(step));
    }
    void Then(std::function<void()> act)
    {
        Then([] { return true; }, std::move(act));
    }
    bool Done() const { return m_steps.empty(); }
    size_t Left() const { return m_steps.size(); }
    void Clear() { m_steps.clear(); }

private:
    void Tick()
    {
        // One step a tick: what it sent reaches the window before the next one looks.
        if (m_busy || m_steps.empty())
            return;
        if (!m_waiting.isValid())
            m_waiting.start();
        const bool ready = m_steps.front().ready();
        const bool giveUp = !ready && m_steps.front().otherwise && m_waiting.elapsed() > m_steps.front().patienceMs;
        if (!ready && !giveUp)
            return;
        m_busy = true;
        m_inserted = 0;
        m_waiting.invalidate();
        const SStep step = std::move(m_steps.front());
        m_steps.pop_front();
        if (ready)
            step.act();
        else
            step.otherwise();
        m_busy = false;
    }

    QTimer m_timer;
    QElapsedTimer m_waiting;
    std::deque<SStep> m_steps;
    bool m_busy = false;
    std::ptrdiff_t m_inserted = 0;
};

template <typename T> T* Shown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

// The stream layer and the device thread, as the program runs them.
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DeviceThreadEnvironment);

class HostileWorld : public ::testing::Test, public SeriesPageWindow
{
protected:
    static void SetUpTestSuite() { SuitePrintServer::Start(); }
    static void TearDownTestSuite() { SuitePrintServer::End(); }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        if (!SuitePrintServer::Get())
            GTEST_SKIP() << "cupsd is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(SuitePrintServer::Error().isEmpty()) << SuitePrintServer::Error().toStdString();
        ASSERT_TRUE(SlowDisk::Loaded()) << "the sync delay library is not preloaded";
        ASSERT_TRUE(input.Ok());
        // The program's own wait for the settings writer, not the tests' long one.
        Platform::SettingsStore::SetAnswerWait(Platform::SettingsStore::kAnswerWait);
        // The settings as the program reads them at its start (with the defaults it writes
        // then), not written later by the first window that reads them.
        theApp().LoadSettings();
        // The tester on Ethernet at an address of its own, found by the connection wizard;
        // the update server that the connection's firmware check asks knows it.
        ASSERT_TRUE(ftp.Running()) << ftp.Log().toStdString();
        ftp.AddFile(QStringLiteral("DiZivavir/00030001/readme.txt"), "no packages");
        auto& store = Platform::SettingsStore::Instance();
        const QString update = QString::fromLatin1(kUpdateServerSettingsKey);
        store.CreateKey(update);
        store.Write(update, QStringLiteral("FtpServer"), QStringLiteral("127.0.0.1"));
        store.Write(update, QStringLiteral("FtpPort"), uint32_t(ftp.Port()));
        const QString address = Sim::UniqueLoopbackAddress();
        ASSERT_TRUE(sim.Engine().ServeTcp(address, 3728));
        const QString wizard = QStringLiteral("Software\\Velmor\\Veskador 3\\ConnWizard\\Veskora\\");
        store.CreateKey(wizard);
        store.Write(wizard, QStringLiteral("CommPort"), uint32_t(Device::portEthernet));
        store.Write(wizard, QStringLiteral("IP Address"), address);
        sim.AddFile(kTesterFile, QByteArray(4096, 'c'));
        for (const char* name : {"Hall.v3p", "Other.v3p"})
        {
            CVeskDoc doc;
            SampleProject::FillFolder(doc, kHall, kSeries);
            ASSERT_TRUE(doc.SaveProject(File(name)));
        }
        OpenWindow(File("Hall.v3p"), boxes, kHall);
    }
    void TearDown() override
    {
        // The tests' own wait for the settings writer again: a sync slowed at the end of a
        // seed may still run, and the settings cleared after the test would otherwise be
        // told as waiting in a box nobody answers.
        WaitForSettingsWriter();
        hand.Clear();
        if (CFirmwareUpdateCheck* check = CVeskoraConnection::Instance().FirmwareCheck())
            EXPECT_TRUE(check->WaitFinished(kTestHangMs));
        Server().Go();
        Speak();
        frame.reset();
        sim.Engine().Stop();
    }

    static PrintServer& Server() { return *SuitePrintServer::Get(); }
    QString File(const char* name) const { return env.Dir().File(QLatin1String(name)); }

    // --- what the hand does -------------------------------------------------------------

    // The command from its menu (and submenu) with the mouse.
    void Menu(uint32_t command)
    {
        hand.Then(
            [this, command]
            {
                QAction* entry = frame->Action(command);
                frame->UpdateCommandUI();
                QMenuBar* bar = frame->menuBar();
                for (QAction* top : bar->actions())
                {
                    QMenu* menu = top->menu();
                    if (!menu)
                        continue;
                    QAction* via = nullptr;
                    for (QAction* item : menu->actions())
                        if (item->menu() && item->menu()->actions().contains(entry))
                            via = item;
                    if (!menu->actions().contains(entry) && !via)
                        continue;
                    input.Click(bar, bar->actionGeometry(top).center());
                    if (via)
                    {
                        hand.Then([menu] { return menu->isVisible(); },
                                  [this, menu, via] { input.Click(menu, menu->actionGeometry(via).center()); });
                        menu = via->menu();
                    }
                    hand.Then([menu] { return menu->isVisible(); },
                              [this, menu, entry] { input.Click(menu, menu->actionGeometry(entry).center()); });
                    // Every command driven here opens a window or begins a tester's
                    // transfer; a click the menus lost is made again.
                    hand.Then(
                        [this]
                        {
                            if (frame->IsTransferRunning())
                                return true;
                            for (QWidget* w : QApplication::topLevelWidgets())
                                if (w != frame.get() && w->isVisible() && !qobject_cast<QMenu*>(w) && !w->inherits("QTipLabel"))
                                    return true;
                            return false;
                        },
                        [] {}, [this, command] { Menu(command); }, kLostClickMs);
                    return;
                }
                ADD_FAILURE() << "no menu holds command " << command;
            });
    }

    // A widget clicked with the mouse once no other modal window is over it, and again when
    // what the click brings did not come (a click the window lost). (A window a dialog
    // without an owner was over is not active again by itself on a server without a window
    // manager; a click makes it so.)
    void Press(std::function<QWidget*()> widget, std::function<QPoint()> at, std::function<bool()> brought)
    {
        hand.Then([widget] { return widget() && widget()->isVisible() && Uppermost(widget()); },
                  [this, widget, at, brought]
                  {
                      input.Click(widget(), at());
                      hand.Then(brought, [] {}, [this, widget, at, brought] { Press(widget, at, brought); }, kLostClickMs);
                  });
    }
    void Press(std::function<QWidget*()> widget, std::function<bool()> brought)
    {
        Press(widget, [widget] { return widget()->rect().center(); }, std::move(brought));
    }

    // The wizard ends: Finish again when the click was lost, or Cancel once the user gave up
    // on the tester and the wizard offers no Finish.
    void EndWizard()
    {
        const auto wizard = [] { return Shown<CDevSelectSheet>(); };
        hand.Then([wizard] { return !wizard(); }, [] {},
                  [this, wizard]
                  {
                      if (!wizard())
                          return;
                      QPushButton* finish = wizard()->Button(Platform::WizardButton::finish);
                      QPushButton* button = finish->isVisible() && finish->isEnabled()
                                                ? finish
                                                : wizard()->Button(Platform::WizardButton::cancel);
                      input.Click(button, button->rect().center());
                      EndWizard();
                  },
                  kLostClickMs);
    }

    // Whether no modal window is over this one.
    static bool Uppermost(QWidget* w)
    {
        QWidget* modal = QApplication::activeModalWidget();
        return !modal || modal == w->window();
    }

    // Text typed into a line edit of a dialog: all of it replaced.
    void TypeInto(std::function<QWidget*()> dialog, std::function<QLineEdit*()> edit, const QString& text)
    {
        hand.Then([dialog] { return dialog() && dialog()->isActiveWindow(); },
                  [this, dialog, edit, text]
                  {
                      if (QLineEdit* e = edit(); e && !e->hasFocus())
                          input.Click(e, e->rect().center());
                      input.CtrlKey(dialog(), kKeysymA);
                      input.Type(dialog(), text);
                  });
        hand.Then([edit, text] { return edit() && edit()->text() == text; },
                  [this]
                  {
                      // The completer's list of matching names, when it opened, goes first.
                      if (QWidget* popup = QApplication::activePopupWidget())
                          input.Key(popup, kKeysymEscape);
                  });
        hand.Then([] { return !QApplication::activePopupWidget(); }, [] {});
    }

    // Qt's file dialog: the path typed, then its Open or Save.
    void AnswerFileDialog(const QString& path)
    {
        const auto dialog = [] { return Shown<QFileDialog>(); };
        TypeInto(dialog, [dialog] { return dialog() ? dialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr; },
                 path);
        hand.Then([this, dialog] { input.Key(dialog(), XServerInput::kKeysymReturn); });
    }

    // The print dialog: its list of printers (the PDF file first, then the server's queues
    // as it answers), its file name and Print.
    QDialog* PrintDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->findChild<QComboBox*>(QStringLiteral("printer")))
                return d;
        return nullptr;
    }
    QComboBox* Printers()
    {
        QDialog* d = PrintDialog();
        return d ? d->findChild<QComboBox*>(QStringLiteral("printer")) : nullptr;
    }
    // The entry of the printers' list that index() names, chosen with the mouse and keys.
    void ChoosePrinter(std::function<int()> index)
    {
        hand.Then([this, index] { return PrintDialog() && PrintDialog()->isActiveWindow() && index() >= 0; },
                  [this] { input.Click(Printers(), Printers()->rect().center()); });
        hand.Then([] { return QApplication::activePopupWidget() != nullptr; },
                  [this, index]
                  {
                      input.Key(PrintDialog(), XServerInput::kKeysymHome);
                      for (int i = 0; i < index(); ++i)
                          input.Key(PrintDialog(), kKeysymDown);
                      input.Key(PrintDialog(), XServerInput::kKeysymReturn);
                  });
        hand.Then([this, index] { return !QApplication::activePopupWidget() && Printers()->currentIndex() == index(); },
                  [] {});
    }
    void ChoosePdf(const QString& path)
    {
        ChoosePrinter([this] { return Printers() ? Printers()->findData(QString()) : -1; });
        TypeInto([this] { return PrintDialog(); },
                 [this] { return PrintDialog() ? PrintDialog()->findChild<QLineEdit*>(QStringLiteral("file")) : nullptr; },
                 path);
    }
    void ChooseQueue()
    {
        ChoosePrinter([this] { return Printers() ? Printers()->findData(PrintServer::kQueue) : -1; });
    }
    void PressPrint(std::function<void()> before = {})
    {
        hand.Then([this] { return PrintDialog() != nullptr; },
                  [this, before]
                  {
                      if (before)
                          before();
                      QDialogButtonBox* buttons = PrintDialog()->findChild<QDialogButtonBox*>();
                      QAbstractButton* print = nullptr;
                      for (QAbstractButton* b : buttons->buttons())
                          if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                              print = b;
                      ASSERT_NE(print, nullptr);
                      input.Click(print, print->rect().center());
                  });
    }

    // --- the commands -------------------------------------------------------------------

    // Waits, handling events, until the hand is done and `done` holds.
    bool Until(const std::function<bool()>& done, int boundMs = kCommandHangMs)
    {
        QElapsedTimer bound;
        bound.start();
        while (!(hand.Done() && done()) && bound.elapsed() < boundMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (hand.Done() && done())
            return true;
        // What the user would see: the windows up, and how far the hand got.
        std::string shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                shown += std::string(" [") + w->metaObject()->className() + " \"" + w->windowTitle().toStdString() + "\"]";
        const size_t left = hand.Left();
        hand.Clear();
        ADD_FAILURE() << left << " steps of the hand were left; shown:" << shown << "; told:"
                      << (boxes.boxes.empty() ? std::string(" nothing") : boxes.boxes.back().text.toStdString());
        return false;
    }
    // The command has ended: no window but the main one up (a progress window, a dialog), no
    // file job running.
    bool Idle()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != frame.get() && w->isVisible() && !w->inherits("QTipLabel"))
                return false;
        return !Doc().IsOpening() && !Doc().IsSaving() && Grid().IsRedrawAllowed() && !frame->IsTransferRunning();
    }

    void OpenProject(const QString& path)
    {
        Menu(Cmd::ID_OPEN_PROJECT);
        AnswerFileDialog(path);
        ASSERT_TRUE(Until([&] { return Idle() && Doc().GetProjectPath() == path; })) << "open " << path.toStdString();
        // The folder on the page again, clicked in the tree.
        CLocalTree& tree = static_cast<CLeftView*>(frame->LeftView())->Tree();
        hand.Then([&tree] { return tree.FindItem(kHall) != nullptr; },
                  [&] { input.Click(tree.viewport(), tree.GetItemLabelRect(tree.FindItem(kHall)).center()); });
        ASSERT_TRUE(Until([&] { return Grid().GetRowCount() > kSeries; }));
    }
    void SaveAs(const QString& path)
    {
        Menu(Cmd::ID_SAVE_AS);
        AnswerFileDialog(path);
        ASSERT_TRUE(Until([&] { return Idle() && QFileInfo::exists(path) && Doc().GetProjectPath() == path; }))
            << "save as " << path.toStdString();
    }
    void ChangeSettings()
    {
        const auto dialog = [] { return Shown<CAppSettings>(); };
        const auto dates = [dialog] { return static_cast<QComboBox*>(Platform::GetDlgItem(dialog(), CAppSettings::IDC_DATE_FORMAT)); };
        int before = -1;
        Menu(Cmd::ID_APP_SETTINGS);
        hand.Then([dialog] { return dialog() && dialog()->isActiveWindow(); },
                  [&, dates]
                  {
                      before = dates()->currentIndex();
                      input.Click(dates(), dates()->rect().center());
                  });
        hand.Then([] { return QApplication::activePopupWidget() != nullptr; },
                  [this, dialog, dates]
                  {
                      input.Key(dialog(), dates()->currentIndex() + 1 < dates()->count() ? kKeysymDown : XServerInput::kKeysymUp);
                      input.Key(dialog(), XServerInput::kKeysymReturn);
                  });
        hand.Then([&, dates] { return !QApplication::activePopupWidget() && dates()->currentIndex() != before; },
                  [this, dialog]
                  {
                      QWidget* ok = Platform::GetDlgItem(dialog(), 1);
                      input.Click(ok, ok->rect().center());
                  });
        ASSERT_TRUE(Until([&] { return Idle(); })) << "settings";
    }
    // An export: its choices clicked in its option dialog, then Export and the file named.
    void Export(uint32_t command, const std::vector<int>& choices, const QString& path)
    {
        const auto dialog = [] { return Shown<CExportOptionDlg>(); };
        Menu(command);
        for (int choice : choices)
            hand.Then([dialog] { return dialog() && dialog()->isActiveWindow(); },
                      [this, dialog, choice]
                      {
                          const auto boxes = ExportOptionDriver::Boxes(*dialog());
                          ASSERT_TRUE(boxes.count(choice)) << "no box for choice " << choice;
                          input.Click(dialog()->Board(), ExportOptionDriver::Inside(boxes.at(choice)));
                      });
        hand.Then([dialog] { return dialog() != nullptr; },
                  [this, dialog]
                  {
                      QWidget* ok = Platform::GetDlgItem(dialog(), CExportOptionDlg::IDOK);
                      input.Click(ok, ok->rect().center());
                  });
        AnswerFileDialog(path);
        ASSERT_TRUE(Until([&] { return Idle() && !dialog() && QFileInfo(path).size() > 0; })) << "export " << path.toStdString();
    }

    // --- the tester -----------------------------------------------------------------------

    // The tester falls silent (it takes frames in and answers nothing) and speaks again after
    // `holdMs`, unless a later silence began meanwhile.
    void Silence(double holdMs)
    {
        m_silent = true;
        sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = true; });
        QTimer::singleShot(int(holdMs), [this, silence = ++m_silences] { if (silence == m_silences) Speak(); });
    }
    // From any thread.
    void Speak()
    {
        sim.Engine().UpdateFaults([](Sim::Faults& f) { f.silent = false; });
        m_spokeAt = std::chrono::steady_clock::now().time_since_epoch().count();
        m_silent = false;
    }
    // How long the tester has been speaking again (0 while it is silent).
    double SpeakingMs() const
    {
        if (m_silent)
            return 0.0;
        const auto since = std::chrono::steady_clock::now().time_since_epoch() -
                           std::chrono::steady_clock::duration(m_spokeAt.load());
        return double(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
    int KeepAlives()
    {
        const std::vector<QByteArray> frames = sim.Engine().BinaryFrames();
        return int(std::count_if(frames.begin(), frames.end(),
                                 [](const QByteArray& frame) { return frame.startsWith(kKeepAliveFrame); }));
    }

    // Where the tester falls silent.
    enum class NSilence
    {
        // As the command begins: the connection's check or the wizard's firmware question,
        // and the listing of its files, meet it.
        AtCommand,
        // As the download into the chosen folder begins.
        AtDownload,
    };

    // The tester's conversion files manager from its menu (through the connection wizard
    // when no tester is held), the tester's file chosen with the mouse and downloaded into a
    // folder chosen in the folder dialog, the manager closed. The file arrives, or the user
    // is told.
    void TesterCommand(NSilence at, double holdMs, const QString& folder)
    {
        boxes.boxes.clear();
        ASSERT_TRUE(QDir().mkpath(folder));
        const auto wizard = [] { return Shown<CDevSelectSheet>(); };
        const auto manager = [] { return Shown<CVesk3FileManager>(); };
        const auto ended = [this] { return Idle() && !CTesterTransfer::IsUnderWay(); };
        const auto click = [this](QWidget* w) { input.Click(w, w->rect().center()); };
        bool dialogOpened = false;
        int keepAlivesAtOpen = 0;
        int keepAlivesAtClose = 0;
        QElapsedTimer open;
        // The user gives up on a window that waits for the tester long after it spoke again:
        // what the tester was asked while silent is lost with its silence, and the program
        // waits for it with Cancel offered. A connection lost meanwhile brings the wizard
        // again at the download, which the user cancels.
        bool gaveUp = false;
        QTimer giveUp;
        QElapsedTimer sinceWizardCancel;
        QObject::connect(&giveUp, &QTimer::timeout,
                         [&]
                         {
                             if (manager() && wizard() &&
                                 (!sinceWizardCancel.isValid() || sinceWizardCancel.elapsed() > kLostClickMs))
                             {
                                 gaveUp = true;
                                 sinceWizardCancel.start();
                                 click(wizard()->Button(Platform::WizardButton::cancel));
                                 return;
                             }
                             QPushButton* cancel = CancelButtonOf(ShownFileJobWindow(QString()));
                             if (cancel && SpeakingMs() > kGiveUpMs)
                             {
                                 gaveUp = true;
                                 input.Click(cancel, cancel->rect().center());
                                 // Once a time for each window.
                                 m_spokeAt = std::chrono::steady_clock::now().time_since_epoch().count();
                             }
                         });
        giveUp.start(kPingPauseMs);
        if (at == NSilence::AtCommand && CVeskoraConnection::Instance().GetDevice())
            Silence(holdMs);
        Menu(Cmd::ID_CONVERSIONS_MANAGER);
        // The wizard, when no tester is held: Next searches, Finish takes the tester found.
        hand.Then([=] { return (wizard() && wizard()->isActiveWindow()) || manager() || ended(); },
                  [=, this]
                  {
                      if (!wizard())
                          return;
                      click(wizard()->Button(Platform::WizardButton::next));
                      hand.Then(
                          [=]
                          {
                              QPushButton* finish = wizard() ? wizard()->Button(Platform::WizardButton::finish) : nullptr;
                              return finish && finish->isVisible() && finish->isEnabled();
                          },
                          [=, this]
                          {
                              if (at == NSilence::AtCommand)
                                  Silence(holdMs);
                              click(wizard()->Button(Platform::WizardButton::finish));
                              EndWizard();
                          });
                  });
        // The manager, unless the listing failed (told).
        hand.Then([=] { return (manager() && manager()->isActiveWindow()) || (!wizard() && ended()); },
                  [&, manager, at, holdMs, folder]
                  {
                      if (!manager())
                          return;
                      const auto close = [manager] { return manager() ? manager()->findChild<QPushButton*>(QStringLiteral("close")) : nullptr; };
                      const auto row = [manager] { return manager()->List()->findItems(kTesterFileName, Qt::MatchExactly).value(0); };
                      if (!row())
                      {
                          ADD_FAILURE() << "the manager does not list " << kTesterFileName.toStdString();
                          Press(close, [manager] { return !manager(); });
                          return;
                      }
                      Press([manager] { return manager() ? manager()->List()->viewport() : nullptr; },
                            [manager, row] { return manager()->List()->visualItemRect(row()).center(); },
                            [manager, row] { return manager() && row() && row()->isSelected(); });
                      Press([manager] { return manager() ? manager()->findChild<QPushButton*>(QStringLiteral("download")) : nullptr; },
                            [] { return Shown<QFileDialog>() != nullptr; });
                      // The folder dialog stays open a while: the tester held gets its keep-alive.
                      hand.Then([] { return Shown<QFileDialog>() && Shown<QFileDialog>()->isActiveWindow(); },
                                [&]
                                {
                                    dialogOpened = true;
                                    keepAlivesAtOpen = KeepAlives();
                                    open.start();
                                });
                      hand.Then([&] { return open.elapsed() > kFolderDialogOpenMs; },
                                [&, at, holdMs]
                                {
                                    keepAlivesAtClose = KeepAlives();
                                    if (at == NSilence::AtDownload)
                                        Silence(holdMs);
                                });
                      AnswerFileDialog(folder);
                      // The download has ended, told or not: the manager closed.
                      hand.Then([=] { return (manager() && Uppermost(manager()) && !CTesterTransfer::IsUnderWay()) || ended(); },
                                [=, this]
                                {
                                    if (manager())
                                        Press(close, [manager] { return !manager(); });
                                });
                  });
        ASSERT_TRUE(Until([&] { return ended(); })) << "the tester's file manager";
        // The tester speaks again for the next step.
        ++m_silences;
        Speak();
        const bool arrived = QFileInfo::exists(QDir(folder).filePath(kTesterFileName));
        std::printf("    %s; %d keep-alives while the folder dialog was open\n",
                    arrived ? "arrived" : gaveUp ? "the user gave up on the tester" : boxes.boxes.empty() ? "nothing told" : ("told: " + boxes.boxes.back().text.simplified().toStdString()).c_str(),
                    keepAlivesAtClose - keepAlivesAtOpen);
        EXPECT_TRUE(arrived || !boxes.boxes.empty() || gaveUp) << "the download neither arrived nor was told";
        // A tester whose silence came after the folder dialog was held all the while it was
        // open.
        if (at == NSilence::AtDownload && dialogOpened)
            EXPECT_GT(keepAlivesAtClose, keepAlivesAtOpen)
                << "no keep-alive went to the tester while the folder dialog was open " << kFolderDialogOpenMs << " ms";
    }

    // Where the print server is stopped.
    enum class NStop
    {
        BeforeDialog,
        AtOk,
        DuringHandOver,
        // The user presses the progress window's Cancel while the server is stopped
        // during the hand-over.
        CancelDuringHandOver,
    };
    static const char* Name(NStop at)
    {
        switch (at)
        {
        case NStop::BeforeDialog:
            return "print server stopped before the dialog";
        case NStop::AtOk:
            return "print server stopped at OK";
        case NStop::DuringHandOver:
            return "print server stopped during the hand-over";
        case NStop::CancelDuringHandOver:
            return "print server stopped during the hand-over and Cancel pressed after";
        }
        return "";
    }

    // The printouts drawn for a printer and not yet handed over.
    static QStringList Printouts()
    {
        return QDir(Server().Temp()).entryList({QStringLiteral("veskador-printout-*")}, QDir::Files | QDir::Hidden);
    }

    // Stops the print server during a hand-over: as soon as a printout for a printer is
    // drawn (watched from a thread of its own, so that a hand-over on the window's thread,
    // which the hand would never see begin, meets it too), or at the latest once the server
    // made the job, before the pages are sent (a hand-over quicker than the watcher).
    class StopAtPrintout
    {
    public:
        StopAtPrintout()
            : m_thread(
                  [this]
                  {
                      while (!m_end && !*m_stopped)
                      {
                          if (!Printouts().isEmpty())
                              StopOnce(*m_stopped);
                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                      }
                  })
        {
            // The hand-over's thread may still run once the user cancelled it: the hook holds
            // what it uses.
            Platform::PrintServer::SetJobMadeHook([stopped = m_stopped] { StopOnce(*stopped); });
        }
        ~StopAtPrintout()
        {
            Platform::PrintServer::SetJobMadeHook({});
            m_end = true;
            m_thread.join();
        }
        StopAtPrintout(const StopAtPrintout&) = delete;
        StopAtPrintout& operator=(const StopAtPrintout&) = delete;
        bool Stopped() const { return *m_stopped; }

    private:
        // Once: a server that went on again is not stopped a second time by the job made.
        static void StopOnce(std::atomic<bool>& stopped)
        {
            if (!stopped.exchange(true))
                Server().Stop();
        }

        std::atomic<bool> m_end{false};
        const std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
        std::thread m_thread;
    };

    // Resumes the stopped server after `holdMs`, from the event loop.
    // Only the stop it was set for: a later step's stop is that step's to end.
    void ResumeAfter(double holdMs)
    {
        QTimer::singleShot(int(holdMs), [this, stop = m_stops] { if (stop == m_stops) Server().Go(); });
    }

    // Before the dialog: the dialog still offers the PDF file, which the user takes. At OK
    // and during the hand-over: the test's queue. A printout either reaches the queue once
    // or the user is told.
    void Print(NStop at, double holdMs, const QString& pdf)
    {
        watchdog.Judge(false);
        const std::set<int> before = Server().Jobs();
        watchdog.Judge(true);
        boxes.boxes.clear();
        ++m_stops;
        if (at == NStop::BeforeDialog)
        {
            Server().Stop();
            Menu(Cmd::ID_PRINT);
            hand.Then([this] { return PrintDialog() != nullptr; }, [this, holdMs] { ResumeAfter(holdMs); });
            ChoosePdf(pdf);
            PressPrint();
            ASSERT_TRUE(Until([&] { return Idle() && QFileInfo(pdf).size() > 0; })) << Name(at);
            // The file may be written before the hold ends: the next step starts with the
            // server going (the test's own job list would wait for it).
            ++m_stops;
            Server().Go();
            return;
        }
        Menu(Cmd::ID_PRINT);
        ChooseQueue();
        if (at == NStop::AtOk)
        {
            PressPrint(
                [this, holdMs]
                {
                    Server().Stop();
                    ResumeAfter(holdMs);
                });
        }
        // Stopped as the printout is being drawn or as its job is made: its hand-over meets
        // it.
        std::optional<StopAtPrintout> stopper;
        if (at != NStop::AtOk)
        {
            stopper.emplace();
            PressPrint();
            if (at == NStop::DuringHandOver)
                hand.Then([&stopper] { return stopper->Stopped(); }, [this, holdMs] { ResumeAfter(holdMs); });
        }
        // Cancel pressed `holdMs` after the hand-over was shown, unless the printout was given
        // up (told) before; the server goes on once the progress has gone.
        bool cancelled = false;
        if (at == NStop::CancelDuringHandOver)
        {
            const auto handing = [] { return ProgressText(ShownFileJobWindow(kPrinting)).startsWith(kHandingOver); };
            hand.Then([this, handing] { return handing() || Idle(); }, [] {});
            hand.Then([this, handing, holdMs, shown = std::make_shared<QElapsedTimer>()]
                      {
                          if (!shown->isValid())
                              shown->start();
                          return (handing() && shown->elapsed() > holdMs) || Idle();
                      },
                      [this, &cancelled]
                      {
                          if (QPushButton* cancel = CancelButtonOf(ShownFileJobWindow(kPrinting)))
                          {
                              cancelled = true;
                              input.Click(cancel, cancel->rect().center());
                          }
                      });
            // The server goes on once the progress has gone: the printout's file goes with
            // the hand-over's last wait for the server, which the client library may hold
            // for minutes.
            hand.Then([this] { return Idle(); },
                      [this]
                      {
                          ++m_stops;
                          Server().Go();
                      });
        }
        // Done once the printout is handed over or given up: no file of it left.
        ASSERT_TRUE(Until([&] { return Idle() && Printouts().isEmpty(); })) << Name(at);
        // A printout handed over is one job in the queue; one the user cancelled or was told
        // failed is none, once the server could be told.
        watchdog.Judge(false);
        stopper.reset();
        ++m_stops;
        Server().Go();
        EXPECT_TRUE(WaitUntil([] { return Platform::PrintServer::PendingCancels() == 0; }))
            << Name(at) << ": a job given up was not removed from the server";
        std::set<int> jobs = Server().Jobs();
        for (int job : before)
            jobs.erase(job);
        if (cancelled)
            EXPECT_TRUE(boxes.boxes.empty()) << Name(at) << ": told after Cancel: " << boxes.boxes.front().text.toStdString();
        std::printf("    %s\n", cancelled              ? "cancelled"
                                 : boxes.boxes.empty() ? "handed over"
                                                       : ("told: " + boxes.boxes.back().text.simplified().toStdString()).c_str());
        if (cancelled || !boxes.boxes.empty())
            EXPECT_EQ(jobs.size(), 0u) << Name(at) << (cancelled ? ": cancelled" : ": told") << ", and a job is at the server";
        else
            EXPECT_EQ(jobs.size(), 1u) << Name(at) << ": no job and nothing told";
        watchdog.Judge(true);
    }

    // One seed's run: every command once, in the seed's order, syncs and stops drawn from it.
    void Run(uint64_t seed)
    {
        std::mt19937_64 draw(seed);
        const auto hold = [&draw]
        {
            std::uniform_real_distribution<double> exponent(std::log(kStopMinMs), std::log(kStopMaxMs));
            return std::exp(exponent(draw));
        };
        struct SCommand
        {
            std::string what;
            std::function<void()> run;
        };
        int n = 0;
        // Names of this seed's own: a later seed of the same run writes no file an earlier
        // one wrote (Qt's dialog would ask whether to replace it).
        const auto name = [&](const char* base)
        { return QString::fromLatin1(base).arg(QStringLiteral("%1-%2").arg(seed).arg(++n)); };
        std::vector<SCommand> commands{
            {"open", [&] { OpenProject(File("Other.v3p")); }},
            {"save as", [&] { SaveAs(env.Dir().File(name("Saved %1.v3p"))); }},
            {"settings", [&] { ChangeSettings(); }},
            // Headers only, every series, into one file.
            {"graphic export", [&] { Export(Cmd::ID_EXPORT_GRAPHIC, {0, 3, 5}, env.Dir().File(name("Export %1.png"))); }},
            // The table, every series, into one file.
            {"text export", [&] { Export(Cmd::ID_EXPORT_TEXT, {0, 2, 4}, env.Dir().File(name("Export %1.csv"))); }},
        };
        {
            const NSilence at = draw() % 2 ? NSilence::AtDownload : NSilence::AtCommand;
            const double ms = hold();
            commands.push_back({std::string("tester silent ") + (at == NSilence::AtCommand ? "at the command" : "at the download") +
                                    " for " + std::to_string(int(ms)) + " ms",
                                [&, at, ms] { TesterCommand(at, ms, env.Dir().File(name("Tester %1"))); }});
        }
        for (NStop at : {NStop::BeforeDialog, NStop::AtOk, NStop::DuringHandOver, NStop::CancelDuringHandOver})
        {
            const double ms = hold();
            commands.push_back({std::string(Name(at)) + " for " + std::to_string(int(ms)) + " ms",
                                [&, at, ms] { Print(at, ms, env.Dir().File(name("Printout %1.pdf"))); }});
        }
        std::shuffle(commands.begin(), commands.end(), draw);

        watchdog.Reset();
        const SlowDisk slow(draw(), kSyncMinMs, kSyncMaxMs);
        WindowPinger::SWatch watch = watchdog.Watch();
        watch.eventFds = {int(xcb_get_file_descriptor(
            qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()))};
        WindowPinger pinger(uint32_t(frame->winId()), std::move(watch));
        ASSERT_TRUE(pinger.Running());
        watchdog.Judge(true);
        for (const SCommand& c : commands)
        {
            SCOPED_TRACE(c.what);
            watchdog.Step(c.what);
            QElapsedTimer took;
            took.start();
            c.run();
            std::printf("  %s: %.1f s\n", c.what.c_str(), double(took.elapsed()) / 1000.0);
            std::fflush(stdout);
            if (HasFatalFailure())
                break;
        }
        watchdog.Judge(false);
        pinger.StopMs();
        for (const SLate& late : watchdog.Late())
            ADD_FAILURE() << "seed " << seed << ", " << late.step << ": the window did not answer: " << late.record
                          << "\n" << UiThreadStack::Symbolized(late.stack);
        const auto [blocked, cpu] = watchdog.Most();
        std::printf("seed %llu: %d pings; in one, the UI thread was blocked %.0f ms and used %.0f ms of processor "
                    "time at most; %zu late while it waited for the X server; %d syncs slowed, %d of them on the UI "
                    "thread\n",
                    static_cast<unsigned long long>(seed), pinger.Answered(), blocked, cpu, watchdog.DisplayWaits(),
                    SlowDisk::Syncs(), SlowDisk::MainThreadSyncs());
        EXPECT_EQ(SlowDisk::MainThreadSyncs(), 0) << "seed " << seed << ": the UI thread waited for the disk";
    }

    // Made before the environment and gone after it: the settings it clears at the end may
    // still meet a slowed sync, and the box that tells so must not wait for a click.
    MessageBoxRecorder boxes;
    AppEnvironment env;
    PingAnswer pings;
    XServerInput input;
    Hand hand;
    Watchdog watchdog{[this]
                      {
                          Server().Go();
                          Speak();
                      }};
    // Counts the print server's stops, so that a resume meant for one ends no other.
    int m_stops = 0;
    // The same for the tester's silences.
    int m_silences = 0;
    // Whether the tester is silent, and when it last spoke again (the steady clock's count).
    std::atomic<bool> m_silent{false};
    std::atomic<std::chrono::steady_clock::rep> m_spokeAt{0};
    FtpTestServer ftp;
    Sim::PortableTesterSim sim;
};

// The seeds a run explores: one drawn at random each run (from kDrawnSeeds on, so that seeds
// below it are free for longer runs by hand), unless VESKADOR_HOSTILE_SEED names one or
// VESKADOR_HOSTILE_SEEDS=a-b a range.
constexpr uint64_t kDrawnSeeds = 1000000;
std::vector<uint64_t> Seeds()
{
    if (const char* range = std::getenv("VESKADOR_HOSTILE_SEEDS"))
    {
        unsigned long long first = 0;
        unsigned long long last = 0;
        std::vector<uint64_t> seeds;
        if (std::sscanf(range, "%llu-%llu", &first, &last) == 2)
            for (unsigned long long s = first; s <= last; ++s)
                seeds.push_back(s);
        return seeds;
    }
    if (const char* seed = std::getenv("VESKADOR_HOSTILE_SEED"))
        return {std::strtoull(seed, nullptr, 10)};
    std::random_device device;
    return {kDrawnSeeds + ((uint64_t(device()) << 16) | (device() & 0xffffu))};
}

TEST_F(HostileWorld, EveryCommandAnswersWhileTheDiskIsSlowAndThePrintServerStops)
{
    for (uint64_t seed : Seeds())
    {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VESKADOR_HOSTILE_SEED repeats it)");
        std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
        std::fflush(stdout);
        Run(seed);
        if (HasFatalFailure())
            return;
    }
}
} // namespace

int main(int argc, char** argv)
{
    SlowDisk::Preload(argv);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    UiThreadStack::Install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

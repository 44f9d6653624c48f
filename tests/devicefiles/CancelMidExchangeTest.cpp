// Cancel held on the window of a request while the tester stands in the middle of its
// exchange: the simulated tester holds the step (the "OK" to a SAVE, its answer to the
// data, a file half sent, the answer to a delete or a rename) until the cancelled window
// is gone and the next request waits for the tester, then goes on. That request finishes
// the exchange first: the list shown afterwards is what the tester holds (a new folder or
// a whole uploaded file in it), and the tester never took one frame for part of another.
#include "devicefiles/Vesk3FileManager.h"
#include "document/SettingsFolders.h"
#include "tests/devicefiles/CancelHand.h"
#include "tests/devicefiles/TesterCommandFixture.h"
#include "tests/document/DocTestSupport.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/PopupMenuRecorder.h"

#include <QApplication>
#include <QFile>
#include <QProgressBar>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>

using namespace TesterCommands;

namespace
{
const QByteArray kUploaded = "a new conversion";
const char* const kWaiting = "Waiting for the Veskora 3";

QByteArray SeriesFile()
{
    const std::vector<uint8_t> bytes = DocTest::BlockOf(*DocTest::MakeSeries({40.5f, 41.0f}));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The visible window titled `title`, with a progress bar, if any.
QWidget* ProgressWindow(const char* title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith(QLatin1String(title)) && w->findChild<QProgressBar*>())
            return w;
    return nullptr;
}

// Lets the held tester go on once the window of the cancelled request is gone and the next
// request waits for the tester (its own window shows): that request finishes the exchange.
class LetGo
{
public:
    LetGo(const Hand& hand, Sim::FrameEngine& engine) : m_hand(hand), m_engine(engine)
    {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this]
                         {
                             if (m_hand.goneAfterRelease < 0 || !ProgressWindow(kWaiting))
                                 return;
                             m_engine.Release();
                             released = true;
                             m_timer.stop();
                         });
        m_timer.start(10);
    }
    bool released = false;

private:
    const Hand& m_hand;
    Sim::FrameEngine& m_engine;
    QTimer m_timer;
};

class CancelMidExchange;

struct Case
{
    const char* name;
    Sim::HoldStep hold;
    const char* holdCommand;
    int holdAfterBytes;
    // The title of the window whose Cancel is held.
    const char* window;
    void (CancelMidExchange::*run)(Hand& hand);
};

void PrintTo(const Case& row, std::ostream* os)
{
    *os << row.name;
}

class CancelMidExchange : public Fixture, public ::testing::WithParamInterface<std::tuple<Case, Link>>
{
public:
    void SetUp() override
    {
        Fixture::SetUp();
        ShowWithFiles({{kVsmRoot + "X.DIR\\a.vsm", SeriesFile()},
                       {kVsmRoot + "c.vsm", SeriesFile()},
                       {kCnvRoot + "Custom.cnv", "a conversion"}});
        Serve(std::get<1>(GetParam()));
        Store().CreateKey(Settings::Registry().KeyPath());
        const Case& row = std::get<0>(GetParam());
        sim.Engine().UpdateFaults(
            [&row](Sim::Faults& f)
            {
                f.hold = row.hold;
                f.holdCommand = row.holdCommand;
                f.holdAfterBytes = row.holdAfterBytes;
            });
    }

    // The rows: each starts the user's command whose exchange the tester holds, the hand
    // holding Cancel on its window, and checks what the list shows afterwards.
    void ExplorerNewFolder(Hand& hand);
    void ExplorerDelete(Hand& hand);
    void ExplorerRename(Hand& hand);
    void ExplorerDownload(Hand& hand);
    void ManagerUpload(Hand& hand);

protected:
    // The names the tester holds in `folder`, as a list shows them (folders without their
    // ending, files of the explorer without their extension), in order.
    QStringList Held(const QByteArray& folder, bool extensions) const
    {
        QStringList names;
        for (const QByteArray& path : sim.AllPaths())
        {
            if (!path.toLower().startsWith(folder.toLower()) || path.size() == folder.size())
                continue;
            QString name = QString::fromLatin1(path.mid(folder.size()));
            const bool isFolder = name.endsWith(u'\\');
            if (isFolder)
                name.chop(1);
            if (name.contains(u'\\'))
                continue;
            if (isFolder)
                name.chop(4); // ".DIR"
            else if (!extensions)
                name = name.left(name.lastIndexOf(u'.'));
            names << name;
        }
        names.sort();
        return names;
    }

    static QStringList Sorted(QStringList names)
    {
        names.sort();
        return names;
    }

    // Runs `act` in the explorer; once it has returned (the list read again after the
    // cancel) the rows of the root are those the tester holds.
    void InExplorer(const std::function<void(CVesk3Explorer&)>& act)
    {
        QueueExplorer(
            [this, act](CVesk3Explorer& explorer)
            {
                act(explorer);
                EXPECT_EQ(Sorted(RowTexts(explorer)), Held(kVsmRoot, false));
                Click(explorer, "cancel");
            });
        frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    }

    FileDialogRecorder files;
    PopupMenuRecorder menus;
};

void CancelMidExchange::ExplorerNewFolder(Hand&)
{
    InExplorer(
        [this](CVesk3Explorer& explorer)
        {
            menus.Choose(CVesk3Explorer::menuNewFolder);
            QWidget* viewport = explorer.List()->viewport();
            const QPoint at(10, viewport->height() - 5);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QCoreApplication::sendEvent(viewport, &event);
        });
    EXPECT_TRUE(sim.Exists(kVsmRoot + "New folder.DIR\\"));
}

void CancelMidExchange::ExplorerDelete(Hand&)
{
    InExplorer(
        [this](CVesk3Explorer& explorer)
        {
            Choose(explorer, {"c"});
            boxes.Answer(Platform::IDYES);
            explorer.List()->setFocus();
            QTest::keyClick(explorer.List(), Qt::Key_Delete);
        });
    EXPECT_FALSE(sim.Exists(kVsmRoot + "c.vsm"));
}

void CancelMidExchange::ExplorerRename(Hand&)
{
    InExplorer(
        [](CVesk3Explorer& explorer) { Rename(explorer, QStringLiteral("c"), QStringLiteral("d")); });
    EXPECT_TRUE(sim.Exists(kVsmRoot + "d.vsm"));
}

// The download goes on after the explorer closed; the next request is the explorer's
// listing when the user opens it again.
void CancelMidExchange::ExplorerDownload(Hand& hand)
{
    QueueExplorer(
        [](CVesk3Explorer& explorer)
        {
            Choose(explorer, {"c"});
            Click(explorer, "download");
        });
    frame->OnCmdMsg(Cmd::ID_DOWNLOAD);
    ASSERT_TRUE(hand.released);
    InExplorer([](CVesk3Explorer&) {});
}

void CancelMidExchange::ManagerUpload(Hand&)
{
    const QString file = env.Dir().File(QStringLiteral("New.cnv"));
    QFile local(file);
    ASSERT_TRUE(local.open(QIODevice::WriteOnly) && local.write(kUploaded) == kUploaded.size());
    local.close();
    files.AnswerMany(QStringList{file});
    dialogs.Queue(
        [this](QDialog& dialog)
        {
            auto* manager = dynamic_cast<CVesk3FileManager*>(&dialog);
            ASSERT_NE(manager, nullptr) << dialog.windowTitle().toStdString();
            QTest::mouseClick(manager->findChild<QAbstractButton*>(QStringLiteral("add")), Qt::LeftButton);
            QStringList rows;
            for (int i = 0; i < manager->List()->topLevelItemCount(); ++i)
                rows << manager->List()->topLevelItem(i)->text(0);
            EXPECT_EQ(Sorted(rows), Held(kCnvRoot, true));
            QTest::mouseClick(manager->findChild<QAbstractButton*>(QStringLiteral("close")), Qt::LeftButton);
        });
    frame->OnCmdMsg(Cmd::ID_CONVERSIONS_MANAGER);
    EXPECT_EQ(sim.FileData(kCnvRoot + "New.cnv"), kUploaded) << "a file that is not whole";
}

TEST_P(CancelMidExchange, TheListShowsWhatTheTesterHoldsAndNoFrameIsTakenForAnother)
{
    const Case& row = std::get<0>(GetParam());
    QueueWizard();
    // Cancel, once the tester stands at the step.
    Hand hand(
        [this, &row]() -> QAbstractButton*
        {
            QWidget* window = sim.Engine().WaitHeld(0) ? ProgressWindow(row.window) : nullptr;
            return window ? window->findChild<QAbstractButton*>(QStringLiteral("cancel")) : nullptr;
        });
    LetGo letGo(hand, sim.Engine());
    (this->*row.run)(hand);
    ASSERT_TRUE(hand.pressed) << "Cancel never came within reach";
    ASSERT_TRUE(hand.released);
    EXPECT_TRUE(letGo.released) << "no request waited for the tester after the cancel";
    // No box but the question before a delete: a Cancel is no failure.
    EXPECT_TRUE(boxes.boxes.size() <= 1 &&
                (boxes.boxes.empty() || boxes.boxes[0].text.startsWith(QLatin1String("Do you really"))));
    const std::vector<QByteArray> violations = sim.Engine().Violations();
    EXPECT_TRUE(violations.empty()) << violations.front().toStdString();
}

const Case kCases[] = {
    {"explorer_new_folder_before_its_ok", Sim::HoldStep::answerLine, "SAVE", 0, kWaiting,
     &CancelMidExchange::ExplorerNewFolder},
    {"explorer_new_folder_before_its_answer", Sim::HoldStep::saveResult, "SAVE", 0, kWaiting,
     &CancelMidExchange::ExplorerNewFolder},
    {"explorer_delete_before_its_answer", Sim::HoldStep::answerLine, "DELF", 0, "Deleting...",
     &CancelMidExchange::ExplorerDelete},
    {"explorer_rename_before_its_answer", Sim::HoldStep::answerLine, "MOVF", 0, kWaiting,
     &CancelMidExchange::ExplorerRename},
    {"explorer_download_in_the_data", Sim::HoldStep::loadData, "c.vsm", 8, "Downloading from device",
     &CancelMidExchange::ExplorerDownload},
    {"manager_upload_before_its_ok", Sim::HoldStep::answerLine, "SAVE", 0,
     "Uploading:", &CancelMidExchange::ManagerUpload},
    {"manager_upload_before_its_answer", Sim::HoldStep::saveResult, "SAVE", 0,
     "Uploading:", &CancelMidExchange::ManagerUpload},
};

INSTANTIATE_TEST_SUITE_P(Cases, CancelMidExchange,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Link::tcp, Link::pty)),
                         [](const auto& info)
                         {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Link::tcp ? "_tcp" : "_pty");
                         });

} // namespace

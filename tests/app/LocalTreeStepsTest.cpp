// The project tree of a project with many folders, as the user gets it: File > Open builds
// the tree a step at a time while the window answers, and the tree then holds every folder
// once, in the tree's order, each item with its folder.
#include "app/CommandIds.h"
#include "app/LeftView.h"
#include "app/LocalTree.h"
#include "app/MainFrm.h"
#include "document/VeskDoc.h"
#include "export/LongJob.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/MenuChoice.h"
#include "tests/support/FileDialogRecorder.h"
#include "tests/support/HangBound.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QStringPrint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
// More than the tree builds in one piece; the names sort differently with and without case,
// so that the tree's order is no copy of the document's.
constexpr int kFolders = int(CLocalTree::kSteppedFrom) + 904;

QString FolderName(int i)
{
    static const char* const kWords[] = {"alpha", "Beta", "GAMMA"};
    return QStringLiteral("%1 %2").arg(QLatin1String(kWords[i % 3])).arg(kFolders - i, 5, 10, QLatin1Char('0'));
}

// The folder paths below the project, in the order the tree shows them, and how many items
// point at a folder other than the one of their path.
QStringList Shown(const CLocalTree& tree, const CVeskDoc& doc, int& wrongFolders)
{
    QStringList paths;
    wrongFolders = 0;
    std::vector<std::pair<TreeItem*, QString>> pending;
    if (TreeItem* top = tree.TopItem())
        pending.push_back({top, QStringLiteral("\\")});
    while (!pending.empty())
    {
        const auto [item, path] = pending.back();
        pending.pop_back();
        if (tree.FolderOf(item) != doc.LookupFolder(path))
            ++wrongFolders;
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending.push_back({item->child(i), path + item->child(i)->text(0) + u'\\'});
        if (item != tree.TopItem())
            paths << path;
    }
    return paths;
}
} // namespace

TEST(LocalTreeSteps, FileOpenBuildsTheTreeWhileTheWindowAnswersAndShowsEveryFolderInOrder)
{
    AppEnvironment env;
    MessageBoxRecorder boxes;
    FileDialogRecorder files;
    const QString file = env.Dir().File(QStringLiteral("folders.v3p"));
    QStringList expected;
    {
        CVeskDoc doc;
        QStringList names;
        for (int i = 0; i < kFolders; ++i)
            names << FolderName(i);
        for (const QString& name : names)
            ASSERT_TRUE(doc.AddMeasurementFile(u'\\' + name + u'\\', nullptr));
        const QString sub = u'\\' + FolderName(7) + QStringLiteral("\\Sub\\");
        ASSERT_TRUE(doc.AddMeasurementFile(sub, nullptr));
        ASSERT_TRUE(doc.SaveProject(file));
        std::stable_sort(names.begin(), names.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        for (const QString& name : names)
        {
            expected << u'\\' + name + u'\\';
            if (name == FolderName(7))
                expected << sub;
        }
    }

    CMainFrame frame({QStringLiteral("veskador3")});
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kTestHangMs));
    boxes.boxes.clear(); // the missing Standard.cnv
    CVeskDoc& doc = frame.Document();
    CLocalTree& tree = static_cast<CLeftView*>(frame.LeftView())->Tree();

    // Once the project's folders are the document's and the tree has none of them yet, the
    // tree is being built: a timer posted then must fire while the tree is still empty, and
    // the job is held (answering) until it has.
    bool posted = false;
    bool firedWhileBuilding = false;
    bool fired = false;
    QElapsedTimer held;
    CLongJob::SetStepHold(
        [&]
        {
            const bool building = doc.GetFolderCount() == size_t(kFolders) + 2 && tree.topLevelItemCount() == 0;
            if (!posted && building)
            {
                posted = true;
                held.start();
                QTimer::singleShot(0,
                                   [&]
                                   {
                                       fired = true;
                                       firedWhileBuilding = tree.topLevelItemCount() == 0;
                                   });
            }
            return posted && !fired && held.elapsed() < kTestHangMs;
        });
    files.Answer(file);
    ChooseFromMenu(frame, Cmd::ID_OPEN_PROJECT);
    CLongJob::SetStepHold({});

    ASSERT_TRUE(posted) << "the tree was not built a step at a time";
    EXPECT_TRUE(firedWhileBuilding) << "no events were handled while the tree was built";
    EXPECT_TRUE(boxes.boxes.empty());
    int wrongFolders = 0;
    EXPECT_EQ(Shown(tree, doc, wrongFolders), expected);
    EXPECT_EQ(wrongFolders, 0);
    ASSERT_NE(tree.TopItem(), nullptr);
    EXPECT_EQ(tree.TopItem()->text(0), QStringLiteral("folders.v3p"));
    EXPECT_TRUE(tree.TopItem()->isExpanded());
    EXPECT_EQ(tree.GetSelectedItem(), tree.FindItem(doc.GetCurrentFolderPath()));
    EXPECT_NE(tree.GetSelectedItem(), nullptr);
}

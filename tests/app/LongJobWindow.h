#pragma once
// A long job of the main window (a printout, an export) driven as a user does: a folder
// of a project on the page, the job started from the menu, and Cancel, Esc or the progress
// window's close box pressed while the job runs.
#include "app/MainFrm.h"
#include "document/VeskDoc.h"
#include "export/LongJob.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/HeldStep.h"
#include "tests/app/SeriesPageWindow.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/SampleProject.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

class LongJobWindow : public ::testing::Test, public SeriesPageWindow
{
protected:
    // The ways a user ends a long job; previousFile: whether a file of the job's name is
    // there before it starts (and must stay as it was).
    struct SEnding
    {
        const char* what;
        bool previousFile;
        std::function<void(QWidget* progress)> end;
    };
    std::vector<SEnding> Endings()
    {
        return {
            {"Cancel", true, [](QWidget* w) { QTest::mouseClick(CancelButtonOf(w), Qt::LeftButton); }},
            // The key goes where the focus is, as a hand's would: the progress window does
            // not take it from the main window.
            {"Esc", false,
             [this](QWidget*)
             {
                 QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : frame.get(),
                                 Qt::Key_Escape);
             }},
            {"close box", true, [](QWidget* w) { w->windowHandle()->close(); }},
        };
    }

    // A project of `series` series in one folder, saved and opened on the page.
    void OpenFolder(const QString& folder, int series)
    {
        out = env.Dir().File(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        const QString path = env.Dir().File(QStringLiteral("Hall.v3p"));
        {
            CVeskDoc doc;
            SampleProject::FillFolder(doc, folder, series);
            ASSERT_TRUE(doc.SaveProject(path));
        }
        OpenWindow(path, boxes, folder);
    }
    void TearDown() override
    {
        CLongJob::SetStepHold({});
        frame.reset();
    }

    // Holds the next long job's steps until its progress window (titled `title`) is up,
    // lets it go on until going(progress) holds, and runs `act` there, once. A job whose
    // window does not come is let go after the hang bound (Acted() stays false).
    void ActWhenGoing(const QString& title, const std::function<bool(QWidget* progress)>& going,
                      const std::function<void(QWidget* progress)>& act)
    {
        m_acted = false;
        m_waited.invalidate();
        CLongJob::SetStepHold(
            [this, title, going, act]
            {
                if (m_acted)
                    return false;
                if (!m_waited.isValid())
                    m_waited.start();
                QWidget* shown = ShownFileJobWindow(title);
                if (!shown)
                    return m_waited.elapsed() < kHeldStepWaitMs;
                if (!going(shown))
                    return false;
                m_acted = true;
                act(shown);
                return false;
            });
    }
    bool Acted() const { return m_acted; }

    // The user goes on while the job runs: Select all and Delete on the page, the menu bar
    // and the main window's close box. True when the main window closed.
    bool UseTheWindow()
    {
        QTest::keyClick(&Grid(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&Grid(), Qt::Key_Delete);
        QTest::mouseClick(frame->menuBar(), Qt::LeftButton, Qt::NoModifier,
                          frame->menuBar()->actionGeometry(frame->menuBar()->actions().first()).center());
        return frame->close();
    }

    QStringList OutFiles() const { return QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    AppEnvironment env;
    MessageBoxRecorder boxes;
    QString out;

private:
    bool m_acted = false;
    QElapsedTimer m_waited;
};

/*
 * Shows a project save as a long job. The constructor sets the wait cursor and starts a
 * single-shot timer. The dialog is created only when that timer fires, which can happen while the
 * save lets events in. Positions reported before then are kept, so the dialog opens at the current
 * one.
 */
#include "app/SaveProgress.h"

#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

CSaveProgress::CSaveProgress(QWidget* window, const QString& path)
    : m_owner(window ? window->window() : nullptr), m_progress(m_owner)
{
    m_text = Platform::LoadString(StringId::IDS_SAVING_PROJECT).replace(QStringLiteral("%s"), QFileInfo(path).fileName());
    m_showTimer.setSingleShot(true);
    QObject::connect(&m_showTimer, &QTimer::timeout, [this] { ShowWhenLong(); });
    m_showTimer.start(int(kShowAfterMs));
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

// This matches the constructor's setOverrideCursor, because Qt keeps the override cursors on a
// stack.
CSaveProgress::~CSaveProgress()
{
    QApplication::restoreOverrideCursor();
}

void CSaveProgress::ShowWhenLong()
{
    if (m_shown)
        return;
    m_shown = true;
    m_progress.Create(m_owner);
    QDialog* dialog = m_progress.GetWindow();
    if (!dialog)
        return;
    // Not activated: the focus stays where the user left it, so that no editor open in the
    // window ends (and changes the project) because the dialog came up.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    m_job.AddOwnWindow(dialog);
    QString text = m_text;
    if (QLabel* label = m_progress.TextControl())
        text = label->fontMetrics().elidedText(m_text, Qt::ElideMiddle, label->width());
    m_progress.SetText(text);
    m_progress.ShowWindow(true);
    m_progress.SetPos(m_position);
}

void CSaveProgress::SetProgress(int position)
{
    m_position = position;
    if (m_shown)
        m_progress.SetPos(position);
}

void CSaveProgress::KeepAnswering()
{
    m_job.KeepAnswering();
}

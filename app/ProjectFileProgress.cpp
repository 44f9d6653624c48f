#include "app/ProjectFileProgress.h"

#include "controls/ProgressWnd.h"
#include "platform/core/StringTable.h"
#include "resources/StringIds.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QWidget>

#include <utility>

namespace
{
constexpr int kProgressEnd = 1000;
} // namespace

CProjectFileProgress::CProjectFileProgress(QWidget* window, const QString& path, uint32_t textId,
                                           std::function<void()> ended)
    : m_owner(window ? window->window() : nullptr), m_path(path), m_ended(std::move(ended))
{
    m_title = Platform::LoadString(textId).replace(QStringLiteral("%s"), QFileInfo(path).fileName());
    m_showTimer.setSingleShot(true);
    QObject::connect(&m_showTimer, &QTimer::timeout, [this] { ShowWhenLong(); });
    m_showTimer.start(int(kShowAfterMs));
    // Esc is the shown window's Cancel, while it can act and no message of the job is open.
    m_job.SetEscape(
        [this]
        {
            QWidget* window = m_progress ? m_progress->GetWindow() : nullptr;
            auto* cancel = window ? window->findChild<QPushButton*>() : nullptr;
            QWidget* modal = QApplication::activeModalWidget();
            if (cancel && cancel->isEnabled() && !m_progress->Cancelled() && (!modal || modal == window))
                cancel->click();
        });
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

CProjectFileProgress::~CProjectFileProgress()
{
    m_progress.reset();
    QApplication::restoreOverrideCursor();
    if (m_owner && m_ended)
        m_ended();
}

void CProjectFileProgress::ShowWhenLong()
{
    if (m_progress)
        return;
    // Shown without taking the activation: the focus stays where the user left it, so that
    // no editor open in the window ends (and changes the project) because it came up. It
    // is the one window that takes input while the job runs, for its Cancel.
    m_progress = std::make_unique<CProgressWnd>(m_owner, m_title, Platform::LoadString(StringId::IDS_CANCEL));
    m_progress->SetRange(0, kProgressEnd, 1);
    QString text = m_path;
    if (QWidget* window = m_progress->GetWindow())
        text = window->fontMetrics().elidedText(m_path, Qt::ElideMiddle, m_progress->TextRect().Width());
    m_progress->SetText(text);
    m_progress->EnableCancel(m_cancellable);
    m_progress->SetPos(m_position);
}

void CProjectFileProgress::SetProgress(int position)
{
    m_position = position;
    // A cancelled window stays away (a new position would show it again).
    if (m_progress && !m_progress->Cancelled())
        m_progress->SetPos(position);
}

void CProjectFileProgress::KeepAnswering()
{
    m_job.KeepAnswering();
}

bool CProjectFileProgress::Cancelled()
{
    return m_progress && m_progress->Cancelled();
}

void CProjectFileProgress::SetCancellable(bool cancellable)
{
    m_cancellable = cancellable;
    if (m_progress)
        m_progress->EnableCancel(cancellable);
}

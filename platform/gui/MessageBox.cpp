#include "platform/gui/MessageBox.h"

#include "platform/gui/DialogFit.h"
#include "platform/gui/ModalDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace Platform
{

namespace
{
// A box wraps its text at spaces; a run without one longer than a line (a file name of
// 255 characters in its folder's path) would make the box as wide as the screen allows and
// still be cut off at its edge. Such runs get a break opportunity between every two
// characters, where they are wrapped as needed; a shorter run stays as it is. (The box's
// text cannot be selected or copied here, so nobody copies the invisible breaks along.)
constexpr qsizetype kUnbrokenRun = 60;
constexpr QChar kBreakOpportunity(0x200B); // zero width space
// The characters of a line of a box whose text scrolls.
constexpr int kReadableChars = 70;
// The property that marks a dialog reports may open over (LetReportsOver).
constexpr char kReportsOver[] = "veskadorReportsOver";

QString Wrappable(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    qsizetype runStart = 0;
    const auto endRun = [&](qsizetype end)
    {
        const QString run = text.mid(runStart, end - runStart);
        if (run.size() <= kUnbrokenRun)
        {
            out += run;
            return;
        }
        QTextBoundaryFinder inRun(QTextBoundaryFinder::Grapheme, run);
        qsizetype from = 0;
        for (qsizetype next = inRun.toNextBoundary(); next > 0; next = inRun.toNextBoundary())
        {
            if (from > 0)
                out += kBreakOpportunity;
            out += run.mid(from, next - from);
            from = next;
        }
    };
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary())
    {
        if (text.at(at).isSpace())
        {
            endRun(at);
            out += text.mid(at, next - at);
            runStart = next;
        }
        at = next;
    }
    endRun(text.size());
    return out;
}

// Qt's box sizes itself to its whole text, up to the screen's width and with no bound on
// its height: a long list of names or a long path on a small or scaled screen pushes its
// buttons off the screen. A box that would not fit shows its text in a scrolling area
// instead, as wide as a line that reads well or the box Qt chose (no wider than the screen
// allows) and as tall as the text needs, up to the screen's height.
class FittedMessageBox final : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* e) override
    {
        const bool done = QMessageBox::event(e);
        // Qt sizes the box again whenever its layout asks.
        if (e->type() == QEvent::LayoutRequest)
            Fit();
        return done;
    }
    void showEvent(QShowEvent* e) override
    {
        QMessageBox::showEvent(e);
        Fit();
    }

private:
    void Fit()
    {
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!label)
            return;
        if (!m_scroll)
        {
            const QSize room = ScreenRoom(this);
            if (width() <= room.width() && height() <= room.height())
                return;
            auto* grid = qobject_cast<QGridLayout*>(layout());
            const int at = grid ? grid->indexOf(label) : -1;
            if (at < 0)
                return;
            // As wide as a line that reads well, where Qt chose a narrower box: the less
            // of a long text is below the edge.
            const int readable = width() - label->width() + label->fontMetrics().averageCharWidth() * kReadableChars;
            m_size.setWidth(std::min(std::max(width(), readable), room.width()));
            label->setWordWrap(true);
            m_size.setHeight(std::min(grid->totalHeightForWidth(m_size.width()), room.height()));
            int row = 0;
            int column = 0;
            int rows = 0;
            int columns = 0;
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            grid->removeWidget(label);
            m_scroll = new QScrollArea(this);
            m_scroll->setObjectName(QStringLiteral("messageScroll"));
            m_scroll->setFrameShape(QFrame::NoFrame);
            m_scroll->setWidgetResizable(true);
            m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            m_scroll->setWidget(label);
            grid->addWidget(m_scroll, row, column, rows, columns);
        }
        // Qt unwraps the label each time it measures it.
        label->setWordWrap(true);
        setFixedSize(m_size);
        KeepOnScreen();
    }

    // Qt placed the box for the size it had before it was fitted (centred on its owner, or
    // its top above the screen's): one that now reaches past the screen's free area is
    // centred in it, title bar and all.
    void KeepOnScreen()
    {
        const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!shownOn)
            return;
        const QRect area = shownOn->availableGeometry();
        // The frame as the window manager draws it, or (not framed yet) as ScreenRoom
        // reckons it: the title bar above the box, borders at its sides.
        QRect frame = frameGeometry();
        if (frame.size() == size())
        {
            const QSize extra = area.size() - ScreenRoom(this);
            const int side = extra.width() / 2;
            frame = QRect(geometry().topLeft() - QPoint(side, extra.height() - side), size() + extra);
        }
        if (area.contains(frame))
            return;
        const QPoint inFrame = geometry().topLeft() - frame.topLeft();
        setGeometry(QRect(QPoint(area.x() + std::max(0, (area.width() - frame.width()) / 2),
                                 area.y() + std::max(0, (area.height() - frame.height()) / 2)) +
                              inFrame,
                          size()));
    }

    QScrollArea* m_scroll = nullptr;
    QSize m_size;
};

class QtMessageBoxes final : public MessageBoxService
{
public:
    int Show(QWidget* owner, const QString& text, const QString& caption, uint32_t type) override
    {
        auto* app = QCoreApplication::instance();
        if (!app)
            return IDCANCEL;
        if (QThread::currentThread() != app->thread())
        {
            int answer = IDCANCEL;
            QMetaObject::invokeMethod(
                app, [&] { answer = ShowHere(nullptr, text, caption, type); },
                Qt::BlockingQueuedConnection);
            return answer;
        }
        return ShowHere(owner, text, caption, type);
    }

private:
    static int ShowHere(QWidget* owner, const QString& text, const QString& caption, uint32_t type)
    {
        FittedMessageBox box(owner);
        box.setWindowTitle(caption);
        box.setText(Qt::mightBeRichText(text) ? text : Wrappable(text));
        switch (type & 0xF0)
        {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        struct Choice
        {
            QMessageBox::StandardButton button;
            int answer;
        };
        Choice choices[3];
        int count = 0;
        switch (type & 0x0F)
        {
        case MB_OKCANCEL:
            choices[count++] = {QMessageBox::Ok, IDOK};
            choices[count++] = {QMessageBox::Cancel, IDCANCEL};
            break;
        case MB_ABORTRETRYIGNORE:
            choices[count++] = {QMessageBox::Abort, IDABORT};
            choices[count++] = {QMessageBox::Retry, IDRETRY};
            choices[count++] = {QMessageBox::Ignore, IDIGNORE};
            break;
        case MB_YESNOCANCEL:
            choices[count++] = {QMessageBox::Yes, IDYES};
            choices[count++] = {QMessageBox::No, IDNO};
            choices[count++] = {QMessageBox::Cancel, IDCANCEL};
            break;
        case MB_YESNO:
            choices[count++] = {QMessageBox::Yes, IDYES};
            choices[count++] = {QMessageBox::No, IDNO};
            break;
        case MB_RETRYCANCEL:
            choices[count++] = {QMessageBox::Retry, IDRETRY};
            choices[count++] = {QMessageBox::Cancel, IDCANCEL};
            break;
        default:
            choices[count++] = {QMessageBox::Ok, IDOK};
            break;
        }
        QMessageBox::StandardButtons buttons;
        for (int i = 0; i < count; ++i)
            buttons |= choices[i].button;
        box.setStandardButtons(buttons);
        const int defIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
        if (defIndex < count)
            box.setDefaultButton(choices[defIndex].button);
        const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
        for (int i = 0; i < count; ++i)
            if (choices[i].button == pressed)
                return choices[i].answer;
        // Closing the box counts as Cancel where there is one, else as the only button.
        return (type & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    }
};

QtMessageBoxes g_builtIn;
std::atomic<MessageBoxService*> g_service{&g_builtIn};
// Boxes asked for and not answered yet.
std::atomic<int> g_open{0};

// Counts a box for as long as it waits for its answer.
class OpenBox
{
public:
    OpenBox() { ++g_open; }
    ~OpenBox() { --g_open; }
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;
};
} // namespace

MessageBoxService* SetMessageBoxService(MessageBoxService* service)
{
    return g_service.exchange(service ? service : &g_builtIn);
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t type)
{
    const OpenBox open;
    return g_service.load()->Show(owner, text, caption, type);
}

int ShowMessageBox(const QString& text, uint32_t type)
{
    return ShowMessageBox(nullptr, text, QStringLiteral("Veskador 3"), type);
}

bool IsMessageBoxOpen()
{
    return g_open.load() > 0;
}

bool IsModalWindowOpen()
{
    if (IsMessageBoxOpen() || QApplication::activePopupWidget())
        return true;
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](const QWidget* window)
                       {
                           return window->isVisible() && !window->property(kReportsOver).toBool() &&
                                  (window->isModal() || window->property(kModalRunProperty).toBool());
                       });
}

void LetReportsOver(QWidget* dialog)
{
    dialog->setProperty(kReportsOver, true);
}

bool CloseMessageBox(const QString& text, QWidget* owner)
{
    QList<QMessageBox*> boxes;
    if (owner)
        boxes = owner->findChildren<QMessageBox*>();
    else
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window))
                boxes << box;
    for (QMessageBox* box : boxes)
    {
        // The text as shown may carry break opportunities in long runs.
        if (box->isVisible() && QString(box->text()).remove(kBreakOpportunity) == text)
        {
            box->done(QMessageBox::Ok);
            return true;
        }
    }
    return false;
}

} // namespace Platform

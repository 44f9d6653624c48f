#include "platform/gui/PrintJob.h"

#include "platform/core/SafeFileWriter.h"
#include "platform/gui/DialogFit.h"
#include "platform/gui/PainterCanvas.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTimer>

#include <cups/cups.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace Platform
{
namespace
{

// The size the dialog asks for with its parts whole, as far as its screen holds it; a dialog
// on the screen already is moved so that its frame stays inside.
void Fit(QDialog& dialog)
{
    dialog.layout()->activate();
    const QSize wanted =
        dialog.sizeHint().expandedTo(dialog.minimumSizeHint()).boundedTo(ScreenRoom(&dialog));
    if (wanted != dialog.size())
        dialog.resize(wanted);
    const QScreen* screen = dialog.screen();
    if (!dialog.isVisible() || !screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frame = wanted + (dialog.frameGeometry().size() - dialog.geometry().size());
    const QPoint at(
        std::clamp(dialog.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
        std::clamp(dialog.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    if (at != dialog.pos())
        dialog.move(at);
}

// The dialog's parts, scrolled up and down only: as wide as they need, as tall as they need
// unless the screen holds the dialog lower. Whenever they change (the printer list filled
// as the dialog shows, the options shown or hidden) the dialog is fitted again.
class PartsScroll final : public QScrollArea
{
public:
    PartsScroll(QWidget* content, QDialog& dialog) : QScrollArea(&dialog), m_dialog(dialog)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(content);
        content->installEventFilter(this);
        dialog.installEventFilter(this);
    }

    QSize sizeHint() const override { return widget()->sizeHint() + QSize(ScrollBarRoom(), 0); }
    QSize minimumSizeHint() const override
    {
        return {widget()->minimumSizeHint().width() + ScrollBarRoom(),
                fontMetrics().height() * kMinimumLines};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((watched == widget() && event->type() == QEvent::LayoutRequest) ||
            (watched == &m_dialog && event->type() == QEvent::Show))
        {
            updateGeometry();
            // Once the layouts have taken the change.
            if (!m_fitQueued)
            {
                m_fitQueued = true;
                QTimer::singleShot(0, this,
                                   [this]
                                   {
                                       m_fitQueued = false;
                                       Fit(m_dialog);
                                   });
            }
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    static constexpr int kMinimumLines = 4;
    int ScrollBarRoom() const { return verticalScrollBar()->sizeHint().width(); }

    QDialog& m_dialog;
    bool m_fitQueued = false;
};

// Puts the parts of a dialog laid out as parts over a button box (Qt's print dialog and
// its printer properties) into a scroll area above the buttons, which fits the dialog to
// its screen; false for a dialog of another layout. A dialog is changed once.
bool PutPartsInScroll(QDialog& dialog)
{
    if (dialog.findChild<PartsScroll*>(QString(), Qt::FindDirectChildrenOnly))
        return true;
    auto* layout = qobject_cast<QBoxLayout*>(dialog.layout());
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (!layout || !buttons)
        return false;
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < layout->count();)
    {
        QWidget* part = layout->itemAt(i)->widget();
        if (!part || part == buttons)
        {
            ++i;
            continue;
        }
        layout->removeWidget(part);
        contentLayout->addWidget(part);
    }
    layout->insertWidget(0, new PartsScroll(content, dialog), 1);
    return true;
}

// The dialogs Qt's print dialog opens itself, "Properties" and the file dialog of "Print
// to file ...", come at sizes of their own that pass a small or scaled screen with their
// buttons. As each is shown it gets no more than its screen holds: the properties' parts
// scroll, the file dialog's lists shrink.
class SubDialogFit final : public QObject
{
public:
    explicit SubDialogFit(QDialog& owner) : m_owner(owner) { qApp->installEventFilter(this); }
    ~SubDialogFit() override { qApp->removeEventFilter(this); }
    SubDialogFit(const SubDialogFit&) = delete;
    SubDialogFit& operator=(const SubDialogFit&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || dialog == &m_owner || !dialog->isWindow() || !OpenedByOwner(dialog))
            return false;
        if (qobject_cast<QFileDialog*>(dialog) || PutPartsInScroll(*dialog))
        {
            dialog->setMinimumSize(dialog->minimumSizeHint().boundedTo(ScreenRoom(dialog)));
            Fit(*dialog);
        }
        return false;
    }

private:
    bool OpenedByOwner(const QWidget* dialog) const
    {
        for (const QWidget* w = dialog->parentWidget(); w; w = w->parentWidget())
            if (w == &m_owner)
                return true;
        return false;
    }

    QDialog& m_owner;
};

class StandardPrintDialog : public PrintDialogService
{
public:
    bool Run(QWidget* parent, QPrinter& printer, bool allowSelection, bool* selectionOnly) override
    {
        QPrintDialog dialog(&printer, parent);
        // No page range; copies are the printer's business. Printing to a PDF file stays
        // offered: it is how a printout is saved here, and it needs no printer at all.
        dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, allowSelection);
        // Qt's print dialog grows by its options when "Options >>" is pressed, and on a
        // small or scaled screen its Print and Cancel buttons then leave the screen.
        PutPartsInScroll(dialog);
        const SubDialogFit subDialogs(dialog);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        if (selectionOnly)
            *selectionOnly = dialog.printRange() == QAbstractPrintDialog::Selection;
        return true;
    }
};

PrintDialogService* g_service = nullptr;

// Qt's print dialog keeps the print server's options of the job (those of its Properties,
// pages per sheet, banners, ...) in the printer's engine under this key, as name and value
// pairs.
constexpr auto kServerOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// What the print server is told with a job for `printer`: the page, copies, sides and
// orientation the dialog left on the printer, then the server's own options, as Qt's engine
// tells it with the jobs it hands over itself.
std::vector<std::pair<QByteArray, QByteArray>> ServerOptions(const QPrinter& printer)
{
    std::vector<std::pair<QByteArray, QByteArray>> options;
    const QPageLayout layout = printer.pageLayout();
    options.emplace_back("media", layout.pageSize().key().toUtf8());
    const int copies = printer.copyCount();
    if (copies > 1)
    {
        options.emplace_back("copies", QByteArray::number(copies));
        if (printer.collateCopies())
            options.emplace_back("Collate", "True");
    }
    const bool portrait = layout.orientation() == QPageLayout::Portrait;
    switch (printer.duplex())
    {
    case QPrinter::DuplexNone:
        options.emplace_back("sides", "one-sided");
        break;
    case QPrinter::DuplexAuto:
        options.emplace_back("sides", portrait ? "two-sided-long-edge" : "two-sided-short-edge");
        break;
    case QPrinter::DuplexLongSide:
        options.emplace_back("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        options.emplace_back("sides", "two-sided-short-edge");
        break;
    }
    if (!portrait)
        options.emplace_back("landscape", QByteArray());
    const QStringList pairs = printer.printEngine()->property(kServerOptionsKey).toStringList();
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
        options.emplace_back(pairs[i].toUtf8(), pairs[i + 1].toUtf8());
    return options;
}

} // namespace

PrintDialogService& GetPrintDialogService()
{
    static StandardPrintDialog standard;
    return g_service ? *g_service : standard;
}

void SetPrintDialogService(PrintDialogService* service)
{
    g_service = service;
}

PrintJob::PrintJob(QPrinter& printer) : m_printer(printer)
{
}

PrintJob::~PrintJob()
{
    if (m_painter)
        AbortDoc();
}

bool PrintJob::StartDoc(const QString& documentName)
{
    if (m_painter)
        return false;
    m_error.clear();
    m_printer.setDocName(documentName);
    m_fileName = m_printer.outputFormat() == QPrinter::PdfFormat ? m_printer.outputFileName() : QString();
    if (!m_fileName.isEmpty())
    {
        m_file = std::make_unique<SafeFileWriter>();
        if (!m_file->Open(m_fileName))
        {
            m_error = m_file->ErrorMessage();
            m_file.reset();
            return false;
        }
        m_printer.setOutputFileName(m_file->TemporaryPath());
    }
    else if (m_printer.outputFormat() == QPrinter::NativeFormat && m_printer.outputFileName().isEmpty() &&
             !m_printer.printerName().isEmpty())
    {
        // No suffix: a name ending in ".pdf" would turn the printer into a PDF writer.
        auto spool =
            std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/veskador-printout-XXXXXX"));
        if (!spool->open())
        {
            m_error = SafeFileWriter::FailureMessage(spool->fileTemplate(), true, spool->errorString());
            return false;
        }
        // The printer's engine opens it by its name.
        spool->close();
        m_printer.setOutputFileName(spool->fileName());
        m_spool = std::move(spool);
    }
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&m_printer))
    {
        if (m_file)
            m_error = SafeFileWriter::FailureMessage(m_fileName, true, QString());
        EndFile(false);
        EndSpool();
        return false;
    }
    m_painter = std::move(painter);
    const QRect page(0, 0, m_printer.width(), m_printer.height());
    m_canvas = std::make_unique<PainterCanvas>(*m_painter, page, QRegion(page), true);
    m_pages = 0;
    return true;
}

bool PrintJob::StartPage()
{
    if (!m_painter || m_inPage)
        return false;
    // The painter opened the first page already; later pages are asked for.
    if (m_pages > 0 && !m_printer.newPage())
        return false;
    m_inPage = true;
    ++m_pages;
    return true;
}

int PrintJob::EndPage()
{
    if (!m_painter || !m_inPage)
        return -1;
    m_inPage = false;
    return m_printer.printerState() == QPrinter::Error ? -1 : 1;
}

bool PrintJob::EndDoc(const RunAside& aside)
{
    if (!m_painter)
        return false;
    m_canvas.reset();
    bool ok = m_painter->end();
    m_painter.reset();
    m_inPage = false;
    ok = ok && m_printer.printerState() != QPrinter::Error;
    if (m_spool)
    {
        // Handed over on this thread, as Qt's engine did: libcups keeps its connection to the
        // server and its settings per thread.
        ok = ok && Submit();
        EndSpool();
        return ok;
    }
    if (!m_file)
        return ok;
    if (!ok)
    {
        m_error = SafeFileWriter::FailureMessage(m_fileName, false, QString());
        EndFile(false);
        return false;
    }
    SafeFileWriter* file = m_file.get();
    const auto commit = [file] { return file->Commit(); };
    ok = aside ? aside(commit) : commit();
    if (!ok)
        m_error = file->ErrorMessage();
    EndFile(ok);
    return ok;
}

void PrintJob::AbortDoc()
{
    if (!m_painter)
        return;
    m_canvas.reset();
    m_printer.abort();
    m_painter->end();
    m_painter.reset();
    m_inPage = false;
    EndFile(false);
    EndSpool();
}

void PrintJob::EndFile(bool committed)
{
    if (!m_file)
        return;
    if (!committed)
        m_file->Discard();
    m_file.reset();
    // The printer names the file the user chose again, as the print dialog left it.
    m_printer.setOutputFileName(m_fileName);
}

bool PrintJob::Submit()
{
    const auto options = ServerOptions(m_printer);
    std::vector<cups_option_t> list;
    list.reserve(options.size());
    for (const auto& [name, value] : options)
        list.push_back({const_cast<char*>(name.constData()), const_cast<char*>(value.constData())});
    // The server knows the queue without the instance of its options ("queue/instance").
    const QByteArray queue = m_printer.printerName().section(u'/', 0, 0).toUtf8();
    const QByteArray file = QFile::encodeName(m_spool->fileName());
    const QByteArray title = m_printer.docName().toUtf8();
    if (cupsPrintFile(queue.constData(), file.constData(), title.constData(), static_cast<int>(list.size()),
                      list.empty() ? nullptr : list.data()) > 0)
        return true;
    m_error = m_printer.printerName() + QStringLiteral("\n\n") + QString::fromUtf8(cupsLastErrorString());
    return false;
}

void PrintJob::EndSpool()
{
    if (!m_spool)
        return;
    // The printer prints to the print server again, as the print dialog left it.
    m_printer.setOutputFileName(QString());
    m_spool.reset();
}

Canvas* PrintJob::GetCanvas()
{
    return m_canvas.get();
}

} // namespace Platform

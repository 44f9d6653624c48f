/*
 * Builds the print dialog and the service that shows it, and gives the locale's default paper. The
 * dialog opens at once with a PDF-file entry and asks the print server for its printers on a
 * detached thread. A timer polls the shared answer and inserts the printers ahead of that entry
 * when it arrives. Widget changes update which controls are enabled, and on acceptance Take copies
 * the controls into the PrintChoice. GetPrintDialogService returns the service set with
 * SetPrintDialogService, or the standard dialog when none is set.
 */
#include "platform/gui/PrintDialog.h"

#include "platform/gui/FileDialog.h"
#include "platform/gui/PrintServer.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace Platform
{

QPageSize PrintChoice::DefaultPageSize()
{
    // Only the US customary system gives Letter; the UK imperial system gets A4.
    return QPageSize(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                : QPageSize::A4);
}

namespace
{

namespace Text
{
const char* const kTitle = "Print";
const char* const kPrinter = "&Printer:";
const char* const kPdfFile = "PDF file";
const char* const kFile = "&File:";
const char* const kBrowse = "&Browse ...";
const char* const kPages = "Pages";
const char* const kAll = "&All";
const char* const kSelection = "&Selection";
const char* const kRange = "Pa&ges";
const char* const kTo = "to";
const char* const kCopies = "&Copies:";
const char* const kPrint = "&Print";
const char* const kAsking = "Asking the print server for its printers ...";
const char* const kNoPrinter = "The print server has no printer.";
const char* const kFileStill = "A printout can still go into a PDF file.";
const char* const kFilter = "PDF file (*.pdf)|*.pdf||";
} // namespace Text

// How often the dialog looks whether the printers' list came.
constexpr int kLookMs = 50;
constexpr int kMaxCopies = 999;
constexpr int kMaxPage = 999999;

QString Tr(const char* text)
{
    // Only converts from UTF-8; no translation is looked up.
    return QString::fromUtf8(text);
}

// The printers' list, asked on a thread of its own; the dialog may be gone when it comes.
struct PrinterQuery
{
    std::mutex mutex;
    std::optional<PrintServer::Printers> answer;

    static std::shared_ptr<PrinterQuery> Start()
    {
        auto query = std::make_shared<PrinterQuery>();
        // The thread holds its own shared_ptr, so the query outlives a dialog that closed first,
        // and that answer is never read.
        std::thread(
            [query]
            {
                PrintServer::Printers printers = PrintServer::ListPrinters();
                const std::lock_guard lock(query->mutex);
                query->answer = std::move(printers);
            })
            .detach();
        return query;
    }
    std::optional<PrintServer::Printers> Take()
    {
        const std::lock_guard lock(mutex);
        // exchange empties the slot, so an answer is taken only once; later calls return nullopt.
        return std::exchange(answer, std::nullopt);
    }
};

class PrintDialogWindow final : public QDialog
{
public:
    PrintDialogWindow(QWidget* parent, const PrintChoice& proposal, bool allowSelection)
        : QDialog(parent), m_query(PrinterQuery::Start()), m_allowSelection(allowSelection)
    {
        setWindowTitle(Tr(Text::kTitle));
        auto* form = new QFormLayout;
        m_printer = new QComboBox;
        m_printer->setObjectName(QStringLiteral("printer"));
        // The PDF entry carries an empty queue name as data, which is what Take, ShowChoice and
        // PrintChoice::ToFile read as the file choice.
        m_printer->addItem(Tr(Text::kPdfFile), QString());
        form->addRow(Tr(Text::kPrinter), m_printer);
        m_state = new QLabel(Tr(Text::kAsking));
        m_state->setObjectName(QStringLiteral("serverState"));
        m_state->setWordWrap(true);
        form->addRow(QString(), m_state);

        auto* fileRow = new QHBoxLayout;
        m_file = new QLineEdit(QDir::toNativeSeparators(proposal.fileName));
        m_file->setObjectName(QStringLiteral("file"));
        // About forty average characters wide.
        m_file->setMinimumWidth(m_file->fontMetrics().averageCharWidth() * 40);
        m_browse = new QPushButton(Tr(Text::kBrowse));
        m_browse->setObjectName(QStringLiteral("browse"));
        fileRow->addWidget(m_file, 1);
        fileRow->addWidget(m_browse);
        form->addRow(Tr(Text::kFile), fileRow);

        auto* pages = new QGroupBox(Tr(Text::kPages));
        auto* pagesLayout = new QVBoxLayout(pages);
        m_all = new QRadioButton(Tr(Text::kAll));
        m_all->setObjectName(QStringLiteral("allPages"));
        m_all->setChecked(true);
        pagesLayout->addWidget(m_all);
        m_selection = new QRadioButton(Tr(Text::kSelection));
        m_selection->setObjectName(QStringLiteral("selection"));
        // When hidden, Take also ignores the button, through m_allowSelection.
        m_selection->setVisible(allowSelection);
        pagesLayout->addWidget(m_selection);
        auto* rangeRow = new QHBoxLayout;
        m_range = new QRadioButton(Tr(Text::kRange));
        m_range->setObjectName(QStringLiteral("pageRange"));
        m_from = new QSpinBox;
        m_from->setObjectName(QStringLiteral("fromPage"));
        m_to = new QSpinBox;
        m_to->setObjectName(QStringLiteral("toPage"));
        for (QSpinBox* box : {m_from, m_to})
        {
            box->setRange(1, kMaxPage);
            // Enabled only while the range button is on, through its toggled handler.
            box->setEnabled(false);
        }
        rangeRow->addWidget(m_range);
        rangeRow->addWidget(m_from);
        rangeRow->addWidget(new QLabel(Tr(Text::kTo)));
        rangeRow->addWidget(m_to);
        rangeRow->addStretch(1);
        pagesLayout->addLayout(rangeRow);

        m_copies = new QSpinBox;
        m_copies->setObjectName(QStringLiteral("copies"));
        m_copies->setRange(1, kMaxCopies);
        auto* copiesForm = new QFormLayout;
        copiesForm->addRow(Tr(Text::kCopies), m_copies);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        m_ok = buttons->button(QDialogButtonBox::Ok);
        m_ok->setText(Tr(Text::kPrint));
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(pages);
        layout->addLayout(copiesForm);
        layout->addWidget(buttons);

        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // activated comes only from the user's pick, not from setCurrentIndex, so Look can tell a
        // user choice from its own.
        connect(m_printer, &QComboBox::activated, this, [this] { m_userChose = true; });
        connect(m_printer, &QComboBox::currentIndexChanged, this, [this] { ShowChoice(); });
        connect(m_file, &QLineEdit::textChanged, this, [this] { ShowChoice(); });
        connect(m_browse, &QPushButton::clicked, this, [this] { Browse(); });
        connect(m_range, &QRadioButton::toggled, this,
                [this](bool on)
                {
                    m_from->setEnabled(on);
                    m_to->setEnabled(on);
                });
        // The range stays a range: either end moved past the other takes it along.
        connect(m_from, &QSpinBox::valueChanged, this,
                [this](int from)
                {
                    // setValue fires the other box's handler, which finds the pair in order and
                    // stops there.
                    if (m_to->value() < from)
                        m_to->setValue(from);
                });
        connect(m_to, &QSpinBox::valueChanged, this,
                [this](int to)
                {
                    if (m_from->value() > to)
                        m_from->setValue(to);
                });
        connect(&m_look, &QTimer::timeout, this, [this] { Look(); });
        // Polls until the first answer; Look stops the timer.
        m_look.start(kLookMs);
        ShowChoice();
    }

    void Take(PrintChoice& choice) const
    {
        choice.printer = m_printer->currentData().toString();
        choice.fileName = FileName();
        // A file always gets one copy, whatever the box shows.
        choice.copies = choice.ToFile() ? 1 : m_copies->value();
        choice.selectionOnly = m_allowSelection && m_selection->isChecked();
        // 0 means no bound, as PrintChoice::PrintsPage reads it.
        choice.fromPage = m_range->isChecked() ? m_from->value() : 0;
        choice.toPage = m_range->isChecked() ? m_to->value() : 0;
    }

private:
    QString FileName() const
    {
        const QString typed = QDir::fromNativeSeparators(m_file->text().trimmed());
        // A relative name is taken from the home folder, and cleanPath removes the dot parts:
        // "out/../a.pdf" becomes a.pdf in the home folder.
        return typed.isEmpty() ? QString() : QDir::cleanPath(QDir::home().absoluteFilePath(typed));
    }

    void ShowChoice()
    {
        const bool toFile = m_printer->currentData().toString().isEmpty();
        m_file->setEnabled(toFile);
        m_browse->setEnabled(toFile);
        m_copies->setEnabled(!toFile);
        // Print is enabled for any printer, but for a file only once a name is typed.
        m_ok->setEnabled(!toFile || !FileName().isEmpty());
    }

    void Browse()
    {
        FileDialogRequest request;
        request.save = true;
        const QFileInfo now(FileName());
        request.initialFolder = now.absolutePath();
        request.fileName = now.fileName();
        request.filter = Tr(Text::kFilter);
        request.defaultExtension = QStringLiteral("pdf");
        // Asks before overwriting and hides the read-only option.
        request.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
        if (const std::optional<QString> chosen = ShowFileDialog(this, request))
            m_file->setText(QDir::toNativeSeparators(*chosen));
    }

    void Look()
    {
        std::optional<PrintServer::Printers> printers = m_query->Take();
        if (!printers)
            return;
        // The first answer ends the polling, whether it carries an error or printers.
        m_look.stop();
        if (!printers->error.isEmpty())
        {
            // The label stays visible and the list keeps only the PDF entry.
            m_state->setText(printers->error + u' ' + Tr(Text::kFileStill));
            return;
        }
        m_state->setText(printers->names.isEmpty() ? Tr(Text::kNoPrinter) + u' ' + Tr(Text::kFileStill)
                                                   : QString());
        m_state->setVisible(printers->names.isEmpty());
        // Inserting at 0, 1, 2 and so on keeps the server's order, with the PDF entry after the
        // printers.
        for (int i = 0; i < printers->names.size(); ++i)
            m_printer->insertItem(i, printers->names[i], printers->names[i]);
        const int preferred = m_printer->findData(printers->defaultName);
        // The server's default is selected only if the user has not picked an entry and the
        // default is in the list.
        if (!m_userChose && !printers->defaultName.isEmpty() && preferred >= 0)
            m_printer->setCurrentIndex(preferred);
    }

    std::shared_ptr<PrinterQuery> m_query;
    bool m_allowSelection;
    QTimer m_look;
    bool m_userChose = false;
    QComboBox* m_printer = nullptr;
    QLabel* m_state = nullptr;
    QLineEdit* m_file = nullptr;
    QPushButton* m_browse = nullptr;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_selection = nullptr;
    QRadioButton* m_range = nullptr;
    QSpinBox* m_from = nullptr;
    QSpinBox* m_to = nullptr;
    QSpinBox* m_copies = nullptr;
    QPushButton* m_ok = nullptr;
};

class StandardPrintDialog final : public PrintDialogService
{
public:
    // The proposal fills only the file field, and choice changes only on acceptance; Take leaves
    // pageSize as the caller had it.
    bool Run(QWidget* parent, PrintChoice& choice, bool allowSelection) override
    {
        PrintDialogWindow dialog(parent, choice, allowSelection);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        dialog.Take(choice);
        return true;
    }
};

PrintDialogService* g_service = nullptr;

} // namespace

PrintDialogService& GetPrintDialogService()
{
    static StandardPrintDialog standard;
    // The standard dialog is a function-local static, made on the first call.
    return g_service ? *g_service : standard;
}

void SetPrintDialogService(PrintDialogService* service)
{
    // The service is not owned, and null brings back the standard dialog.
    g_service = service;
}

} // namespace Platform

/*
 * Builds the graphic export dialog from the shared option dialog by filling in a layout: three
 * choice columns, the preview, the file name and the file filters. The defaults come from the
 * choices accepted last over the same top-level window, or else from fixed values. When the dialog
 * is accepted, done stores the three choices keyed by that window. RememberedFor hands them back
 * only for a dialog whose parent has the same window. AcceptPath sets the format from the file
 * name's ending.
 */
#include "export/ExportBmpDialog.h"

#include <QPointer>

#include <optional>

namespace
{

// Choice values of the three columns.
enum
{
    // The values are unique across all columns, so a stored choice can never be mistaken for one
    // in another column.
    headersOnly = 0,
    asIs = 1,
    headersAndDetails = 2,
    allData = 3,
    selectionOnly = 4,
    oneFile = 5,
    separateFiles = 6,
    clipboard = 7,
};

// The choices of the last graphic export the user made in this session: the main window's
// life, so the dialog opens with them there. Another window (a new session) starts from
// the defaults.
struct SessionChoices
{
    QPointer<QWidget> window;
    std::array<int, 3> chosen;
};
// Stays empty until the first accepted dialog, so the first dialog always opens with the defaults.
std::optional<SessionChoices> g_lastChoices;

const std::array<int, 3>* RememberedFor(const QWidget* parent)
{
    // A null parent, or a window that differs from the stored one, gives nullptr and so the
    // defaults. A destroyed window clears the QPointer, so it never matches again.
    const QWidget* window = parent ? parent->window() : nullptr;
    if (!window || !g_lastChoices || g_lastChoices->window != window)
        return nullptr;
    return &g_lastChoices->chosen;
}

CExportOptionDlg::Layout BmpLayout(const std::array<int, 3>* remembered)
{
    CExportOptionDlg::Layout l;
    l.caption = QStringLiteral("Export as graphic");
    l.staticId = CExportBmpDialog::IDC_FONT_SOURCE;
    l.staticX = 437;
    l.staticY = 196;
    l.columns = {{
        {1244, 126, 1085, {{headersOnly, 1245, 1085}, {asIs, 1250, 1095}, {headersAndDetails, 1251, 1083}}},
        {1252, 180, 1094, {{oneFile, 1253, 1094}, {separateFiles, 1254, 1091}, {clipboard, 1255, 1080}}},
        {1260, 90, 1100, {{allData, 1261, 1100}, {selectionOnly, 1262, 1102}}},
        {1263, 120, 1094, {}},
    }};
    // The array is ordered by column index: content, then target, then series.
    l.defaults = remembered ? *remembered : std::array<int, 3>{headersAndDetails, oneFile, selectionOnly};
    l.separateFilesValue = separateFiles;
    l.clipboardValue = clipboard;
    l.allValue = allData;
    l.preview = {1130, 1125, 1124, 1114, 1110, 1123, 1122, false};
    l.defaultExtension = QStringLiteral("png");
    l.initialName = 1272;
    l.filter = {{1264, QStringLiteral(" (*.png)|*.png|")},
                {1265, QStringLiteral(" (*.bmp)|*.bmp|")},
                {1270, QStringLiteral(" (*.jpg)|*.jpg|")},
                {1271, QStringLiteral(" (*.*)|*.*||")}};
    return l;
}

} // namespace

CExportBmpDialog::CExportBmpDialog(QWidget* parent) : CExportOptionDlg(BmpLayout(RememberedFor(parent)), parent)
{
}

void CExportBmpDialog::done(int result)
{
    // A rejected dialog, or one without a parent, leaves the earlier choices in place.
    if (result == QDialog::Accepted && parentWidget())
        g_lastChoices = SessionChoices{parentWidget()->window(), {GetChosen(0), GetChosen(1), GetChosen(2)}};
    CExportOptionDlg::done(result);
}

CExportBmpDialog::~CExportBmpDialog() = default;

int CExportBmpDialog::GetContent() const
{
    return GetChosen(0);
}

bool CExportBmpDialog::AcceptPath(const QString& path)
{
    // The name decides the format, whatever filter was selected; ".jpeg" is JPEG too.
    static const struct
    {
        QString ending;
        int format;
    } kEndings[] = {{QStringLiteral(".bmp"), 0},
                    {QStringLiteral(".png"), 1},
                    {QStringLiteral(".jpg"), 2},
                    {QStringLiteral(".jpeg"), 2}};
    // The match ignores case and the first matching ending wins. For example, "Chart.JPEG" sets
    // format 2. A name with an unlisted ending returns false and leaves m_formatIndex unchanged.
    for (const auto& e : kEndings)
    {
        if (path.endsWith(e.ending, Qt::CaseInsensitive))
        {
            m_formatIndex = e.format;
            return true;
        }
    }
    return false;
}

#pragma once
#include "device/LateOutcome.h"
#include "devicefiles/core/VeskFile.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class CProgressWnd;
class CVeskoraConnection;
class QKeyEvent;
class QTreeWidget;
class QTreeWidgetItem;
class TwMenu;

// What the dialogs over the portable tester's files have in common: a one-column list of
// the tester's records of one folder level, marking rows (a marked folder brings
// everything below it), deleting the marked records on the tester and the list's keys.
// The records belong to the dialog; each row holds the address of its record.
class CTesterFileDialog : public QDialog
{
    Q_OBJECT
public:
    const TVeskFileArray& Records() const { return m_records; }
    QTreeWidget* List() const { return m_list; }
    // The record a row shows, or null.
    TVeskFile* RecordOf(const QTreeWidgetItem* item) const;

    // Marks the records of the selected rows, see CollectMarkedRecords.
    virtual void CollectMarked() = 0;
    // Deletes the marked records on the tester, after asking, deepest first.
    void DeleteMarked();
    // The context menu at a point of the list's viewport.
    virtual void OnListRightClick(const QPoint& pos) = 0;

protected:
    // Creates the list under the column header columnTextId.
    CTesterFileDialog(QWidget* parent, CVeskoraConnection& connection, uint32_t columnTextId);
    ~CTesterFileDialog() override;

    virtual void LayoutControls() = 0;
    // Whether a delete may start at all (asked once something is marked).
    virtual bool MayDelete() { return true; }
    // After a delete ran: cancelled by the operator, and the paths the tester did not
    // delete.
    virtual void DeleteEnded(bool cancelled, const QStringList& failed) = 0;
    // The records from the tester's listing again, and the list filled (see ListAgain);
    // tellFailure false: a listing that fails is not reported (the command that asks for
    // it told its own failure already).
    virtual void Relist(bool tellFailure) = 0;

    // Held by every command of the dialog that uses the tester: what the tester did after
    // the program stopped waiting (the connection's late outcomes) is shown once no
    // command runs, by a listing of the tester's records.
    class CBusy
    {
    public:
        explicit CBusy(CTesterFileDialog& dialog);
        ~CBusy();
        CBusy(const CBusy&) = delete;
        CBusy& operator=(const CBusy&) = delete;

    private:
        CTesterFileDialog& m_dialog;
    };
    // Whether a key pressed on watched acts on the list (Delete and Ctrl+A, then OnListKey).
    virtual bool TakesKeysOf(const QObject* watched) const = 0;
    // A further key of the list: true when the dialog handled it.
    virtual bool OnListKey(const QKeyEvent*, bool /*ctrl*/) { return false; }

    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool HasRecord(const TVeskFile* record) const;
    QString StripRootPrefix(const QString& path) const;
    void RemoveListRow(const QString& path);
    // Marks the records of the selected rows (a folder with itself and everything below
    // it) and hands each to take as it is marked; every other record is unmarked.
    void CollectMarkedRecords(const std::function<void(const TVeskFile&)>& take);
    // Adds a row for each record of the folder's level below folder (relative to the root
    // prefix, ending with "\"): folders first, then files, each in record order. A file
    // row shows the file's base name, or with fileNameWithExtension its whole name.
    void AddRows(const QString& folder, int fileImage, bool fileNameWithExtension, Qt::ItemFlags extraFlags);
    // After a command the operator cancelled once it may have reached the tester (a delete,
    // a move, a new folder, an upload): whether the tester carried it out is not known, so
    // the records are read from the tester's listing of the kind again, without the
    // wizard (the tester is still held). False when no listing came: the records stay,
    // and a listing that failed (not one the operator cancelled) is reported when
    // tellFailure says so.
    bool ListAgain(uint32_t fileKind, bool tellFailure);
    // Shows text as the progress's next step, with `done` steps done before it (the bar
    // and the title's percentage show what has been done, not what is under way), and lets
    // the operator act on it; false once the operator cancelled.
    static bool NextStep(CProgressWnd& progress, int done, const QString& text);
    // Tells that the requests of these tester paths failed (a plain box with the text and
    // icon). A failure may be an answer that only comes late: while the box is open, the
    // late outcome of each of those paths is not told apart (the list shows it), and once
    // the tester did all of them the box goes by itself, as it no longer holds. So a
    // command tells one thing: its failure, or (after the box was closed) what the tester
    // did late.
    void ShowFailure(const QString& text, const QStringList& paths, unsigned icon = 0);
    // Selects the row at pos alone unless it is selected already; returns it or null.
    QTreeWidgetItem* SelectRowAt(const QPoint& pos);
    // Shows the menu at pos of the list's viewport and returns the chosen command.
    unsigned TrackMenu(TwMenu& menu, const QPoint& pos);

    // The role of a row's data that holds the address of its record.
    static constexpr int kRecordRole = Qt::UserRole;

    CVeskoraConnection& m_connection;
    TVeskFileArray m_records;
    int m_busy = 0;
    // A late outcome came while a command ran: the records are read again after it.
    bool m_relistOwed = false;
    int m_lateWatcher = 0;
    // The paths of the failure told in the open box (ShowFailure) whose tester has not done
    // them late, and that box's text.
    QStringList m_failedPaths;
    QString m_failureText;
    QString m_rootPrefix;
    QTreeWidget* m_list = nullptr;

private:
    // A late outcome of a path whose failure is open in a box: see ShowFailure.
    void WithdrawFailure(const std::vector<Device::SLateOutcome>& outcomes);
    // The listing a late outcome asked for, once the dialog is shown and no command or
    // transfer runs.
    static void RelistIfOwed(QPointer<CTesterFileDialog> dialog);
};

/*
 * Makes a single-column QTreeWidget behave like a classic tree control with an optional
 * multi-selection mode. The caret is the view's current index, the selection lives in the view's
 * selection model, and Qt's own selection, edit and drag gestures are turned off so that the
 * tree's methods make every change. Changes are reported through the notify handler: a nonzero
 * answer vetoes the begin-edit and selection-changing notices and accepts an edited label. A mouse
 * press starts a small mode machine (Idle, ClickOrDrag, Band) that ends as a click, an item drag
 * or a rubber-band selection, with timers for band scrolling, drag scrolling and hover expansion.
 * Items that must outlive insertions and removals, such as the edited, anchor, drop-highlighted
 * and dragged items, are held as persistent model indexes.
 */
#include "controls/MultiTree.h"

#include "platform/gui/Canvas.h"
#include "platform/gui/ContextMenuKey.h"
#include "platform/gui/ImageList.h"
#include "platform/gui/PainterCanvas.h"
#include "platform/gui/SystemLook.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace
{

// Item roles of the tree's own data.
constexpr int kDataRole = Qt::UserRole + 0x100;
// The image index drawn while the item is not selected; the next role holds the one drawn while it
// is selected, and the delegate picks between them from the selection model.
constexpr int kImageRole = Qt::UserRole + 0x101;
constexpr int kSelectedImageRole = Qt::UserRole + 0x102;
// Holds the item's stored state as an unsigned; SetStateBitsDirect masks what it writes here with
// kStoredBits.
constexpr int kStateRole = Qt::UserRole + 0x103;

// The bits kept on the item itself; selection and caret live in the view.
constexpr unsigned kStoredBits = TVIS_CUT | TVIS_DROPHILITED | TVIS_STATEIMAGEMASK;

// The drag image is made on this colour, which then becomes transparent.
constexpr QRgb kDragKey = qRgb(0, 255, 0);

// True once either coordinate has moved at least the platform drag distance. For example, with a
// distance of 10, points (0,0) and (3,10) count as beyond on the y axis alone. It decides both
// when an item drag starts and when a rubber band starts.
bool Beyond(QPoint a, QPoint b)
{
    const int distance = QApplication::startDragDistance();
    return std::abs(a.x() - b.x()) >= distance || std::abs(a.y() - b.y()) >= distance;
}

// The selection colour stays off the branch lines and buttons.
class TreeStyle : public QProxyStyle
{
public:
    // Answering 0 for SH_ItemView_ShowDecorationSelected keeps the selection fill off the
    // indentation; every other hint goes to the base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ItemView_ShowDecorationSelected)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// Draws items with the tree's images (the selected one while selected, ghosted while cut),
// drop-highlighted items as selected, and hands an edited label to the tree.
class CMultiTree::Delegate : public QStyledItemDelegate
{
public:
    // Parented to the tree, so the tree deletes it; m_tree is used to reach the image list, the
    // selection model and the label geometry.
    explicit Delegate(CMultiTree* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    // Gives the tree access to the protected initStyleOption, so GetItemLabelRect and HitTest
    // measure with the same option that painting uses.
    void Prepare(QStyleOptionViewItem* option, const QModelIndex& index) const
    {
        initStyleOption(option, index);
    }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const unsigned state = index.data(kStateRole).toUInt();
        // Drop highlighting borrows the selected look in the option only; the selection model is
        // not touched.
        if (state & TVIS_DROPHILITED)
            option->state |= QStyle::State_Selected;
        // With no image list, the option stays as the base class built it.
        if (!m_tree->m_images)
            return;
        // The image choice follows the selection model, not option->state, so a drop-highlighted
        // but unselected item keeps its normal image.
        const bool selected = m_tree->selectionModel()->isSelected(index);
        const int image = index.data(selected ? kSelectedImageRole : kImageRole).toInt();
        const QImage* picture = m_tree->m_images->GetImage(image);
        // When the image list returns no picture for the index, the option is left without the
        // tree's icon.
        if (!picture)
            return;
        QIcon icon(QPixmap::fromImage(*picture));
        // A cut item shows the disabled-mode pixmap of its picture, at the picture's size, which
        // gives the ghosted look.
        if (state & TVIS_CUT)
            icon = QIcon(icon.pixmap(picture->size(), QIcon::Disabled));
        option->icon = icon;
        // The decoration takes the picture's own size, so the style lays out the icon at its real
        // size.
        option->decorationSize = picture->size();
        option->features |= QStyleOptionViewItem::HasDecoration;
    }

    // As on a classic tree, the selection colour covers the icon and the text only, not
    // the rest of the row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem narrow = option;
        const QRect label = m_tree->GetItemLabelRect(m_tree->itemFromIndex(index));
        // The right edge is pulled in only when the label rect is non-empty and starts on the same
        // row as the cell being painted; the min never lets the rect grow past the cell.
        if (!label.isEmpty() && label.top() == option.rect.top())
            narrow.rect.setRight(std::min(option.rect.right(), label.right()));
        QStyledItemDelegate::paint(painter, narrow, index);
    }

    // The model is never written here. The typed text goes to EndLabelEdit, which sets it only if
    // the owner accepts; an editor that is not a QLineEdit passes an empty string.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        auto* line = qobject_cast<QLineEdit*>(editor);
        const QString text = line ? line->text() : QString();
        m_tree->EndLabelEdit(m_tree->itemFromIndex(index), &text);
    }

private:
    CMultiTree* m_tree;
};

// Creates the view with a hidden header and one column, installs the delegate and the proxy style,
// connects the timers and signals, and replaces the selection model so that the removal handler
// runs first.
CMultiTree::CMultiTree(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    // The tree keeps the selection itself; Qt's own selection and editing gestures stay off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Double clicks are handled by mouseDoubleClickEvent, which also toggles on the expand button;
    // the built-in toggle stays off so that an item is not toggled twice.
    setExpandsOnDoubleClick(false);
    // Scrolling during a band or a drag is done by the tree's own timers.
    setAutoScroll(false);
    setDragEnabled(false);
    // ContentOffset takes the first row's height as every row's height, which these uniform rows
    // make true.
    setUniformRowHeights(true);
    // With per-item scrolling, the vertical scroll bar counts rows, not pixels; ContentOffset
    // relies on this.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setItemDelegate(new Delegate(this));
    auto* look = new TreeStyle;
    look->setParent(this);
    // The view does not own a style set with setStyle, so the style is parented to the tree and is
    // deleted with it.
    setStyle(look);

    // On each tick the view scrolls if the last mouse position is outside it, and the band is then
    // tracked again, so rows that scroll under a still mouse still join the band.
    m_bandTimer.setInterval(kBandScrollMs);
    connect(&m_bandTimer, &QTimer::timeout, this,
            [this]
            {
                ScrollOutside(m_lastPos);
                TrackBand(m_lastPos);
            });
    // On a tick, a drag target that is still highlighted is opened; DragMove restarts the timer on
    // each new target.
    m_hoverTimer.setInterval(kHoverExpandMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { OnHoverTimer(); });
    m_dragScrollTimer.setInterval(kDragScrollMs);
    connect(&m_dragScrollTimer, &QTimer::timeout, this, [this] { OnDragScrollTimer(); });
    // Collapsing moves the caret off hidden items and, in multi-select, deselects them.
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { OnCollapsed(index); });
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last)
            { OnRowsAboutToBeRemoved(parent, first, last); });
    // The selection model moves the caret off a removed row to a neighbour as it hears of
    // the removal; one made after the connection above hears of it after the tree, which
    // has taken the caret away by then.
    QItemSelectionModel* made = selectionModel();
    setSelectionModel(new QItemSelectionModel(model(), this));
    // The old selection model is deleted only after the view has switched to the new one.
    delete made;
}

// The timers are stopped before teardown; the drag window has no parent, so it must be deleted
// here.
CMultiTree::~CMultiTree()
{
    m_hoverTimer.stop();
    m_dragScrollTimer.stop();
    m_bandTimer.stop();
    delete m_dragWindow;
}

// With no handler every notice answers 0, which allows vetoable changes and rejects every edited
// label.
intptr_t CMultiTree::Notify(TreeNotify& notify)
{
    return m_notifyHandler ? m_notifyHandler(notify) : 0;
}

// Called by CopyItem with the source and its new copy after each copy; it does nothing here.
void CMultiTree::OnItemCopied(TreeItem*, TreeItem*)
{
}

// Returns the previous setting. Turning multi-select off deselects every selected index except the
// caret; turning it on changes no selection.
bool CMultiTree::SetMultiSelect(bool on)
{
    const bool old = m_multiSelect;
    m_multiSelect = on;
    if (!on)
    {
        // Only the caret may stay selected.
        const QModelIndex caret = currentIndex();
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            if (index != caret)
                selectionModel()->select(index, QItemSelectionModel::Deselect);
    }
    return old;
}

// --- Items ------------------------------------------------------------------------------

TreeItem* CMultiTree::NewItem(const QString& text, int image, int selectedImage)
{
    // The item is editable so that EditLabel's call to edit() can open an editor while the view's
    // edit triggers are off.
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    item->setData(0, kImageRole, image);
    item->setData(0, kSelectedImageRole, selectedImage);
    return item;
}

// Inserts a new item under parent, or at the top level when parent is null, and returns it. Last,
// an After item that is not a sibling, and a null after item all append.
TreeItem* CMultiTree::InsertItem(const QString& text, int image, int selectedImage, TreeItem* parent,
                                 TreeInsertAt at)
{
    const int count = parent ? parent->childCount() : topLevelItemCount();
    auto childAt = [&](int i) { return parent ? parent->child(i) : topLevelItem(i); };
    int position = count;
    switch (at.kind)
    {
    case TreeInsertAt::First:
        position = 0;
        break;
    case TreeInsertAt::Last:
        break;
    // The comparison is case-insensitive and only a strictly greater sibling stops the search. For
    // example, with siblings "apple", "Banana", "cherry" and the text "banana", "Banana" compares
    // equal and is passed, so the new item goes to position 2, before "cherry".
    case TreeInsertAt::Sort:
        // After every sibling that does not sort after the text.
        for (int i = 0; i < count; ++i)
            if (childAt(i)->text(0).compare(text, Qt::CaseInsensitive) > 0)
            {
                position = i;
                break;
            }
        break;
    case TreeInsertAt::After:
        for (int i = 0; i < count; ++i)
            if (childAt(i) == at.after)
            {
                position = i + 1;
                break;
            }
        break;
    }
    TreeItem* item = NewItem(text, image, selectedImage);
    if (parent)
        parent->insertChild(position, item);
    else
        insertTopLevelItem(position, item);
    return item;
}

// A null list keeps the old icon size but stops the delegate from drawing images. The viewport is
// repainted so the new pictures appear at once.
void CMultiTree::SetImageList(const Platform::ImageList* images)
{
    m_images = images;
    if (images)
        setIconSize(QSize(images->GetImageSize().cx, images->GetImageSize().cy));
    viewport()->update();
}

void CMultiTree::SetItemData(TreeItem* item, quintptr data)
{
    // A null item is ignored; GetItemData gives 0 both for a null item and for an item that never
    // had data set.
    if (item)
        item->setData(0, kDataRole, QVariant::fromValue<quintptr>(data));
}

quintptr CMultiTree::GetItemData(const TreeItem* item) const
{
    return item ? item->data(0, kDataRole).value<quintptr>() : 0;
}

void CMultiTree::SetItemImage(TreeItem* item, int image, int selectedImage)
{
    // Both indexes are stored as given; whether the image list has them is only checked when
    // drawing.
    if (!item)
        return;
    item->setData(0, kImageRole, image);
    item->setData(0, kSelectedImageRole, selectedImage);
}

int CMultiTree::GetItemImage(const TreeItem* item) const
{
    // Gives -1 for a null item; an item whose image role was never set gives 0.
    return item ? item->data(0, kImageRole).toInt() : -1;
}

int CMultiTree::GetItemSelectedImage(const TreeItem* item) const
{
    return item ? item->data(0, kSelectedImageRole).toInt() : -1;
}

void CMultiTree::DeleteItem(TreeItem* item)
{
    // Deleting an item removes it and its children from the tree, which triggers
    // OnRowsAboutToBeRemoved and clears a caret inside the branch.
    delete item;
}

TreeItem* CMultiTree::GetFirstVisibleItem() const
{
    // This is the first top-level item, not the first row in the viewport: "visible" here means
    // reachable through expanded parents.
    return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
}

TreeItem* CMultiTree::GetNextVisibleItem(TreeItem* item) const
{
    // Follows the expanded-row order of indexBelow, crossing into children and back up to parents;
    // null after the last row or for a null item.
    return item ? itemFromIndex(indexBelow(indexFromItem(item))) : nullptr;
}

TreeItem* CMultiTree::GetPrevVisibleItem(TreeItem* item) const
{
    return item ? itemFromIndex(indexAbove(indexFromItem(item))) : nullptr;
}

// Walks go from index to index: looking up the index of each item anew searches its
// siblings wherever the view's guess of its row is out of date (items put in before it), and
// a walk over many siblings would take the square of their count.
std::vector<QModelIndex> CMultiTree::VisibleIndexes() const
{
    // Holds only rows whose ancestors are all expanded, from the top down; selected items under a
    // collapsed parent are not in it.
    std::vector<QModelIndex> indexes;
    const QModelIndex first = topLevelItemCount() > 0 ? indexFromItem(topLevelItem(0)) : QModelIndex();
    for (QModelIndex index = first; index.isValid(); index = indexBelow(index))
        indexes.push_back(index);
    return indexes;
}

std::vector<TreeItem*> CMultiTree::VisibleItems() const
{
    std::vector<TreeItem*> items;
    for (const QModelIndex& index : VisibleIndexes())
        items.push_back(itemFromIndex(index));
    return items;
}

// Gives the rect of the icon and text only, which is narrower than the full cell. The width is the
// text's advance plus one pixel and twice the focus margin. For example, an advance of 52.3 rounds
// to 53; if the margin metric is 3, the margin is 4 and the width is 53 + 1 + 8 = 62, so a text
// starting at x 40 ends at min(cell right, 101).
QRect CMultiTree::GetItemLabelRect(TreeItem* item) const
{
    const QModelIndex index = indexFromItem(item);
    const QRect cell = visualRect(index);
    // An invalid index or one with an empty visual rect gives an empty rect; painting and hit
    // testing treat that as having no label.
    if (!index.isValid() || cell.isEmpty())
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = cell;
    static_cast<Delegate*>(itemDelegate())->Prepare(&option, index);
    const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Rounded up with a pixel to spare, so that the text laid out in exactly this width is
    // never elided.
    const int advance =
        static_cast<int>(std::ceil(QFontMetricsF(option.font).horizontalAdvance(option.text)));
    const int textWidth = advance + 1 + 2 * margin;
    int left = text.left();
    // With an icon, the rect starts at the icon's left edge so that the icon counts as part of the
    // label.
    if (option.features & QStyleOptionViewItem::HasDecoration)
        left = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this).left();
    const int right = std::min(cell.right(), text.left() + textWidth - 1);
    // The max keeps the rect from turning over when the cell is narrower than the text's start.
    return QRect(QPoint(left, cell.top()), QPoint(std::max(left, right), cell.bottom()));
}

// Returns the item on the row under the point and sets flags in the classic hit-test manner.
// Points outside the viewport get one or two of the above, below, left and right bits with no
// item. Inside, a point left of the label is on the button (within one indentation left of a cell
// with children or a forced indicator) or on the indent; on the label it is on the icon or the
// text; past the label it is on the item's right.
TreeItem* CMultiTree::HitTest(QPoint point, unsigned* flags) const
{
    unsigned result = 0;
    const QRect client = viewport()->rect();
    if (point.y() < client.top())
        result |= TVHT_ABOVE;
    if (point.y() > client.bottom())
        result |= TVHT_BELOW;
    if (point.x() < client.left())
        result |= TVHT_TOLEFT;
    if (point.x() > client.right())
        result |= TVHT_TORIGHT;
    TreeItem* item = nullptr;
    if (result == 0)
    {
        // The single column spans the width, so its right end finds the row of any point.
        const QModelIndex index = indexAt(QPoint(client.right(), point.y()));
        item = itemFromIndex(index);
        if (!item)
            result = TVHT_NOWHERE;
        else
        {
            const QRect cell = visualRect(index);
            const QRect label = GetItemLabelRect(item);
            if (point.x() < cell.left() || point.x() < label.left())
            {
                // Top-level items have a button only when the root is decorated; any item needs
                // children or a ShowIndicator policy.
                const bool hasButton = (rootIsDecorated() || item->parent()) &&
                                       (item->childCount() > 0 ||
                                        item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator);
                // The button is taken as the one indentation width just left of the cell.
                result = hasButton && point.x() >= cell.left() - indentation() && point.x() < cell.left()
                             ? TVHT_ONITEMBUTTON
                             : TVHT_ONITEMINDENT;
            }
            else if (point.x() <= label.right())
            {
                QStyleOptionViewItem option;
                initViewItemOption(&option);
                option.rect = cell;
                // The option is built the same way as for painting, so the icon rect matches what
                // is drawn.
                static_cast<Delegate*>(itemDelegate())->Prepare(&option, index);
                const bool onIcon =
                    (option.features & QStyleOptionViewItem::HasDecoration) &&
                    point.x() <=
                        style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this).right();
                result = onIcon ? TVHT_ONITEMICON : TVHT_ONITEMLABEL;
            }
            else
                result = TVHT_ONITEMRIGHT;
        }
    }
    if (flags)
        *flags = result;
    return item;
}

// Sends the begin-edit notice first; a nonzero answer vetoes the edit. m_editing is set before
// edit() so that the delegate's setModelData and closeEditor can match the item, and it is cleared
// again if no editor opens.
bool CMultiTree::EditLabel(TreeItem* item)
{
    if (!item)
        return false;
    TreeNotify n;
    n.code = Notify::TVN_BEGINLABELEDIT;
    n.itemNew = item;
    n.dataNew = GetItemData(item);
    n.text = item->text(0);
    if (Notify(n) != 0)
        return false;
    scrollToItem(item);
    m_editing = IndexOf(item);
    if (!edit(indexFromItem(item), QAbstractItemView::AllEditTriggers, nullptr))
    {
        m_editing = QPersistentModelIndex();
        return false;
    }
    return true;
}

bool CMultiTree::IsEditingLabel() const
{
    // Both must hold: an edited item is recorded and the view is in its editing state.
    return m_editing.isValid() && state() == QAbstractItemView::EditingState;
}

bool CMultiTree::EndLabelEdit(TreeItem* item, const QString* text)
{
    // Only the item that EditLabel recorded can end an edit; m_editing is cleared before the
    // notice, so a second call for the same edit returns false.
    if (!item || ItemOf(m_editing) != item)
        return false;
    m_editing = QPersistentModelIndex();
    TreeNotify n;
    n.code = Notify::TVN_ENDLABELEDIT;
    n.itemNew = item;
    n.dataNew = GetItemData(item);
    if (text)
        n.text = *text;
    // A cancelled edit keeps the old text whatever the owner answers; an accepted one
    // takes the text as typed.
    const bool accepted = Notify(n) != 0 && text;
    if (accepted)
        item->setText(0, *text);
    return accepted;
}

// A reverting close, such as Escape, reports a cancelled edit with no text; a committing close has
// already reported through setModelData, which cleared m_editing, so no second notice follows.
// m_editing is cleared after the base close in every case.
void CMultiTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint == QAbstractItemDelegate::RevertModelCache)
        EndLabelEdit(ItemOf(m_editing), nullptr);
    QTreeWidget::closeEditor(editor, hint);
    m_editing = QPersistentModelIndex();
}

TreeItem* CMultiTree::GetSelectedItem() const
{
    // The caret is the view's current item; in single-select mode it is also the one selected
    // item.
    return currentItem();
}

// Moving the caret to the same item only scrolls it into view and sends no notices. Otherwise a
// nonzero answer to the changing notice vetoes the move. The old caret is then deselected, the
// caret moves, and the new item is selected, its parents are expanded and it is scrolled into view
// before the changed notice goes out with the same items. A null item clears the caret and
// deselects the old one.
bool CMultiTree::SelectItem(TreeItem* item, unsigned action)
{
    TreeItem* old = GetSelectedItem();
    if (item == old)
    {
        if (item)
            scrollToItem(item);
        return true;
    }
    TreeNotify n;
    n.code = Notify::TVN_SELCHANGING;
    n.action = action;
    n.itemOld = old;
    n.dataOld = GetItemData(old);
    n.itemNew = item;
    n.dataNew = GetItemData(item);
    if (Notify(n) != 0)
        return false;
    if (old)
        SetSelectedDirect(old, false);
    SetCaretDirect(item);
    if (item)
    {
        SetSelectedDirect(item, true);
        for (TreeItem* p = item->parent(); p; p = p->parent())
            p->setExpanded(true);
        scrollToItem(item);
    }
    n.code = Notify::TVN_SELCHANGED;
    Notify(n);
    return true;
}

// Keeps at most one drop-highlighted item: the bit is cleared on the old one before it is set on
// the new one; null clears the highlight.
void CMultiTree::SelectDropTarget(TreeItem* item)
{
    if (TreeItem* old = ItemOf(m_dropHilite))
        SetStateBitsDirect(old, 0, TVIS_DROPHILITED);
    m_dropHilite = IndexOf(item);
    if (item)
        SetStateBitsDirect(item, TVIS_DROPHILITED, TVIS_DROPHILITED);
}

TreeItem* CMultiTree::GetDropHilightItem() const
{
    return ItemOf(m_dropHilite);
}

// --- Selection --------------------------------------------------------------------------

bool CMultiTree::IsSelected(const TreeItem* item) const
{
    return item && selectionModel()->isSelected(indexFromItem(item));
}

// The selected and focused bits are read live from the view; the other stored bits come from the
// item's state role.
unsigned CMultiTree::GetItemState(const TreeItem* item, unsigned mask) const
{
    if (!item)
        return 0;
    unsigned state = item->data(0, kStateRole).toUInt() & kStoredBits;
    if (IsSelected(item))
        state |= TVIS_SELECTED;
    if (item == currentItem())
        state |= TVIS_FOCUSED;
    return state & mask;
}

void CMultiTree::SetSelectedDirect(TreeItem* item, bool selected)
{
    if (!item)
        return;
    selectionModel()->select(indexFromItem(item),
                             selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void CMultiTree::SetCaretDirect(TreeItem* item)
{
    // NoUpdate moves the current index without touching the selection; null leaves no current
    // index.
    selectionModel()->setCurrentIndex(item ? indexFromItem(item) : QModelIndex(),
                                      QItemSelectionModel::NoUpdate);
}

// Only bits in kStoredBits are changed, so selected or focused bits in the mask are ignored here.
// For example, with old bits CUT, state 0 and mask CUT|SELECTED, the mask becomes CUT and the
// stored bits become 0.
void CMultiTree::SetStateBitsDirect(TreeItem* item, unsigned state, unsigned mask)
{
    if (!item)
        return;
    mask &= kStoredBits;
    const unsigned old = item->data(0, kStateRole).toUInt();
    const unsigned bits = (old & ~mask) | (state & mask);
    if (bits != old)
        item->setData(0, kStateRole, bits);
    // A newly set cut bit is remembered for ClearCutState. An item in this tree is recorded by
    // index; an item elsewhere only raises m_cutOutside, which makes the next clear walk every
    // item.
    if ((bits & ~old) & TVIS_CUT)
    {
        if (item->treeWidget() == this)
            m_cutMarked.push_back(IndexOf(item));
        else
            m_cutOutside = true;
    }
}

// Applies the focused and selected bits through the caret and the selection notices, then writes
// the stored bits. In single-select mode, focusing goes through SelectItem (a veto returns false)
// and selection is set directly without notices.
bool CMultiTree::SetItemState(TreeItem* item, unsigned state, unsigned mask)
{
    if (!item)
        return false;
    if (!m_multiSelect)
    {
        if ((mask & TVIS_FOCUSED) && (state & TVIS_FOCUSED) && !SelectItem(item))
            return false;
        if (mask & TVIS_SELECTED)
            SetSelectedDirect(item, state & TVIS_SELECTED);
        SetStateBitsDirect(item, state, mask);
        return true;
    }

    // work holds the bits still to apply; each branch below takes out what it has already done.
    unsigned work = mask;
    if (mask & TVIS_FOCUSED)
    {
        TreeItem* caret = GetSelectedItem();
        if (state & TVIS_FOCUSED)
        {
            const bool wasSelected = IsSelected(item);
            const bool caretWasSelected = caret && IsSelected(caret);
            if (caret && caret != item && caretWasSelected)
            {
                // Moving the caret would deselect the old one: clear it first and keep its
                // selection.
                SelectItem(nullptr);
                SetSelectedDirect(caret, true);
                viewport()->update();
            }
            if (!SelectItem(item))
                return false;
            work &= ~TVIS_FOCUSED;
            // Selection asked for is already done, unless the item held the caret unselected, in
            // which case SelectItem changed nothing and the selection still goes through the
            // notices below.
            if ((mask & TVIS_SELECTED) && (state & TVIS_SELECTED) && (item != caret || caretWasSelected))
                work &= ~TVIS_SELECTED;
            else if (!(mask & TVIS_SELECTED) && !wasSelected)
            {
                // Only the focus was asked for: the caret move selected the item, undo that.
                work |= TVIS_SELECTED;
                state &= ~TVIS_SELECTED;
            }
        }
        else
        {
            work &= ~TVIS_FOCUSED;
            // Only the caret can lose the focus. Clearing it deselects the item, so its former
            // selection is restored, and the selection bit counts as done unless the request was
            // to deselect.
            if (item == caret)
            {
                const bool wasSelected = IsSelected(item);
                SelectItem(nullptr);
                if (!(mask & TVIS_SELECTED) || (state & TVIS_SELECTED))
                {
                    if (wasSelected)
                        SetSelectedDirect(item, true);
                    work &= ~TVIS_SELECTED;
                }
            }
        }
    }

    // Selecting reports the item as the new item and deselecting reports it as the old one; a veto
    // returns false before any stored bits are written.
    if (work & TVIS_SELECTED)
    {
        const bool select = state & TVIS_SELECTED;
        TreeNotify n;
        n.code = Notify::TVN_SELCHANGING;
        if (select)
        {
            n.itemNew = item;
            n.dataNew = GetItemData(item);
        }
        else
        {
            n.itemOld = item;
            n.dataOld = GetItemData(item);
        }
        if (Notify(n) != 0)
            return false;
        SetSelectedDirect(item, select);
        n.code = Notify::TVN_SELCHANGED;
        Notify(n);
        work &= ~TVIS_SELECTED;
    }
    SetStateBitsDirect(item, state, work);
    return true;
}

void CMultiTree::SelectAll(bool select)
{
    // Each change goes through SetItemState, so every visible item that changes sends its own pair
    // of notices.
    SelectAll(select, nullptr);
}

// Only visible rows are considered; except keeps its state.
void CMultiTree::SelectAll(bool select, TreeItem* except)
{
    for (const QModelIndex& index : VisibleIndexes())
    {
        TreeItem* item = itemFromIndex(index);
        if (item != except && selectionModel()->isSelected(index) != select)
            SetItemState(item, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
    }
}

// Selects every visible row from first to last inclusive, whichever comes first on screen, and
// deselects all other visible rows unless keepOthers is set. For example, with rows A B C D, first
// C and last A: A starts the range with C as its end, so A, B and C are selected and D is
// deselected. If either end is null the other is used; if both are null nothing falls inside.
void CMultiTree::SelectRange(TreeItem* first, TreeItem* last, bool keepOthers)
{
    if (!first)
        first = last;
    if (!last)
        last = first;
    bool inside = false;
    TreeItem* end = nullptr;
    for (const QModelIndex& index : VisibleIndexes())
    {
        TreeItem* item = itemFromIndex(index);
        bool select = false;
        if (!inside && (item == first || item == last))
        {
            inside = true;
            end = item == first ? last : first;
            select = true;
            if (item == end)
                inside = false;
        }
        else if (inside)
        {
            select = true;
            if (item == end)
                inside = false;
        }
        const bool selected = selectionModel()->isSelected(index);
        if (select && !selected)
            SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        else if (!select && !keepOthers && selected)
            SetItemState(item, 0, TVIS_SELECTED);
    }
}

TreeItem* CMultiTree::GetFirstSelectedItem() const
{
    // Searches in visible row order, so a selected item under a collapsed parent is not found.
    for (const QModelIndex& index : VisibleIndexes())
        if (selectionModel()->isSelected(index))
            return itemFromIndex(index);
    return nullptr;
}

void CMultiTree::GetSelectedList(std::vector<TreeItem*>& list) const
{
    // The list is replaced, in visible row order, with hidden items left out.
    list.clear();
    for (const QModelIndex& index : VisibleIndexes())
        if (selectionModel()->isSelected(index))
            list.push_back(itemFromIndex(index));
}

// --- Utilities --------------------------------------------------------------------------

TreeItem* CMultiTree::GetNextItem(TreeItem* item) const
{
    if (!item)
        return GetFirstVisibleItem();
    if (item->childCount() > 0)
        return item->child(0);
    for (TreeItem* at = item; at; at = at->parent())
    {
        TreeItem* parent = at->parent();
        const int index = parent ? parent->indexOfChild(at) : indexOfTopLevelItem(at);
        const int count = parent ? parent->childCount() : topLevelItemCount();
        if (index + 1 < count)
            return parent ? parent->child(index + 1) : topLevelItem(index + 1);
    }
    return nullptr;
}

// Clears the cut bit on every item that SetStateBitsDirect marked. Recorded indexes whose items
// have been removed are skipped.
void CMultiTree::ClearCutState()
{
    // The items marked in the tree are known; one marked outside it is looked for in a walk.
    for (const QPersistentModelIndex& index : std::exchange(m_cutMarked, {}))
        if (TreeItem* item = ItemOf(index))
            SetStateBitsDirect(item, 0, TVIS_CUT);
    if (!std::exchange(m_cutOutside, false))
        return;
    // Walks every item in the tree because the item that was marked elsewhere may since have been
    // moved in.
    for (TreeItem* item : ItemsParentsFirst())
        SetStateBitsDirect(item, 0, TVIS_CUT);
}

// Parent-first order over every item, collapsed or not, using an explicit stack; children are
// pushed in reverse so that they pop in their own order.
std::vector<TreeItem*> CMultiTree::ItemsParentsFirst() const
{
    std::vector<TreeItem*> order;
    std::vector<TreeItem*> pending;
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        pending.push_back(topLevelItem(i));
    while (!pending.empty())
    {
        TreeItem* item = pending.back();
        pending.pop_back();
        order.push_back(item);
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending.push_back(item->child(i));
    }
    return order;
}

bool CMultiTree::IsChildOf(const TreeItem* ancestor, const TreeItem* item) const
{
    // The item itself counts as its own descendant; a null ancestor never matches.
    for (const TreeItem* at = item; at; at = at->parent())
        if (at == ancestor)
            return true;
    return false;
}

// Copies the text, both images, the child indicator policy, the data and the state-image bits to a
// new item; cut, drop-highlight and selection are not copied, nor are children.
TreeItem* CMultiTree::CopyItem(TreeItem* source, TreeItem* parent, TreeInsertAt at)
{
    if (!source)
        return nullptr;
    TreeItem* item =
        InsertItem(source->text(0), GetItemImage(source), GetItemSelectedImage(source), parent, at);
    item->setChildIndicatorPolicy(source->childIndicatorPolicy());
    SetItemData(item, GetItemData(source));
    SetStateBitsDirect(item, GetItemState(source, TVIS_STATEIMAGEMASK), TVIS_STATEIMAGEMASK);
    OnItemCopied(source, item);
    return item;
}

// The made set collects the copies made during this one call.
TreeItem* CMultiTree::CopyBranch(TreeItem* source, TreeItem* parent, TreeInsertAt at)
{
    std::set<TreeItem*> made;
    return CopyBranch(source, parent, at, made);
}

TreeItem* CMultiTree::CopyBranch(TreeItem* source, TreeItem* parent, TreeInsertAt at,
                                 std::set<TreeItem*>& made)
{
    TreeItem* item = CopyItem(source, parent, at);
    if (!item)
        return nullptr;
    made.insert(item);
    // Copies made by this call are never copied again, so a branch copied into itself ends.
    std::vector<TreeItem*> children;
    // The children are listed after the copy has been inserted. So copying A under A skips the new
    // copy A', which is already a child of A.
    for (int i = 0; i < source->childCount(); ++i)
        if (!made.count(source->child(i)))
            children.push_back(source->child(i));
    // Put into the new item one by one, each before the first sibling that sorts after it,
    // the copies would end up sorted by name, equal names in their order: sorted first, each
    // goes in last, without a search of the siblings before it.
    std::stable_sort(children.begin(), children.end(), [](const TreeItem* x, const TreeItem* y)
                     { return x->text(0).compare(y->text(0), Qt::CaseInsensitive) < 0; });
    for (TreeItem* child : children)
        CopyBranch(child, item, TVI_LAST, made);
    return item;
}

// Joins the texts from the top down, each followed by a backslash, behind a leading one. For
// example, "a" with child "b" gives "\a\b\"; a null item gives a single backslash.
QString CMultiTree::GetItemPath(const TreeItem* item) const
{
    QStringList texts;
    for (const TreeItem* at = item; at; at = at->parent())
        texts.prepend(at->text(0));
    QString path = QStringLiteral("\\");
    for (const QString& text : texts)
        path += text + u'\\';
    return path;
}

TreeItem* CMultiTree::ItemOf(const QPersistentModelIndex& index) const
{
    // A persistent index whose item has been removed is invalid and gives null.
    return index.isValid() ? itemFromIndex(QModelIndex(index)) : nullptr;
}

QPersistentModelIndex CMultiTree::IndexOf(TreeItem* item) const
{
    return item ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
}

// Items removed during the drag are left out of the result.
std::vector<TreeItem*> CMultiTree::DragList() const
{
    std::vector<TreeItem*> items;
    for (const QPersistentModelIndex& index : m_dragList)
        if (TreeItem* item = ItemOf(index))
            items.push_back(item);
    return items;
}

// Keeps the caret and the selection off rows that a collapse hid. In single-select mode a caret
// below the collapsed item moves to it through SelectItem, which the owner may veto.
void CMultiTree::OnCollapsed(const QModelIndex& index)
{
    TreeItem* collapsed = itemFromIndex(index);
    TreeItem* caret = GetSelectedItem();
    if (!collapsed)
        return;
    const bool caretBelow = caret && caret != collapsed && IsChildOf(collapsed, caret);
    if (!m_multiSelect)
    {
        // The caret cannot stay hidden: the collapsed item takes it.
        if (caretBelow)
            SelectItem(collapsed);
        return;
    }
    // Items that are no longer visible lose their selection.
    std::vector<TreeItem*> pending{collapsed};
    while (!pending.empty())
    {
        TreeItem* at = pending.back();
        pending.pop_back();
        // Direct children are always checked; deeper rows only through expanded children, since
        // those below a collapsed child were hidden before.
        for (int i = 0; i < at->childCount(); ++i)
        {
            TreeItem* child = at->child(i);
            if (IsSelected(child))
                SetItemState(child, 0, TVIS_SELECTED);
            if (child->isExpanded())
                pending.push_back(child);
        }
    }
    // A hidden caret moves to the collapsed item if that item is selected; otherwise the caret is
    // cleared.
    if (caretBelow)
    {
        if (IsSelected(collapsed))
            SelectItem(collapsed);
        else
            SelectItem(nullptr);
    }
}

// Clears the caret when it or one of its parents lies within the removed rows. For example,
// removing top-level rows 0 to 1 while the caret's top-level parent is at row 1 clears it; with
// that parent at row 3 nothing changes.
void CMultiTree::OnRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    // A deleted caret leaves no caret behind rather than a neighbour chosen silently.
    // The caret, or the one of its parents that is a sibling of the removed rows, tells by
    // its row: no removed row needs a look.
    for (QModelIndex at = currentIndex(); at.isValid(); at = at.parent())
    {
        // Rows are only comparable among siblings under the same parent as the removed range.
        if (at.parent() != parent)
            continue;
        if (at.row() >= first && at.row() <= last)
            SetCaretDirect(nullptr);
        return;
    }
}

// --- Mouse ------------------------------------------------------------------------------

void CMultiTree::mousePressEvent(QMouseEvent* event)
{
    // Presses are ignored while a click, band or drag is under way, and for buttons other than
    // left and right.
    const Qt::MouseButton button = event->button();
    if (m_mode != Mode::Idle || m_dragging || (button != Qt::LeftButton && button != Qt::RightButton))
        return;
    const QPoint pos = event->position().toPoint();
    unsigned flags = 0;
    TreeItem* item = HitTest(pos, &flags);
    m_lastPos = pos;
    // A left press on the button toggles the item; a right press there does nothing at all.
    if (item && (flags & TVHT_ONITEMBUTTON))
    {
        if (button == Qt::LeftButton)
            item->setExpanded(!item->isExpanded());
        return;
    }
    // Taking the focus to the tree moves it away from an open label editor.
    if (IsEditingLabel())
        setFocus(Qt::MouseFocusReason);
    const Qt::KeyboardModifiers mods = event->modifiers();
    // In multi-select mode, a press off every item starts a rubber band.
    if (m_multiSelect && !(item && (flags & TVHT_ONITEM)))
    {
        StartBand(pos, button, mods);
        return;
    }
    // A press in single-select mode off an item still enters ClickOrDrag with no item, so its
    // release still sends a click notice.
    if (!(flags & TVHT_ONITEM))
        item = nullptr;
    m_mode = Mode::ClickOrDrag;
    m_pressItem = IndexOf(item);
    m_pressPos = pos;
    m_pressButton = button;
    m_pressMods = mods;
    if (item)
        PressOnItem(item, button, mods);
}

// Applies the selection that a press makes. In single-select mode only a left press selects. In
// multi-select mode a plain left press on an unselected item selects only it, Shift selects from
// the anchor (keeping others with Ctrl), a plain right press selects only the item, and a Ctrl
// right press sets the anchor.
void CMultiTree::PressOnItem(TreeItem* item, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    if (!m_multiSelect)
    {
        if (button == Qt::LeftButton)
            SelectItem(item, TVC_BYMOUSE);
        return;
    }
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if (button == Qt::LeftButton)
    {
        if (!shift)
        {
            // A plain press on a selected item keeps the selection until the release, so
            // that the whole selection can be dragged.
            if (!ctrl && !IsSelected(item))
            {
                SelectAll(false, item);
                SetItemState(item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
            }
            m_anchor = QPersistentModelIndex();
        }
        else
        {
            // Without a valid anchor, the range starts at the caret, which also becomes the anchor
            // for later Shift presses.
            if (!ItemOf(m_anchor))
                m_anchor = IndexOf(GetSelectedItem());
            SelectRange(ItemOf(m_anchor), item, ctrl);
            // Only the focus moves, so the range selected above is kept.
            SetItemState(item, TVIS_FOCUSED, TVIS_FOCUSED);
        }
    }
    else
    {
        if (!ctrl && !shift)
        {
            SelectAll(false, item);
            SetItemState(item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
        }
        else if (ctrl && !shift)
            m_anchor = IndexOf(item);
    }
}

// Runs on a release without a drag. In multi-select mode a Ctrl left click toggles the item, a
// plain left click leaves it as the only selected item, and Shift clicks change nothing here. The
// click notice carries no item.
void CMultiTree::ClickOnItem()
{
    TreeItem* item = ItemOf(m_pressItem);
    const bool left = m_pressButton == Qt::LeftButton;
    if (item && m_multiSelect && left && !(m_pressMods & Qt::ShiftModifier))
    {
        if (m_pressMods & Qt::ControlModifier)
        {
            const unsigned select = IsSelected(item) ? 0 : TVIS_SELECTED;
            SetItemState(item, TVIS_FOCUSED | select, TVIS_FOCUSED | TVIS_SELECTED);
        }
        else
        {
            SelectAll(false, item);
            SetItemState(item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
        }
    }
    setFocus(Qt::MouseFocusReason);
    TreeNotify n;
    n.code = left ? Notify::NM_CLICK : Notify::NM_RCLICK;
    Notify(n);
}

// Starts a drag from the pressed item. In multi-select mode the item is first focused and added to
// the selection. With m_noDragStyle set, nothing else happens and no notice goes out.
void CMultiTree::DragFromItem()
{
    TreeItem* item = ItemOf(m_pressItem);
    if (!item)
        return;
    const bool left = m_pressButton == Qt::LeftButton;
    if (m_multiSelect)
        SetItemState(item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
    if (m_noDragStyle)
        return;
    // Only a left drag with dragging enabled draws the tree's own drag; the begin-drag notice goes
    // out for either button.
    if (left && m_dragEnabled)
        BeginDrag(item, m_pressPos);
    TreeNotify n;
    n.code = left ? Notify::TVN_BEGINDRAG : Notify::TVN_BEGINRDRAG;
    n.action = TVC_BYMOUSE;
    n.itemNew = item;
    n.dataNew = GetItemData(item);
    n.ptDrag = m_pressPos;
    Notify(n);
}

// m_lastPos is kept on every move because the band and drag-scroll timers read it.
void CMultiTree::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    m_lastPos = pos;
    if (m_dragging)
    {
        DragMove(pos);
        return;
    }
    switch (m_mode)
    {
    case Mode::ClickOrDrag:
        if (Beyond(pos, m_pressPos))
        {
            // The mode is reset before the drag starts, so a press whose drag did not begin leaves
            // the tree idle.
            m_mode = Mode::Idle;
            DragFromItem();
            if (m_dragging)
                DragMove(pos);
        }
        break;
    case Mode::Band:
        TrackBand(pos);
        break;
    case Mode::Idle:
        break;
    }
}

void CMultiTree::mouseReleaseEvent(QMouseEvent* event)
{
    // During a drag only the left button drops; releasing another button does nothing.
    if (m_dragging)
    {
        if (event->button() == Qt::LeftButton)
            EndDrag(true);
        return;
    }
    // A click needs the release of the same button that was pressed; a band ends on the release of
    // any button.
    if (m_mode == Mode::ClickOrDrag && event->button() == m_pressButton)
    {
        m_mode = Mode::Idle;
        ClickOnItem();
    }
    else if (m_mode == Mode::Band)
        EndBand(false);
}

void CMultiTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Double clicks are ignored while a press is being handled.
    if (event->button() != Qt::LeftButton || m_mode != Mode::Idle)
        return;
    unsigned flags = 0;
    TreeItem* item = HitTest(event->position().toPoint(), &flags);
    // A double click opens or closes the item, on its button as on its label.
    if (item && (flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON)))
        item->setExpanded(!item->isExpanded());
}

// --- Rubber band ------------------------------------------------------------------------

QPoint CMultiTree::ContentOffset() const
{
    // Vertical scrolling goes by items of the first item's height.
    const int line = topLevelItemCount() > 0 ? rowHeight(indexFromItem(topLevelItem(0))) : 0;
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value() * line);
}

// The origin is kept in content coordinates so that the band stays anchored while the view
// scrolls.
void CMultiTree::StartBand(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods)
{
    setFocus(Qt::MouseFocusReason);
    m_mode = Mode::Band;
    m_bandStarted = false;
    m_pressButton = button;
    m_pressMods = mods;
    m_pressPos = pos;
    m_bandOrigin = pos + ContentOffset();
    m_remembered.clear();
    // With Ctrl or Shift the current visible selection is remembered and combined with the band; a
    // plain band starts from an empty selection in TrackBand.
    if (mods & (Qt::ControlModifier | Qt::ShiftModifier))
        for (const QModelIndex& index : VisibleIndexes())
            if (selectionModel()->isSelected(index))
                m_remembered.insert(QPersistentModelIndex(index));
    m_bandTimer.start();
}

QRect CMultiTree::BandRect() const
{
    if (!IsBanding())
        return {};
    // The origin is mapped back to viewport coordinates; normalizing lets the band be dragged up
    // or to the left, and it may reach past the viewport.
    return QRect(m_bandOrigin - ContentOffset(), m_lastPos).normalized();
}

// Brings the selection in line with the band. Nothing happens until the mouse has moved the drag
// distance; the first time it has, a plain band clears the selection.
void CMultiTree::TrackBand(QPoint pos)
{
    if (m_mode != Mode::Band)
        return;
    m_lastPos = pos;
    const bool ctrl = m_pressMods & Qt::ControlModifier;
    const bool shift = m_pressMods & Qt::ShiftModifier;
    if (!m_bandStarted)
    {
        if (!Beyond(pos, m_pressPos))
            return;
        m_bandStarted = true;
        if (!ctrl && !shift)
            SelectAll(false);
    }
    const QRect band = BandRect();
    for (const QModelIndex& at : VisibleIndexes())
    {
        TreeItem* item = itemFromIndex(at);
        QRect row = visualRect(at);
        // A row counts as hit anywhere across the viewport's width, not only on its label.
        row.setLeft(0);
        row.setRight(std::max(row.right(), viewport()->width() - 1));
        const QPersistentModelIndex index(at);
        const bool remembered = m_remembered.count(index) > 0;
        bool select = remembered;
        // Rows outside the band keep their remembered state. A remembered row inside the band is
        // deselected under Ctrl. Otherwise it stays selected and is forgotten, so leaving the band
        // later deselects it.
        if (!row.isEmpty() && row.intersects(band))
        {
            if (!remembered)
                select = true;
            else if (ctrl)
                select = false;
            else
            {
                select = true;
                m_remembered.erase(index);
            }
        }
        if (selectionModel()->isSelected(at) != select)
            SetItemState(item, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
    }
    viewport()->update();
}

// One step per axis on each band tick, in the direction the point lies outside the viewport.
void CMultiTree::ScrollOutside(QPoint pos)
{
    const QRect client = viewport()->rect();
    if (pos.y() < client.top())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pos.y() > client.bottom())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (pos.x() < client.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pos.x() > client.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

// Escape clears the whole selection. So does a plain press on empty space with no band drawn; with
// Ctrl or Shift the selection is kept. A click notice follows in every case.
void CMultiTree::EndBand(bool escaped)
{
    m_bandTimer.stop();
    const bool modifier = m_pressMods & (Qt::ControlModifier | Qt::ShiftModifier);
    if (escaped || (!m_bandStarted && !modifier))
        SelectAll(false);
    m_bandStarted = false;
    m_mode = Mode::Idle;
    m_remembered.clear();
    viewport()->update();
    TreeNotify n;
    n.code = m_pressButton == Qt::LeftButton ? Notify::NM_CLICK : Notify::NM_RCLICK;
    Notify(n);
}

void CMultiTree::paintEvent(QPaintEvent* event)
{
    QTreeWidget::paintEvent(event);
    if (!IsBanding())
        return;
    // The band is a one-pixel inverted frame, drawn over the items.
    Platform::WidgetCanvas dc(viewport(), event->region());
    const QRect band = BandRect();
    // r uses exclusive right and bottom edges. For example, a band on rows 10 to 14 gives a top of
    // 10 and a bottom of 15, so the top line is row 10, the bottom line row 14, and the sides rows
    // 11 to 13.
    const Platform::Rect r{band.left(), band.top(), band.right() + 1, band.bottom() + 1};
    dc.InvertRect({r.left, r.top, r.right, r.top + 1});
    // A band one pixel high is only its top line; the checks stop thin bands from inverting the
    // same pixels twice.
    if (r.Height() > 1)
        dc.InvertRect({r.left, r.bottom - 1, r.right, r.bottom});
    if (r.Height() > 2)
    {
        dc.InvertRect({r.left, r.top + 1, r.left + 1, r.bottom - 1});
        if (r.Width() > 1)
            dc.InvertRect({r.right - 1, r.top + 1, r.right, r.bottom - 1});
    }
}

// --- Keys and focus ---------------------------------------------------------------------

void CMultiTree::keyPressEvent(QKeyEvent* event)
{
    if (Platform::IsContextMenuKey(*event))
    {
        // The menu belongs to the item with the caret, as a right click on it would.
        const TreeItem* caret = GetSelectedItem();
        // With no caret, the menu is asked for at the viewport's origin.
        const QPoint at = caret ? visualItemRect(caret).center() : QPoint();
        Platform::SendKeyboardContextMenu(viewport(), at);
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Escape && m_mode == Mode::Band)
    {
        EndBand(true);
        return;
    }
    if (key == Qt::Key_Escape && m_dragging)
    {
        EndDrag(false);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // In multi-select mode, Up and Down move the caret here. With no caret they go to the first
    // item. Shift selects only the range from the anchor to the target, Ctrl moves the focus alone
    // and keeps the selection, and a plain key selects only the target.
    if (m_multiSelect && (key == Qt::Key_Up || key == Qt::Key_Down))
    {
        TreeItem* old = GetSelectedItem();
        TreeItem* target = !old                ? GetFirstVisibleItem()
                           : key == Qt::Key_Up ? GetPrevVisibleItem(old)
                                               : GetNextVisibleItem(old);
        if (!target)
            return;
        const bool ctrl = mods & Qt::ControlModifier;
        const bool shift = mods & Qt::ShiftModifier;
        if (shift)
        {
            // Without a valid anchor, the old caret becomes it, so a run of Shift keys keeps one
            // fixed end.
            if (!ItemOf(m_anchor))
                m_anchor = IndexOf(old);
            SelectRange(ItemOf(m_anchor), target, false);
            SetItemState(target, TVIS_FOCUSED, TVIS_FOCUSED);
        }
        else if (ctrl)
            SetItemState(target, TVIS_FOCUSED, TVIS_FOCUSED);
        else
        {
            m_anchor = QPersistentModelIndex();
            SelectAll(false);
            SetItemState(target, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
        }
        scrollToItem(target);
        return;
    }
    CursorAction action;
    switch (key)
    {
    case Qt::Key_Up:
        action = MoveUp;
        break;
    case Qt::Key_Down:
        action = MoveDown;
        break;
    case Qt::Key_Home:
        action = MoveHome;
        break;
    case Qt::Key_End:
        action = MoveEnd;
        break;
    case Qt::Key_PageUp:
        action = MovePageUp;
        break;
    case Qt::Key_PageDown:
        action = MovePageDown;
        break;
    case Qt::Key_Left:
        action = MoveLeft;
        break;
    case Qt::Key_Right:
        action = MoveRight;
        break;
    default:
        // Printable text without Ctrl, Alt or Meta goes to the type-ahead search; any other key
        // goes to the base view.
        if (const QString text = event->text();
            !text.isEmpty() && text.front().isPrint() &&
            !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        {
            TypeAhead(text, event->timestamp());
            event->accept();
            return;
        }
        QTreeWidget::keyPressEvent(event);
        return;
    }
    TreeItem* caret = GetSelectedItem();
    // With no caret, any of these keys selects the first item.
    if (!caret)
    {
        SelectItem(GetFirstVisibleItem(), TVC_BYKEYBOARD);
        return;
    }
    // Left closes the caret's branch or goes to its parent; Right opens it or goes to its
    // first child.
    TreeItem* target = nullptr;
    if (action == MoveLeft)
    {
        if (caret->isExpanded() && caret->childCount() > 0)
            caret->setExpanded(false);
        else
            target = caret->parent();
    }
    else if (action == MoveRight)
    {
        if (caret->childCount() > 0 && !caret->isExpanded())
            caret->setExpanded(true);
        else if (caret->childCount() > 0)
            target = caret->child(0);
    }
    else
        target = itemFromIndex(moveCursor(action, mods));
    if (target)
        SelectItem(target, TVC_BYKEYBOARD);
}

void CMultiTree::keyboardSearch(const QString& search)
{
    // Time 0 makes TypeAhead use the steady clock instead of an event timestamp.
    TypeAhead(search, 0);
}

// Builds the typed prefix and searches from the caret. For example, if the interval is 400 ms, "b"
// at 1000 ms then "o" at 1200 ms searches for "bo" from the caret. "b" then "b" gives "bb", which
// is one letter repeated, so "b" is searched from the item below the caret and steps through the
// matches.
void CMultiTree::TypeAhead(const QString& text, quint64 keyTime)
{
    if (text.isEmpty())
        return;
    const bool byEvent = keyTime != 0;
    const quint64 now = byEvent ? keyTime
                                : quint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    // A key of another clock, one before the last (the clock turned over) or one after the
    // interval begins a new word.
    const bool goesOn = !m_typed.isEmpty() && byEvent == m_typedByEvent && now >= m_typedAt &&
                        now - m_typedAt <= quint64(QApplication::keyboardInputInterval());
    m_typed = goesOn ? m_typed + text : text;
    m_typedAt = now;
    m_typedByEvent = byEvent;
    // The same letter again and again steps through the items that start with it.
    const bool oneLetter = m_typed.count(m_typed.front()) == m_typed.size();
    if (oneLetter)
        FindFromCaret(m_typed.left(1), true);
    else
        FindFromCaret(m_typed, false);
}

// Selects the match through SelectItem and returns true; false if no shown item matches.
bool CMultiTree::FindFromCaret(const QString& prefix, bool fromNext)
{
    // The first shown item whose text starts with the prefix, from the caret (or the item
    // below it) to the end, then from the first item on, wrapping around to the caret. Only
    // the rows up to the one found are looked at.
    if (topLevelItemCount() == 0)
        return false;
    const QModelIndex caret = currentIndex();
    auto found = [&](const QModelIndex& index)
    {
        TreeItem* item = itemFromIndex(index);
        if (!item->text(0).startsWith(prefix, Qt::CaseInsensitive))
            return false;
        if (item != GetSelectedItem())
            SelectItem(item, TVC_BYKEYBOARD);
        return true;
    };
    if (caret.isValid())
        for (QModelIndex index = fromNext ? indexBelow(caret) : caret; index.isValid(); index = indexBelow(index))
            if (found(index))
                return true;
    for (QModelIndex index = indexFromItem(topLevelItem(0)); index.isValid(); index = indexBelow(index))
    {
        // Back at the caret, the search stops. When starting below the caret, the caret itself is
        // the last candidate, so a lone match keeps the caret without a new selection.
        if (index == caret)
            return fromNext && found(index);
        if (found(index))
            return true;
    }
    return false;
}

// The selection's colour depends on the focus, so the selected rows are redrawn on both focus
// changes.
void CMultiTree::focusInEvent(QFocusEvent* event)
{
    // Not the item view's own handling, which would make the first item current.
    QWidget::focusInEvent(event);
    UpdateSelectedRows();
}

void CMultiTree::focusOutEvent(QFocusEvent* event)
{
    QTreeWidget::focusOutEvent(event);
    UpdateSelectedRows();
}

void CMultiTree::UpdateSelectedRows()
{
    // The selection's colour follows the focus: only the selected rows are drawn anew (a row
    // out of view has no rectangle).
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        viewport()->update(visualRect(index));
}

// --- Drag -------------------------------------------------------------------------------

void CMultiTree::BeginDrag(TreeItem* source, QPoint point)
{
    m_dragSource = IndexOf(source);
    std::vector<TreeItem*> selected;
    GetSelectedList(selected);
    if (selected.empty())
        selected.push_back(source);

    // One picture of all selected items where they stand, on a colour that then turns
    // transparent.
    QRect bounds;
    std::vector<QRect> labels;
    for (TreeItem* item : selected)
    {
        QRect r = GetItemLabelRect(item);
        labels.push_back(r);
        bounds = bounds.united(r.adjusted(0, 0, 16, 0));
    }
    // At least 1 x 1 so that an empty selection of labels still gives a valid image.
    QImage picture(bounds.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    picture.fill(kDragKey);
    {
        Platform::ImageCanvas dc(picture);
        dc.SelectFont(Platform::Font(Platform::GetMessageFont()));
        dc.SetBkMode(Platform::TRANSPARENT);
        dc.SetTextColor(Platform::GetSysColor(Platform::COLOR_WINDOWTEXT));
        for (size_t i = 0; i < selected.size(); ++i)
        {
            const QRect r = labels[i].translated(-bounds.topLeft());
            if (r.isEmpty())
                continue;
            dc.FillSolidRect({r.left(), r.top(), r.right() + 1, r.bottom() + 1},
                             Platform::GetSysColor(Platform::COLOR_WINDOW));
            int x = r.left() + 1;
            if (m_images)
            {
                const int image = GetItemImage(selected[i]);
                const Platform::Size size = m_images->GetImageSize();
                // The icon is centred in the row; the text only moves right when Draw reports that
                // it drew.
                if (m_images->Draw(dc, image, {x, r.top() + (r.height() - size.cy) / 2},
                                   Platform::ILD_NORMAL))
                    x += size.cx + 3;
            }
            const Platform::Size extent = dc.GetTextExtent(selected[i]->text(0));
            dc.TextOut(x, r.top() + (r.height() - extent.cy) / 2, selected[i]->text(0));
        }
    }
    m_dragImage = picture.convertToFormat(QImage::Format_ARGB32);
    // Every pixel of the key colour becomes fully transparent, whatever its alpha after the
    // conversion.
    for (int y = 0; y < m_dragImage.height(); ++y)
    {
        auto* line = reinterpret_cast<QRgb*>(m_dragImage.scanLine(y));
        for (int x = 0; x < m_dragImage.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (kDragKey & 0xFFFFFF))
                line[x] = 0;
    }
    // The hotspot is the press point relative to the picture. For example, with bounds at (20,40)
    // and the press at (60,45) it is (40,5), so the picture starts over the items themselves.
    m_dragHotspot = point - bounds.topLeft();

    m_dragList.clear();
    for (TreeItem* item : selected)
        m_dragList.push_back(IndexOf(item));
    m_dragging = true;

    // A frameless tool window that ignores input, so the hit tests during the drag still reach the
    // tree under it.
    auto* window = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_TransparentForMouseEvents);
    window->setPixmap(QPixmap::fromImage(m_dragImage));
    window->resize(m_dragImage.size());
    window->move(viewport()->mapToGlobal(point) - m_dragHotspot);
    window->show();
    m_dragWindow = window;

    // The selection is cleared only after the picture and the drag list have been taken from it;
    // each change sends its notices.
    SelectAll(false);
    m_dragScrollTimer.start();
}

// The window follows the mouse. A new drop target is taken only over an item, so over empty space
// the last target stays highlighted; the hover timer restarts for each new target.
void CMultiTree::DragMove(QPoint pos)
{
    if (m_dragWindow)
        m_dragWindow->move(viewport()->mapToGlobal(pos) - m_dragHotspot);
    unsigned flags = 0;
    TreeItem* item = HitTest(pos, &flags);
    if (item && (flags & TVHT_ONITEM) && ItemOf(m_dropTarget) != item)
    {
        SelectDropTarget(item);
        m_dropTarget = IndexOf(item);
        m_hoverTimer.start();
    }
}

void CMultiTree::OnHoverTimer()
{
    TreeItem* target = ItemOf(m_dropTarget);
    // Expands only while a drag is on, the target is still the highlighted item, and it has
    // children.
    if (!m_dragging || !target || GetDropHilightItem() != target || target->childCount() == 0)
        return;
    // The drag window is hidden while the target expands and shown again after.
    if (m_dragWindow)
        m_dragWindow->hide();
    target->setExpanded(true);
    if (m_dragWindow)
        m_dragWindow->show();
}

void CMultiTree::OnDragScrollTimer()
{
    // Near the bottom or top edge, or a little beyond it, the view scrolls a line.
    const int y = m_lastPos.y();
    const int height = viewport()->height();
    // For example, with a viewport 300 high it scrolls down for y from 291 to 359 and up for y
    // from -59 to 9.
    if (y > height - 10 && y < height + 60)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    else if (y > -60 && y < 10)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
}

// Ends the drag, either by a drop (expandTarget true) or by Escape. The window and image are
// released and the drop highlight is cleared. A dropped-on target is opened unless it is the
// source itself; no drop notice is sent here.
void CMultiTree::EndDrag(bool expandTarget)
{
    m_dragging = false;
    m_mode = Mode::Idle;
    m_hoverTimer.stop();
    m_dragScrollTimer.stop();
    delete m_dragWindow;
    m_dragImage = QImage();
    TreeItem* target = ItemOf(m_dropTarget);
    SelectDropTarget(nullptr);
    if (expandTarget && target && target != ItemOf(m_dragSource))
        target->setExpanded(true);
    m_dragList.clear();
    m_dropTarget = QPersistentModelIndex();
    m_dragSource = QPersistentModelIndex();
}

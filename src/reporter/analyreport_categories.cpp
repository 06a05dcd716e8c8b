// The category tree: switching categories, the summary line, rebuilding the
// rows after the lists changed, the editor following the current song, the
// regrouping of the unrecognized list and the hover filter of the
// unwritable list.
#include "reporter/analyreport.h"

#include "common.h"
#include "information/modifymusicinfo.h"
#include "musiclink.h"
#include "reporter/reportlists.h"
#include "reporter/typetreeitem.h"
#include "reportrow.h"
#include "treeitem.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStackedWidget>

namespace {

// The stack page of each kind.
int pageOfKind(int kind)
{
    switch (kind) {
    case CAT_UNRECOGNIZED: return 4;
    case CAT_ARTWORK: return 0;
    case CAT_ARTIST: return 3;
    case CAT_ALBUM: return 2;
    default: return 1;
    }
}

// Set while the hover filter shows the pointing hand.
bool bIsClicked = false;

} // namespace

QWidget* CAnalyReport::listOfKind(int kind) const
{
    switch (kind) {
    case CAT_UNRECOGNIZED: return m_pTreeFailed;
    case CAT_ARTWORK: return m_pListArtwork;
    case CAT_ARTIST: return m_pTreeArtist;
    case CAT_ALBUM: return m_pTreeAlbum;
    default: return m_pTreeNotExist;
    }
}

int CAnalyReport::listCount(int kind) const
{
    if (kind == CAT_ARTWORK)
        return m_pListArtwork->count();
    return static_cast<QTreeWidget*>(listOfKind(kind))->topLevelItemCount();
}

int CAnalyReport::fixedCount(int kind)
{
    const int shown = kind == CAT_ARTWORK ? m_pListArtwork->m_iSuccessNum
                                          : static_cast<CFailedTreeWidget*>(listOfKind(kind))->m_iSuccessNum;
    return qMax(0, shown - m_songs.Totals().heldOpen[kind]);
}

int CAnalyReport::openIn(int kind)
{
    if (kind == CAT_UNRECOGNIZED)
        return m_songs.Totals().openUnrecognized;
    return qMax(0, listCount(kind) - fixedCount(kind));
}

int CAnalyReport::badgeCount(int kind)
{
    return kind == CAT_UNRECOGNIZED ? listCount(kind) : openIn(kind);
}

// A finished category wears its check only when nothing in it is left
// open; otherwise its badge counts what is, and the row stays finished.
void CAnalyReport::showBadgePage(CTypeTreeItem* row)
{
    CQuantityWidget* badge = row->QuantityWidget();
    if (!badge)
        return;
    const int page = row->GetQuantityWidgetIndex();
    const int count = badgeCount(row->m_iType);
    badge->SetMusicNum(count);
    badge->SetCurrentlabel(page == 1 && count > 0 ? 0 : page);
}

void CAnalyReport::refreshBadges()
{
    for (int i = 0; i < m_pTypeTree->topLevelItemCount(); ++i)
        showBadgePage(static_cast<CTypeTreeItem*>(m_pTypeTree->topLevelItem(i)));
}

void CAnalyReport::markFinished(int kind)
{
    CTypeTreeItem* row = TypeRow(kind);
    row->MarkFinished();
    showBadgePage(row);
}

QString CAnalyReport::summaryText(int kind, int page)
{
    int scanned = 0;
    if (kind != CAT_UNRECOGNIZED && page == 0 && m_pMusicLink)
        m_pMusicLink->GetMusicCountAMode(&scanned, nullptr);
    const int rows = listCount(kind);
    switch (kind) {
    case CAT_ARTWORK:
        return page == 0 ? tr("Scanned %1 song(s), %2 song(s) without artwork.").arg(scanned).arg(rows)
                         : tr("Fixed %1 song(s) without artwork. Still %2 song(s) not fixed.")
                               .arg(fixedCount(kind)).arg(rows - fixedCount(kind));
    case CAT_ARTIST:
        return page == 0 ? tr("Scanned %1 song(s), %2 song(s) without artist.").arg(scanned).arg(rows)
                         : tr("Fixed %1 song(s) without artist. Still %2 song(s) not fixed.")
                               .arg(fixedCount(kind)).arg(rows - fixedCount(kind));
    case CAT_ALBUM:
        return page == 0 ? tr("Scanned %1 song(s), %2 song(s) without album.").arg(scanned).arg(rows)
                         : tr("Fixed %1 song(s) without album. Still %2 song(s) not fixed.")
                               .arg(fixedCount(kind)).arg(rows - fixedCount(kind));
    case CAT_UNWRITABLE:
        return page == 0
                   ? tr("Scanned %1 song(s), %2 song(s) unwritable,check them if exist in your computer.")
                         .arg(scanned).arg(rows)
                   : tr("%1 unwritable song(s) not fixed\uff0cplease check them if exist in your computer.")
                         .arg(rows);
    default:
        // With what the user typed for the unrecognized songs, as the score
        // and the status line count it.
        return tr("Fixed %1 problem(s). Still %2 song(s) unrecognized.")
            .arg(fixedCount(CAT_ARTWORK) + fixedCount(CAT_ARTIST) + fixedCount(CAT_ALBUM) + fixedCount(CAT_UNWRITABLE)
                 + m_songs.Totals().fixedUnrecognized)
            .arg(rows);
    }
}

// Makes row the current category, without a new pick, once the change of
// the current row under way (and the press that made it) has ended.
void CAnalyReport::currentTypeLater(QTreeWidgetItem* row)
{
    QMetaObject::invokeMethod(this, [this, row] {
        if (m_pTypeTree->indexOfTopLevelItem(row) < 0 || m_pTypeTree->currentItem() == row)
            return;
        const QSignalBlocker quiet(m_pTypeTree);
        m_pTypeTree->setCurrentItem(row);
        // A loss of the current row on the way cleared its badge's look.
        if (CQuantityWidget* badge = static_cast<CTypeTreeItem*>(row)->QuantityWidget())
            badge->SetSelected(true);
    }, Qt::QueuedConnection);
}

void CAnalyReport::ClickType(QTreeWidgetItem* pItem, QTreeWidgetItem* pPrevious)
{
    // The user's pick of another category: what was typed for the editor's
    // song goes in first, as at a row change. Refused (an emptied title) or
    // not stored, the category of that song stays, with the edit on screen;
    // the pick is undone once this change of the current row has ended.
    if (pPrevious && m_pModifyInfo->HasEdit()) {
        if (!m_pModifyInfo->ModifyMusic()) {
            currentTypeLater(pPrevious);
            return;
        }
        // The edit may have rebuilt the category rows under this change
        // (its song left a list, a list emptied): the press that made it
        // then ends on no category. The one picked stays current.
        if (pItem)
            currentTypeLater(pItem);
    }
    if (auto* row = static_cast<CTypeTreeItem*>(pItem)) {
        const int kind = row->m_iType;
        flushPendingTicks();
        if (m_eFixState == FS_IDLE)
            emit StartFixAll(summaryText(kind, row->GetQuantityWidgetIndex()));
        m_pListStack->setCurrentIndex(pageOfKind(kind));
        m_pListStack->currentWidget()->update();
        if (row->QuantityWidget())
            row->QuantityWidget()->SetSelected(true);
        loadEditorFromList(listOfKind(kind));
    }
    if (auto* previous = static_cast<CTypeTreeItem*>(pPrevious); previous && previous->QuantityWidget())
        previous->QuantityWidget()->SetSelected(false);
}

void CAnalyReport::loadEditorFromList(QWidget* list)
{
    if (list == m_pListArtwork) {
        if (!m_pListArtwork->currentItem()) {
            if (m_pListArtwork->count() > 0)
                m_pListArtwork->setCurrentRow(0);
        } else {
            CurrentItemChanged(m_pListArtwork->currentItem(), static_cast<QListWidgetItem*>(nullptr));
        }
        return;
    }
    auto* tree = static_cast<QTreeWidget*>(list);
    if (!tree->currentItem()) {
        if (tree->topLevelItemCount() > 0)
            tree->setCurrentItem(tree->topLevelItem(0));
    } else {
        CurrentItemChanged(tree->currentItem(), static_cast<QTreeWidgetItem*>(nullptr));
    }
}

void CAnalyReport::CurrentItemChanged(QListWidgetItem* current, QListWidgetItem*)
{
    if (m_eFixState != FS_IDLE || m_bExit || !current)
        return;
    auto* item = static_cast<CListItem*>(current);
    editorChoose(item->GetAbsenceType(), item->GetID());
}

void CAnalyReport::CurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    if (m_eFixState != FS_IDLE || m_bExit || !current)
        return;
    auto* item = static_cast<CTreeItem*>(current);
    // An unwritable song has no file to edit: its row is handed over, the
    // editor stays as it is.
    if (current->treeWidget() == m_pTreeNotExist)
        editorSetItem(item->GetAbsenceType(), item->GetID());
    else
        editorChoose(item->GetAbsenceType(), item->GetID());
}

void CAnalyReport::ReflashMusicNum(bool bSelect)
{
    WriteUILog(QStringLiteral("CAnalyReport::ReflashMusicNum"));
    disconnect(m_pTypeTree, &QTreeWidget::currentItemChanged, this, &CAnalyReport::ClickType);
    QTreeWidgetItem* remembered = m_pTypeTree->currentItem();
    takeTypeRows();
    for (CTypeTreeItem* row : std::as_const(m_vecTypeItem)) {
        const int count = listCount(row->m_iType);
        if (count <= 0)
            continue;
        auto* badge = new CQuantityWidget(badgeCount(row->m_iType), this);
        row->SetQuantityWidget(badge);
        showBadgePage(row);
        m_pTypeTree->addTopLevelItem(row);
        m_pTypeTree->setItemWidget(row, 3, badge);
    }
    if (m_pTypeTree->topLevelItemCount() > 0) {
        const bool kept = remembered && m_pTypeTree->indexOfTopLevelItem(remembered) >= 0;
        auto* row = static_cast<CTypeTreeItem*>(kept ? remembered : m_pTypeTree->topLevelItem(0));
        row->QuantityWidget()->SetSelected(true);
        m_pTypeTree->setCurrentItem(row);
        if (!kept)
            ClickType(row, nullptr);
        if (bSelect)
            selectFirstSong(row->m_iType);
    }
    connect(m_pTypeTree, &QTreeWidget::currentItemChanged, this, &CAnalyReport::ClickType);
}

void CAnalyReport::selectFirstSong(int kind)
{
    if (kind == CAT_UNWRITABLE) {
        editorForget();
        return;
    }
    if (kind == CAT_ARTWORK) {
        if (auto* first = static_cast<CListItem*>(m_pListArtwork->item(0))) {
            m_pListArtwork->setCurrentItem(first);
            editorShow(first->GetAbsenceType(), first->GetID());
        }
        return;
    }
    auto* tree = qobject_cast<QTreeWidget*>(m_pListStack->currentWidget());
    if (auto* first = tree ? static_cast<CTreeItem*>(tree->topLevelItem(0)) : nullptr) {
        tree->setCurrentItem(first);
        editorShow(first->GetAbsenceType(), first->GetID());
    }
}

void CAnalyReport::ShowReport(bool bSelect)
{
    if (!m_inbox.QueueBehind(bSelect ? CReportDelivery::SHOW_SELECT : CReportDelivery::SHOW))
        showNow(bSelect);
}

void CAnalyReport::showNow(bool bSelect)
{
    flushPendingTicks();
    const bool grid = m_pListArtwork->count() > 0;
    if (grid)
        m_pListArtwork->hide();
    ReflashMusicNum(bSelect);
    if (grid)
        m_pListArtwork->show();
    // Until now the status line said that the report was being prepared.
    auto* row = static_cast<CTypeTreeItem*>(m_pTypeTree->currentItem());
    if (row && m_eFixState == FS_IDLE)
        emit StartFixAll(summaryText(row->m_iType, row->GetQuantityWidgetIndex()));
}

void CAnalyReport::SortFailedTree(int column)
{
    if (column != 1)
        return;
    const Qt::SortOrder order = m_pTreeFailed->header()->sortIndicatorOrder();
    QList<QTreeWidgetItem*> moved;
    for (int i = m_pTreeFailed->topLevelItemCount() - 1; i >= 0; --i) {
        auto* item = static_cast<CTreeItem*>(m_pTreeFailed->topLevelItem(i));
        bool take = false;
        if (!(item->GetAbsenceType() & MF_ARTWORK)) {
            take = order == Qt::DescendingOrder;
        } else {
            QString path;
            if (m_pMusicLink)
                m_pMusicLink->GetMusicArtwork(item->GetID(), path);
            take = path.isEmpty() ? order == Qt::AscendingOrder : order == Qt::DescendingOrder;
        }
        if (take)
            moved.append(m_pTreeFailed->takeTopLevelItem(i));
    }
    m_pTreeFailed->addTopLevelItems(moved);
}

bool CAnalyReport::eventFilter(QObject* obj, QEvent* ev)
{
    if (obj != m_pTreeNotExist->viewport())
        return QWidget::eventFilter(obj, ev);
    auto restoreArrow = [this] {
        if (!bIsClicked)
            return false;
        bIsClicked = false;
        setCursor(Qt::ArrowCursor);
        return true;
    };
    if (ev->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent*>(ev)->position().toPoint();
        QTreeWidgetItem* item = m_pTreeNotExist->itemAt(pos);
        const int column = m_pTreeNotExist->columnAt(pos.x());
        if (column == 6 && item && !item->text(6).isEmpty()) {
            if (bIsClicked)
                return false;
            bIsClicked = true;
            setCursor(Qt::PointingHandCursor);
            return true;
        }
        return restoreArrow();
    }
    if (ev->type() == QEvent::Leave)
        return restoreArrow();
    return QWidget::eventFilter(obj, ev);
}

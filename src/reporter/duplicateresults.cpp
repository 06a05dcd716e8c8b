// The duplicate page's result tree: rows handed over by the analysis
// thread and shown on the GUI thread in slices, the score of a reopened
// result, marking and the clicks on a row's cells.
#include "reporter/duplicate.h"

#include "common.h"
#include "duplicaterows.h"
#include "reporter/analyreport.h"
#include "reporter/reportlists.h"
#include "reporter/storagefailure.h"
#include "sharedimages.h"
#include "treeitem.h"

#include <QCursor>
#include <QHeaderView>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSet>
#include <QTimer>

#include <iterator>
#include <optional>

using namespace duprows;

namespace {

// The longest the GUI thread spends on new rows before it lets other
// events in.
constexpr int kSliceMs = 15;

CTreeItem* treeItem(QTreeWidgetItem* row)
{
    return static_cast<CTreeItem*>(row);
}

// Rows changed in bulk tell the view nothing one by one; it repaints once.
class CQuietRows
{
public:
    explicit CQuietRows(QTreeWidget* tree) : m_pTree(tree), m_bWasBlocked(tree->model()->blockSignals(true)) {}
    ~CQuietRows()
    {
        m_pTree->model()->blockSignals(m_bWasBlocked);
        m_pTree->viewport()->update();
    }
    CQuietRows(const CQuietRows&) = delete;
    CQuietRows& operator=(const CQuietRows&) = delete;

private:
    QTreeWidget* m_pTree;
    bool m_bWasBlocked;
};

// One of the group's copies still there is marked: a removal moves it.
bool hasMarkedCopy(const QTreeWidgetItem* group)
{
    for (int c = 0; c < group->childCount(); ++c) {
        const QTreeWidgetItem* song = group->child(c);
        if (song && isRowChecked(song) && isRowEnabled(song))
            return true;
    }
    return false;
}

} // namespace

void CDuplicate::AddDuplicateItem(void* track, int absence, int state, long long repeatId)
{
    if (!track || !(absence & AT_DUPLICATE) || !m_pMusicLink)
        return;
    const tagMMusicInfo* info = nullptr;
    if (m_pMusicLink->GetMusicInfo(track, &info, INFO_NEW) != 0 || !info)
        return;
    PendingRow row;
    row.track = track;
    row.absence = absence;
    row.state = state;
    row.repeatId = repeatId;
    row.ownRepeatId = m_pMusicLink->GetMusicRepeatID(track);
    row.name = info->strName;
    CFormatSize(info->strSize, row.size);
    CFormatTime(info->strTotalTime, row.time);
    row.location = info->strLocation;
    row.bitRate = info->strBitRate + QStringLiteral("kbps");
    row.persistentId = info->strPersistentID;
    {
        QMutexLocker lock(&m_mutexPending);
        m_pending.append(std::move(row));
        if (m_bDraining)
            return;
        m_bDraining = true;
    }
    QMetaObject::invokeMethod(this, &CDuplicate::drainPending, Qt::QueuedConnection);
}

void CDuplicate::drainPending()
{
    showPendingRows(false);
}

bool CDuplicate::hasRowsToShow()
{
    if (!m_showing.empty())
        return true;
    QMutexLocker lock(&m_mutexPending);
    return !m_pending.isEmpty();
}

// Shows the rows handed over so far, in their order: a slice at a time,
// or all of them when untilDone. Once it runs, the analysis thread posts
// no more; the next slice comes from a timer, so that input, painting and
// other timers get their turn between slices.
void CDuplicate::showPendingRows(bool untilDone)
{
    QElapsedTimer clock;
    clock.start();
    int shown = 0;
    for (;;) {
        QVector<PendingRow> handed;
        {
            QMutexLocker lock(&m_mutexPending);
            handed.swap(m_pending);
        }
        std::move(handed.begin(), handed.end(), std::back_inserter(m_showing));
        while (!m_showing.empty()) {
            showRow(m_showing.front());
            m_showing.pop_front();
            if (!untilDone && ++shown % 32 == 0 && clock.elapsed() >= kSliceMs) {
                m_pDrainTimer->start();
                return;
            }
        }
        QMutexLocker lock(&m_mutexPending);
        if (m_pending.isEmpty()) {
            m_bDraining = false;
            break;
        }
    }
    m_pDrainTimer->stop();
    if (m_bCalculateWaiting) {
        m_bCalculateWaiting = false;
        runCalculate();
    }
}

// The group a handed-over track joins, searched as the groups were made:
// the first one whose first track is this track (known: nothing to add)
// or whose first track's repeat ID is the track's. Null: a new group.
CTreeItem* CDuplicate::groupFor(const PendingRow& pending, bool& known)
{
    known = false;
    const auto head = m_groupsByHead.constFind(pending.track);
    const auto match = m_groupsByRepeat.constFind(pending.repeatId);
    const bool hasHead = head != m_groupsByHead.constEnd();
    const bool hasMatch = match != m_groupsByRepeat.constEnd();
    if (hasHead && (!hasMatch || head->order <= match->order)) {
        known = true;
        return nullptr;
    }
    return hasMatch ? match->row : nullptr;
}

CTreeItem* CDuplicate::makeGroup(const PendingRow& pending)
{
    auto* group = new CTreeItem(nullptr);
    group->SetCtlParam(pending.track, pending.absence);
    group->SetPath(pending.location);
    group->SetPersistentID(pending.persistentId);
    group->setCheckState(kColCheck, Qt::Checked);
    group->setText(kColName, pending.name);
    group->setText(kColSize, QStringLiteral("0") + tr(" duplicates"));
    group->setSizeHint(kColCheck, QSize(80, 25));
    m_pDuplicateTree->addTopLevelItem(group);
    group->setExpanded(true);
    const GroupRef ref{group, m_iGroupOrder++};
    m_groupsByHead.insert(pending.track, ref);
    if (!m_groupsByRepeat.contains(pending.ownRepeatId))
        m_groupsByRepeat.insert(pending.ownRepeatId, ref);
    return group;
}

void CDuplicate::showRow(const PendingRow& pending)
{
    bool known = false;
    CTreeItem* group = groupFor(pending, known);
    if (known)
        return;
    if (!group)
        group = makeGroup(pending);

    // Everything is set before the row goes in, so the tree hears of it once.
    auto* song = new CSongRow;
    song->SetCtlParam(pending.track, pending.absence);
    song->SetPath(pending.location);
    song->SetPersistentID(pending.persistentId);
    song->setText(kColName, pending.name);
    song->setText(kColSize, pending.size);
    song->setText(kColTime, pending.time);
    song->setText(kColPath, pending.location);
    song->setText(kColBitRate, pending.bitRate);
    song->setSizeHint(kColCheck, QSize(80, 25));
    song->setIcon(kColReveal, SharedIcon(g_pOpen));
    nameIconCells(song, pending.state & MS_REMOVED);
    const bool marked = pending.state & MS_REMOVE;
    song->setCheckState(kColCheck, marked ? Qt::Checked : Qt::Unchecked);
    if (marked)
        paintRow(song, markedColor(), false);
    if (pending.state & MS_REMOVED) {
        song->setFlags(song->flags() & ~Qt::ItemIsEnabled);
        paintRow(song, removedColor(), false);
        song->setIcon(kColUndo, SharedIcon(g_pReset));
    }
    // The songs that stay lead their group.
    if (marked)
        group->addChild(song);
    else
        group->insertChild(0, song);
    group->setText(kColSize, QString::number(group->childCount()) + tr(" duplicates"));
    settleGroup(group);
}

// A group's box says what a removal does with it: ticked while one of its
// copies still there is marked. So a continued run, which has the marks
// alone, shows the boxes as the user left them.
void CDuplicate::settleGroup(QTreeWidgetItem* group)
{
    if (const bool taken = hasMarkedCopy(group); taken != isRowChecked(group))
        group->setCheckState(kColCheck, taken ? Qt::Checked : Qt::Unchecked);
}

void CDuplicate::Calculate()
{
    if (hasRowsToShow()) {
        m_bCalculateWaiting = true;
        m_pDrainTimer->start();
        return;
    }
    runCalculate();
}

void CDuplicate::runCalculate()
{
    for (int g = 0; g < m_pDuplicateTree->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = m_pDuplicateTree->topLevelItem(g);
        int removed = 0;
        for (int c = 0; c < group->childCount(); ++c) {
            if (!isRowEnabled(group->child(c))) {
                ++removed;
                emit AddFixMissNum(1);
            }
        }
        if (removed + 1 == group->childCount())
            emit AddFixMissNum(1);
    }
    // Sorting comes on without a column: the groups keep their order, the
    // kept songs lead, until the user picks a column to sort by.
    m_pDuplicateTree->header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_pDuplicateTree->setSortingEnabled(true);
    // A continued or reopened run: the removals made before stay, with
    // their undo, and the header says so beside what the scan found.
    if (const int removed = RemovedSongs(); removed > 0)
        emit StartFixAll(scannedText() + QLatin1Char(' ') + removedText(removed));
    updateRemove();
}

// The group boxes say it: each is ticked while a copy of its group still
// there is marked.
bool CDuplicate::hasSongsToRemove() const
{
    for (int g = 0; g < m_pDuplicateTree->topLevelItemCount(); ++g) {
        if (isRowChecked(m_pDuplicateTree->topLevelItem(g)))
            return true;
    }
    return false;
}

void CDuplicate::updateRemoveLater()
{
    if (m_bRemoveUpdatePosted)
        return;
    m_bRemoveUpdatePosted = true;
    QMetaObject::invokeMethod(this, &CDuplicate::updateRemove, Qt::QueuedConnection);
}

// Remove offers what a press would do: move a marked song, or make again
// the end of a removal that did not land.
void CDuplicate::updateRemove()
{
    m_bRemoveUpdatePosted = false;
    emit SetRemoveEnable(m_iRemovalEnded != 0 || hasSongsToRemove());
}

// A copy's box, or a group's: the group's box and its copies' marks agree
// both ways, and what shows is what the working database holds.
void CDuplicate::ItemSelected(QTreeWidgetItem* row, int)
{
    if (!row || !isRowEnabled(row))
        return;
    marksFollowBoxes({isSongRow(row) ? row->parent() : row}, {row}, false);
}

// Check All and Uncheck All have set every group's box: the copies of the
// groups whose box their marks no longer agree with follow.
void CDuplicate::GroupsChecked()
{
    QVector<QTreeWidgetItem*> groups;
    for (int g = 0; g < m_pDuplicateTree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = m_pDuplicateTree->topLevelItem(g);
        if (isRowChecked(group) != hasMarkedCopy(group))
            groups.append(group);
    }
    marksFollowBoxes(groups, QSet<const QTreeWidgetItem*>(groups.cbegin(), groups.cend()), true);
}

// "Check selected" or "Uncheck selected" has set the boxes of rows.
void CDuplicate::RowsChecked(const QList<QTreeWidgetItem*>& rows)
{
    QVector<QTreeWidgetItem*> groups;
    QSet<const QTreeWidgetItem*> set;
    QSet<const QTreeWidgetItem*> seen;
    for (QTreeWidgetItem* row : rows) {
        if (!row || !isRowEnabled(row))
            continue;
        set.insert(row);
        QTreeWidgetItem* group = isSongRow(row) ? row->parent() : row;
        if (!seen.contains(group)) {
            seen.insert(group);
            groups.append(group);
        }
    }
    marksFollowBoxes(groups, set, true);
}

// The marks follow boxes just set (set): a copy's its own box, the copies
// of a group whose box was set that box (those the scan marked, or none).
// Where that would leave a group no song, the user is asked first, and
// without a Yes the group keeps the marks it has. All of it is stored at
// once; a bulk change tells the tree nothing row by row, and it repaints
// once.
void CDuplicate::marksFollowBoxes(const QVector<QTreeWidgetItem*>& groups, const QSet<const QTreeWidgetItem*>& set,
                                  bool bulk)
{
    QVector<MarkChange> changes;
    QVector<MarkChange> emptying;  // of groups that would keep no song
    QVector<MarkChange> marks;
    for (QTreeWidgetItem* group : groups) {
        marks.clear();
        appendMarks(group, set, marks);
        (wouldRemoveAll(group, marks) ? emptying : changes) += marks;
    }
    if (!emptying.isEmpty() && !confirmRemovingAll()) {
        for (MarkChange& change : emptying)
            change.marked = change.state & MS_REMOVE;
    }
    changes += emptying;
    std::optional<CQuietRows> quiet;
    if (bulk)
        quiet.emplace(m_pDuplicateTree);
    storeMarks(changes);
    for (QTreeWidgetItem* group : groups)
        settleGroup(group);
    updateRemoveLater();
}

bool CDuplicate::confirmRemovingAll()
{
    return QMessageBox::question(this, QString(), tr("Are you sure you want to remove all files?"),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

// The group's copies still there whose mark or box differs from what the
// boxes in set now ask for, appended to marks.
void CDuplicate::appendMarks(QTreeWidgetItem* group, const QSet<const QTreeWidgetItem*>& set,
                             QVector<MarkChange>& marks) const
{
    const bool groupSet = set.contains(group);
    const bool take = isRowChecked(group);
    for (int c = 0; c < group->childCount(); ++c) {
        QTreeWidgetItem* song = group->child(c);
        if (!song || !isRowEnabled(song))
            continue;
        const bool songSet = set.contains(song);
        if (!songSet && !groupSet)
            continue;
        const int state = storedState(song);
        const bool shown = isRowChecked(song);
        const bool marked = songSet ? shown : take && (state & MS_SCAN_REMOVE);
        if (marked != shown || marked != bool(state & MS_REMOVE))
            marks.append({song, marked, state});
    }
}

// Whether changes mark a song and leave none of the group unmarked; a box
// a click changed already counts as it shows.
bool CDuplicate::wouldRemoveAll(const QTreeWidgetItem* group, const QVector<MarkChange>& changes)
{
    int unmarked = 0;
    bool marking = false;
    for (int c = 0; c < group->childCount(); ++c) {
        const QTreeWidgetItem* song = group->child(c);
        unmarked += song && isRowChecked(song) ? 0 : 1;
    }
    for (const MarkChange& change : changes) {
        marking = marking || change.marked;
        if (change.marked != isRowChecked(change.row))
            unmarked += change.marked ? -1 : 1;
    }
    return marking && unmarked == 0;
}

// The song's state word; 0 when there is none to read.
int CDuplicate::storedState(QTreeWidgetItem* song) const
{
    const int state = m_pMusicLink ? m_pMusicLink->GetMusicState(treeItem(song)->GetID()) : -1;
    return state < 0 ? 0 : state;
}

// The marks go into the working database in one transaction of their own
// before the boxes show them; when that fails, every box shows what is
// stored still and the status line says why.
void CDuplicate::storeMarks(const QVector<MarkChange>& changes)
{
    QVector<void*> tracks;
    QVector<int> states;
    tracks.reserve(changes.size());
    states.reserve(changes.size());
    for (const MarkChange& change : changes) {
        const int next = change.marked ? (change.state | MS_REMOVE) : (change.state & ~MS_REMOVE);
        if (next != change.state) {
            tracks.append(treeItem(change.row)->GetID());
            states.append(next);
        }
    }
    const int stored = tracks.isEmpty() || !m_pMusicLink ? 0 : m_pMusicLink->SetMusicStates(tracks, states);
    if (stored != 0)
        emit StartFixAll(tr("The marks could not be stored: %1.").arg(CStorageFailure::Reason(stored)));
    for (const MarkChange& change : changes) {
        const bool marked = stored == 0 ? change.marked : bool(storedState(change.row) & MS_REMOVE);
        change.row->setCheckState(kColCheck, marked ? Qt::Checked : Qt::Unchecked);
        paintRow(change.row, marked ? markedColor() : plainColor(), true);
    }
}

void CDuplicate::ItemClicked(QTreeWidgetItem* row, int column)
{
    if (!row)
        return;
    switch (column) {
    case kColCheck:
        // The click has changed the box already.
        ItemSelected(row, kColCheck);
        break;
    case kColPlay:
        if (isSongRow(row) && isRowEnabled(row)) {
            m_pDuplicateTree->setCurrentItem(row);
            PlayMusic();
        }
        break;
    case kColUndo:
        if (!isRowEnabled(row))
            undoRemoval(treeItem(row));
        break;
    case kColReveal:
        if (isSongRow(row) && isRowEnabled(row))
            ShowMusicInWindow(row->text(kColPath), SayThrough(this, &CDuplicate::StartFixAll));
        break;
    default:
        break;
    }
}

void CDuplicate::CurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (isSongRow(current)) {
        if (current != m_pPlayItem)
            current->setIcon(kColPlay, SharedIcon(current->text(kColPath).isEmpty() ? g_pIconNull : g_pIconPlay));
        else if (m_iPlayState == PS_STOPPED)
            current->setIcon(kColPlay, SharedIcon(g_pIconPlay));
    }
    if (previous && previous != current && isSongRow(previous)
        && !(previous == m_pPlayItem && m_iPlayState == PS_PLAYING))
        previous->setIcon(kColPlay, SharedIcon(g_pIconNull));
}

bool CDuplicate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pDuplicateTree->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Leave && m_bHandCursor) {
        m_bHandCursor = false;
        setCursor(Qt::ArrowCursor);
        return true;
    }
    if (event->type() != QEvent::MouseMove)
        return QWidget::eventFilter(watched, event);
    const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
    QTreeWidgetItem* row = m_pDuplicateTree->itemAt(pos);
    const int column = m_pDuplicateTree->header()->logicalIndexAt(pos.x());
    bool wanted = false;
    if (isSongRow(row)) {
        wanted = (column == kColPlay && !row->icon(kColPlay).isNull())
            || (column == kColUndo && !isRowEnabled(row)) || (column == kColReveal && isRowEnabled(row));
    }
    if (wanted == m_bHandCursor)
        return QWidget::eventFilter(watched, event);
    m_bHandCursor = wanted;
    setCursor(wanted ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return true;
}

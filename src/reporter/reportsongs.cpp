#include "reporter/reportsongs.h"

#include "treeitem.h"

#include <QAbstractItemModel>
#include <QListWidget>
#include <QTreeWidget>

#include <utility>

void CReportSongs::Count::add(const Count& other, int sign)
{
    for (int kind = 0; kind <= CAT_UNWRITABLE; ++kind)
        heldOpen[kind] += sign * other.heldOpen[kind];
    openUnrecognized += sign * other.openUnrecognized;
    fixedUnrecognized += sign * other.fixedUnrecognized;
    songs += sign * other.songs;
    openSongs += sign * other.openSongs;
}

CReportSongs::CReportSongs(CountOf countOf, WaitingOf waitingOf, WaitingCount waitingCount)
    : m_countOf(std::move(countOf)), m_waitingOf(std::move(waitingOf)), m_waitingCount(std::move(waitingCount))
{
}

void CReportSongs::Watch(QListWidget* grid, QTreeWidget* artist, QTreeWidget* album, QTreeWidget* unwritable,
                         QTreeWidget* unrecognized)
{
    m_pGrid = grid;
    m_pTrees[0] = artist;
    m_pTrees[1] = album;
    m_pTrees[2] = unwritable;
    m_pTrees[3] = unrecognized;
    watch(grid->model());
    for (QTreeWidget* tree : m_pTrees)
        watch(tree->model());
}

// A row put in or taken out: the index may hold a row that is gone. A row
// moved within its list (a sort) stays the song's.
void CReportSongs::watch(QAbstractItemModel* model)
{
    const auto forget = [this] { m_bIndexed = false; };
    connect(model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(model, &QAbstractItemModel::modelReset, this, forget);
}

void CReportSongs::rebuild()
{
    m_songs.clear();
    const auto song = [this](void* track) -> Rows& {
        Rows& rows = m_songs[track].rows;
        rows.track = track;
        return rows;
    };
    for (int i = 0; i < m_pGrid->count(); ++i) {
        auto* tile = static_cast<CListItem*>(m_pGrid->item(i));
        if (Rows& rows = song(tile->GetID()); !rows.tile)
            rows.tile = tile;
    }
    CTreeItem* Rows::*const members[] = {&Rows::artist, &Rows::album, &Rows::unwritable, &Rows::unrecognized};
    for (int list = 0; list < 4; ++list) {
        QTreeWidget* tree = m_pTrees[list];
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            auto* row = static_cast<CTreeItem*>(tree->topLevelItem(i));
            if (Rows& rows = song(row->GetID()); !(rows.*members[list]))
                rows.*members[list] = row;
        }
    }
    m_songs.remove(nullptr);
    m_bIndexed = true;
    MarkStale();
}

void CReportSongs::MarkStale()
{
    m_bStale = true;
    ForgetWaiting();
}

void CReportSongs::ForgetWaiting()
{
    m_bWaitingKnown = false;
    for (Song& song : m_songs)
        song.waiting = -1;
}

int CReportSongs::Waiting()
{
    if (!m_bWaitingKnown) {
        m_iWaiting = m_waitingCount();
        m_bWaitingKnown = true;
    }
    return m_iWaiting;
}

void CReportSongs::Prepare(void* track)
{
    if (!m_bIndexed)
        rebuild();
    const auto it = m_songs.find(track);
    if (it != m_songs.end() && it->waiting == -1)
        it->waiting = m_waitingOf(track);
}

void CReportSongs::Forget()
{
    m_songs.clear();
    m_bIndexed = false;
    MarkStale();
}

CReportSongs::Rows CReportSongs::Of(void* track)
{
    if (!m_bIndexed)
        rebuild();
    const auto it = m_songs.constFind(track);
    return it == m_songs.cend() ? Rows{track} : it->rows;
}

void CReportSongs::Recount(void* track)
{
    if (!m_bIndexed || m_bStale)
        return;  // the next Totals() counts every song
    const auto it = m_songs.find(track);
    if (it == m_songs.end())
        return;
    m_totals.add(it->count, -1);
    it->count = m_countOf(it->rows);
    m_totals.add(it->count, 1);
    // What waits changes by this song's difference, when it was asked
    // before the change; otherwise the engine counts again when asked.
    if (it->waiting == -1 && !m_bWaitingKnown)
        return;
    const int now = m_waitingOf(track);
    if (it->waiting == -1)
        m_bWaitingKnown = false;
    else
        m_iWaiting += now - it->waiting;
    it->waiting = now;
}

const CReportSongs::Count& CReportSongs::Totals()
{
    if (!m_bIndexed)
        rebuild();
    if (!m_bStale)
        return m_totals;
    m_totals = Count();
    for (Song& song : m_songs) {
        song.count = m_countOf(song.rows);
        m_totals.add(song.count, 1);
    }
    m_bStale = false;
    return m_totals;
}

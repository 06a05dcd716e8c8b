// Where each song of the report has its rows, and the counts its score,
// badges and summaries are made of, kept as running totals: a tick or an
// edit counts its own song again, never the whole report. GUI thread only.
#pragma once

#include "reporter/reporttypes.h"

#include <QHash>
#include <QObject>

#include <functional>

class CListItem;
class CTreeItem;
class QAbstractItemModel;
class QListWidget;
class QTreeWidget;

class CReportSongs : public QObject
{
public:
    // A song's rows: the first of each list that shows it (a list shows a
    // song once).
    struct Rows
    {
        void* track = nullptr;
        CListItem* tile = nullptr;
        CTreeItem* artist = nullptr;
        CTreeItem* album = nullptr;
        CTreeItem* unwritable = nullptr;
        CTreeItem* unrecognized = nullptr;
    };
    // What one song adds to the report's counts; the totals are their sums.
    struct Count
    {
        // By category kind: its rows shown fixed whose fix is not written
        // (unticked, or refused by the last apply).
        int heldOpen[CAT_UNWRITABLE + 1] = {};
        int openUnrecognized = 0;            // problems its unrecognized row leaves open
        int fixedUnrecognized = 0;           // found or typed there, not counted by a category
        int songs = 0;                       // 1: listed outside the unwritable list
        int openSongs = 0;                   // 1: listed, and something of it left open
        void add(const Count& other, int sign);
    };
    using CountOf = std::function<Count(const Rows&)>;
    using WaitingOf = std::function<int(void* track)>;
    using WaitingCount = std::function<int()>;

    // countOf counts one song; waitingOf says whether Apply would write a
    // track (1) or not (0), waitingCount how many tracks it would write,
    // listed or not.
    CReportSongs(CountOf countOf, WaitingOf waitingOf, WaitingCount waitingCount);

    // The lists whose rows are indexed: a row put in or taken out of one
    // makes the index and the totals be built again when next asked.
    void Watch(QListWidget* grid, QTreeWidget* artist, QTreeWidget* album, QTreeWidget* unwritable,
               QTreeWidget* unrecognized);
    // The song's rows; all null for a track no list shows.
    Rows Of(void* track);
    // Lets go of every row, before the lists are emptied.
    void Forget();
    // The song counted again after its rows or its values changed; the
    // totals follow.
    void Recount(void* track);
    // Before the user changes the song (a tick, an edit): whether Apply
    // writes it now, so that Recount after the change can count what waits
    // by the difference.
    void Prepare(void* track);
    // Every song counted again at the next Totals(): after work that may
    // have changed any of them (a run, an apply, the settings).
    void MarkStale();
    const Count& Totals();
    // The tracks Apply would write now: the engine's count, asked once
    // after work that may have changed any track (ForgetWaiting), then kept
    // by the difference each song's change makes.
    int Waiting();
    void ForgetWaiting();

private:
    struct Song
    {
        Rows rows;
        Count count;
        int waiting = -1;  // whether Apply writes it; -1 not asked since a change
    };
    void watch(QAbstractItemModel* model);
    void rebuild();

    CountOf m_countOf;
    WaitingOf m_waitingOf;
    WaitingCount m_waitingCount;
    QListWidget* m_pGrid = nullptr;
    QTreeWidget* m_pTrees[4] = {};  // artist, album, unwritable, unrecognized
    QHash<void*, Song> m_songs;
    Count m_totals;
    int m_iWaiting = 0;
    bool m_bWaitingKnown = false;
    bool m_bIndexed = false;
    bool m_bStale = true;
};

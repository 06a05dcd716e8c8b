// Filling the report from the analysis, the check boxes and the score.
//
// AddReportItem runs on the main window's analysis thread while that thread
// holds the pause mutex the GUI thread locks to pause it, so it must never
// wait for the GUI thread. It reads the engine, prepares plain rows and
// puts them into the page's inbox, which the GUI thread drains in slices;
// every call that reads the lists flushes the rest first, so nothing
// overtakes a row still queued.
#include "reporter/analyreport.h"

#include "common.h"
#include "information/modifymusicinfo.h"
#include "musiclink.h"
#include "reporter/reportlists.h"
#include "reportrow.h"
#include "sharedimages.h"
#include "treeitem.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTreeWidget>

#include <utility>

namespace {

QFont missingFont()
{
    QFont font = QApplication::font();
    font.setPointSize(11);
    font.setItalic(true);
    return font;
}

// Decodes the track's artwork bytes and saves them where the engine keeps
// its current artwork. Any thread: QImage, not QPixmap.
bool exportArtwork(CMusicLink* link, void* track, const QString& path)
{
    void* data = nullptr;
    int length = 0;
    bool saved = false;
    if (link->GetiTunesArtwork(track, &data, length) == 0 && data && length > 0) {
        QImage image;
        saved = image.loadFromData(static_cast<const uchar*>(data), length) && image.save(path);
    }
    if (data)
        link->ReleaseiTunesArtwork(&data);
    return saved;
}

} // namespace

namespace {

CReportRow readRow(CMusicLink* link, void* track, int absence, bool whole)
{
    CReportRow row;
    row.track = track;
    row.absence = absence;
    // Not the working copy: a found value the settings keep out of the song
    // is never written, and after an apply the song holds what was.
    tagMMusicInfo info;
    if (!link || link->GetAppliedMusicInfo(track, info) != 0)
        return row;
    row.hasInfo = true;
    row.name = info.strName;
    row.artist = info.strArtist;
    row.album = info.strAlbum;
    if (!whole)
        return row;
    CFormatTime(info.strTotalTime, row.time);
    row.path = info.strLocation;
    row.persistentId = info.strPersistentID;
    return row;
}

} // namespace

CReportRow CReportRow::Read(CMusicLink* link, void* track, int absence)
{
    return readRow(link, track, absence, true);
}

CReportRow CReportRow::ReadValues(CMusicLink* link, void* track)
{
    return readRow(link, track, 0, false);
}

QString FROMUTF8(const QString& value, const QString& name)
{
    return value.isEmpty() ? QStringLiteral("Unknown %1").arg(name) : value;
}

void ShowRowTexts(QTreeWidgetItem* item, const CRowColumns& columns, const QString& title,
                  const QString& artist, const QString& album)
{
    item->setText(columns.title, title);
    item->setToolTip(columns.title, title);
    item->setData(0, Qt::AccessibleTextRole, title);
    item->setText(columns.artist, artist);
    item->setText(columns.album, album);
}

void SetRowTick(QTreeWidgetItem* item, bool ticked)
{
    const Qt::CheckState state = ticked ? Qt::Checked : Qt::Unchecked;
    if (item->checkState(0) != state)
        item->setCheckState(0, state);
}

void SetRowMark(QTreeWidgetItem* item, const QIcon& mark)
{
    if (item->icon(5).cacheKey() != mark.cacheKey())
        item->setIcon(5, mark);
}

void ShowRowTexts(QListWidgetItem* tile, const QString& title)
{
    tile->setText(title);
    tile->setToolTip(title);
    tile->setData(Qt::AccessibleTextRole, title);
}

QPixmap LibraryPicture(CMusicLink* link, void* track)
{
    void* data = nullptr;
    int length = 0;
    QPixmap picture;
    if (link->GetiTunesArtwork(track, &data, length) == 0 && data)
        picture.loadFromData(static_cast<const uchar*>(data), uint(length));
    if (data)
        link->ReleaseiTunesArtwork(&data);
    else if (g_xFailedX)
        picture = *g_xFailedX;
    return picture;
}

CQuietLists::CQuietLists(std::initializer_list<QAbstractItemView*> views)
{
    for (QAbstractItemView* view : views)
        m_views.emplace_back(view, view->model()->blockSignals(true));
}

CQuietLists::~CQuietLists()
{
    // A repaint, not a change of every row: told of one, a tree measures
    // each row again and a grid lays every tile out again. The rows keep
    // their sizes; their boxes, marks and texts are read at the paint.
    for (const auto& [view, wasQuiet] : m_views) {
        view->model()->blockSignals(wasQuiet);
        view->viewport()->update();
    }
}

QIcon RowThumbnail(const QPixmap& picture)
{
    return QIcon(picture.scaled(30, 30, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

int CAnalyReport::AddReportItem(void* track, int absence, int state, long long, bool)
{
    if (m_bExit || !m_pMusicLink)
        return 0;
    const int mask = m_iAnalyzeMask;
    CReportDelivery entry;
    entry.run = m_inbox.Run();
    entry.state = state;
    if ((absence & MF_FILE) && track) {
        if (!(mask & MF_FILE))
            return 0;
        entry.unwritable = true;
    } else if (track) {
        entry.artist = absence & mask & MF_ARTIST;
        entry.album = absence & mask & MF_ALBUM;
        entry.artwork = absence & mask & MF_ARTWORK;
    }
    if (!entry.unwritable && !entry.artist && !entry.album && !entry.artwork)
        return 0;
    entry.row = CReportRow::Read(m_pMusicLink, track, absence);
    if (!entry.row.hasInfo)
        return 0;
    if (entry.artwork) {
        QString path;
        m_pMusicLink->GetMusicArtwork(track, path);
        if (!path.isEmpty()) {
            if (exportArtwork(m_pMusicLink, track, path))
                entry.artworkPath = path;
            else
                WriteUILog(QStringLiteral("pixmap.loadFromData Failed: PID:%1 picPath:%2")
                               .arg(entry.row.persistentId, path));
        }
    }
    m_inbox.Push(std::move(entry));
    return 0;
}

// Rows made from one batch of entries, inserted list by list in one go: a
// view told of each row alone spends most of the fill on the telling.
struct CAnalyReport::NewRows
{
    QList<QListWidgetItem*> grid;
    QList<QTreeWidgetItem*> artist, album, unwritable;

    QList<QTreeWidgetItem*>& of(int kind) { return kind == 1 ? unwritable : kind == 2 ? artist : album; }
};

void CAnalyReport::applyEntries(const CReportInbox::Batch& entries)
{
    NewRows rows;
    auto insertRows = [this, &rows] {
        for (QListWidgetItem* item : std::as_const(rows.grid))
            m_pListArtwork->addItem(item);
        m_pTreeArtist->addTopLevelItems(rows.artist);
        m_pTreeAlbum->addTopLevelItems(rows.album);
        m_pTreeNotExist->addTopLevelItems(rows.unwritable);
        rows = NewRows();
    };
    for (const CReportDelivery& entry : entries) {
        if (entry.kind == CReportDelivery::TRACK) {
            applyEntry(entry, rows);
            continue;
        }
        insertRows();
        if (entry.run != m_inbox.Run())
            continue;
        if (entry.kind == CReportDelivery::SCORE)
            scoreNow();
        else
            showNow(entry.kind == CReportDelivery::SHOW_SELECT);
    }
    insertRows();
}

void CAnalyReport::applyEntry(const CReportDelivery& entry, NewRows& rows)
{
    if (entry.run != m_inbox.Run() || m_bExit)
        return;
    const CReportRow& row = entry.row;
    if (entry.unwritable) {
        appendTreeItem(row, m_pTreeNotExist, 1, (entry.state & MF_FILE) ? Qt::Unchecked : Qt::Checked,
                       entry.state & MS_REMOVED, &rows);
        return;
    }
    if (entry.artist)
        appendTreeItem(row, m_pTreeArtist, 2, (entry.state & MF_ARTIST) ? Qt::Unchecked : Qt::Checked, false, &rows);
    if (entry.album)
        appendTreeItem(row, m_pTreeAlbum, 3, (entry.state & MF_ALBUM) ? Qt::Unchecked : Qt::Checked, false, &rows);
    if (!entry.artwork)
        return;
    CListItem* item = appendArtworkItem(row, (entry.state & MF_ARTWORK) ? Qt::Unchecked : Qt::Checked, &rows);
    if (!entry.artworkPath.isEmpty()) {
        item->m_iArtworkCount = 1;
        item->SetItemState(CListItem::IS_FIXED, false);
        item->SetFixState(DS_DONE);
        item->SetArtworkPath(entry.artworkPath);
        ++m_pListArtwork->m_iSuccessNum;
    }
}

CListItem* CAnalyReport::appendArtworkItem(const CReportRow& row, Qt::CheckState check, NewRows* rows)
{
    auto* item = new CListItem(row.track, row.absence, nullptr);
    item->setData(Qt::TextAlignmentRole, int(Qt::AlignHCenter | Qt::AlignBottom));
    item->setSizeHint(QSize(108, 128));
    ShowRowTexts(item, row.name);
    item->setFont(missingFont());
    item->SetPath(row.path);
    item->SetPersistentID(row.persistentId);
    item->SetCheckState(check, false);
    if (rows)
        rows->grid.append(item);
    else
        m_pListArtwork->addItem(item);
    return item;
}

CTreeItem* CAnalyReport::appendTreeItem(const CReportRow& row, QTreeWidget* tree, int kind,
                                        Qt::CheckState check, bool fixed, NewRows* rows)
{
    auto* item = new CTreeItem(nullptr);
    item->SetCtlParam(row.track, row.absence);
    if (kind != 1) {
        item->setCheckState(0, check);
    } else {
        item->setText(6, row.path);
        item->setToolTip(6, row.path);
    }
    ShowRowTexts(item, kCategoryColumns, row.name, FROMUTF8(row.artist, tr("Artist")), FROMUTF8(row.album, tr("Album")));
    item->setText(1, row.time);
    item->SetPath(row.path);
    item->SetPersistentID(row.persistentId);
    auto* widget = static_cast<CFailedTreeWidget*>(tree);
    const bool hasField = kind == 3 ? !row.album.isEmpty() : !row.artist.isEmpty();
    if (kind == 2 || kind == 3) {
        const int column = kind == 3 ? 3 : 2;
        if (!hasField) {
            item->setForeground(column, m_clrBlue);
            item->setFont(column, missingFont());
        } else {
            fixed = true;
        }
    }
    if (fixed) {
        if (g_pOK)
            item->setIcon(5, *g_pOK);
        item->SetFixState(DS_DONE);
        ++widget->m_iSuccessNum;
    }
    item->setSizeHint(0, QSize(300, 25));
    if (rows)
        rows->of(kind).append(item);
    else
        tree->addTopLevelItem(item);
    return item;
}

int CAnalyReport::AddTreeItem(void* track, int absence, QTreeWidget* tree, int kind, Qt::CheckState check,
                              bool fixed)
{
    if (!m_pMusicLink)
        return 0;
    const CReportRow row = CReportRow::Read(m_pMusicLink, track, absence);
    if (!row.hasInfo)
        return -1;
    appendTreeItem(row, tree, kind, check, fixed);
    return 0;
}

void CAnalyReport::AddArtworkItem_temp(void* track, int absence, Qt::CheckState check)
{
    if (!(absence & MF_ARTWORK) || !m_pMusicLink)
        return;
    const CReportRow row = CReportRow::Read(m_pMusicLink, track, absence);
    if (!row.hasInfo)
        return;
    CListItem* item = appendArtworkItem(row, check);
    const int candidates = m_pMusicLink->GetArtworkConut(track);
    if (candidates > 1)
        item->SetListButShow(true);
    if (candidates >= 0)
        item->m_iArtworkCount = candidates;
    QString path;
    m_pMusicLink->GetMusicArtwork(track, path);
    if (!path.isEmpty()) {
        item->SetArtworkPath(path);
        item->SetItemState(CListItem::IS_FIXED, true);
        item->SetFixState(DS_DONE);
        ++m_pListArtwork->m_iSuccessNum;
    }
}

int CAnalyReport::problemFieldsOf(CTreeItem* unrecognized) const
{
    return unrecognized->GetAbsenceType() & m_iAnalyzeMask & (MF_TITLE | MF_ARTIST | MF_ALBUM | MF_ARTWORK);
}

bool CAnalyReport::keepsUnticked(void* track, int field) const
{
    if ((field != MF_ARTIST && field != MF_ALBUM) || !m_pMusicLink)
        return false;
    // Unticked, the field is not written: the song carries the library's.
    tagMMusicInfo carried;
    if (m_pMusicLink->GetAppliedMusicInfo(track, carried) != 0)
        return false;
    return !(field == MF_ARTIST ? carried.strArtist : carried.strAlbum).isEmpty();
}

int CAnalyReport::openFieldsOf(CTreeItem* unrecognized) const
{
    const tagMMusicInfo* info = nullptr;
    if (!m_pMusicLink || m_pMusicLink->GetMusicInfo(unrecognized->GetID(), &info, INFO_NEW) != 0 || !info)
        return 0;
    QString path;
    m_pMusicLink->GetMusicArtwork(unrecognized->GetID(), path);
    const int both = unrecognized->GetAbsenceType() & m_iAnalyzeMask;
    // Nothing found for it reached its file.
    if (refusedByApply(unrecognized->GetID()))
        return problemFieldsOf(unrecognized);
    return ((both & MF_TITLE) && info->strName.isEmpty() ? MF_TITLE : 0)
           | ((both & MF_ARTIST) && info->strArtist.isEmpty() ? MF_ARTIST : 0)
           | ((both & MF_ALBUM) && info->strAlbum.isEmpty() ? MF_ALBUM : 0)
           | ((both & MF_ARTWORK) && path.isEmpty() ? MF_ARTWORK : 0);
}

CReportSongs::Count CAnalyReport::countOf(const CReportSongs::Rows& rows) const
{
    CReportSongs::Count count;
    void* track = rows.track;
    const bool refused = refusedByApply(track);
    // The fields a fixed row of a category closes for the song, ticked or
    // not: what the unrecognized row counts beyond them.
    int closedFields = 0;
    bool listed = false, open = false;
    const auto note = [&](tagDownloadState fix, bool ticked, int kind, int field) {
        listed = true;
        const bool fixed = fix == DS_DONE;
        const bool held = heldOpen(track, ticked, field);
        if (fixed && held)
            ++count.heldOpen[kind];
        open = open || !fixed || held;
        if (fixed && !refused)
            closedFields |= field;
    };
    if (rows.tile)
        note(rows.tile->GetFixState(), rows.tile->GetCheckState() == Qt::Checked, CAT_ARTWORK, MF_ARTWORK);
    if (rows.artist)
        note(rows.artist->GetFixState(), rows.artist->checkState(0) == Qt::Checked, CAT_ARTIST, MF_ARTIST);
    if (rows.album)
        note(rows.album->GetFixState(), rows.album->checkState(0) == Qt::Checked, CAT_ALBUM, MF_ALBUM);
    // A missing file's box says whether it goes, not whether a fix is
    // written; it is never looked up, so its song is never one fixed.
    if (rows.unwritable && rows.unwritable->GetFixState() == DS_DONE && refused)
        ++count.heldOpen[CAT_UNWRITABLE];
    if (rows.unrecognized) {
        listed = true;
        const int openFields = openFieldsOf(rows.unrecognized);
        count.openUnrecognized = qPopulationCount(uint(openFields));
        // A song whose lookup found its cover but not its album keeps its
        // tile, fixed, in the grid and waits here for the album: its cover
        // is one problem fixed, counted with the grid's.
        count.fixedUnrecognized =
            qPopulationCount(uint(problemFieldsOf(rows.unrecognized) & ~openFields & ~closedFields));
        open = open || openFields != 0;
    }
    count.songs = listed ? 1 : 0;
    count.openSongs = listed && open ? 1 : 0;
    return count;
}

int CAnalyReport::CalculateScore()
{
    return m_inbox.QueueBehind(CReportDelivery::SCORE) ? -1 : scoreNow();
}

int CAnalyReport::scoreNow()
{
    flushPendingTicks();
    showTicksAndMarks();
    m_songs.MarkStale();
    return reportScore();
}

int CAnalyReport::reportScore()
{
    int open = 0;
    for (int kind : {CAT_ARTWORK, CAT_ARTIST, CAT_ALBUM, CAT_UNWRITABLE, CAT_UNRECOGNIZED})
        open += openIn(kind);
    const CReportSongs::Count& totals = m_songs.Totals();
    emit ReportFixInfo(open, PROGRESS_FULL);
    // The end of a fixing run also says why songs were not looked up.
    const QString unreached = std::exchange(m_bRunEnding, false) ? unreachedSentence() : QString();
    auto said = [&unreached](const QString& text) { return unreached.isEmpty() ? text : text + QLatin1Char(' ') + unreached; };
    emit EndFialedState(open == 0);
    // The library is cleaned once its files hold the results, not before:
    // what waits is IsNeedApply's, the engine's count kept with the ticks
    // and edits since.
    if (open == 0 && !m_bNeedApply && m_iApplyUnreached == 0 && m_songs.Waiting() == 0) {
        emit StartFixAll(said(tr("Congratulations, your music library is 100% cleaned!")));
        return open;
    }
    const int songs = totals.songs - totals.openSongs;
    const int fixed = fixedCount(CAT_ARTWORK) + fixedCount(CAT_ARTIST) + fixedCount(CAT_ALBUM)
                      + fixedCount(CAT_UNWRITABLE) + totals.fixedUnrecognized;
    emit StartFixAll(said(open == 0 ? tr("Fixed %1 song(s), %2 problem(s). The results are ready to apply.")
                                          .arg(songs).arg(fixed)
                                    : tr("Fixed %1 song(s), %2 problem(s). Still %3 problem(s) not fixed.")
                                          .arg(songs).arg(fixed).arg(open)));
    return open;
}

bool CAnalyReport::IsNeedFix()
{
    m_inbox.Flush();
    flushPendingTicks();
    for (int i = 0; i < m_pListArtwork->count(); ++i)
        if (static_cast<CListItem*>(m_pListArtwork->item(i))->GetFixState() == DS_NONE)
            return true;
    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(m_pTreeArtist), static_cast<QTreeWidget*>(m_pTreeAlbum)})
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (static_cast<CTreeItem*>(tree->topLevelItem(i))->GetFixState() == DS_NONE)
                return true;
    for (int i = 0; i < m_pTreeNotExist->topLevelItemCount(); ++i) {
        auto* item = static_cast<CTreeItem*>(m_pTreeNotExist->topLevelItem(i));
        if (item->data(0, Qt::CheckStateRole).toInt() == Qt::Checked && item->GetFixState() == DS_NONE)
            return true;
    }
    return false;
}

void CAnalyReport::changeChecked(void* track, int bit, int check)
{
    if (!m_pMusicLink)
        return;
    // Typing still open in the editor came before the tick: it goes in
    // first, or its commit would tick the song again and the untick would
    // hold back the value typed before it. Refused, the box goes back.
    flushPendingTicks();
    m_songs.Prepare(track);
    const bool committed = m_pModifyInfo->Track() != track || m_pModifyInfo->ModifyMusic();
    const int state = m_pMusicLink->GetMusicState(track);
    if (state == -1)
        return;
    const int next = check == Qt::Unchecked ? state | bit : state & ~bit;
    if (committed && next != state)
        m_pMusicLink->SetMusicState(track, next);
    // An unticked fix is not written: every view of the song shows what
    // its file keeps, and its marks are open again.
    showSongAgain(track, committed && next != state && check != Qt::Unchecked ? bit : 0);
    if (m_pModifyInfo->Track() == track)
        m_pModifyInfo->ShowAppliedAgain();
}

void CAnalyReport::ArtworkChangeChecked(QListWidgetItem* item)
{
    if (auto* tile = static_cast<CListItem*>(item))
        changeChecked(tile->GetID(), MF_ARTWORK, tile->GetCheckState());
}

void CAnalyReport::ArtistChangeChecked(QTreeWidgetItem* item, int column)
{
    if (item && column == 0)
        changeChecked(static_cast<CTreeItem*>(item)->GetID(), MF_ARTIST, item->data(0, Qt::CheckStateRole).toInt());
}

void CAnalyReport::AlbumChangeChecked(QTreeWidgetItem* item, int column)
{
    if (item && column == 0)
        changeChecked(static_cast<CTreeItem*>(item)->GetID(), MF_ALBUM, item->data(0, Qt::CheckStateRole).toInt());
}

void CAnalyReport::NotExistChangeChecked(QTreeWidgetItem* item, int column)
{
    if (item && column == 0)
        changeChecked(static_cast<CTreeItem*>(item)->GetID(), MF_FILE, item->data(0, Qt::CheckStateRole).toInt());
}

void CAnalyReport::ArtworkUncheckedAll(int unchecked)
{
    tickAll(CAT_ARTWORK, MF_ARTWORK, unchecked);
}

void CAnalyReport::ArtistUncheckedAll(int unchecked)
{
    tickAll(CAT_ARTIST, MF_ARTIST, unchecked);
}

void CAnalyReport::AlbumUncheckedAll(int unchecked)
{
    tickAll(CAT_ALBUM, MF_ALBUM, unchecked);
}

void CAnalyReport::tickAll(int kind, int bit, int unchecked)
{
    if (!m_pMusicLink)
        return;
    m_inbox.Flush();
    flushPendingTicks();
    // The engine still holds each song's tick from before: only the songs
    // whose tick changes are shown again. An unticked fix is not written,
    // and counts open.
    m_pendingTicks = CPendingTicks{{}, 0, kind, !unchecked, m_pendingTicks.run + 1};
    const auto note = [&](void* track) {
        const int state = m_pMusicLink->GetMusicState(track);
        if (state != -1 && bool(state & bit) != bool(unchecked))
            m_pendingTicks.tracks << track;
    };
    if (kind == CAT_ARTWORK) {
        for (int i = 0; i < m_pListArtwork->count(); ++i)
            note(static_cast<CListItem*>(m_pListArtwork->item(i))->GetID());
    } else {
        auto* tree = static_cast<QTreeWidget*>(listOfKind(kind));
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            note(static_cast<CTreeItem*>(tree->topLevelItem(i))->GetID());
    }
    m_pMusicLink->ChangeAllMusicState(bit, unchecked);
    // Every track of the engine took the tick, listed or not: what waits is
    // counted once, when the score needs it.
    m_songs.ForgetWaiting();
    showPendingTicks(false);
}

// Tens of thousands of songs take longer to show than a person waits for a
// window that does not answer: a slice each turn of the event loop, and
// their count, the score and the badges after the last. Whatever reads the
// rows or the counts meanwhile shows the rest first (flushPendingTicks).
void CAnalyReport::showPendingTicks(bool all)
{
    constexpr qint64 kSliceMs = 30;
    CPendingTicks& pending = m_pendingTicks;
    if (pending.kind == 0)
        return;
    QElapsedTimer slice;
    slice.start();
    {
        const CQuietLists quiet({m_pListArtwork, m_pTreeArtist, m_pTreeAlbum});
        while (pending.next < pending.tracks.size() && (all || slice.elapsed() < kSliceMs)) {
            void* track = pending.tracks.at(pending.next++);
            showTicked(m_songs.Of(track), pending.kind, pending.ticked);
            m_songs.Recount(track);
        }
    }
    if (pending.next < pending.tracks.size()) {
        QMetaObject::invokeMethod(this, [this, run = ++pending.run] {
            if (run == m_pendingTicks.run)
                showPendingTicks(false);
        }, Qt::QueuedConnection);
        return;
    }
    const bool editorsSong = pending.tracks.contains(m_pModifyInfo->Track());
    pending = CPendingTicks{{}, 0, 0, false, pending.run};
    reportScore();
    refreshBadges();
    if (editorsSong)
        m_pModifyInfo->ShowAppliedAgain();
}

void CAnalyReport::NotExistUncheckedAll(int unchecked)
{
    if (m_pMusicLink)
        m_pMusicLink->ChangeAllMusicState(MF_FILE, unchecked);
}

// Writing a finished lookup into its row (texts, icons, colours, counts),
// freeing its converter slot and deleting its WAV file; and carrying a hand
// edit into the track's rows. GUI thread only.
#include "reporter/analyreport.h"

#include "common.h"
#include "config.h"
#include "information/modifymusicinfo.h"
#include "musiclink.h"
#include "reporter/reportlists.h"
#include "reporter/temporarywav.h"
#include "reportrow.h"
#include "treeitem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>

#include <utility>

namespace {

// Only a file of our own, directly in the music folder, is ever deleted.
void removeWav(const QString& path)
{
    RemoveTemporaryWav(CConfig::instance()->GetMusicPath(), path);
}

} // namespace

void CAnalyReport::UpateMusicArtworkState(void* track)
{
    const bool success = track && m_pMusicLink->DownloadGetGNArtworkState(track) == DS_DONE;
    const int slot = m_slots.SlotOfTrack(track, false);
    if (slot < 0 || m_track[slot].kind != TK_ARTWORK) {
        WriteUILog(QStringLiteral("Update MusicArtworkState error"));
        return;
    }
    auto* item = static_cast<CListItem*>(m_track[slot].item);
    WriteUILog(QStringLiteral("Update Music Artwork State ok! ID:%1 Name:%2 %3")
                   .arg(item->GetPersistentID(), item->text(), success ? QStringLiteral("Success") : QStringLiteral("Failed.")));
    QString path;
    if (success)
        m_pMusicLink->GetMusicArtwork(track, path);
    if (path.isEmpty()) {
        if (g_pimgFailed)
            item->setIcon(*g_pimgFailed);
        item->SetItemState(CListItem::IS_FAILED, true);
        item->SetFixState(DS_FAILED);
    } else {
        const int candidates = m_pMusicLink->GetArtworkConut(track);
        if (candidates >= 2)
            item->SetListButShow(true);
        if (candidates >= 0)
            item->m_iArtworkCount = candidates;
        item->SetArtworkPath(path);
        item->SetItemState(CListItem::IS_FIXED, false);
        item->SetFixState(DS_DONE);
        ++m_pListArtwork->m_iSuccessNum;
    }
    if (success)
        showTileValues(item);
    m_slots.Free(slot);
    m_pListArtwork->PushFlashItem(slot, item);
    removeWav(item->GetConverPath());
}

void CAnalyReport::UpateMusicAttrState(void* track, QTreeWidget* tree, int column, int kind)
{
    if (!tree)
        return;
    const bool success = track && m_pMusicLink->DownloadGNInfoState(track) == DS_DONE;
    const int slot = m_slots.SlotOfTrack(track, true);
    if (slot < 0)
        return;
    auto* item = static_cast<CTreeItem*>(m_track[slot].item);
    const bool album = kind == 3;
    const int field = album ? 3 : 2;
    const QString what = album ? QStringLiteral("Album") : QStringLiteral("Artist");
    auto fail = [&](const QString& log) {
        item->SetFixState(DS_FAILED);
        if (g_pFailed)
            item->setIcon(column, *g_pFailed);
        item->setText(field, tr("Failed"));
        item->setForeground(field, m_clrRed);
        WriteUILog(log);
    };
    if (!success) {
        fail(QStringLiteral("Update Music %1 ok! PID:%2 Failed.")
                 .arg(album ? QStringLiteral("Album ") : QStringLiteral("Artist"), item->GetPersistentID()));
    } else {
        const CReportRow row = CReportRow::Read(m_pMusicLink, track, item->GetAbsenceType());
        const QString failedLine = QStringLiteral("Update Music %1 ok! PID:%2 Name:%3 Failed.").arg(what, item->GetPersistentID());
        if (!row.hasInfo) {
            // No record to read a name from: the row's own title stands in.
            fail(failedLine.arg(item->text(0)));
        } else {
            showFoundTexts(item, row);
            if ((album ? row.album : row.artist).isEmpty()) {
                fail(failedLine.arg(row.name));
            } else {
                markTreeFixed(item, static_cast<CFailedTreeWidget*>(tree), field, column);
                WriteUILog(QStringLiteral("Update Music %1 ok! PID:%2 Name:%3 Success.")
                               .arg(what, item->GetPersistentID(), row.name));
            }
        }
    }
    removeWav(item->GetConverPath());
    m_slots.Free(slot);
}

void CAnalyReport::Failed_UpateAttrState_temp(void* track)
{
    const int infoState = track ? m_pMusicLink->DownloadGNInfoState(track) : DS_FAILED;
    const int artworkState = track ? m_pMusicLink->DownloadGetGNArtworkState(track) : DS_FAILED;
    const int slot = m_slots.SlotOfTrack(track, false);
    if (slot < 0)
        return;
    auto* item = static_cast<CTreeItem*>(m_track[slot].item);
    const int absence = item->GetAbsenceType();
    const CReportRow row = CReportRow::Read(m_pMusicLink, track, absence);
    const bool infoFailed = (absence & (MF_ARTIST | MF_ALBUM)) && infoState != DS_DONE;
    const bool artworkFailed = (absence & MF_ARTWORK) && artworkState != DS_DONE;
    if ((absence & MF_ARTWORK) && artworkState == DS_DONE) {
        QString path;
        m_pMusicLink->GetMusicArtwork(track, path);
        if (!path.isEmpty())
            item->setIcon(1, RowThumbnail(QPixmap(path)));
    }
    if (row.hasInfo)
        ShowRowTexts(item, kUnrecognizedColumns, FROMUTF8(row.name, QString()),
                     FROMUTF8(row.artist, QStringLiteral("Artist")), FROMUTF8(row.album, QStringLiteral("Album")));
    if (!infoFailed && !artworkFailed) {
        item->SetFixState(DS_DONE);
        if (g_pOK)
            item->setIcon(8, *g_pOK);
        if (m_pMusicLink->GetMusicState(track) != 0)
            m_pMusicLink->SetMusicState(track, 0);
    } else {
        item->SetFixState(DS_FAILED);
        if (g_pFailed)
            item->setIcon(8, *g_pFailed);
    }
    WriteUILog(QStringLiteral("Update FixFailed State ok! PID:%1 Name:%2")
                   .arg(item->GetPersistentID(), row.hasInfo ? row.name : item->text(2)));
    removeWav(item->GetConverPath());
    m_slots.Free(slot);
}

void CAnalyReport::showTileValues(CListItem* tile)
{
    const CReportRow row = CReportRow::Read(m_pMusicLink, tile->GetID(), tile->GetAbsenceType());
    if (row.hasInfo)
        ShowRowTexts(tile, row.name);
}

void CAnalyReport::ShowAppliedValues()
{
    m_inbox.Flush();
    flushPendingTicks();
    {
        const CQuietLists quiet({m_pListArtwork, m_pTreeArtist, m_pTreeAlbum, m_pTreeFailed});
        QSet<void*> shown;
        const auto showOnce = [&](void* track) {
            if (track && !shown.contains(track)) {
                shown.insert(track);
                showSong(m_songs.Of(track));
            }
        };
        for (int i = 0; i < m_pListArtwork->count(); ++i)
            showOnce(static_cast<CListItem*>(m_pListArtwork->item(i))->GetID());
        for (QTreeWidget* tree : {static_cast<QTreeWidget*>(m_pTreeArtist), static_cast<QTreeWidget*>(m_pTreeAlbum)})
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                showOnce(static_cast<CTreeItem*>(tree->topLevelItem(i))->GetID());
        for (const auto& [tree, columns] : {std::pair<QTreeWidget*, CRowColumns>{m_pTreeNotExist, kCategoryColumns},
                                            {m_pTreeFailed, kUnrecognizedColumns}}) {
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                auto* item = static_cast<CTreeItem*>(tree->topLevelItem(i));
                const CReportRow row = CReportRow::ReadValues(m_pMusicLink, item->GetID());
                if (row.hasInfo)
                    ShowRowTexts(item, columns, row.name, FROMUTF8(row.artist, tr("Artist")),
                                 FROMUTF8(row.album, tr("Album")));
            }
        }
    }
    // What the settings let an apply write decides what waits.
    m_songs.ForgetWaiting();
    m_pModifyInfo->ShowAppliedAgain();
}

void CAnalyReport::EditFixItem(void* track)
{
    // A hand edit waits to be written when the apply would write it (the
    // engine counts it with what waits): one that only empties a found
    // field leaves nothing for that song, and the close does not ask.
    // Its new texts may move its row in a sorted list under the press that
    // committed it: the highlight goes back to the editor's song.
    followEditorLater();
    flushPendingTicks();
    const CReportSongs::Rows rows = m_songs.Of(track);
    if (!showSong(rows))
        return;
    if (CTreeItem* item = rows.unrecognized) {
        item->SetFixState(DS_DONE);
        if (FailedToSuccess(item)) {
            // The removal moves the current row; the editor must not
            // follow it. An edit made while a fixing run goes on or waits
            // paused is not the run's end: the window would leave the run
            // for the apply step while it still converts, and a paused run
            // would start again.
            const EFixState running = m_eFixState;
            m_eFixState = FS_RUN;
            delete m_pTreeFailed->takeTopLevelItem(m_pTreeFailed->indexOfTopLevelItem(item));
            followEditorLater();
            ShowReport(false);
            CalculateScore();
            if (running == FS_IDLE)
                emit ReportFixAllComplete();
            m_eFixState = running;
            return;
        }
        const CReportRow row = CReportRow::Read(m_pMusicLink, track, 0);
        ShowRowTexts(item, kUnrecognizedColumns, row.name, FROMUTF8(row.artist, tr("Artist")),
                     FROMUTF8(row.album, tr("Album")));
        item->setIcon(1, RowThumbnail(LibraryPicture(m_pMusicLink, track)));
    }
    countSongAgain(track);
}

void CAnalyReport::showSongAgain(void* track, int ticked)
{
    if (showSong(m_songs.Of(track), ticked))
        countSongAgain(track);
}

// The song's tick or values changed, not the whole report's: its own count
// changes the totals, and the score and the badges say them.
void CAnalyReport::countSongAgain(void* track)
{
    // A count still queued behind rows on their way counts every song.
    if (!m_inbox.QueueBehind(CReportDelivery::SCORE)) {
        m_songs.Recount(track);
        reportScore();
    }
    refreshBadges();
}

bool CAnalyReport::showSong(const CReportSongs::Rows& rows, int ticked)
{
    const CReportRow row = CReportRow::ReadValues(m_pMusicLink, rows.track);
    if (!row.hasInfo)
        return false;
    const int state = m_pMusicLink->GetMusicState(rows.track);
    if (rows.tile)
        showTile(rows.tile, row, state);
    if (rows.artist)
        showCategoryRow(rows.artist, CAT_ARTIST, row, state, ticked & MF_ARTIST);
    if (rows.album)
        showCategoryRow(rows.album, CAT_ALBUM, row, state, ticked & MF_ALBUM);
    return true;
}

void CAnalyReport::showTicked(const CReportSongs::Rows& rows, int kind, bool ticked)
{
    if (kind == CAT_ARTWORK) {
        if (rows.tile)
            rows.tile->SetCheckState(ticked ? Qt::Checked : Qt::Unchecked, false);
        return;
    }
    const CReportRow row = CReportRow::ReadValues(m_pMusicLink, rows.track);
    if (!row.hasInfo)
        return;
    // The tick is the state word's bit of this category; the other row of
    // the song keeps its own.
    const int state = ticked ? 0 : (kind == CAT_ALBUM ? MF_ALBUM : MF_ARTIST);
    if (rows.artist)
        showCategoryRow(rows.artist, CAT_ARTIST, row, kind == CAT_ARTIST ? state : -1, kind == CAT_ARTIST && ticked);
    if (rows.album)
        showCategoryRow(rows.album, CAT_ALBUM, row, kind == CAT_ALBUM ? state : -1, kind == CAT_ALBUM && ticked);
}

void CAnalyReport::showTile(CListItem* tile, const CReportRow& row, int state)
{
    ShowRowTexts(tile, row.name);
    if (state != -1)
        tile->SetCheckState((state & MF_ARTWORK) ? Qt::Unchecked : Qt::Checked, false);
    QString path;
    m_pMusicLink->GetMusicArtwork(row.track, path);
    if (!path.isEmpty())
        tile->SetArtworkPath(path);
    else if (tile->GetFixState() == DS_DONE)
        reopenTile(tile);
    if (const int n = m_pMusicLink->GetArtworkConut(row.track); n >= 1)
        tile->m_iArtworkCount = n;
    m_pListArtwork->viewport()->update();
}

// The cover found for the song is no longer its own (the album or artist
// it was found by was typed over): its artwork is open again, for the next
// Fix All to look up by what the song carries now.
void CAnalyReport::reopenTile(CListItem* tile)
{
    tile->SetArtworkPath(QString());
    tile->SetListButShow(false);
    tile->m_iArtworkCount = 0;
    tile->SetFixState(DS_NONE);
    tile->SetItemState(CListItem::IS_NORMAL, true);
    --m_pListArtwork->m_iSuccessNum;
}

void CAnalyReport::showCategoryRow(CTreeItem* item, int kind, const CReportRow& row, int state, bool ticked)
{
    const bool album = kind == CAT_ALBUM;
    const int column = album ? kCategoryColumns.album : kCategoryColumns.artist;
    const QString& value = album ? row.album : row.artist;
    if (state != -1)
        SetRowTick(item, !(state & (album ? MF_ALBUM : MF_ARTIST)));
    // While a run goes on its rows' marks are its own: a row waiting for
    // its lookup is marked when the lookup ends. Outside one, a field
    // emptied by hand is open, and no lookup fills it again: the row is
    // no longer fixed, nor waiting for a run, until the user types a
    // value. A row a run has still to look up is the run's, unless the
    // user's tick let its value go: a saved run's row whose typed value an
    // untick held back was opened without a mark. An unticked row shows
    // the song's own value, which is empty: that is no emptying.
    bool emptied = false;
    if (m_eFixState == FS_IDLE && item->checkState(0) == Qt::Checked) {
        auto* tree = static_cast<CFailedTreeWidget*>(listOfKind(kind));
        const tagDownloadState fix = item->GetFixState();
        if (!value.isEmpty() && (fix == DS_FAILED || (ticked && fix == DS_NONE))) {
            markTreeFixed(item, tree, column);
        } else if (value.isEmpty() && fix == DS_DONE) {
            item->SetFixState(DS_FAILED);
            item->setForeground(column, m_clrBlue);
            --tree->m_iSuccessNum;
            emptied = true;
        }
    }
    // A failed row keeps the word of its failure while nothing is written
    // there: "Failed", or the emptied field's "Unknown".
    const bool keepWord = value.isEmpty() && item->GetFixState() == DS_FAILED && !emptied;
    ShowRowTexts(item, kCategoryColumns, row.name,
                 keepWord && !album ? item->text(column) : FROMUTF8(row.artist, tr("Artist")),
                 keepWord && album ? item->text(column) : FROMUTF8(row.album, tr("Album")));
    if (emptied)
        SetRowMark(item, QIcon());
    showFixedMark(item, kind);
}

void CAnalyReport::showFixedMark(CTreeItem* item, int kind)
{
    if (item->GetFixState() != DS_DONE)
        return;
    const int column = kind == CAT_ALBUM ? kCategoryColumns.album : kCategoryColumns.artist;
    const bool written = !heldOpen(item->GetID(), item->checkState(0) == Qt::Checked,
                                   kind == CAT_ALBUM ? MF_ALBUM : MF_ARTIST);
    SetRowMark(item, written && g_pOK ? *g_pOK : QIcon());
    item->setForeground(column, written ? m_clrBlack : m_clrBlue);
}

void CAnalyReport::showTicksAndMarks()
{
    const CQuietLists quiet({m_pListArtwork, m_pTreeArtist, m_pTreeAlbum});
    for (int i = 0; i < m_pListArtwork->count(); ++i) {
        auto* tile = static_cast<CListItem*>(m_pListArtwork->item(i));
        if (const int state = m_pMusicLink->GetMusicState(tile->GetID()); state != -1)
            tile->SetCheckState((state & MF_ARTWORK) ? Qt::Unchecked : Qt::Checked, false);
    }
    for (int kind : {CAT_ARTIST, CAT_ALBUM}) {
        auto* tree = static_cast<QTreeWidget*>(listOfKind(kind));
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            auto* item = static_cast<CTreeItem*>(tree->topLevelItem(i));
            if (const int state = m_pMusicLink->GetMusicState(item->GetID()); state != -1)
                SetRowTick(item, !(state & (kind == CAT_ALBUM ? MF_ALBUM : MF_ARTIST)));
            showFixedMark(item, kind);
        }
    }
}

// Where the report page meets the track information editor below its lists.
#include "reporter/analyreport.h"

#include "information/modifymusicinfo.h"
#include "reporter/reportlists.h"
#include "treeitem.h"

#include <QStackedWidget>

#include <utility>

void CAnalyReport::editorSetItem(int absence, void* track)
{
    // Its edit, when one comes, changes what waits by this song alone.
    m_songs.Prepare(track);
    m_pModifyInfo->SetItem(absence, track);
    // A refused or failed commit kept the editor on its song: the highlight
    // goes back there.
    if (m_pModifyInfo->Track() != track)
        followEditorLater();
}

// Forgets the editor's track without committing its edits, and hides it.
void CAnalyReport::editorForget()
{
    m_pModifyInfo->HideModify();
    m_pModifyInfo->setHidden(true);
}

// Shows the editor on track with its detail area open. The track is handed
// over before the area opens, so opening loads it once: handed over to an
// open area it would first commit the track the area had just loaded.
void CAnalyReport::editorShow(int absence, void* track)
{
    m_pModifyInfo->setHidden(false);
    editorSetItem(absence, track);
    if (m_pModifyInfo->isHidden())
        m_pModifyInfo->EditHide();
}

// A row the user chose. The editor may have been hidden on the way here (the
// unwritable list, a preview, a fixing run): it shows again on that row, as
// the first showing of a category shows it. Shown already, it takes the
// row as it stands, collapsed or open as the user left it.
void CAnalyReport::editorChoose(int absence, void* track)
{
    if (static_cast<const QWidget*>(m_pModifyInfo)->isHidden())
        editorShow(absence, track);
    else
        editorSetItem(absence, track);
}

bool CAnalyReport::editorOpen() const
{
    return !m_pModifyInfo->isHidden();
}

// A press on a row runs the current-row change, and with it the commit that
// may take the last song out of the list, before it selects what lies
// under the pointer: the highlight is put right once the press has ended.
void CAnalyReport::followEditorLater()
{
    if (std::exchange(m_bFollowEditorQueued, true))
        return;
    QMetaObject::invokeMethod(this, [this] { followEditor(); }, Qt::QueuedConnection);
}

void CAnalyReport::followEditor()
{
    m_bFollowEditorQueued = false;
    if (m_bExit || m_eFixState != FS_IDLE || static_cast<const QWidget*>(m_pModifyInfo)->isHidden())
        return;
    QWidget* list = m_pListStack->currentWidget();
    if (list == m_pListArtwork)
        followEditorIn(m_pListArtwork);
    else if (auto* tree = qobject_cast<QTreeWidget*>(list))
        followEditorIn(tree);
}

// The editor's song is highlighted, alone. A song that left the list
// leaves the editor to the row the list moved on to, unless what the user
// typed for it still waits on screen.
void CAnalyReport::followEditorIn(QListWidget* grid)
{
    QListWidgetItem* row = grid == m_pListArtwork ? m_songs.Of(m_pModifyInfo->Track()).tile : nullptr;
    if (!row) {
        row = grid->currentItem();
        if (!row || m_pModifyInfo->HasEdit())
            return;
        m_pModifyInfo->SetItem(static_cast<CListItem*>(row)->GetAbsenceType(), static_cast<CListItem*>(row)->GetID());
    }
    grid->setCurrentItem(row, QItemSelectionModel::ClearAndSelect);
}

void CAnalyReport::followEditorIn(QTreeWidget* tree)
{
    const CReportSongs::Rows rows = m_songs.Of(m_pModifyInfo->Track());
    QTreeWidgetItem* row = tree == m_pTreeArtist  ? rows.artist
                           : tree == m_pTreeAlbum ? rows.album
                           : tree == m_pTreeFailed ? rows.unrecognized
                                                   : rows.unwritable;
    if (!row) {
        row = tree->currentItem();
        if (!row || m_pModifyInfo->HasEdit())
            return;
        m_pModifyInfo->SetItem(static_cast<CTreeItem*>(row)->GetAbsenceType(), static_cast<CTreeItem*>(row)->GetID());
    }
    tree->setCurrentItem(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

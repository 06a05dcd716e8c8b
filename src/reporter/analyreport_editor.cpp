// Where the report page meets the track information editor below its lists.
#include "reporter/analyreport.h"

#include "information/modifymusicinfo.h"

void CAnalyReport::editorSetItem(int absence, void* track)
{
    m_pModifyInfo->SetItem(absence, track);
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
    m_pModifyInfo->SetItem(absence, track);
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

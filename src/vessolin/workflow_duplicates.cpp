// The window's side of duplicates: the duplicate page, its Scan request,
// the removal on the apply thread and the Remove button.
#include "vessolin/mainui.h"

#include "common.h"
#include "config.h"
#include "customcontrols/customcontrols.h"
#include "reporter/duplicate.h"
#include "treeobj/treeobj.h"
#include "vessolin/applythread.h"

#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QStackedWidget>

void CMainUI::Duplicate()
{
    Advance(EV_DUPLICATE_PAGE);
    SetPhasePicture(QStringLiteral("duplicate"), QString(), 0);
    // No scan of this page has run: a score here would be another run's.
    HideScore();
    m_pProgressStack->setCurrentIndex(1);
    ShowTips({tr("Let Vessolin help you clean-up duplicate songs in your music library!")});
    m_pStatusLabel->setText(tr("Drag-and-drop or Add music files or folder(s) to find duplicates."));
    m_pPageStack->setCurrentIndex(PAGE_DUPLICATE);
    m_pTopStack->setCurrentIndex(HEADER_WORK);
    m_pDuplicate->ClearTrash();
}

void CMainUI::ScanDuplicate()
{
    QStringList names;
    m_pDuplicate->GetMusicNames(names);
    if (names.isEmpty())
        return;
    LoadStartParam(names, g_strDBName, RUN_DUP_FILES);
}

void CMainUI::RemoveDuplicate()
{
    if (!MainStateTakes(m_state, EV_APPLY_START))
        return;
    if (CConfig::instance()->GetMsgInfo() == 0) {
        CMessgboxEx confirm(this);
        if (confirm.exec() != 1)
            return;
    }
    if (!Advance(EV_APPLY_START))
        return;
    SetBusyOverlay(1);
    ShowTips({tr("Vessolin is cleaning up duplicate songs.")});
    m_pProgressStack->setCurrentIndex(1);
    m_pStatusLabel->setText(tr("Removing duplicates music, please wait..."));
    // The rows and marks are the page's widgets: taken here, on the GUI
    // thread, with the preview stopped, before the thread works on them.
    m_pDuplicate->PrepareRemove();
    m_pApplyThread->Start(CApplyThread::AW_REMOVAL, m_iRun);
}

void CMainUI::SetRemoveEnable(bool enabled)
{
    m_pRemoveBut->setEnabled(enabled);
}

void CMainUI::UndoRemoval(QTreeWidgetItem* row)
{
    if (!Advance(EV_UNDO_START))
        return;
    SetBusyOverlay(1);
    m_pDuplicate->PrepareUndo(row);
    m_pApplyThread->Start(CApplyThread::AW_UNDO, m_iRun);
}

void CMainUI::UndoEnded(int run)
{
    if (run != m_iRun || !Advance(EV_UNDO_END))
        return;
    SetBusyOverlay(0);
    // The removal's congratulation stands while a song it took stays
    // removed; the page's status line already says what does.
    if (m_pDuplicate->RemovedSongs() == 0)
        ShowDuplicatesFoundTips();
}

void CMainUI::ShowDuplicatesFoundTips()
{
    ShowTips({tr("Duplicates found. Let me help you remove them and keep your library clean."),
              tr("Dear, why not let me help you clean up duplicates immediately?"),
              tr("Duplicates appeared. Wanna tidy them and make your library clean?"),
              tr("Duplicates found. Click Remove to clean up duplicates easily.")});
}

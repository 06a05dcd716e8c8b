// The window's side of fixing and applying: Fix All and Refix, the score
// and progress the report page reports, the end of a fixing run, the apply
// with its replace question, and the apply's end.
#include "vessolin/mainui.h"

#include "common.h"
#include "config.h"
#include "customcontrols/customcontrols.h"
#include "information/modifymusicinfo.h"
#include "reporter/analyreport.h"
#include "reporter/duplicate.h"
#include "reporter/storagefailure.h"
#include "treeobj/treeobj.h"
#include "vessolin/analyzethread.h"
#include "vessolin/applythread.h"

#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>

#include <memory>

namespace {

constexpr int kMetaFields = MF_TITLE | MF_ARTIST | MF_ALBUM | MF_YEAR | MF_GENRE;

// The apply's last word: the state it ends in, then what it could not write.
QString withFailures(const QString& text, const QString& failures)
{
    return failures.isEmpty() ? text : text + QLatin1Char(' ') + failures;
}

} // namespace

void CMainUI::Fixall()
{
    // The run hides the editor: what was typed there goes in first.
    if (CommitOpenEditThen([this] { Fixall(); }))
        return;
    if (!Advance(EV_FIX_START))
        return;
    StartFixing(true);
    m_pAnalyReport->SetArtworkState(CTL_RUN);
    m_pAnalyReport->SetFixState(CAnalyReport::FS_RUN);
    m_pAnalyReport->StopPlay();
    m_pAnalyReport->FixAnalyList();
}

void CMainUI::ButControl()
{
    if (CommitOpenEditThen([this] { ButControl(); }))
        return;
    if (m_pAnalyReport->IsNeedFix()) {
        Fixall();
        return;
    }
    if (!Advance(EV_FIX_START))
        return;
    StartFixing(false);
    m_pAnalyReport->StartFixFailed();
}

// The look of a fixing run; the picture changes only for a whole run.
void CMainUI::StartFixing(bool all)
{
    SetProgress(0);
    if (all)
        SetPhasePicture(QStringLiteral("fix_bg"), QStringLiteral("fix"), 1);
    m_pTipsLabel->setHidden(true);
    m_pProgressStack->setCurrentIndex(0);
    SetProgressColours(true);
}

void CMainUI::ReportFixInfo(int open, int progress)
{
    if (open >= 0) {
        m_dScore = PROGRESS_FULL - QuartersOff(open, m_dItemScore);
        if (m_dScore + QuartersOff(1, m_dItemScore) > PROGRESS_FULL) {
            m_dScore = PROGRESS_FULL;
            Advance(EV_PROBLEMS_LEFT, 0);
        } else if (m_dScore <= 0) {
            m_dScore = 0;
        }
        ShowScore();
        // A count the report page took after the walk (a reopened project's,
        // once its queued rows are in) moves the score the advice is for.
        if (m_state.iState == MW_ANALYSING && m_state.iSubState == SUB_FINISHED && !m_state.bDuplicates
            && m_pPageStack->currentIndex() == PAGE_REPORT)
            ShowReportTips();
    }
    UpdateProcess(progress);
}

void CMainUI::AddFixMissNum(int count)
{
    if (count == 0)
        return;
    m_dScore += count * m_dItemScore;
    // Within one track's weight of full is full: no rounding leaves 99.
    if (m_dScore + m_dItemScore > PROGRESS_FULL)
        m_dScore = PROGRESS_FULL;
    else if (m_dScore <= 0)
        m_dScore = 0;
    ShowScore();
}

void CMainUI::EndFialedState(bool ended)
{
    Advance(EV_PROBLEMS_LEFT, ended ? 0 : 1);
}

void CMainUI::MoveFailedItemState()
{
    Advance(EV_MOVE_FAILED);
    m_pStatusLabel->setText(tr("Processing failed songs list, please wait..."));
    SetBusyOverlay(1);
}

void CMainUI::MoveFailedItemStateOK()
{
    Advance(EV_MOVE_FAILED_DONE);
    SetBusyOverlay(0);
    if (m_bApplyAfterMove) {
        m_bApplyAfterMove = false;
        ApplyBeforeClose();
    }
}

void CMainUI::ReportFixAllComplete()
{
    if (!Advance(EV_FIX_END))
        return;
    m_pProgressStack->setCurrentIndex(1);
    // The page counted what is left just before, and its status line says
    // what was fixed and what was not, or that the results are ready to
    // apply: while they wait to be written nothing congratulates, the
    // apply's end does (ShowApplyEnd).
    if (m_dScore < PROGRESS_FULL || m_pAnalyReport->IsNeedApply()) {
        HideTips();
        SetPhasePicture(QStringLiteral("fix_end_bg"), QString(), 0);
        return;
    }
    ShowCongratulations();
}

// Only where nothing waits to be written: the closing tip that asks for
// the apply ("Congrats! Your library looks great now. You can apply all
// the results now.") would ask for one that has run or has nothing to do.
void CMainUI::ShowCongratulations()
{
    ShowTips({tr("Relax now. Let me take you to start a great music feast."),
              tr("Well done. You have defeated most of other computers. Just enjoy your music now.")});
    SetPhasePicture(QStringLiteral("fix_end_bg"), QStringLiteral("fix_end"), 1);
}

void CMainUI::AcceptDowldInfo(void* track, int absence, int type, int state)
{
    // The page drops a result once its exit flag is set.
    m_pAnalyReport->FixCallBrack(track, absence, type, state);
}

void CMainUI::ApplyiTunes()
{
    if (!MainStateTakes(m_state, EV_APPLY_START))
        return;
    CConfig* config = CConfig::instance();
    if ((config->Replace & OPT_REPLACE_META) && (config->Replace & kMetaFields)) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, QString(), tr("Are you sure you want to replace songs meta and apply the result?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // No never cancels: the apply goes on without replacing, now and
        // later, and the report shows what it writes so.
        if (answer == QMessageBox::No) {
            config->Replace &= ~OPT_REPLACE_META;
            m_pAnalyReport->ShowAppliedValues();
        }
    }
    // The question's own event loop may have let the state move on.
    if (!MainStateTakes(m_state, EV_APPLY_START))
        return;
    CommitOpenEdits();
}

// The apply thread reads the tracks' working copies: an edit still open in
// the track editor is written to them first.
void CMainUI::CommitOpenEdits()
{
    if (!CommitOpenEditThen([this] { StartApply(); }))
        StartApply();
}

// An edit still open in the track editor is part of the run. Its write is
// an SQLite commit, so it runs on the apply thread as a disk step; the
// report hears of the edit before next runs, as after any other edit. An
// edit that is refused (an emptied title, a year no tag holds) or cannot be
// stored stops the step that asked, with the edit still on screen: true
// then too.
bool CMainUI::CommitOpenEditThen(std::function<void()> next, std::function<void()> withoutEdit)
{
    CModifyMusicInfo* editor = m_pAnalyReport->ModifyInfo();
    // Taken only where the step may start: a taken edit lives nowhere else.
    if (!editor || editor->isHidden() || !MainStateTakes(m_state, EV_DISK_STEP))
        return false;
    auto edit = std::make_shared<tagEditCommit>();
    QString refused;
    switch (editor->TakePendingEdit(*edit, withoutEdit ? &refused : nullptr)) {
    case CModifyMusicInfo::EDIT_REFUSED:
        WriteUILog(QStringLiteral("The open edit was refused; the step waits for the user"));
        if (withoutEdit)
            OfferToDiscardEdit(refused,
                               tr("Discard your changes and close the window? Cancel keeps them in the track editor."),
                               withoutEdit);
        return true;
    case CModifyMusicInfo::EDIT_TAKEN:
        break;
    default:
        return false;
    }
    CMusicLink* link = m_pMusicLink;
    auto result = std::make_shared<int>(0);
    const bool started = StartDiskStep([link, edit, result] { *result = CModifyMusicInfo::CommitEdit(link, *edit); },
                                       [this, editor, edit, result, next = std::move(next),
                                        withoutEdit = std::move(withoutEdit)] {
                                           if (*result != 0) {
                                               EditNotStored(*edit, *result, withoutEdit);
                                               return;
                                           }
                                           editor->EditCommitted(*edit);
                                           next();
                                       });
    if (!started)
        WriteUILog(QStringLiteral("The open edit could not be written: the window's own disk work runs"));
    return true;
}

// Said on the status line, as a failed apply is. Nothing of the edit waits
// in the engine, so no close asks about it; the editor still shows it.
void CMainUI::EditNotStored(const tagEditCommit& edit, int code, const std::function<void()>& withoutEdit)
{
    // Named as its rows and the editor name it.
    tagMMusicInfo shown;
    const QString title = m_pMusicLink->GetAppliedMusicInfo(edit.track, shown) == 0 ? shown.strName : QString();
    WriteUILog(QStringLiteral("The open edit could not be stored: %1").arg(code));
    m_pStatusLabel->setText(CStorageFailure::EditNotStored(title, code));
    if (withoutEdit)
        OfferToDiscardEdit(CStorageFailure::EditNotStoredAtClose(title, code), QString(), withoutEdit);
}

// A way out that could only wait for an edit that cannot be stored (a disk
// that stays full, a title the user will not give) would keep the user in
// the window for good: where the step can go on without the edit, the user
// chooses. Queued: a close that asked is still in its close event, which
// takes no second close.
void CMainUI::OfferToDiscardEdit(const QString& text, const QString& question, const std::function<void()>& withoutEdit)
{
    QMessageBox box(QMessageBox::Warning, tr("Your changes could not be stored"), text,
                    QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(question);
    box.setDefaultButton(QMessageBox::Cancel);
    if (box.exec() != QMessageBox::Discard)
        return;
    WriteUILog(QStringLiteral("The open edit was discarded by the user"));
    m_pAnalyReport->ModifyInfo()->HideModify();
    QMetaObject::invokeMethod(this, withoutEdit, Qt::QueuedConnection);
}

// False when the state no longer takes the apply (Home came meanwhile).
bool CMainUI::StartApply()
{
    const bool insideFixing = m_state.iState == MW_FIXING;
    if (!Advance(EV_APPLY_START)) {
        // Nothing will close the window after an apply that never began.
        m_bCloseAfterApply = false;
        return false;
    }
    // Results of a walk that found nothing are applied from where it ended.
    if (m_state.iOutcome == OUT_REPORT)
        m_pPageStack->setCurrentIndex(PAGE_REPORT);
    SetBusyOverlay(1);
    if (insideFixing) {
        m_iSavedProgress = m_pProgressBar->value();
        SetProgress(0);
    } else {
        m_pProgressStack->setCurrentIndex(0);
    }
    m_pStatusLabel->setText(tr("Applying the results, please wait a moment."));
    m_pApplyThread->Start(CApplyThread::AW_APPLY, m_iRun);
    return true;
}

void CMainUI::UpdataApplyOK(int run)
{
    if (run != m_iRun)
        return;
    const bool insideFixing = m_state.bApplyInFix;
    // Work that did not reach the disk finishes nothing: what was applied
    // or removed waits to be pressed again.
    const int removalEnd = m_state.bDuplicates ? m_pDuplicate->RemovalEndResult() : 0;
    const bool landed = m_state.bDuplicates ? removalEnd == 0 : m_pAnalyReport->ApplyLanded();
    // After a walk that found nothing the link offers to apply until
    // nothing waits.
    const bool stillWaiting = m_state.bResultsWait && m_pAnalyReport->WaitingSongs() > 0;
    if (!Advance(landed ? EV_APPLY_END : EV_APPLY_FAILED, stillWaiting ? 1 : 0))
        return;
    if (!m_state.bDuplicates)
        TakeApplyFailedFiles();
    SetBusyOverlay(0);
    if (m_state.bDuplicates) {
        ShowRemovalEnd();
    } else if (insideFixing) {
        // Back in the paused fixing run, where it stood.
        m_pStatusLabel->setText(withFailures(tr("Paused."), m_pAnalyReport->ApplyFailureText()));
        SetProgress(m_iSavedProgress);
        m_iSavedProgress = -1;
    } else {
        ShowApplyEnd(landed);
    }
    if (!m_bCloseAfterApply)
        return;
    // Done with either way: a close the window refuses now must not come
    // back at the end of a later apply. The apply's last word is shown
    // before the close stops the run and says so.
    m_bCloseAfterApply = false;
    // An end that did not reach the disk is said by the status line just
    // set; otherwise the songs it could not write.
    const QString failures = !landed             ? m_pStatusLabel->text()
                             : m_state.bDuplicates ? QString()
                                                   : m_pAnalyReport->ApplyFailureText();
    if (failures.isEmpty()) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // What it could not write still waits, and the close keeps it for the
    // next start: asked again, the same apply would fail the same way.
    QMetaObject::invokeMethod(this, [this, failures] { CloseAfterFailedApply(failures); }, Qt::QueuedConnection);
}

void CMainUI::ShowApplyEnd(bool landed)
{
    m_pProgressStack->setCurrentIndex(1);
    m_pStatusLabel->setText(ApplyEndText(landed));
    // The page counted again after the apply: a song it could not write is
    // open again. With nothing open and nothing waiting the files hold every
    // result, and this is the run's success.
    if (landed && m_dScore >= PROGRESS_FULL && !m_pAnalyReport->IsNeedApply()) {
        ShowCongratulations();
        return;
    }
    HideTips();
    SetPhasePicture(QStringLiteral("fix_end_bg"), QString(), 0);
}

QString CMainUI::ApplyEndText(bool landed) const
{
    // A song that could not be written needs the user, not another fix:
    // that comes first.
    const QString failures = m_pAnalyReport->ApplyFailureText();
    const int written = m_pAnalyReport->ApplyWritten();
    if (!landed)
        return failures;
    if (!failures.isEmpty())
        return written > 0 ? withFailures(failures, tr("The other results were applied.")) : failures;
    if (written == 0)
        return tr("There were no results to apply.");
    return m_dScore >= PROGRESS_FULL ? tr("Results applyed.") : tr("Results applyed. You can try fix again.");
}

void CMainUI::ShowRemovalEnd()
{
    m_pProgressStack->setCurrentIndex(1);
    const QString failures = m_pDuplicate->RemovalFailureText();
    if (failures.isEmpty() && m_pDuplicate->RemovalMoved() > 0) {
        ShowTips({tr("Congratulations! Duplicates has been removed successfully.")});
        return;
    }
    // No tip calls it a success while a marked song stayed, nor when no
    // song went. The page's count of removed songs came before the apply
    // thread's end and stays in front.
    m_pTipsLabel->ClearText();
    m_pTipsLabel->setHidden(true);
    if (!failures.isEmpty())
        m_pStatusLabel->setText(withFailures(m_pStatusLabel->text(), failures));
}

void CMainUI::ApplyOrSave(int index)
{
    if (index == 1) {
        ApplyiTunes();
        return;
    }
    // While the engine writes the working database (a load, an apply) no
    // copy of it can be whole.
    if (index == 3 && MainControlsOf(m_state).bSaveProject)
        SaveProjectNow();
}

// Pause and continue of every step, the one ordered stop that closing the
// window and going home share, the project copy, the working database's
// end, Try Again, and the worker threads' end with the window.
#include "vessolin/mainui.h"

#include "appInfo.h"
#include "appguide.h"
#include "common.h"
#include "config.h"
#include "customcontrols/customcontrols.h"
#include "reporter/analyreport.h"
#include "reporter/duplicate.h"
#include "treeobj/treeobj.h"
#include "vessolin/analyzethread.h"
#include "vessolin/applythread.h"
#include "vessolin/cache.h"
#include "vessolin/loadthread.h"
#include "vessolin/projectcopy.h"
#include "vessolin/startui.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>

#include <memory>
#include <utility>

namespace {

// A lookup of a paused fixing run may still write a row while Save Project
// copies; the copy sees that and is made again.
constexpr int kCopyAttempts = 5;
constexpr int kCopyRetryMs = 50;

// The status line's text when a pause or continue reaches stage.
QString PauseOrContinueText(int stage, bool pause)
{
    switch (stage) {
    case MW_LOADING:
        return pause ? CMainUI::tr("Paused. Wanna continue and explore the world of music?")
                     : CMainUI::tr("Continue to scan music library,please wait a moment.");
    case MW_ANALYSING:
        return pause ? QStringLiteral("Pause") : QStringLiteral("Continue");
    case MW_FIXING:
        return pause ? CMainUI::tr("Paused.") : CMainUI::tr("Continue to fix, please wait a moment.");
    default:
        return pause ? CMainUI::tr("Paused. Wanna continue and experience a new library?")
                     : CMainUI::tr("Continue to apply the results,please wait a moment.");
    }
}

// A run whose analysis results are not all in its working database is no
// run closed with its work kept: left without the mark, it is offered at
// the next start as one that ended unexpectedly.
// 0, or the errno of a closed mark that could not be left.
int MarkKeptRunEnd(bool resultsStored)
{
    if (resultsStored)
        return MarkKeptRunClosed(g_strDBName);
    WriteUILog(QStringLiteral("The kept run is not marked closed: its analysis results could not be stored"));
    return 0;
}

} // namespace

void CMainUI::CancelGroup()
{
    const bool pause = m_state.iSubState == SUB_RUNNING;
    const int event = pause ? EV_PAUSE : EV_CONTINUE;
    if (!MainStateTakes(m_state, event))
        return;
    const tagCtlState command = pause ? CTL_PAUSE : CTL_RUN;
    switch (m_state.iState) {
    case MW_LOADING:
        m_pMusicLink->SendCtlCmd(CMD_LOAD, command);
        break;
    case MW_ANALYSING:
        // Until the engine's analysis has handed over, the engine's own
        // loop is the one to hold.
        if (!m_pAnalyzeThread->isRunning())
            m_pMusicLink->SendCtlCmd(CMD_ANALYSE, command);
        else if (pause)
            PauseAnalysisWalk();
        else
            ContinueAnalysisWalk();
        break;
    case MW_FIXING:
        m_pAnalyReport->SetFixState(pause ? CAnalyReport::FS_PAUSE : CAnalyReport::FS_RUN);
        if (!pause)
            m_pAnalyReport->FixAnalyList();
        break;
    case MW_APPLY:
        if (m_state.bDuplicates)
            m_pDuplicate->AppleyCondition(command, true);
        else
            m_pAnalyReport->AppleyCondition(command, true);
        break;
    default:
        break;
    }
    const int stage = m_state.iState;
    Advance(event);
    m_pStatusLabel->setText(PauseOrContinueText(stage, pause));
    m_pMovie->setPaused(pause);
    if (pause)
        m_pBusyWidget->Stop();
    else
        m_pBusyWidget->Start();
}

// Waits for nothing: what the stopped run still reports is dropped, and a
// paused apply or removal wakes to see the stop.
void CMainUI::BeginStop()
{
    m_bCancel = true;
    ++m_iRun;
    m_pAnalyReport->Quit();
    m_pDuplicate->Quit();
}

// The apply thread still ends its song and then its transaction, whose end
// rewrites the library file.
void CMainUI::ShowStopping()
{
    SetBusyOverlay(1);
    m_pStatusLabel->setText(tr("Stopping, please wait a moment."));
}

// Every thread has ended when this returns; nothing of the stopped run
// reaches the window afterwards. The window's end only: Home and the close
// wait on the apply thread instead.
void CMainUI::StopSequence()
{
    BeginStop();
    const int paused = PausedEngineStage();
    m_pMusicLink->SetExitState(1);
    // Also a walk that runs: the end must not wait for tens of thousands
    // of tracks to be walked for a report nobody will see.
    QuitAnalysisWalk();
    m_pAnalyzeThread->wait();
    m_pApplyThread->wait();
    // The window shows nothing any more: what waited for the apply
    // thread's work on the GUI thread has nobody to tell.
    m_afterApplyWork = nullptr;
    StopPausedEngineAndWait(paused);
}

// A paused engine load or analysis waits for its continue: the stop must
// end it. 0 when none waits.
int CMainUI::PausedEngineStage() const
{
    const bool paused = m_state.iSubState == SUB_PAUSED
                     && (m_state.iState == MW_LOADING || m_state.iState == MW_ANALYSING);
    return paused ? m_state.iState : 0;
}

void CMainUI::StopPausedEngineAndWait(int pausedStage)
{
    if (pausedStage != 0)
        m_pMusicLink->SendCtlCmd(tagCtlCmd(pausedStage), CTL_STOP);
    m_pReadyLoadThread->wait();
}

// Home's waits, on the apply thread once its own work has ended: the
// engine's threads (a load on a slow disk commits for seconds), the walk
// (told to quit on the GUI thread) and the load thread.
void CMainUI::WaitForStoppedWorkers(int pausedStage)
{
    m_pMusicLink->SetExitState(1);
    m_pAnalyzeThread->wait();
    StopPausedEngineAndWait(pausedStage);
}

// The close goes Home's way, without its question: the workers are told
// to stop, and the apply thread ends what runs there, waits for the others
// and closes the run's library and working database (an opened project
// takes the run back first), while the window says that it is stopping and
// goes on answering; then the window closes.
void CMainUI::closeEvent(QCloseEvent* event)
{
    WriteUILog(QStringLiteral("Enter CMainUI::closeEvent!"));
    if (m_eClose == CLOSE_READY) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    // Under way: its end closes the window.
    if (m_eClose != CLOSE_NONE)
        return;
    // Home was confirmed and stops the run: the window closes at its end.
    if (m_state.bGoingHome) {
        m_eClose = CLOSE_AFTER_HOME;
        return;
    }
    // Apply was the answer of an earlier close: the apply's end closes the
    // window. Asked again, a Cancel would keep the window open past that
    // end (its close() is lost while this handler runs) and leave the
    // close waiting for whatever apply came next. Paused, that end does
    // not come by itself: the user says how it goes on.
    if (CloseAfterApplyComing() && AskAboutPausedApply())
        return;
    if (CloseAfterApplyComing()) {
        WriteUILog(QStringLiteral("Close ignored: the window closes when the apply chosen at close ends"));
        return;
    }
    m_bCloseAfterApply = false;
    m_bApplyAfterMove = false;
    m_bApplyAfterStep = false;
    // An edit still open in the editor is among what waits: it goes into
    // the engine first, and the close comes back to count it.
    if (CommitOpenEditThen([this] { close(); }, [this] { close(); }))
        return;
    // Asked only where Apply can follow: with the report up, or where a
    // walk that found nothing left earlier results waiting. Elsewhere (a
    // continued run still loading) the working database keeps what waits.
    const bool applyFollows = m_state.iOutcome == OUT_REPORT || m_state.bResultsWait;
    if (applyFollows && m_pAnalyReport->IsNeedApply()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, tr("Do you want to apply new results?"), tr("Do you want to apply the new results?"),
            QMessageBox::Apply | QMessageBox::Ignore | QMessageBox::Cancel, QMessageBox::Ignore);
        if (answer == QMessageBox::Cancel)
            return;
        if (answer == QMessageBox::Apply) {
            ApplyBeforeClose();
            return;
        }
    }
    BeginClose();
}

void CMainUI::BeginClose()
{
    // The question's own event loop may have let Home begin.
    if (!Advance(EV_HOME_WAIT)) {
        m_eClose = CLOSE_AFTER_HOME;
        return;
    }
    m_eClose = CLOSE_STOPPING;
    StopRun();
}

void CMainUI::EndClose()
{
    m_eClose = CLOSE_READY;
    close();
    m_eClose = CLOSE_NONE;
}

// The apply Apply was chosen for at close is still to come or under way;
// false also when it never began, so a stale choice cannot hold the close.
bool CMainUI::CloseAfterApplyComing() const
{
    if ((m_bApplyAfterMove && m_state.bMovingFailed) || m_bApplyAfterStep)
        return true;
    return m_bCloseAfterApply && ((m_state.iState == MW_APPLY && IsWorking(m_state)) || m_state.bDiskStep);
}

// The window closes by itself when the apply ends. A running fixing run is
// paused first, so the apply works inside it; an apply under way only
// learns that the window is to close after it, and a paused one goes on.
void CMainUI::ApplyBeforeClose()
{
    if (m_state.iState == MW_APPLY && IsWorking(m_state)) {
        m_bCloseAfterApply = true;
        if (m_state.iSubState == SUB_PAUSED)
            CancelGroup();
        return;
    }
    // The move cannot be paused; its end ends the fixing run and comes
    // back here.
    if (m_state.bMovingFailed) {
        m_bApplyAfterMove = true;
        WriteUILog(QStringLiteral("The apply asked for at close starts when the failed songs are moved"));
        return;
    }
    // Nothing starts beside a disk step of the window's own (Save Project's
    // copy, the editor's commit): the step's end comes back here.
    if (m_state.bDiskStep) {
        m_bApplyAfterStep = true;
        WriteUILog(QStringLiteral("The apply asked for at close starts when the window's disk work has ended"));
        return;
    }
    if (m_state.iState == MW_FIXING && m_state.iSubState == SUB_RUNNING)
        CancelGroup();
    if (!MainStateTakes(m_state, EV_APPLY_START)) {
        WriteUILog(QStringLiteral("The apply asked for at close cannot start now; the window stays open"));
        return;
    }
    m_bCloseAfterApply = true;
    ApplyiTunes();
}

bool CMainUI::AskAboutPausedApply()
{
    if (!m_bCloseAfterApply || m_state.iState != MW_APPLY || m_state.iSubState != SUB_PAUSED)
        return false;
    QMessageBox box(QMessageBox::Warning, tr("The apply is paused"),
                    tr("The apply is paused. Vessolin closes once it has written the remaining results."),
                    QMessageBox::Cancel, this);
    box.setInformativeText(tr("Continue writes them, then closes. Stop closes now: what is not written yet "
                              "waits to be applied at the next start."));
    QPushButton* resume = box.addButton(tr("Continue"), QMessageBox::AcceptRole);
    QPushButton* stop = box.addButton(tr("Stop"), QMessageBox::DestructiveRole);
    box.setDefaultButton(resume);
    box.exec();
    // The box's own event loop may have let the apply end or Home begin.
    const bool stillPaused = m_bCloseAfterApply && m_state.iState == MW_APPLY && m_state.iSubState == SUB_PAUSED;
    if (box.clickedButton() == resume) {
        if (stillPaused)
            CancelGroup();
        return true;
    }
    m_bCloseAfterApply = false;
    if (box.clickedButton() == stop && m_eClose == CLOSE_NONE)
        BeginClose();
    return true;
}

// The failed songs are in the status line already; a box says it too, as
// the window is about to go, and the close keeps them for the next start.
void CMainUI::CloseAfterFailedApply(const QString& failures)
{
    WriteUILog(QStringLiteral("The apply asked for at close could not write every song; the window closes"));
    QMessageBox box(QMessageBox::Warning, tr("Some results could not be applied"), failures, QMessageBox::Ok, this);
    box.setInformativeText(tr("They wait to be applied at the next start."));
    // Which songs, for the user to look at before the next start.
    if (!m_notWrittenFiles.isEmpty())
        box.setDetailedText(CStorageFailure::ListText(m_notWrittenFiles));
    box.exec();
    if (m_eClose == CLOSE_NONE && !m_state.bGoingHome)
        BeginClose();
}

void CMainUI::GoHome()
{
    WriteUILog(QStringLiteral("Enter GoHome()"));
    // Confirmed already: it goes on when the apply thread has ended.
    if (m_state.bGoingHome)
        return;
    // An edit still open in the editor belongs to the run an opened
    // project takes back: it goes into the engine before the question.
    if (CommitOpenEditThen([this] { GoHome(); }))
        return;
    // The duplicate page before its scan holds no results to lose.
    const bool results = m_state.iState != MW_IDLE || m_state.bDiskStep;
    // An opened project takes the run back at Home: its results are kept.
    const bool opened = !m_strProjectPath.isEmpty() && m_strProjectPath != g_strDBName;
    const QString question =
        opened ? tr("Are you sure you want to back to Home? The results are kept in the project \"%1\".")
                     .arg(QDir::toNativeSeparators(m_strProjectPath))
               : tr("Are you sure you want to back to Home? If back, the scanning results will not be saved.");
    if (results
        && QMessageBox::warning(this, tr("Are you sure you want to back to Home?"), question,
                                QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::NoButton)
            == QMessageBox::Cancel)
        return;
    if (!Advance(EV_HOME_WAIT))
        return;
    StopRun();
}

// An apply, a removal or an undo ends its song and then its transaction,
// whose end rewrites the library file; the engine's load commits what it
// read; the library's close writes what its journal holds; an opened
// project takes the run back. Each takes seconds on a large library or a
// slow disk: all of it runs on the apply thread, once that thread has
// ended what it ran, and the window shows busy meanwhile instead of not
// answering.
void CMainUI::StopRun()
{
    BeginStop();
    ShowStopping();
    // Its end may have come while a question was open.
    if (m_iApplyEnded == m_pApplyThread->Serial())
        ContinueGoHome();
}

// The apply thread waits for the other workers; then the pages are
// emptied and the same thread closes the library (the engine frees every
// track and writes what its journal still holds into the library file)
// and deletes the cache; then Home ends.
void CMainUI::ContinueGoHome()
{
    const int paused = PausedEngineStage();
    QuitAnalysisWalk();
    RunOnApplyThread([this, paused] { WaitForStoppedWorkers(paused); }, [this] { CloseStoppedRun(); });
}

void CMainUI::CloseStoppedRun()
{
    // Counted before the page forgets its run and once the workers have
    // ended, so the songs a stopped apply did not reach count.
    const tagRunEnd end = RunEndAtHome(m_eClose == CLOSE_STOPPING && m_pAnalyReport->IsNeedApply());
    ClearRunPages();
    const tagCacheFolders cache = CacheFoldersOfSettings();
    RunOnApplyThread(
        [this, cache, end] {
            CloseRunLibrary(cache);
            m_iHomeCopy = EndRunDatabase(end);
        },
        [this] { FinishGoHome(); });
}

void CMainUI::ClearRunPages()
{
    DelelteLoadTreeItem();
    m_pAnalyReport->StopWorking();
}

// Any thread, once no worker uses the library.
void CMainUI::CloseRunLibrary(const tagCacheFolders& cache)
{
    ClearCacheFolders(cache, m_pMusicLink);
    m_pMusicLink->DestroyMusicLibrary();
}

CMainUI::tagRunEnd CMainUI::RunEndAtHome(bool resultsWait) const
{
    tagRunEnd end;
    if (m_strProjectPath != g_strDBName)
        end.strProject = m_strProjectPath;
    end.bInterrupted = KeepsInterruptedRun();
    // Idle (the start screen or the duplicate page), the window holds no
    // run: a working database there is one an earlier process left, and
    // keeps the mark of how that one ended.
    end.bOwnRun = m_state.iState != MW_IDLE;
    end.bResultsStored = m_iSaveFailure == 0;
    if (m_eClose == CLOSE_STOPPING) {
        // Once the opened project holds the run, the copy is only a copy.
        end.bDelete = !end.bInterrupted && (!end.strProject.isEmpty() || CloseEndsRun(resultsWait));
        return end;
    }
    // From the duplicate page nothing of this run is loaded: a working
    // database there is an interrupted run kept for a later start. So is
    // the database of a continued run whose load failed.
    end.bDelete = m_state.iState != MW_IDLE && !end.bInterrupted;
    return end;
}

// The score starts full: until this run's analysis has ended it says
// nothing of the library. A run closed before its report (a continued one
// is the only copy of its work) stays for the next start, and so does a
// database this run never loaded or whose results still wait to be
// applied. A fresh run closed during its load holds nothing of the user's:
// what it read is untouched where it came from, and its part of it,
// continued, would be analysed as if it were the whole library.
bool CMainUI::CloseEndsRun(bool resultsWait) const
{
    const bool freshLoad = m_state.iState == MW_LOADING && IsWorking(m_state) && !m_state.bResumedProject;
    const bool done = HasFinishedAnalysis(m_state) && !resultsWait && m_dScore >= PROGRESS_FULL;
    return freshLoad || done;
}

// An opened project takes the run back first; if that copy fails, the
// working database is the run's only copy and stays.
int CMainUI::EndRunDatabase(const tagRunEnd& end)
{
    const int copied = end.strProject.isEmpty() ? int(PC_OK) : CopyWorkingDatabase(end.strProject);
    if (copied == PC_OK && end.bDelete)
        RemoveWorkingDatabase();
    else if (end.bOwnRun && QFile::exists(g_strDBName))
        m_iMarkError = MarkKeptRunEnd(end.bResultsStored);
    return copied;
}

// Without its mark the next start takes the run for one a crash ended: the
// user hears it now, while the close or Home that kept it is fresh.
void CMainUI::SayClosedMarkNotLeft()
{
    const int error = std::exchange(m_iMarkError, 0);
    if (error != 0)
        QMessageBox::warning(this, QString(), CStorageFailure::ClosedMarkNotLeft(KeptRunClosedMark(g_strDBName), error));
}

void CMainUI::FinishGoHome()
{
    const tagRunEnd end = RunEndAtHome(false);
    const bool copyFailed = m_iHomeCopy != PC_OK;
    m_iHomeCopy = PC_OK;
    // Every copy lets go of the opened project.
    if (!end.strProject.isEmpty())
        m_strProjectPath.clear();
    const bool kept = copyFailed || end.bInterrupted;
    if (copyFailed)
        WriteUILog(QStringLiteral("The run's end kept the working database: the project copy failed"));
    else if (end.bInterrupted)
        WriteUILog(QStringLiteral("The run's end kept the working database: the continued run's load failed"));
    // The close says it over the run it could not copy; Home on the start
    // screen it has returned to.
    const bool closing = m_eClose != CLOSE_NONE;
    if (copyFailed && m_eClose == CLOSE_STOPPING)
        ProjectNotSaved(end.strProject);
    if (m_eClose == CLOSE_STOPPING)
        SayClosedMarkNotLeft();
    m_eLoadMode = EMusicRunMode(0);
    ResetWorkflow();
    m_pRemoveBut->setEnabled(true);
    m_pDuplicate->StopWorking();
    if (copyFailed && m_eClose != CLOSE_STOPPING)
        ProjectNotSaved(end.strProject);
    SayClosedMarkNotLeft();
    // A closing window keeps the run for the next start, which offers it.
    if (closing) {
        EndClose();
        return;
    }
    // Every new request replaces the working database: the user decides
    // about the kept run first, as at start.
    if (kept)
        m_pStartUI->CheckingIsSave();
}

// The start look: welcome header, start screen, score 100, nothing running.
void CMainUI::ResetWorkflow()
{
    m_dScore = PROGRESS_FULL;
    m_dItemScore = 0.0;
    m_iSavedProgress = -1;
    m_bCloseAfterApply = false;
    m_bApplyAfterMove = false;
    m_bApplyAfterStep = false;
    m_eLibraryMode = EMusicRunMode(0);
    Advance(EV_RESET);
    m_pMovie->stop();
    ShowScore();
    m_pTopStack->setCurrentIndex(HEADER_WELCOME);
    m_pPageStack->setCurrentIndex(PAGE_START);
    SetBusyOverlay(0);
}

void CMainUI::LoadXMLPath()
{
    // An edit still open in the editor is part of the run a continued one
    // keeps: it goes into the engine before the run is weighed.
    if (CommitOpenEditThen([this] { LoadXMLPath(); }))
        return;
    if (m_eLoadMode != RUN_ITUNES)
        m_pStartUI->SetCleanerBtnText(tr("Start to Clean iTunes"));
    else if (m_bNoLibraryFound)
        m_pStartUI->SetCleanerBtnText(tr("Select Library XML File"));
    DelelteLoadTreeItem();
    // A continued run whose load failed left its database for a later try
    // (the start screen asks only while it is there); one whose load found
    // nothing left to do is over, and its database goes, unless results it
    // brought still wait there (the analysis settings changed since they
    // were found): it is offered again, as at start.
    const bool ownDatabase = m_strProjectPath == g_strDBName;
    const bool kept = KeepsInterruptedRun() || (ownDatabase && m_pAnalyReport->IsNeedApply());
    // An opened project takes nothing back from a run that ended here.
    if (!kept)
        m_strProjectPath.clear();
    const tagCacheFolders cache = CacheFoldersOfSettings();
    const bool stored = m_iSaveFailure == 0;
    ++m_iRun;
    const bool started = StartDiskStep(
        [this, cache, kept, stored] {
            ClearCacheFolders(cache, m_pMusicLink);
            // A kept run lives on in its working database alone, which the
            // start screen offers: the library goes in any case, and with it
            // its lock, so that another Vessolin may open the library now.
            m_pMusicLink->DestroyMusicLibrary();
            if (!kept)
                RemoveWorkingDatabase();
            else
                m_iMarkError = MarkKeptRunEnd(stored);
        },
        [this, kept] { ReturnToStart(kept); });
    if (!started)
        WriteUILog(QStringLiteral("Try Again waits: the window's own disk work runs"));
}

void CMainUI::ReturnToStart(bool kept)
{
    // Home was pressed while the step ran: its own end, once it has closed
    // the run, leads to the start screen.
    if (m_state.bGoingHome)
        return;
    ResetWorkflow();
    SayClosedMarkNotLeft();
    if (IsDuplicateRunMode(m_eLoadMode))
        Duplicate();
    else if (kept)
        m_pStartUI->CheckingIsSave();
}

int CMainUI::CopyWorkingDatabase(const QString& target) const
{
    m_pMusicLink->NoteDiskWork(CMusicLink::DW_PROJECT_COPY);
    int result = CopyProjectFile(g_strDBName, target);
    for (int attempt = 1; attempt < kCopyAttempts
                          && (result == PC_SOURCE_BUSY || result == PC_SOURCE_CHANGED);
         ++attempt) {
        QThread::msleep(kCopyRetryMs);
        result = CopyProjectFile(g_strDBName, target);
    }
    if (result == PC_NO_SOURCE || result == PC_NO_TARGET)
        WriteUILog(QStringLiteral("Open Save File or DB File Failed"));
    else if (result != PC_OK)
        WriteUILog(QStringLiteral("Copy To Save Failed"));
    return result;
}

void CMainUI::RemoveWorkingDatabase() const
{
    if (m_pMusicLink)
        m_pMusicLink->NoteDiskWork(CMusicLink::DW_DATABASE_DELETE);
    if (QFile::exists(g_strDBName) && !QFile::remove(g_strDBName))
        WriteUILog(QStringLiteral("Delete DB Failed:%1").arg(g_strDBName));
    ForgetKeptRunClosed(g_strDBName);
}

void CMainUI::SaveProjectNow()
{
    char music[512] = {};
    const QString folder = applicationDataDirectory_s(music, sizeof music, kMusicFolder, nullptr) == 0
                               ? QString::fromUtf8(music)
                               : QString();
    const QString chosen = GetSaveFileFunWithType(reinterpret_cast<const unsigned short*>(folder.utf16()),
                                                  int(folder.size()), "zorvadata");
    // A cancelled panel changes nothing: an opened project is still the
    // one that takes the run back at exit.
    if (chosen.isEmpty())
        return;
    // The open edit is part of the run the project keeps.
    if (!CommitOpenEditThen([this, chosen] { SaveProjectTo(chosen); }))
        SaveProjectTo(chosen);
}

void CMainUI::SaveProjectTo(const QString& chosen)
{
    // The engine's save after an analysis may still be writing; the wait
    // for it and the copy, seconds on a slow disk or a share, run on the
    // apply thread. A close or Home meanwhile waits for them, and hears
    // their end.
    auto result = std::make_shared<int>(PC_OK);
    const bool started = StartDiskStep(
        [this, chosen, result] {
            m_pMusicLink->WaitForSaveToDB();
            *result = CopyWorkingDatabase(chosen);
        },
        [this, chosen, result] { ProjectSaved(chosen, *result); });
    // The panel's own event loop turned: something may have begun meanwhile.
    if (!started)
        ProjectSaved(chosen, PC_SOURCE_BUSY);
}

void CMainUI::ProjectSaved(const QString& chosen, int result)
{
    // The user asked for this file and would otherwise take it as saved.
    // What the run's working database is to the window stays as it was: an
    // opened project still takes the run back at exit, and a continued run
    // is still the kept run Try Again offers again.
    if (result != PC_OK) {
        ProjectNotSaved(chosen);
        return;
    }
    // The saved copy holds the run now: the opened project no longer takes
    // it back. A run of the working database itself is still that run,
    // unfinished: the copy is the user's file, which they may move or
    // delete, and Try Again or the next start offers the run as before.
    if (m_strProjectPath != g_strDBName)
        m_strProjectPath.clear();
}

void CMainUI::ProjectNotSaved(const QString& project)
{
    QMessageBox::warning(this, QString(), tr("The project could not be saved to \"%1\".")
                                              .arg(QDir::toNativeSeparators(project)));
}

void CMainUI::EndWorkflow()
{
    const bool running = (m_pReadyLoadThread && m_pReadyLoadThread->isRunning())
                      || (m_pAnalyzeThread && m_pAnalyzeThread->isRunning())
                      || (m_pApplyThread && m_pApplyThread->isRunning());
    if (running && m_pMusicLink)
        StopSequence();
    delete m_pAnalyzeThread;
    m_pAnalyzeThread = nullptr;
    delete m_pApplyThread;
    m_pApplyThread = nullptr;
    delete m_pReadyLoadThread;
    m_pReadyLoadThread = nullptr;
}

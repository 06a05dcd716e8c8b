// Writing every track's results back, on the main window's apply thread,
// inside one database transaction, with pause and resume.
#include "reporter/analyreport.h"

#include "common.h"
#include "config.h"
#include "musiclink.h"
#include "reporter/storagefailure.h"
#include "reporter/typetreeitem.h"
#include "reportrow.h"

#include <QStringList>

QMutex CAnalyReport::g_Applemutex;
QWaitCondition CAnalyReport::g_AppleCond;
int CAnalyReport::iApplePauseThread = 0;

namespace {

// The engine's answer for a track that has nothing to write (yet).
constexpr int kNothingToWrite = MM_ERR_FAIL;

} // namespace

int ApplyReplaceMask()
{
    const int replaceWord = CConfig::instance()->Replace;
    return (replaceWord & OPT_REPLACE_META) ? replaceWord : 0;
}

bool CAnalyReport::IsNeedApply() const
{
    // The engine's tracks know what waits whoever found it: this run, the
    // interrupted run it continues or the project it opened, or the user's
    // hand; what the apply would not write (an emptied or unticked fix) does
    // not wait. The flag adds what they cannot tell: an apply whose end was
    // rolled back.
    return m_bNeedApply || m_iApplyUnreached > 0 || WaitingSongs() > 0;
}

int CAnalyReport::WaitingSongs() const
{
    return m_pMusicLink ? m_pMusicLink->WaitingMusicCount(ApplyReplaceMask()) : 0;
}

void CAnalyReport::AppleyiTunes()
{
    WriteUILog(QStringLiteral("Start AppleiTunes"));
    // An open edit was committed by the main window before this thread
    // started; an open editor only has to collapse.
    if (editorOpen())
        emit EditInfoHide();
    const int replace = ApplyReplaceMask();
    m_pMusicLink->DBTransaction(false);
    const int count = m_pMusicLink->GetMusicCountAMode(nullptr, nullptr);
    // What waits now is what the loop writes, unless a song refuses it.
    const int waiting = m_pMusicLink->WaitingMusicCount(replace);
    // Until the loop has passed a song, that song still waits: a stop (a
    // close or Home) leaves the ones after it unwritten, and the close
    // keeps the working database for them. Counted before the flag goes,
    // so the results never read as applied in between.
    m_iApplyUnreached = count;
    m_bNeedApply = false;
    int failed = 0;
    std::array<int, CStorageFailure::SONG_CAUSES> refused{};
    std::array<QStringList, CStorageFailure::SONG_CAUSES> refusedFiles;
    QSet<void*> refusedTracks;
    for (int index = 0; index < count; ++index) {
        // A pause lands between two tracks. The loop's mutex is not held
        // through the write: a track's copy, check and rename can take long
        // on a slow disk, and a Pause or Continue pressed meanwhile would
        // wait for it on the GUI thread.
        if (!m_applyHandshake.WaitForTurn())
            break;
        const int result = m_pMusicLink->ApplyMusicInfo(index, replace);
        --m_iApplyUnreached;
        if (result != 0 && result != kNothingToWrite) {
            const CStorageFailure::SongCause cause = CStorageFailure::SongCauseOf(result);
            ++failed;
            ++refused[cause];
            void* track = nullptr;
            int absence = 0, state = 0;
            long long repeat = 0;
            m_pMusicLink->GetMusicListMusic(index, &track, absence, state, repeat);
            refusedTracks.insert(track);
            const tagMMusicInfo* info = nullptr;
            m_pMusicLink->GetMusicInfo(track, &info, INFO_NEW);
            WriteUILog(QStringLiteral("ApplyMusicInfo Failed: index:%1 PID:%2 path:%3 code:%4")
                           .arg(index).arg(info ? info->strPersistentID : QString(),
                                           info ? info->strLocation : QString()).arg(result));
            if (info)
                refusedFiles[cause] << info->strLocation;
        }
        emit UpdateProcess(int(qint64(index + 1) * PROGRESS_FULL / count));
    }
    const int ended = m_pMusicLink->DBTransaction(true);
    if (ended != 0)
        WriteUILog(QStringLiteral("AppleiTunes: the end of the apply failed:%1").arg(ended));
    for (int cause = 0; cause < CStorageFailure::SONG_CAUSES; ++cause)
        m_iApplyRefused[cause] = refused[cause];
    m_applyRefusedFiles = refusedFiles;
    m_iApplyEnded = ended;
    m_iApplyWritten = qMax(0, waiting - failed - m_iApplyUnreached);
    // What could not be written, and an apply whose record was rolled back
    // or whose library file kept the old contents, still wait to be applied.
    if (failed > 0 || ended != 0)
        m_bNeedApply = true;
    if (m_bExit)
        return;
    emit UpdateProcess(PROGRESS_FULL);
    QMetaObject::invokeMethod(this, [this, refusedTracks, failed = failed > 0 || ended != 0] {
        applyEnded(refusedTracks, failed);
    }, Qt::QueuedConnection);
    WriteUILog(QStringLiteral("Stop AppleiTunes"));
}

// A song the apply could not write holds what was found for it only in
// the engine: its problems are open again in the score and in its
// category, until an apply writes it. What it wrote is closed in every
// category, whichever run found it: one this window never fixed (a
// continued run, an opened project) is finished by the apply as by a
// fixing run, its check shown where nothing is left open.
void CAnalyReport::applyEnded(const QSet<void*>& refused, bool failed)
{
    m_applyRefused = refused;
    m_songs.MarkStale();
    if (m_eFixState == FS_IDLE) {
        for (int kind : {CAT_ARTWORK, CAT_ARTIST, CAT_ALBUM, CAT_UNWRITABLE})
            TypeRow(kind)->MarkFinished();
        CalculateScore();
    }
    refreshBadges();
    if (failed)
        emit StartFixAll(ApplyFailureText());
}

QString CAnalyReport::ApplyFailureText() const
{
    QStringList parts;
    if (const int ended = m_iApplyEnded; ended != 0) {
        const tagFileFailure library = m_pMusicLink ? m_pMusicLink->RefusedLibraryFile() : tagFileFailure();
        parts << CStorageFailure::ApplyEndFailed(ended, library.strPath, library.iCause);
    }
    for (const tagFailedFiles& songs : ApplyFailedFiles())
        parts << songs.strSaid;
    return parts.join(QLatin1Char(' '));
}

// Each cause in words of its own: a song refused for one reason must not
// be told to check another. Another program's lock file or the library's
// own files refused the song: the words name that file, not the song's.
QList<tagFailedFiles> CAnalyReport::ApplyFailedFiles() const
{
    const QString lock = m_pMusicLink ? m_pMusicLink->RefusedLockFile() : QString();
    const tagFileFailure library = m_pMusicLink ? m_pMusicLink->RefusedLibraryFile() : tagFileFailure();
    QList<tagFailedFiles> groups;
    for (int cause = 0; cause < CStorageFailure::SONG_CAUSES; ++cause) {
        const int count = m_iApplyRefused[cause];
        if (count == 0)
            continue;
        const bool ofLibrary = cause == CStorageFailure::SONG_LIBRARY_WRITE;
        groups << tagFailedFiles{CStorageFailure::SongsNotWritten(CStorageFailure::SongCause(cause), count,
                                                                  ofLibrary ? library.strPath : lock,
                                                                  library.iCause),
                                 m_applyRefusedFiles[cause]};
    }
    return groups;
}

void CAnalyReport::PrepareApply()
{
    flushPendingTicks();
    m_applyHandshake.Begin();
}

void CAnalyReport::AppleyCondition(tagCtlState state, bool wake)
{
    if (state == CTL_PAUSE)
        m_applyHandshake.Pause();
    else if (state == CTL_RUN && wake)
        m_applyHandshake.Resume();
}

void CAnalyReport::Quit()
{
    m_applyHandshake.Quit();
}

// CMusicManage: storing the analysis results and the user's choices and
// edits in the track database.
#include "manager/musicmanage.h"

#include "core/mmlog.h"
#include "core/musicobj.h"
#include "core/trackfields.h"
#include "db/dbbatch.h"
#include "db/trackdb.h"
#include "manager/enginethreads.h"

#include <QMutexLocker>

#include <vector>

namespace {

// The state bits that a bulk change also makes in memory.
constexpr int kBulkStateBits = MF_ARTWORK | MF_ARTIST | MF_ALBUM | MF_FILE | MS_REMOVE;

} // namespace

int CMusicManage::SaveMusicObj(CMusicObj* music)
{
    if (m_bExit)
        return 0;
    if (!music)
        return MM_ERR_FAIL;
    if (m_beforeRowSaved)
        m_beforeRowSaved(music);
    const QByteArray pid = music->WorkingCopy().strPersistentID.toUtf8();
    if (m_bExit)
        return 0;
    // The values are read under the library's lock, which the user's state
    // changes hold from memory to row: a check box changed while the save
    // runs is in memory before the save reads it or reaches the row after
    // the save wrote it, and no older copy overwrites it.
    const int result = withLibrary([&](CiTunesCtl& library) {
        const QByteArray absence = QByteArray::number(music->GetAbsenceType());
        const QByteArray repeatId = QByteArray::number(music->GetRepeatID());
        const QByteArray state = QByteArray::number(music->GetState());
        const char* const columns[] = {"Absence", "RepeatID", "State"};
        const char* const values[] = {absence.constData(), repeatId.constData(), state.constData()};
        return library.SaveMusicInfo(pid.constData(), music->GetRunMode(), columns, values, 3);
    }, MM_ERR_FAIL);
    if (result != 0)
        WriteLog(QStringLiteral("SaveMusicObj Failed:") + music->WorkingCopy().strLocation);
    return result;
}

void CMusicManage::SetBeforeRowSavedHook(std::function<void(CMusicObj*)> hook)
{
    m_beforeRowSaved = std::move(hook);
}

// Runs on the save thread after every finished analysis, in one batch of
// the database's: all of it is one savepoint, unless the user's ticks,
// edits or lookup results come meanwhile. Those never go into the save's
// savepoint, which a full disk or a kill can roll back after the user was
// told they were stored: the save commits what it wrote, lets them in,
// each committed on its own, and goes on in a new savepoint. A track is
// clean again, and a track found complete leaves memory, only once its
// row is committed, so the next save skips the tracks whose results did
// not change since. A write that fails ends the save with nothing of its
// open savepoint kept: SQLite may have rolled the block back by itself,
// and the writes after it would each have stood on their own. The
// library's count goes first, so that a part committed before a failure
// never lacks it.
int CMusicManage::SaveDataToDB()
{
    if (!hasLibrary())
        return 0;
    WriteLog(QStringLiteral("start SaveDataToDB()"));
    DBBatch batch("SaveDataToDB");
    tagSavePart part;
    int result = storeLibraryCount();
    if (result == 0)
        result = saveDirtyTracks(batch, part);
    WriteLog(QStringLiteral("End SaveDataToDB()"));
    if (result == 0)
        result = deleteCompleteRows(batch, part);
    // Without a savepoint (no connection) each write stood on its own.
    if (result == 0 && batch.status() == 0)
        result = batch.commit();
    if (result != 0) {
        WriteLog(QStringLiteral("SaveDataToDB Failed:%1 %2").arg(result).arg(QString::fromUtf8(DBResultText(result))));
        // Also in the exit state: the window must not take the run it
        // closes for one whose results are stored.
        m_saveReport.SaveFailed();
        return result;
    }
    settleSavePart(part);
    WriteLog(QStringLiteral("End Delete Complete Music"));
    return 0;
}

// Between two rows of the save, with no lock held: a write of the user's
// that waits goes in now.
int CMusicManage::giveWayToUser(DBBatch& batch, tagSavePart& part)
{
    bool committed = false;
    const int result = batch.giveWay(&committed);
    if (committed)
        settleSavePart(part);
    return result;
}

void CMusicManage::settleSavePart(tagSavePart& part)
{
    for (CMusicObj* music : std::as_const(part.saved))
        music->SetDirty(false);
    forgetCompleteTracks(part.deleted);
    part = tagSavePart();
}

QVector<CMusicObj*> CMusicManage::tracksSnapshot()
{
    QMutexLocker lock(&m_mutexList);
    return m_musicList;
}

// The rows of the tracks whose results changed; the first failure, or 0.
int CMusicManage::saveDirtyTracks(DBBatch& batch, tagSavePart& part)
{
    for (CMusicObj* music : tracksSnapshot()) {
        if (m_bExit)
            break;
        if (!music || !music->isDirty())
            continue;
        int result = giveWayToUser(batch, part);
        if (result == 0)
            result = SaveMusicObj(music);
        if (result != 0)
            return result;
        // In the exit state a save writes nothing, and says 0 all the same.
        if (!m_bExit)
            part.saved.append(music);
    }
    return 0;
}

// Deletes the rows of the tracks found complete, the last first; the part
// gets the tracks whose rows went. The first failure, or 0.
int CMusicManage::deleteCompleteRows(DBBatch& batch, tagSavePart& part)
{
    QVector<CMusicObj*> complete;
    {
        QMutexLocker lock(&m_mutexList);
        complete = m_completeList;
    }
    WriteLog(QStringLiteral("Start Delete Complete Music: %1").arg(complete.size()));
    for (int i = complete.size() - 1; i >= 0; --i) {
        if (m_bExit)
            break;
        CMusicObj* music = complete[i];
        if (const int result = giveWayToUser(batch, part); result != 0)
            return result;
        const QByteArray pid = music->WorkingCopy().strPersistentID.toUtf8();
        const int result = withLibrary([&](CiTunesCtl& library) {
            return library.DeleteMusicFromDB(pid.constData(), music->GetRunMode());
        }, MM_ERR_FAIL);
        if (result != 0)
            return result;
        part.deleted.append(music);
    }
    return 0;
}

// What the score of a reopened project weighs every track by: the rows of
// the complete ones are gone. A save that changes nothing else leaves the
// file as it was.
int CMusicManage::storeLibraryCount()
{
    int count = 0;
    {
        QMutexLocker lock(&m_mutexList);
        count = m_iKeepCount;
    }
    return withLibrary([count](CiTunesCtl&) {
        return SelectLibraryTrackCount() == count ? int(DB_OK) : StoreLibraryTrackCount(count);
    }, MM_ERR_FAIL);
}

void CMusicManage::forgetCompleteTracks(const QVector<CMusicObj*>& tracks)
{
    QMutexLocker lock(&m_mutexList);
    for (CMusicObj* music : tracks) {
        if (m_completeList.removeOne(music))
            delete music;
    }
}

int CMusicManage::SetMusicState(CMusicObj* music, int state)
{
    if (!music)
        return MM_ERR_FAIL;
    const QByteArray pid = music->WorkingCopy().strPersistentID.toUtf8();
    return withUserWrite([&](CiTunesCtl& library) {
        // The application's word holds its choices alone; the engine's own
        // bits (the fields typed by hand) stay as they are.
        const int whole = (state & ~kEngineStateBits) | (music->GetState() & kEngineStateBits);
        music->SetState(whole);
        return library.SaveMusicInfo(pid.constData(), music->GetRunMode(), "State", nullptr, whole);
    }, MM_ERR_FAIL);
}

int CMusicManage::SetMusicStates(const QVector<CMusicObj*>& music, const QVector<int>& states)
{
    if (music.contains(nullptr) || music.size() != states.size())
        return MM_ERR_FAIL;
    return withUserWrite([&](CiTunesCtl&) {
        QVector<int> whole(music.size()), types(music.size());
        std::vector<QByteArray> pids(size_t(music.size()));
        std::vector<const char*> ids(size_t(music.size()));
        for (int i = 0; i < music.size(); ++i) {
            // The application's word holds its choices alone; the engine's
            // own bits (the fields typed by hand) stay as they are.
            whole[i] = (states[i] & ~kEngineStateBits) | (music[i]->GetState() & kEngineStateBits);
            types[i] = music[i]->GetRunMode();
            pids[size_t(i)] = music[i]->PersistentID().toUtf8();
            ids[size_t(i)] = pids[size_t(i)].constData();
        }
        DBSavepoint savepoint("UserStates");
        if (savepoint.status() != 0)
            return savepoint.status();
        int result = UpdateStatesToDB(int(music.size()), ids.data(), types.constData(), whole.constData());
        if (result == 0)
            result = savepoint.commit();
        if (result != 0) {
            WriteLog(QStringLiteral("SetMusicStates Failed:%1 %2")
                         .arg(result)
                         .arg(QString::fromUtf8(DBResultText(result))));
            return result;
        }
        for (int i = 0; i < music.size(); ++i)
            music[i]->SetState(whole[i]);
        return 0;
    }, MM_ERR_FAIL);
}

int CMusicManage::ChangeAllMusicState(int mask, int on)
{
    const int bits = mask & kBulkStateBits;
    // Memory changes under the library's lock with the rows, so that the
    // save after an analysis never writes a state the rows have left; and
    // under the list's lock, which keeps the save from freeing a track the
    // analysis found complete while it is changed here.
    const int result = withUserWrite([&](CiTunesCtl& library) {
        const int changed = library.ChangeAllMusicState(mask, on);
        if (changed != 0)
            return changed;
        QMutexLocker lock(&m_mutexList);
        for (CMusicObj* music : qAsConst(m_musicList)) {
            if (music)
                music->SetState(on ? music->GetState() | bits : music->GetState() & ~bits);
        }
        return 0;
    }, MM_ERR_FAIL);
    if (result != 0)
        WriteLog(QStringLiteral("ChangeAllMusicState %1 Failed:%2").arg(mask).arg(result));
    return result;
}

int CMusicManage::SaveUserMusicInfo(CMusicObj* music, int mask, const char** values)
{
    if (!music || !values || !hasLibrary())
        return MM_ERR_FAIL;
    if (m_bExit)
        return 0;
    const tagMMusicInfo working = music->WorkingCopy();
    const tagMMusicInfo library = music->LibraryCopy();
    tagUserEdit edit;
    edit.edited = working;
    edit.typed = music->GetTypedFields();
    bool otherAlbum = false;
    int next = 0;
    // One value per bit of the mask, in the order of the editable fields.
    for (const tagTrackField& field : kTrackFields) {
        if (!isEditable(field) || !(mask & field.bit))
            continue;
        QString value = UserFieldText(field, QString::fromUtf8(values[next++]));
        if (value.isEmpty()) {
            // An emptied field is the user's word that no value of ours goes
            // there: what was found or typed for it goes, the song keeps its
            // own (a tag is never emptied), and no later lookup fills it.
            value = library.*field.member;
            edit.typed |= field.bit;
        } else if (value != library.*field.member) {
            // Typing is the user's newer word than an untick of the song in
            // the field's category: the song is ticked there again.
            edit.typed |= field.bit;
            if (!field.ridesAlong)
                edit.reticked |= field.bit;
        } else {
            // The file's own value typed back leaves nothing of the user's
            // to write.
            edit.typed &= ~field.bit;
        }
        // The song will carry an album or artist of another title than the
        // one the lookup identified it on; none says nothing against it, as
        // at the lookup.
        if ((field.bit & (MF_ALBUM | MF_ARTIST)) && !value.isEmpty() && !IsSameTitle(value, working.*field.member))
            otherAlbum = true;
        if (value != working.*field.member) {
            edit.edited.*field.member = value;
            edit.changed |= field.bit;
        }
    }
    // A year or genre typed is no longer the album's.
    edit.fromAlbum = music->GetFromAlbumFields() & ~(mask & (MF_YEAR | MF_GENRE));
    if (otherAlbum)
        dropAlbumDetails(edit, library, music->GetAbsenceType() & MF_ARTWORK);
    const int state = music->GetState() & ~edit.reticked;
    if (edit.changed || edit.typed != music->GetTypedFields() || state != music->GetState()
        || edit.fromAlbum != music->GetFromAlbumFields()) {
        const int result = storeUserFields(music, edit);
        // Memory follows the row, so the two never disagree.
        if (result != 0)
            return result;
        if (edit.dropCover)
            forgetAlbumCovers(music);
    }
    if (mask & MF_ARTWORK)
        return saveUserArtwork(music, edit.edited, QString::fromUtf8(values[next]));
    return 0;
}

// The edited fields, the state word that marks them typed by hand and what
// the song keeps of the identified album, in one statement: a row never
// holds the one without the other. An emptied field is stored empty, a
// cover that goes leaves no picture; memory takes the row's values once it
// holds them.
int CMusicManage::storeUserFields(CMusicObj* music, const tagUserEdit& edit)
{
    QList<QByteArray> texts;
    std::vector<const char*> columns;
    for (const tagTrackField& field : kTrackFields) {
        if (isEditable(field) && (!(edit.edited.*field.member).isEmpty() || (edit.changed & field.bit))) {
            columns.push_back(field.column);
            texts.append((edit.edited.*field.member).toUtf8());
        }
    }
    columns.push_back("State");
    texts.append(QByteArray());
    // Without a value: stored as none.
    if (edit.dropCover)
        columns.insert(columns.end(), {"ArtData", "ArtPath"});
    const QByteArray pid = edit.edited.strPersistentID.toUtf8();
    return withUserWrite([&](CiTunesCtl& library) {
        // Under the library's lock, as a check box's change is: the user's
        // choices beside the typed fields are the ones the row holds now.
        const int state = ((music->GetState() & ~edit.reticked) & ~kEngineStateBits) | TypedStateOf(edit.typed)
                          | FromAlbumStateOf(edit.fromAlbum);
        texts.last() = QByteArray::number(state);
        std::vector<const char*> values(columns.size(), nullptr);
        for (int i = 0; i < texts.size(); ++i)
            values[size_t(i)] = texts.at(i).constData();
        const int result = library.SaveMusicInfo(pid.constData(), music->GetRunMode(), columns.data(),
                                                 values.data(), int(columns.size()));
        if (result != 0)
            return result;
        {
            CTrackLocker lock(*music);
            for (const tagTrackField& field : kTrackFields) {
                if (isEditable(field) && (edit.changed & field.bit))
                    music->WorkingInfo().*field.member = edit.edited.*field.member;
            }
        }
        music->SetState(state);
        if (edit.dropCover) {
            // Open again: the next lookup searches the cover of the album
            // the song carries now.
            music->DropPixPaths();
            music->SetArtworkState(DS_NONE);
        }
        return 0;
    }, MM_ERR_FAIL);
}

// The song will carry another album or artist than the one it was
// identified on: the year and genre that album gave go, the song keeps its
// own, and so does the cover the lookup brought for it where the song
// still lacks artwork (a picture the user chose stays).
void CMusicManage::dropAlbumDetails(tagUserEdit& edit, const tagMMusicInfo& library, bool lacksArtwork)
{
    for (const tagTrackField& field : kTrackFields) {
        if (!isEditable(field) || !(edit.fromAlbum & field.bit) || field.bit == MF_ARTWORK)
            continue;
        if (edit.edited.*field.member != library.*field.member) {
            edit.edited.*field.member = library.*field.member;
            edit.changed |= field.bit;
        }
    }
    edit.dropCover = lacksArtwork && (edit.fromAlbum & MF_ARTWORK);
    edit.fromAlbum = 0;
}

int CMusicManage::storeFromAlbum(CiTunesCtl& library, CMusicObj* music, int fields, int from)
{
    const int kept = (music->GetFromAlbumFields() & ~fields) | (from & fields);
    if (kept == music->GetFromAlbumFields())
        return 0;
    const int state = (music->GetState() & ~kFromAlbumStateBits) | FromAlbumStateOf(kept);
    const QByteArray pid = music->WorkingCopy().strPersistentID.toUtf8();
    const int result = library.SaveMusicInfo(pid.constData(), music->GetRunMode(), "State", nullptr, state);
    if (result == 0)
        music->SetState(state);
    return result;
}

int CMusicManage::saveUserArtwork(CMusicObj* music, const tagMMusicInfo& info, const QString& path)
{
    if (m_bExit || !(music->GetAbsenceType() & MF_ARTWORK) || path == music->GetCurPixPath())
        return 0;
    const QByteArray pid = info.strPersistentID.toUtf8();
    const int result = withUserWrite([&](CiTunesCtl& library) {
        int saved = library.SaveArtworkPic(&info, music->GetRunMode(), path);
        // The user's own picture, which no album typed later takes away.
        if (saved == 0)
            saved = storeFromAlbum(library, music, MF_ARTWORK, 0);
        if (saved != 0 || !(music->GetState() & MF_ARTWORK))
            return saved;
        // A picture the user gives the song is a newer word than an untick
        // of its artwork: the song is ticked there again, as typing does.
        const int state = music->GetState() & ~MF_ARTWORK;
        const int stored = library.SaveMusicInfo(pid.constData(), music->GetRunMode(), "State", nullptr, state);
        if (stored == 0)
            music->SetState(state);
        return stored;
    }, MM_ERR_FAIL);
    if (result != 0) {
        WriteLog(QStringLiteral("m_piTunes->SaveArtworkPic Failed! PID:%1 Name:%2 picPath:%3")
                     .arg(info.strPersistentID, info.strName, path));
        return result;
    }
    music->SetCurPixPath(path);
    music->SetArtworkState(DS_DONE);
    return 0;
}

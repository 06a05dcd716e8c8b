// CMusicManage: applying a track's results to the library or the file's
// tags, and clearing the absence bits of what was written.
#include "manager/musicmanage.h"

#include "core/mmlog.h"
#include "core/musicobj.h"
#include "core/trackfields.h"

#include <QMutexLocker>

namespace {

// The fields a write can fill, and the absence bits it may clear.
constexpr int kWriteFields = MF_TITLE | MF_ARTIST | MF_ALBUM | MF_ARTWORK | MF_YEAR | MF_GENRE;
// Reason enough to apply a track: one of these missing and not unchecked.
constexpr int kApplyReasons = MF_ARTIST | MF_ALBUM | MF_ARTWORK;

// A field that is there but that the user asked to replace with a new,
// different value.
bool isReplacement(const tagTrackField& field, const tagMMusicInfo& working, const tagMMusicInfo& original,
                   int replaceMask)
{
    const QString& value = working.*field.member;
    return (replaceMask & field.bit) && !value.isEmpty() && value != original.*field.member;
}

// A value the user typed by hand is the user's own word: written whatever
// the replace mask, which governs found values only.
bool isTypedChange(const tagTrackField& field, const tagMMusicInfo& working, const tagMMusicInfo& original,
                   int typed)
{
    const QString& value = working.*field.member;
    return (typed & field.bit) && !value.isEmpty() && value != original.*field.member;
}

// A value a tag can hold: every field's text, and of a year only 1 to 9999
// (a tag takes 0 as no year at all, and the library as none either).
bool isWritable(const tagTrackField& field, const QString& value)
{
    if (value.isEmpty())
        return false;
    return field.bit != MF_YEAR || YearOf(value) > 0;
}

// Missing fields are written once found; the user's unchecking holds back
// all but those that only ride along. Typing after an untick ticks the song
// again (SaveUserMusicInfo), so the tick is always the user's last word.
int applyBits(const tagMMusicInfo& working, const tagMMusicInfo& original, int absence, int state, int typed,
              int replaceMask, const QString& artworkPath)
{
    int bits = 0;
    for (const tagTrackField& field : kTrackFields) {
        if (!isEditable(field))
            continue;
        if (!isWritable(field, working.*field.member))
            continue;
        if (absence & field.bit) {
            const bool unchecked = !field.ridesAlong && (state & field.bit);
            if (!unchecked)
                bits |= field.bit;
        } else if (isTypedChange(field, working, original, typed)
                   || isReplacement(field, working, original, replaceMask)) {
            bits |= field.bit;
        }
    }
    if ((absence & MF_ARTWORK) && !(state & MF_ARTWORK) && !artworkPath.isEmpty())
        bits |= MF_ARTWORK;
    return bits;
}

int chosenFieldBits(const tagMMusicInfo& working, const tagMMusicInfo& original, int absence,
                    int fields, int replaceMask)
{
    int bits = fields;
    for (const tagTrackField& field : kTrackFields) {
        if (!isEditable(field))
            continue;
        if (field.ridesAlong) {
            if ((absence & field.bit) && !(working.*field.member).isEmpty())
                bits |= field.bit;
        } else if (!(absence & field.bit) && isReplacement(field, working, original, replaceMask)) {
            bits |= field.bit;
        }
    }
    return bits;
}

// What the file or library holds now: a value written once is no longer a
// replacement waiting to be written.
tagMMusicInfo originalOf(const CMusicObj* music)
{
    return music->LibraryCopy();
}

// A missing file has nothing to write into; title, year and genre found
// are not worth a write either. A value typed by hand, over the file's own
// or over a fix the user had unticked, is.
bool hasApplyReason(const CMusicObj* music, const tagMMusicInfo& working, const tagMMusicInfo& original)
{
    const int absence = music->GetAbsenceType();
    if (absence & MF_FILE)
        return false;
    if (absence & ~music->GetState() & kApplyReasons)
        return true;
    const int typed = music->GetTypedFields();
    for (const tagTrackField& field : kTrackFields) {
        if (isEditable(field) && isTypedChange(field, working, original, typed))
            return true;
    }
    return false;
}

// The fields the apply writes into the track, and the working copy and
// artwork they come from; -1 when the track has no reason for a write, 0
// when it has one but nothing is found or edited yet. Any thread: the
// copies are read under the track's lock.
int pendingBits(CMusicObj* music, int replaceMask, tagMMusicInfo& working, QString& artworkPath)
{
    working = music->WorkingCopy();
    const tagMMusicInfo original = originalOf(music);
    if (!hasApplyReason(music, working, original))
        return -1;
    artworkPath = music->GetCurPixPath();
    return applyBits(working, original, music->GetAbsenceType(), music->GetState(), music->GetTypedFields(),
                     replaceMask, artworkPath);
}

} // namespace

CMusicObj* CMusicManage::trackAt(int index)
{
    QMutexLocker lock(&m_mutexList);
    return index >= 0 && index < m_musicList.size() ? m_musicList.at(index) : nullptr;
}

int CMusicManage::ApplyMusicInfo(int index, int replaceMask)
{
    CMusicObj* music = trackAt(index);
    if (!music || !hasLibrary())
        return MM_ERR_FAIL;
    tagMMusicInfo working;
    QString artworkPath;
    const int bits = pendingBits(music, replaceMask, working, artworkPath);
    if (bits < 0)
        return 0;
    if (bits == 0)
        return MM_ERR_FAIL;
    return writeTrack(music, working, artworkPath, bits);
}

int CMusicManage::WaitingMusicCount(int replaceMask)
{
    QMutexLocker lock(&m_mutexList);
    int waiting = 0;
    tagMMusicInfo working;
    QString artworkPath;
    for (CMusicObj* music : std::as_const(m_musicList)) {
        if (music && pendingBits(music, replaceMask, working, artworkPath) > 0)
            ++waiting;
    }
    return waiting;
}

int CMusicManage::MusicWaiting(CMusicObj* music, int replaceMask)
{
    if (!music)
        return MM_ERR_FAIL;
    tagMMusicInfo working;
    QString artworkPath;
    return pendingBits(music, replaceMask, working, artworkPath) > 0 ? 1 : 0;
}

int CMusicManage::GetAppliedMusicInfo(CMusicObj* music, int replaceMask, int view, tagMMusicInfo* out)
{
    if (!music || !out)
        return MM_ERR_FAIL;
    const tagMMusicInfo working = music->WorkingCopy();
    const tagMMusicInfo original = originalOf(music);
    const int typed = music->GetTypedFields();
    // The picture is no text field: no candidate is made current for it.
    const int bits = hasApplyReason(music, working, original)
                         ? applyBits(working, original, music->GetAbsenceType(), music->GetState(), typed,
                                     replaceMask, QString())
                         : 0;
    *out = working;
    for (const tagTrackField& field : kTrackFields) {
        if (!isEditable(field) || (bits & field.bit))
            continue;
        // A found value that is not written is nowhere but in the working
        // copy: the song keeps its own, also where it has none. Only the
        // editor keeps what the user typed and an untick holds back, so the
        // user can see it and tick the song again.
        const bool heldBack = view == AV_HELD_BACK && (typed & field.bit) && isWritable(field, out->*field.member);
        if (!heldBack)
            out->*field.member = original.*field.member;
    }
    return 0;
}

tagMMusicInfo CMusicManage::CarriedInfo(const CMusicObj* music, const tagMMusicInfo& working, int replaceMask)
{
    // Whether the track has reason enough for a write is not asked: the
    // lookup that wants to know is what brings it the values to write.
    const tagMMusicInfo original = originalOf(music);
    const int bits = applyBits(working, original, music->GetAbsenceType(), music->GetState(),
                               music->GetTypedFields(), replaceMask, QString());
    tagMMusicInfo carried = working;
    for (const tagTrackField& field : kTrackFields) {
        if (isEditable(field) && !(bits & field.bit))
            carried.*field.member = original.*field.member;
    }
    return carried;
}

int CMusicManage::ApplyiTunesMusicInfo(CMusicObj* music, int flags, int replaceMask)
{
    if (!music)
        return MM_ERR_FAIL;
    if (flags & (MF_FILE | AC_DELETE))
        return DeletePlayListMusic(music);
    if (flags & AC_RESTORE)
        return RestoreMusic(music);
    return SetMusicInfoToMusic(music, flags, replaceMask);
}

int CMusicManage::SetMusicInfoToMusic(CMusicObj* music, int fields, int replaceMask)
{
    if (!music || !hasLibrary())
        return MM_ERR_FAIL;
    const int absence = music->GetAbsenceType();
    if (!(fields & absence) && !(fields & replaceMask))
        return 0;
    const tagMMusicInfo working = music->WorkingCopy();
    const int bits = chosenFieldBits(working, originalOf(music), absence, fields, replaceMask);
    return writeTrack(music, working, music->GetCurPixPath(), bits);
}

// Writes, then clears the absence bits of the fields that were written,
// also when others failed: those stay missing and are offered again.
int CMusicManage::writeTrack(CMusicObj* music, const tagMMusicInfo& working, const QString& artworkPath,
                             int bits)
{
    int written = 0;
    // A field the song has is written only as a replacement or the user's
    // own value, which goes over the file's genre and year too.
    const int replace = bits & ~music->GetAbsenceType();
    int result = withLibrary([&](CiTunesCtl& library) {
        return library.SetMusicInfo(&working, artworkPath, music->GetRunMode(), bits, &written, replace);
    }, MM_ERR_FAIL);
    // The apply takes -1 for "nothing to write"; a write asked for that
    // failed with the same bare -1 (artwork without bytes, a refused
    // attribute) must not read as that, or the track would count as done.
    if (result == MM_ERR_FAIL)
        result = MM_ERR_WRITE;
    storeWrittenFields(music, working, written);
    const int absence = music->GetAbsenceType();
    const int remaining = absence & ~(written & kWriteFields);
    if (remaining == absence)
        return result;
    music->SetAbsenceType(remaining);
    const QByteArray pid = working.strPersistentID.toUtf8();
    const int stored = withLibrary([&](CiTunesCtl& library) {
        return library.SaveMusicInfo(pid.constData(), music->GetRunMode(), "Absence", nullptr, remaining);
    }, MM_ERR_FAIL);
    return result != 0 ? result : stored;
}

// The written texts are the library copy's now, in memory and in the row,
// so that a replaced field does not wait to be written again, in this run
// or the next. A row that keeps the old copy (logged) only has the same
// value written once more.
void CMusicManage::storeWrittenFields(CMusicObj* music, const tagMMusicInfo& working, int written)
{
    // Artwork has no text of the library copy.
    const int fields = written & kWriteFields & ~MF_ARTWORK;
    if (fields == 0)
        return;
    music->TakeWrittenFields(working, fields);
    withLibrary([&](CiTunesCtl& library) { return library.SaveLibraryCopy(&working, music->GetRunMode(), fields); },
                MM_ERR_FAIL);
}

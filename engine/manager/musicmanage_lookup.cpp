// CMusicManage: what the information service answers, and the fallbacks
// between identification, album cover and image search.
#include "manager/musicmanage.h"

#include "core/mmlog.h"
#include "core/musicobj.h"
#include "core/trackfields.h"

#include "sennet.h"

#include <QMutexLocker>

#include <cstring>

namespace {

// A zero-terminated text of a record field; a field without terminator
// ends at the field's end.
template <size_t N>
QString fieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, int(qstrnlen(field, N)));
}

bool isWholeNumber(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Some services number their genres ("17.Pop"); the number means nothing
// to the user. "Hip.Hop" keeps its dot.
QString genreWithoutNumber(const QString& genre)
{
    const int dot = genre.indexOf(QLatin1Char('.'));
    if (dot > 0 && isWholeNumber(QStringView(genre).left(dot)))
        return genre.mid(dot + 1);
    return genre;
}

tagMMusicInfo foundInfo(const tagMusicInfo& record)
{
    tagMMusicInfo found;
    found.strAlbumID = fieldText(record.szAlbumID);
    found.strName = fieldText(record.szTitle);
    found.strArtist = fieldText(record.szArtist);
    found.strAlbum = fieldText(record.szAlbum);
    found.strYear = fieldText(record.szYear);
    found.strGenre = genreWithoutNumber(fieldText(record.szGenre));
    return found;
}

// The found values a lookup may set: none where the user typed by hand.
tagMMusicInfo withoutTyped(tagMMusicInfo found, int typed)
{
    for (const tagTrackField& field : kTrackFields) {
        if (isEditable(field) && (typed & field.bit))
            (found.*field.member).clear();
    }
    return found;
}

// The working copy once the lookup has set what it found.
tagMMusicInfo withFound(tagMMusicInfo working, const tagMMusicInfo& found)
{
    CopyFoundFields(found, working);
    return working;
}

// The year and genre the service took from the found album (the recording
// having none of its own) describe that album. A song that will carry
// another album, its own or one the user typed, carries none of them; the
// recording's own first release date and genre do not depend on the album
// and stay.
tagMMusicInfo withoutAlbumDetails(tagMMusicInfo found, int fromAlbum)
{
    if (fromAlbum & MI_FROM_ALBUM_YEAR)
        found.strYear.clear();
    if (fromAlbum & MI_FROM_ALBUM_GENRE)
        found.strGenre.clear();
    return found;
}

// Of the year and genre a lookup sets, those its album gave (field bits).
int albumDetailsOf(const tagMMusicInfo& kept, int fromAlbum)
{
    return ((fromAlbum & MI_FROM_ALBUM_YEAR) && !kept.strYear.isEmpty() ? MF_YEAR : 0)
           | ((fromAlbum & MI_FROM_ALBUM_GENRE) && !kept.strGenre.isEmpty() ? MF_GENRE : 0);
}

// The editable fields the service gave a value for.
int foundFieldBits(const tagMMusicInfo& found)
{
    int bits = 0;
    for (const tagTrackField& field : kTrackFields) {
        if (isEditable(field) && !(found.*field.member).isEmpty())
            bits |= field.bit;
    }
    return bits;
}

// The service layer's word for why a lookup failed.
int lookupCause(int cause)
{
    switch (cause) {
    case MP_CAUSE_NO_CONNECTION: return LC_NO_CONNECTION;
    case MP_CAUSE_HOST_NOT_FOUND: return LC_HOST_NOT_FOUND;
    case MP_CAUSE_NO_CLIENT_KEY: return LC_NO_CLIENT_KEY;
    case MP_CAUSE_KEY_REFUSED: return LC_KEY_REFUSED;
    case MP_CAUSE_PROXY_REFUSED: return LC_PROXY_REFUSED;
    case MP_CAUSE_TIMED_OUT: return LC_TIMED_OUT;
    case MP_CAUSE_BUSY: return LC_BUSY;
    case MP_CAUSE_ARCHIVE_UNREACHED: return LC_ARCHIVE_UNREACHED;
    default: return LC_NONE;
    }
}

// A failed image search leaves artwork found earlier standing.
void failImageSearch(CMusicObj* music)
{
    if (music->GetArtworkState() != DS_DONE)
        music->SetArtworkState(DS_FAILED);
}

} // namespace

bool CMusicManage::IsSameTitle(const QString& title, const QString& otherTitle)
{
    return MusicParserIsSameTitle(title.toUtf8().constData(), otherTitle.toUtf8().constData()) == 1;
}

int CMusicManage::OnMusicInfoCallBack(void* slot, void* track, int status, tagMusicInfo* record)
{
    // The request carries the slot's own track; the slot is the truth.
    Q_UNUSED(track);
    auto* work = static_cast<tagDowndWrok*>(slot);
    if (!work || !work->pManage || !work->pMusic)
        return 0;
    if (status == MP_STATUS_DONE && record)
        work->pManage->onLookupDone(work, *record);
    else
        work->pManage->onLookupFailed(work);
    return 0;
}

void CMusicManage::onLookupDone(tagDowndWrok* slot, const tagMusicInfo& record)
{
    if (record.iKind == MI_KIND_ARTWORK)
        onArtworkList(slot, record, false);
    else if (record.iKind == MI_KIND_INFO && record.iSubKind == MI_SUB_ARTWORK)
        onArtworkList(slot, record, true);
    else if (record.iKind == MI_KIND_INFO && record.iSubKind == MI_SUB_INFO)
        onTrackInfo(slot, record);
    else
        Test_DownloadCallBreak(slot);
}

void CMusicManage::onLookupFailed(tagDowndWrok* slot)
{
    CMusicObj* music = slot->pMusic;
    // Each lookup keeps its own cause; the record's end weighs them by what
    // the song lacked.
    const int cause = lookupCause(
        MusicParserGetFailureCause(slot->iCurLookup == CL_SEARCH ? slot->hSearchRequest : slot->hInfoRequest));
    if (slot->iCurLookup == CL_INFO) {
        slot->iInfoCause = cause;
        music->SetGNInfoState(DS_FAILED);
    } else if (slot->iCurLookup == CL_COVER) {
        slot->iCoverCause = cause;
        music->SetArtworkState(DS_FAILED);
    } else if (slot->iCurLookup == CL_SEARCH) {
        slot->iSearchCause = cause;
        failImageSearch(music);
    }
    // The image search stands in for a failed identification or cover.
    if ((slot->iWhat & DW_SEARCH_ARTWORK) && slot->iCurLookup != CL_SEARCH)
        DowndGoogleArtworkProc(slot);
    else
        Test_DownloadCallBreak(slot);
}

void CMusicManage::onTrackInfo(tagDowndWrok* slot, const tagMusicInfo& record)
{
    CMusicObj* music = slot->pMusic;
    tagMMusicInfo found = foundInfo(record);
    // The album is the song's only where the apply will leave it that title
    // by that artist: not where a title the user typed, or the song's own
    // that the settings keep, stands in its place. A field the apply leaves
    // empty says nothing against it.
    const tagMMusicInfo carried = CarriedInfo(
        music, withFound(music->WorkingCopy(), withoutTyped(found, music->GetTypedFields())), slot->iReplaceMask);
    const bool foundArtist = IsSameTitle(carried.strArtist, found.strArtist);
    const bool foundAlbum = !found.strAlbum.isEmpty() && (foundArtist || carried.strArtist.isEmpty())
                            && (carried.strAlbum.isEmpty() || IsSameTitle(carried.strAlbum, found.strAlbum));
    if (!foundAlbum)
        found = withoutAlbumDetails(found, record.iFromAlbum);
    SetAWSMusicInfo(music, found, record.iFromAlbum);
    music->SetGNInfoState(DS_DONE);
    // The image search, if one follows, asks with what the song will carry,
    // and by the artist's IDs where that is the artist identified, so that
    // a namesake's album of the title is not taken for its own.
    slot->strName = carried.strName;
    slot->strArtist = carried.strArtist;
    slot->strAlbum = carried.strAlbum;
    slot->strArtistIds = foundArtist ? fieldText(record.szArtistIDs) : QString();
    slot->bFoundAlbum = foundAlbum;
    // The found album's cover belongs to the found album: a song that will
    // carry another neither takes it nor, through the album-ID map, lends
    // its own to that album's other songs.
    const bool albumCover = (slot->iWhat & DW_INFO_ARTWORK) && foundAlbum;
    if (albumCover) {
        if (CheckMusicAlbumID(found.strAlbumID, music) == 1) {
            takeCandidate(music, 0, true);
            Test_DownloadCallBreak(slot);
            return;
        }
        slot->iCurLookup = CL_COVER;
        // Its answer comes back through this callback, nested in this call.
        if (!slot->iStop && MusicParserGetAlbumCoverData(slot->hInfoRequest) < 0)
            onLookupFailed(slot);
    } else if (slot->iWhat & DW_SEARCH_ARTWORK) {
        DowndGoogleArtworkProc(slot);
    } else {
        if (slot->iWhat & DW_INFO_ARTWORK)
            music->SetArtworkState(DS_FAILED);
        Test_DownloadCallBreak(slot);
    }
}

void CMusicManage::onArtworkList(tagDowndWrok* slot, const tagMusicInfo& record, bool albumCover)
{
    CMusicObj* music = slot->pMusic;
    const int count = qBound(0, int(record.iArtworkCount), MI_MAX_ARTWORK);
    if (count == 0 && albumCover && (slot->iWhat & DW_SEARCH_ARTWORK)) {
        DowndGoogleArtworkProc(slot);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const QString path = fieldText(record.artwork[i].szPath);
        if (!path.isEmpty())
            music->SetNetPixPathList(path.toUtf8().constData());
    }
    if (count > 0 && takeCandidate(music, 0, slot->bFoundAlbum) == 0)
        music->SetArtworkState(DS_DONE);
    else if (albumCover)
        music->SetArtworkState(DS_FAILED);
    else
        failImageSearch(music);
    Test_DownloadCallBreak(slot);
}

void CMusicManage::SetAWSMusicInfo(CMusicObj* music, const tagMMusicInfo& found, int fromAlbum)
{
    if (isExitState())
        return;
    // What the user typed by hand is the user's own word: a lookup fills
    // the other fields, never one of those (an empty value sets nothing).
    const tagMMusicInfo kept = withoutTyped(found, music->GetTypedFields());
    music->SetAWSMusicInfo(&kept);
    // The row is addressed by the track's persistent ID; only the fields
    // found are stored, with which of them the album gave, so that an album
    // typed later, also in a saved project, takes them away.
    const tagMMusicInfo working = music->WorkingCopy();
    tagMMusicInfo row = kept;
    row.strPersistentID = working.strPersistentID;
    row.strLocation = working.strLocation;
    const tagMusicRunMode mode = music->GetRunMode();
    const int details = albumDetailsOf(kept, fromAlbum);
    withUserWrite([&](CiTunesCtl& library) {
        const int result = library.SaveMusicInfo(&row, mode, foundFieldBits(kept));
        return result != 0 ? result : storeFromAlbum(library, music, MF_YEAR | MF_GENRE, details);
    }, MM_ERR_FAIL);
}

int CMusicManage::CheckMusicAlbumID(const QString& albumId, CMusicObj* music)
{
    if (albumId.isEmpty() || !music)
        return 0;
    QStringList paths;
    QString current;
    tagDownloadState state = DS_NONE;
    {
        // The list lock also keeps the earlier track alive while it is read.
        QMutexLocker lock(&m_mutexList);
        CMusicObj* earlier = m_albumIdMap.value(albumId);
        // The save after an analysis deletes the tracks it found complete;
        // an entry of one of them must not be followed.
        if (!earlier || !m_musicList.contains(earlier)) {
            m_albumIdMap.insert(albumId, music);
            return 0;
        }
        // A song looked up again asks again: its own covers offered to it
        // once more would only stand twice in its list.
        paths = earlier->GetPixPaths();
        if (paths.isEmpty() || earlier == music)
            return 0;
        current = earlier->GetCurPixPath();
        state = earlier->GetArtworkState();
    }
    for (const QString& path : paths)
        music->SetNetPixPathList(path.toUtf8().constData());
    if (!current.isEmpty())
        music->SetCurPixPath(current);
    music->SetArtworkState(state);
    return 1;
}

void CMusicManage::forgetAlbumCovers(CMusicObj* music)
{
    QMutexLocker lock(&m_mutexList);
    m_albumIdMap.removeIf([music](const auto& entry) { return entry.value() == music; });
}

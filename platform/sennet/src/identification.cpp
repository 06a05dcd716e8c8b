// Identification: fingerprint the WAV, ask the lookup service for the
// recording, then the metadata service for its year and genre.
#include "acoustid.h"
#include "httpsession.h"
#include "musicbrainz.h"
#include "musicrequest.h"
#include "parserlog.h"
#include "platformbase.h"
#include "services.h"
#include "textfield.h"
#include "wavfingerprint.h"

namespace sennet {

namespace {

int fingerprintStep(tagMusicRequest& request, Fingerprint* fingerprint)
{
    QString why;
    const int rc = fingerprintWav(request.audioPath, [&request] { return request.gate.isStopped(); },
                                  fingerprint, &why);
    if (rc == FingerprintOk)
        return MP_STATUS_DONE;
    logLine(QStringLiteral("Identification of %1: fingerprint failed: %2").arg(describe(request), why));
    return failureStatus(rc == FingerprintStopped);
}

int lookupStep(HttpSession& session, const Endpoints& endpoints, tagMusicRequest& request,
               const Fingerprint& fingerprint, Identification* found)
{
    HttpAnswer answer;
    const int rc = session.postForm(Service::AcoustId, serviceUrl(endpoints.acoustId, QStringLiteral("/v2/lookup")),
                                    lookupForm(endpoints.acoustIdKey, fingerprint), kMaxJsonBytes, &answer);
    QString why = answer.error;
    if (rc == FetchOk && bestRecording(answer.body, found, &why))
        return MP_STATUS_DONE;
    const QString serviceSays = rc == FetchOk ? QString() : lookupError(answer.body);
    logLine(QStringLiteral("Identification of %1: lookup failed: %2").arg(describe(request), failureForLog(why, serviceSays)));
    // The service was reached, but nothing can be identified with this
    // key until the user gives another.
    if (rc != FetchStopped && isKeyRefused(answer.body)) {
        request.failureCause = MP_CAUSE_KEY_REFUSED;
        logLine(QStringLiteral("Identification of %1: the AcoustID client key was refused; check VESSOLIN_ACOUSTID_KEY")
                    .arg(describe(request)));
    }
    return failureStatus(rc == FetchStopped);
}

enum DetailsResult { DetailsRead, DetailsNoSuchEntry, DetailsUnanswered, DetailsStopped };

// One metadata answer; a failure leaves details alone, logged. Only the
// service's own 404 (its error object, from its own host) says it has no
// such entry. Anything else that is not the entity asked for (busy after
// the second try, a server error, no connection, no answer in time, a body
// cut off, a portal's or proxy's page whatever its status, an error object
// with status 200, an answer without the genres asked for) is no answer,
// which a later try may mend.
DetailsResult detailsFrom(HttpSession& session, const QUrl& url, Details* details)
{
    HttpAnswer answer;
    const int rc = session.get(Service::MusicBrainz, url, kMaxJsonBytes, &answer);
    QString why = answer.error;
    if (rc == FetchOk && parseDetails(answer.body, details, &why))
        return DetailsRead;
    logLine(QStringLiteral("Metadata of %1 unavailable: %2")
                .arg(url.path(), failureForLog(why, musicBrainzError(answer.body))));
    if (rc == FetchStopped)
        return DetailsStopped;
    return rc == FetchNotFound && isNoSuchEntryAnswer(answer.body) ? DetailsNoSuchEntry : DetailsUnanswered;
}

// The identification's end once an entity was asked about: a stop, a
// failure when the service did not answer (year and genre are then not
// known to be absent, and writing the rest would leave them empty for
// good), else done.
int detailsStatus(DetailsResult result, const tagMusicRequest& request, const Identification& found,
                  const char* entity)
{
    if (result == DetailsStopped)
        return MP_STATUS_STOPPED;
    if (result != DetailsUnanswered)
        return MP_STATUS_DONE;
    logLine(QStringLiteral("Identification of %1 failed: the metadata service did not answer for the %2 of \"%3\"")
                .arg(describe(request), QLatin1String(entity), ServerTextForLog(found.title)));
    return MP_STATUS_FAILED;
}

// Many recordings carry no genre of their own while their album does; the
// album is asked for only then, and must answer as the recording must.
// fromAlbum gets the MI_FROM_ALBUM_* bits of what the album gave: a song
// filed under another album carries none of it.
int detailsStep(HttpSession& session, const Endpoints& endpoints, const tagMusicRequest& request,
                const Identification& found, Details* details, int* fromAlbum)
{
    const QUrl recording = detailsUrl(endpoints.musicBrainz, QStringLiteral("recording"), found.recordingId);
    int status = detailsStatus(detailsFrom(session, recording, details), request, found, "recording");
    if (status != MP_STATUS_DONE || found.releaseGroupId.isEmpty() || !details->genre.isEmpty())
        return status;
    Details album;
    const QUrl group = detailsUrl(endpoints.musicBrainz, QStringLiteral("release-group"), found.releaseGroupId);
    status = detailsStatus(detailsFrom(session, group, &album), request, found, "album");
    details->genre = album.genre;
    *fromAlbum = album.genre.isEmpty() ? 0 : MI_FROM_ALBUM_GENRE;
    if (details->year.isEmpty()) {
        details->year = album.year;
        *fromAlbum |= album.year.isEmpty() ? 0 : MI_FROM_ALBUM_YEAR;
    }
    return status;
}

void fillRecord(const Identification& found, const Details& details, int fromAlbum, tagMusicInfo* record)
{
    copyText(record->szAlbumID, found.releaseGroupId);
    copyText(record->szTitle, found.title);
    copyText(record->szArtist, found.artist);
    // A list cut short would name other artists than the song's: none then.
    const QString artistIds = found.artistIds.join(QLatin1Char(' '));
    if (artistIds.toUtf8().size() < qsizetype(sizeof record->szArtistIDs))
        copyText(record->szArtistIDs, artistIds);
    copyText(record->szAlbum, found.album);
    copyText(record->szYear, details.year);
    copyText(record->szGenre, details.genre);
    record->iFromAlbum = fromAlbum;
}

int runIdentification(tagMusicRequest& request, tagMusicInfo* record)
{
    if (request.gate.isStopped())
        return MP_STATUS_STOPPED;
    const Endpoints endpoints = currentEndpoints();
    if (endpoints.acoustIdKey.isEmpty()) {
        logLine(QStringLiteral("Identification of %1 failed: no AcoustID client key; set VESSOLIN_ACOUSTID_KEY "
                               "(for a start from the desktop menu in ~/.config/environment.d/vessolin.conf, "
                               "then log in again)")
                    .arg(describe(request)));
        return MP_STATUS_FAILED;
    }
    Fingerprint fingerprint;
    int status = fingerprintStep(request, &fingerprint);
    if (status != MP_STATUS_DONE)
        return status;
    HttpSession session(request.gate);
    status = sessionStatus(session, request);
    if (status != MP_STATUS_DONE)
        return status;
    Identification found;
    status = lookupStep(session, endpoints, request, fingerprint, &found);
    Details details;
    int fromAlbum = 0;
    if (status == MP_STATUS_DONE)
        status = detailsStep(session, endpoints, request, found, &details, &fromAlbum);
    if (status != MP_STATUS_DONE)
        return status;
    fillRecord(found, details, fromAlbum, record);
    request.setAlbumId(found.releaseGroupId);
    logLine(QStringLiteral("Identified %1 as \"%2\" by \"%3\" on \"%4\"")
                .arg(describe(request), ServerTextForLog(found.title), ServerTextForLog(found.artist),
                     ServerTextForLog(found.album)));
    return MP_STATUS_DONE;
}

} // namespace

int identifyTrack(tagMusicRequest& request)
{
    request.setAlbumId(QString());
    auto record = newRecord(MI_KIND_INFO, MI_SUB_INFO);
    // The session ends inside runIdentification, before the callback, so a
    // cover asked for from the callback can start a session of its own.
    const int status = runIdentification(request, record.get());
    return deliver(request, status, record.get(), "Identification");
}

} // namespace sennet

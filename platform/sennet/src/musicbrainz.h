// The music metadata service: year and genre of a recording or release
// group, the searches behind the image search, and how its release-group
// types rank.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

class QJsonArray;

namespace sennet {

struct Details {
    QString year;
    QString genre;
};

// /ws/2/<entity>/<id>?inc=genres+tags&fmt=json; entity is "recording" or
// "release-group".
QUrl detailsUrl(const QUrl& base, const QString& entity, const QString& id);
// Year of "first-release-date" and the most voted genre, empty without one
// (tags never count). False with why for an answer that is not an entity
// with an ID and the genres asked for: not JSON, cut off, an error object.
bool parseDetails(const QByteArray& json, Details* out, QString* why);
// The "error" text of the service's error answer, empty when it gives none.
QString musicBrainzError(const QByteArray& json);
// Whether a 404's body is the service's own word that it has no such
// entry (its JSON error object), not a proxy's or a web server's page.
bool isNoSuchEntryAnswer(const QByteArray& json);

// An artist credit: how it reads, and the IDs of its artists (empty when
// the answer does not give one for each).
struct Credit {
    QString text;
    QStringList artistIds;
};
Credit creditOf(const QJsonArray& credit);

// Whether two titles (or names) are the same once in Unicode NFC, case
// folded, with every quote and apostrophe form as the plain ' or ", and
// with runs of spaces as one and none at the ends: the services, and the
// users, spell one title in all these ways.
bool isSameTitle(const QString& title, const QString& otherTitle);
// Whether two titles and artist credits name the same song, or album. The
// titles are the same (isSameTitle); the credits name the same artists: by
// ID when both carry them, since two artists may bear one name; else by
// their text, compared as the titles are.
bool isSameSong(const QString& title, const Credit& artist, const QString& otherTitle, const Credit& otherArtist);

// Lower is better: an album, an EP, a single, anything else; any of them
// with secondary types (compilation, live, soundtrack...) after all without.
int albumRank(const QString& primaryType, bool hasSecondaryTypes);

// /ws/2/release-group?query=...&limit=...&fmt=json for the album by the
// artist, by the artist's IDs too where it has them.
QUrl releaseGroupSearchUrl(const QUrl& base, const QString& album, const Credit& artist, int limit);
// IDs of the best limit matches (the search's own limit) scoring at least
// minScore, best first, of the albums of that title by that artist
// (isSameSong); false with why for an answer without the list, or, for an
// artist without IDs, whose albums of that title credited to that name are
// of more than one artist (a namesake the name cannot tell apart).
bool parseReleaseGroupSearch(const QByteArray& json, const QString& album, const Credit& artist, int minScore,
                             int limit, QStringList* ids, QString* why);

// /ws/2/recording?query=...&limit=...&fmt=json for the song by the artist,
// by the artist's IDs too where it has them.
QUrl recordingSearchUrl(const QUrl& base, const QString& title, const Credit& artist, int limit);
// Release-group IDs of the releases of the recordings of the song scoring
// at least minScore: the best match of the title by the artist named so
// (the first of equal scores) and the recordings of the same song as it
// (isSameSong). The best recording's first, and of one recording's the
// best ranked first; each once, at most limit; false with why for an
// answer without the list, or, for an artist without IDs, whose recordings
// of the title credited to that name are of more than one artist (a
// namesake the name cannot tell apart).
bool parseRecordingSearch(const QByteArray& json, const QString& title, const Credit& artist, int minScore,
                          int limit, QStringList* ids, QString* why);

} // namespace sennet

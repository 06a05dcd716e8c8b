#include "musicbrainz.h"

#include "jsonfields.h"
#include "services.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace sennet {

namespace {

QString yearOf(const QString& date)
{
    const QString year = date.left(4);
    bool ok = false;
    const int value = year.toInt(&ok);
    return ok && year.size() == 4 && value > 0 ? year : QString();
}

// Downvoted names (count 0 or less) are the community saying "not this".
QString mostVoted(const QJsonArray& names)
{
    QString best;
    int bestCount = 0;
    for (const QJsonValue& value : names) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QLatin1String("name")).toString().trimmed();
        const int count = entry.value(QLatin1String("count")).toInt();
        if (!name.isEmpty() && count > bestCount) {
            best = name;
            bestCount = count;
        }
    }
    return best;
}

QString phrase(const QString& text)
{
    QString escaped = text.trimmed();
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// With the artist's IDs the service itself leaves out the namesakes, which
// could otherwise fill the few matches asked for.
QString fieldQuery(const QString& field, const QString& value, const Credit& artist)
{
    QString query = field + QLatin1Char(':') + phrase(value) + QStringLiteral(" AND artist:") + phrase(artist.text);
    for (const QString& id : artist.artistIds)
        query += QStringLiteral(" AND arid:") + phrase(id);
    return query;
}

QUrl searchUrl(const QUrl& base, const QString& entity, const QString& query, int limit)
{
    QUrl url = serviceUrl(base, QStringLiteral("/ws/2/") + entity);
    // Encoded by hand: a '+' in a title must reach the server as %2B, not
    // be read there as a space.
    const QByteArray encoded = "query=" + QUrl::toPercentEncoding(query) + "&limit=" + QByteArray::number(limit)
                               + "&fmt=json";
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

int scoreOf(const QJsonObject& match)
{
    return match.value(QLatin1String("score")).toVariant().toInt();
}

// How a title or credit reads once the ways of writing it that do not
// change it are set aside.
QString comparable(const QString& text)
{
    QString plain = text.simplified().normalized(QString::NormalizationForm_C);
    for (QChar& c : plain) {
        switch (c.unicode()) {
        case 0x2019: case 0x2018: case 0x02BC: case 0x2032: case 0x0060: case 0x00B4:
            c = QLatin1Char('\'');
            break;
        case 0x201C: case 0x201D: case 0x201E: case 0x2033:
            c = QLatin1Char('"');
            break;
        default:
            break;
        }
    }
    return plain.toCaseFolded();
}

QString titleOf(const QJsonObject& recording)
{
    return recording.value(QLatin1String("title")).toString();
}

Credit creditOfEntry(const QJsonObject& entry)
{
    return creditOf(entry.value(QLatin1String("artist-credit")).toArray());
}

// Whether the entries (recordings or albums) of that title credited to
// that name, scoring at least minScore, are of more than one artist: two
// artists bear the name, and the text asked with cannot tell which is
// meant, whatever the scores or the order of the answer. The artist's IDs,
// where it has them, tell them apart.
bool namesakesAmong(const QJsonArray& entries, const QString& title, const Credit& artist, int minScore)
{
    if (!artist.artistIds.isEmpty())
        return false;
    const Credit named{artist.text, {}};
    QStringList artists;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const Credit credit = creditOfEntry(entry);
        if (scoreOf(entry) < minScore || credit.artistIds.isEmpty() || !isSameSong(title, named, titleOf(entry), credit))
            continue;
        const QString ids = credit.artistIds.join(QLatin1Char(' '));
        if (!artists.contains(ids))
            artists.append(ids);
    }
    return artists.size() > 1;
}

// The best scoring recording of the title by the artist asked for, the
// first of equal scores as the service ranks them; empty without one.
QJsonObject bestSong(const QJsonArray& recordings, const QString& title, const Credit& artist, int minScore)
{
    QJsonObject best;
    for (const QJsonValue& value : recordings) {
        const QJsonObject recording = value.toObject();
        if (scoreOf(recording) >= minScore && (best.isEmpty() || scoreOf(recording) > scoreOf(best))
            && isSameSong(title, artist, titleOf(recording), creditOfEntry(recording)))
            best = recording;
    }
    return best;
}

struct Match {
    int score;
    int rank; // albumRank, lower is better
    QString id;
};

// A server that lists more than it was asked for would otherwise cost a
// cover request for every ID of a 4 MB answer.
void keepBest(std::vector<Match>& matches, int limit, QStringList* ids)
{
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.score != b.score ? a.score > b.score : a.rank < b.rank;
    });
    ids->clear();
    for (const auto& match : matches) {
        if (ids->size() >= limit)
            break;
        if (!ids->contains(match.id))
            ids->append(match.id);
    }
}

} // namespace

QUrl detailsUrl(const QUrl& base, const QString& entity, const QString& id)
{
    QUrl url = serviceUrl(base, QStringLiteral("/ws/2/%1/%2").arg(entity, id));
    url.setQuery(QStringLiteral("inc=genres+tags&fmt=json"));
    return url;
}

bool parseDetails(const QByteArray& json, Details* out, QString* why)
{
    QJsonObject answer;
    if (!parseObject(json, &answer, why))
        return false;
    // An error object, or a proxy's or portal's JSON, names no entity.
    if (!isMbid(answer.value(QLatin1String("id")).toString())) {
        *why = QStringLiteral("answer without the entity's ID");
        return false;
    }
    // Asked for with inc=genres, the list is there even when empty; an
    // answer without it is not the one asked for, and says nothing of the
    // genre.
    const QJsonValue genres = answer.value(QLatin1String("genres"));
    if (!genres.isArray()) {
        *why = QStringLiteral("answer without the genres asked for");
        return false;
    }
    out->year = yearOf(answer.value(QLatin1String("first-release-date")).toString());
    // Only the curated genres: tags are free text ("seen live",
    // "format-dvd-video") that no one would file a song under.
    out->genre = mostVoted(genres.toArray());
    return true;
}

QString musicBrainzError(const QByteArray& json)
{
    QJsonObject answer;
    QString ignored;
    if (!parseObject(json, &answer, &ignored))
        return QString();
    return answer.value(QLatin1String("error")).toString();
}

bool isNoSuchEntryAnswer(const QByteArray& json)
{
    // The service's error object carries its text and where to read about
    // it; a web server's or a framework's JSON 404 rarely has both.
    QJsonObject answer;
    QString ignored;
    return parseObject(json, &answer, &ignored) && !answer.value(QLatin1String("error")).toString().isEmpty()
           && answer.value(QLatin1String("help")).isString();
}

Credit creditOf(const QJsonArray& credit)
{
    return Credit{creditText(credit), creditArtistIds(credit)};
}

bool isSameTitle(const QString& title, const QString& otherTitle)
{
    return comparable(title) == comparable(otherTitle);
}

bool isSameSong(const QString& title, const Credit& artist, const QString& otherTitle, const Credit& otherArtist)
{
    if (!isSameTitle(title, otherTitle))
        return false;
    if (!artist.artistIds.isEmpty() && !otherArtist.artistIds.isEmpty())
        return artist.artistIds == otherArtist.artistIds;
    return comparable(artist.text) == comparable(otherArtist.text);
}

int albumRank(const QString& primaryType, bool hasSecondaryTypes)
{
    const int rank = primaryType == QLatin1String("Album") ? 0 : primaryType == QLatin1String("EP") ? 1
                   : primaryType == QLatin1String("Single") ? 2 : 3;
    return hasSecondaryTypes ? rank + 4 : rank;
}

QUrl releaseGroupSearchUrl(const QUrl& base, const QString& album, const Credit& artist, int limit)
{
    return searchUrl(base, QStringLiteral("release-group"), fieldQuery(QStringLiteral("releasegroup"), album, artist),
                     limit);
}

bool parseReleaseGroupSearch(const QByteArray& json, const QString& album, const Credit& artist, int minScore,
                             int limit, QStringList* ids, QString* why)
{
    QJsonArray groups;
    if (!parseList(json, QStringLiteral("release-groups"), &groups, why))
        return false;
    if (namesakesAmong(groups, album, artist, minScore)) {
        *why = QStringLiteral("albums of that title by more than one artist of that name");
        return false;
    }
    // A search also finds the album's other editions ("... (Deluxe)"), its
    // live album and other artists' albums of like titles: their covers are
    // not the album the song carries.
    std::vector<Match> matches;
    for (const QJsonValue& value : groups) {
        const QJsonObject group = value.toObject();
        const QString id = group.value(QLatin1String("id")).toString();
        if (isMbid(id) && scoreOf(group) >= minScore
            && isSameSong(album, artist, titleOf(group), creditOfEntry(group)))
            matches.push_back({scoreOf(group), 0, id});
    }
    keepBest(matches, limit, ids);
    return true;
}

QUrl recordingSearchUrl(const QUrl& base, const QString& title, const Credit& artist, int limit)
{
    return searchUrl(base, QStringLiteral("recording"), fieldQuery(QStringLiteral("recording"), title, artist), limit);
}

bool parseRecordingSearch(const QByteArray& json, const QString& title, const Credit& artist, int minScore,
                          int limit, QStringList* ids, QString* why)
{
    QJsonArray recordings;
    if (!parseList(json, QStringLiteral("recordings"), &recordings, why))
        return false;
    if (namesakesAmong(recordings, title, artist, minScore)) {
        *why = QStringLiteral("recordings of that title by more than one artist of that name");
        return false;
    }
    // Ordered by the recording's score, then by the album's rank: the
    // song's studio album before the compilations that carry it too. A
    // search also finds medleys that begin with the song and its covers by
    // other artists, whose albums' covers are not this song's.
    const QJsonObject song = bestSong(recordings, title, artist, minScore);
    std::vector<Match> matches;
    for (const QJsonValue& value : recordings) {
        const QJsonObject recording = value.toObject();
        const int score = scoreOf(recording);
        if (song.isEmpty() || score < minScore || !isSameSong(titleOf(song), creditOfEntry(song),
                                                              titleOf(recording), creditOfEntry(recording)))
            continue;
        for (const QJsonValue& release : recording.value(QLatin1String("releases")).toArray()) {
            const QJsonObject group = release.toObject().value(QLatin1String("release-group")).toObject();
            const QString id = group.value(QLatin1String("id")).toString();
            if (!isMbid(id))
                continue;
            const int rank = albumRank(group.value(QLatin1String("primary-type")).toString(),
                                       !group.value(QLatin1String("secondary-types")).toArray().isEmpty());
            matches.push_back({score, rank, id});
        }
    }
    keepBest(matches, limit, ids);
    return true;
}

} // namespace sennet

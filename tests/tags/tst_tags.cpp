// Tag access over every format: reading, writing, pictures, safe writes
// and broken files.
#include "core/mmlog.h"
#include "killedwrite.h"
#include "platformbase.h"
#include "privatemount.h"
#include "tags.h"
#include "src/tagfile.h"
#include "src/tagwriter.h"
#include "testenv.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>

#include <QDir>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>

#include <csignal>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The five field bits the round-trip write asks for at once; the fill-rule row that passes its
// complement uses it to send flags that name none of these fields.
const int kFields = TF_TITLE | TF_ARTIST | TF_ALBUM | TF_GENRE | TF_YEAR;

// A comparable view of just the five text fields a tag read fills. Paired with the operator== and
// toString below, it lets QCOMPARE compare whole rows and print both sides on a mismatch.
struct Fields {
    QString name, artist, album, genre, year;
};

// Copies out only the title, artist, album, genre and year of a read, so location, size, time and
// bit rate stay out of field comparisons.
Fields fieldsOf(const tagMusicTags& info)
{
    return {info.strName, info.strArtist, info.strAlbum, info.strGenre, info.strYear};
}

// All five strings must match. An empty string and a default QString compare equal here, so rows
// written with "" match fields that were never set.
bool operator==(const Fields& a, const Fields& b)
{
    return a.name == b.name && a.artist == b.artist && a.album == b.album && a.genre == b.genre
        && a.year == b.year;
}

// QTest calls this overload to print a Fields value on failure, as the five strings joined by '|',
// e.g. "Jazz|1998" at the end of kLantern.
char* toString(const Fields& f)
{
    return QTest::toString(QStringList{f.name, f.artist, f.album, f.genre, f.year}.join(QLatin1Char('|')));
}

// The field values that the fully tagged fixtures (cover mp3, id3v1-only mp3, wma, flac, aiff) are
// expected to read back, so rows can name them once.
const Fields kLantern{QStringLiteral("Lantern Steps"), QStringLiteral("Orrin Vale"),
                      QStringLiteral("Harbour Lights"), QStringLiteral("Jazz"), QStringLiteral("1998")};

// The major version in the file's first ID3v2 header ("ID3", then 2, 3
// or 4), read from its bytes: at the start of an MP3, inside an AIFF's
// "ID3 " chunk; 0 when there is none.
int id3VersionOf(const QByteArray& bytes)
{
    // Each hit of "ID3" is tried in turn. The bound keeps the version byte at at+3 inside the
    // array. A hit followed by any byte other than 2, 3 or 4 is skipped and the search resumes one
    // byte later. For example, the bytes "ID3", 0x03 give 3.
    for (qsizetype at = bytes.indexOf("ID3"); at >= 0 && at + 3 < bytes.size(); at = bytes.indexOf("ID3", at + 1)) {
        // The major version byte is taken as a plain char, so the returned int is that byte's
        // value and not a digit character.
        const char version = bytes.at(at + 3);
        if (version >= 2 && version <= 4)
            return version;
    }
    // Reached when no "ID3" is followed by a version of 2 to 4, including for arrays shorter than
    // four bytes.
    return 0;
}

// What a forked child answers when it ended without running its work.
constexpr int kChildFailed = INT_MIN;
// Returned by work that could not set up what it needs, such as a file size limit, a mount or
// another user. Callers turn it into QSKIP rather than a failure. Both markers sit at the bottom
// of the int range, where no real result code lies.
constexpr int kChildSkipped = INT_MIN + 1;

// Runs work in a forked child and gives back its result: for what must not
// touch this process (a file size limit, another user's identity).
int inChild(const std::function<int()>& work)
{
    // One pipe carries the child's int back: the child writes into answer[1] and the parent reads
    // from answer[0].
    int answer[2];
    // Without a pipe no result could come back, so the work is not run at all.
    if (::pipe(answer) != 0)
        return kChildFailed;
    // After fork, the child's changes to limits, ids or mounts stay in the child and never reach
    // the test process.
    const pid_t child = ::fork();
    // The child closes the read end it does not use, runs the work and leaves with _exit. That
    // skips the atexit handlers and static destructors inherited from the test process. Its exit
    // code is 0 only when the whole int went through the pipe.
    if (child == 0) {
        ::close(answer[0]);
        const int result = work();
        ::_exit(::write(answer[1], &result, sizeof result) == ssize_t(sizeof result) ? 0 : 1);
    }
    ::close(answer[1]);
    // The parent closes its copy of the write end first, so the read below sees end of file if the
    // child dies without writing, instead of blocking. A short or failed read, or a failed fork,
    // leaves kChildFailed.
    int result = kChildFailed;
    if (child < 0 || ::read(answer[0], &result, sizeof result) != ssize_t(sizeof result))
        result = kChildFailed;
    ::close(answer[0]);
    // The child is reaped whatever it sent. Its exit status is not looked at, since the result
    // travels through the pipe.
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return result;
}

// Writes past bytes then fail with EFBIG, as on a file system that is full.
bool limitFileSize(qint64 bytes)
{
    // Soft and hard limits are both set to the byte count, e.g. a 90,000-byte song given half its
    // size gets 45,000, so the process cannot raise them back.
    const struct rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
    // Ignoring SIGXFSZ is needed because by default a write past RLIMIT_FSIZE kills the process
    // with that signal. Ignored, the write fails with EFBIG instead, and the code under test sees
    // an error it must handle. This runs only inside forked children.
    return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Becomes uid and gid alone; false when this process may not.
bool becomeUser(uid_t uid, gid_t gid)
{
    // The order matters: supplementary groups and the gid must be dropped while still privileged,
    // because after setuid to an ordinary user, setgroups and setgid would be refused. Clearing
    // the groups leaves the process only the given gid.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

// Describes a file as "uid:gid mode" for comparison, with the permission bits in octal, e.g.
// "4242:4242 666"; a file stat cannot reach gives "missing".
QString fileOwner(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    // The mask 07777 keeps permission, setuid, setgid and sticky bits and drops the file type
    // bits. Base 8 makes 0644 print as "644".
    return QStringLiteral("%1:%2 %3").arg(st.st_uid).arg(st.st_gid).arg(st.st_mode & 07777, 0, 8);
}

} // namespace

// Registers Fields with the meta-type system so it can be a QTest data column and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(Fields)

class TestTags : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Copies a fixture into this test's temporary folder, under its own name or the given one,
    // which may be a bare relative name such as "dir\\Track 5.mp3". It returns an empty path when
    // the copy fails.
    QString copyFixture(const QString& fixture, const QString& name = QString())
    {
        const QString path = m_dir->filePath(name.isEmpty() ? fixture : name);
        // QFile::copy refuses to overwrite an existing target, so a file left by an earlier copy
        // in the same folder is removed first.
        QFile::remove(path);
        return QFile::copy(testenv::fixture(fixture), path) ? path : QString();
    }

    // Reads tags with GetMusicInfo_tag into a fresh struct; the return code goes out through
    // result only when the caller asks for it.
    static tagMusicTags read(const QString& path, int* result = nullptr)
    {
        tagMusicTags info;
        const int r = GetMusicInfo_tag(path, &info);
        if (result)
            *result = r;
        return info;
    }

    // Lists hidden regular files whose names start with the prefix of the writer's temporary
    // copies in this test's folder. Directories and names merely alike but without the leading dot
    // are not counted.
    QStringList leftovers() const
    {
        return QDir(m_dir->path()).entryList({QStringLiteral(".vessolin-*")}, QDir::Files | QDir::Hidden);
    }

private slots:
    // Runs once: it fails early when the fixture folder is not configured, and it routes the
    // platform log to a log file in the home folder. Later tests read that file to check that
    // failures and removals were logged.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(testenv::fixture(QStringLiteral("plain.wav"))), "VESSOLIN_FIXTURES not set");
        QVERIFY(CreateLog(QDir::homePath()));
        SetPlatformLog(&WriteLog);
    }
    // init and cleanup run around every data row, so each row writes into a fresh temporary folder
    // and nothing carries over between rows.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        // Every test must end without a leftover temporary copy; the names found are printed when
        // it fails.
        QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(QLatin1Char(' '))));
        // Resetting the pointer deletes the QTemporaryDir, which removes the folder and everything
        // in it.
        m_dir.reset();
    }

    // Each row pairs a fixture's contents with a file name. Kind is the code GetFileType is
    // expected to give, forWrite asks for the write-time answer, and hasTag says whether a tag
    // pointer is left set.
    void fileType_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("forWrite");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hasTag");
        QTest::newRow("mixed case extension") << "id3v2-cover.mp3" << "a.Mp3" << false << 1 << true;
        QTest::newRow("id3v1 read") << "id3v1-only.mp3" << "a.mp3" << false << 2 << true;
        QTest::newRow("id3v1 write") << "id3v1-only.mp3" << "a.mp3" << true << 1 << true;
        QTest::newRow("ape read") << "ape-only.mp3" << "a.mp3" << false << 4 << true;
        QTest::newRow("untagged mp3") << "untagged.mp3" << "a.mp3" << false << 1 << true;
        QTest::newRow("m4a") << "cover.m4a" << "a.m4a" << false << 3 << true;
        QTest::newRow("wma") << "tagged.wma" << "a.wma" << false << 5 << true;
        QTest::newRow("asf") << "tagged.wma" << "a.ASF" << false << 5 << true;
        QTest::newRow("flac with id3v2") << "id3v2.flac" << "a.flac" << false << 1 << true;
        // For writing, a FLAC without ID3v2 is still kind 1 but gets no tag pointer. That is the
        // case the reads and pictures report as -4 elsewhere.
        QTest::newRow("flac without id3v2") << "vorbis-only.flac" << "a.flac" << true << 1 << false;
        QTest::newRow("tta") << "id3v2-title.tta" << "a.tta" << false << 1 << true;
        QTest::newRow("aif") << "id3v2-cover.aiff" << "a.aif" << false << 1 << true;
        QTest::newRow("wav without tag") << "plain.wav" << "a.wav" << true << 1 << true;
        // Rows from here on expect negative kinds: a name without a dot, an extension with no
        // class, a dot only in a folder name (only the last path component counts), and contents
        // whose class differs from what the extension claims.
        QTest::newRow("no dot") << "plain.wav" << "wav" << false << -3 << false;
        QTest::newRow("ogg") << "plain.wav" << "a.ogg" << false << -2 << false;
        QTest::newRow("dot only in a folder") << "plain.wav" << "x.wav/a" << false << -2 << false;
        QTest::newRow("other class than extension") << "plain.wav" << "a.mp3" << false << -2 << false;
    }
    void fileType()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(bool, forWrite);
        QFETCH(int, kind);
        QFETCH(bool, hasTag);
        // The file is opened from the fixture itself; the name passed to GetFileType below is made
        // up. So the name and the contents are judged separately.
        std::unique_ptr<TagLib::FileRef> ref = OpenMusicFile(testenv::fixture(fixture));
        QVERIFY(ref);
        // The tag pointer starts out non-null, with a value no real tag would have. Rows expecting
        // no tag thus prove that GetFileType cleared it, not merely that it was never set.
        TagLib::Tag* tag = reinterpret_cast<TagLib::Tag*>(this);
        QCOMPARE(GetFileType(QStringLiteral("/music/") + name, ref->file(), &tag, forWrite), kind);
        QCOMPARE(tag != nullptr, hasTag);
        // An empty name or a null file is rejected with -1 whatever the other arguments are.
        QCOMPARE(GetFileType(QString(), ref->file(), &tag, false), -1);
        QCOMPARE(GetFileType(QStringLiteral("a.mp3"), nullptr, &tag, false), -1);
    }

    // Result is GetMusicInfo_tag's return code. The fixtures whose rows expect 1 are the ones
    // carrying a picture, and -4 goes with a FLAC without ID3v2.
    void readFixtures_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("result");
        QTest::addColumn<Fields>("fields");
        // The year starts as "kept" in every read. A row expecting "kept" shows that a tag with no
        // year (year 0) leaves the field as the caller had it.
        const QString kept = QStringLiteral("kept"); // a year of 0 leaves the field alone
        QTest::newRow("id3v2 with cover") << "id3v2-cover.mp3" << 1 << kLantern;
        QTest::newRow("id3v2 partial") << "id3v2-partial.mp3" << 0
                                       << Fields{QStringLiteral("Grey Water Café"), QStringLiteral("Mira Kessel"), "", "", kept};
        QTest::newRow("id3v1 only") << "id3v1-only.mp3" << 0 << kLantern;
        QTest::newRow("ape only") << "ape-only.mp3" << 0
                                  << Fields{QStringLiteral("Salt Road"), QStringLiteral("Mira Kessel"),
                                            QStringLiteral("Low Tide"), QStringLiteral("Folk"), QStringLiteral("2004")};
        // An untagged song's title falls back to the file's base name, "untagged" here, while
        // other fields stay empty.
        QTest::newRow("untagged mp3") << "untagged.mp3" << 0 << Fields{QStringLiteral("untagged"), "", "", "", kept};
        QTest::newRow("m4a with cover") << "cover.m4a" << 1
                                        << Fields{kLantern.name, kLantern.artist, QStringLiteral("港の灯"), kLantern.genre, kLantern.year};
        QTest::newRow("empty m4a") << "empty.m4a" << 0 << Fields{QStringLiteral("empty"), "", "", "", kept};
        QTest::newRow("wma") << "tagged.wma" << 0 << kLantern;
        QTest::newRow("flac id3v2") << "id3v2.flac" << 0 << kLantern;
        QTest::newRow("flac without id3v2") << "vorbis-only.flac" << -4 << Fields{"", "", "", "", kept};
        QTest::newRow("tta title only") << "id3v2-title.tta" << 0 << Fields{kLantern.name, "", "", "", kept};
        QTest::newRow("aiff with cover") << "id3v2-cover.aiff" << 1 << kLantern;
        QTest::newRow("plain wav") << "plain.wav" << 0 << Fields{QStringLiteral("plain"), "", "", "", kept};
    }
    void readFixtures()
    {
        QFETCH(QString, fixture);
        QFETCH(int, result);
        QFETCH(Fields, fields);
        const QString path = testenv::fixture(fixture);
        tagMusicTags info;
        // Pre-filled so the rows can tell an untouched year from one that was set.
        info.strYear = QStringLiteral("kept");
        QCOMPARE(GetMusicInfo_tag(path, &info), result);
        QCOMPARE(fieldsOf(info), fields);
        // Besides the tag fields, every read is expected to fill the location, the size in bytes
        // as text, a total time of "5000" for each fixture and a positive bit rate.
        QCOMPARE(info.strLocation, path);
        QCOMPARE(info.strSize, QString::number(QFileInfo(path).size()));
        QCOMPARE(info.strTotalTime, QStringLiteral("5000"));
        QVERIFY(info.strBitRate.toInt() > 0);
        // The artwork check agrees with the read's picture flag (1 or 0) for readable files. Where
        // the read failed, it gives -3 instead.
        QCOMPARE(HasMusicArtwork_tag(path), result < 0 ? -3 : result);
    }

    // Title is what the caller writes; name is what reads back. A title of only spaces or nothing
    // is replaced by the file's base name, while one with any other character is kept as is.
    void nameFallback_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("three spaces") << "Song.One.mp3" << "   " << "Song.One";
        QTest::newRow("letter between spaces") << "a.mp3" << " x " << " x ";
        // The copy is named with a literal backslash. The expected "Track 5" shows that the
        // base-name fallback also splits at a backslash.
        QTest::newRow("backslash separates") << "dir\\Track 5.mp3" << "" << "Track 5";
        QTest::newRow("non-ascii file name") << "Café 夜.mp3" << "" << "Café 夜";
    }
    void nameFallback()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, name);
        tagMusicTags info;
        info.strLocation = copyFixture(QStringLiteral("id3v2-cover.mp3"), file);
        info.strName = title;
        // Only TF_TITLE is written, so the other fields of this otherwise empty struct do not
        // touch the copy.
        QCOMPARE(SetMusicInfo_tag(&info, TF_TITLE), 0);
        QCOMPARE(read(info.strLocation).strName, name);
    }

    // Every writable format: title, artist and album are replaced, genre
    // and year only fill blanks, and the written bits say exactly that.
    void roundTrip_data()
    {
        // Before holds the fields as read from the fixture, which decides which of genre and year
        // the write may fill.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<Fields>("before");
        // The ID3v2 version the song has after the write: the one it had
        // (2.3 stays 2.3), 2.4 for a tag the write makes; 0 not looked at.
        QTest::addColumn<int>("id3Version");
        // Rows with no genre and no year expect all five bits written. The ape row has genre and
        // year only, so it expects just title, artist and album.
        const Fields blank{"", "", "", "", ""};
        QTest::newRow("mp3 id3v2.3") << "id3v2-cover.mp3" << kLantern << 3;
        QTest::newRow("mp3 id3v2.4 partial") << "id3v2-partial.mp3" << blank << 4;
        QTest::newRow("mp3 id3v1 shown") << "id3v1-only.mp3" << kLantern << 4;
        QTest::newRow("mp3 ape shown") << "ape-only.mp3" << Fields{"", "", "", QStringLiteral("Folk"), QStringLiteral("2004")} << 4;
        QTest::newRow("mp3 untagged") << "untagged.mp3" << blank << 4;
        QTest::newRow("m4a") << "cover.m4a" << kLantern << 0;
        QTest::newRow("m4a empty") << "empty.m4a" << blank << 0;
        QTest::newRow("wma") << "tagged.wma" << kLantern << 0;
        QTest::newRow("flac") << "id3v2.flac" << kLantern << 0;
        QTest::newRow("tta") << "id3v2-title.tta" << blank << 0;
        QTest::newRow("aiff id3v2.3") << "id3v2-cover.aiff" << kLantern << 3;
        QTest::newRow("wav") << "plain.wav" << blank << 0;
    }
    void roundTrip()
    {
        QFETCH(QString, fixture);
        QFETCH(Fields, before);
        // The tags are read from the fixture itself and the location is then pointed at a fresh
        // copy. The write therefore starts from everything the song already had.
        tagMusicTags info = read(testenv::fixture(fixture));
        // The picture state is taken before the write, so that the read result after it can show
        // the picture survived.
        const int hadPicture = HasMusicArtwork_tag(testenv::fixture(fixture));
        info.strLocation = copyFixture(fixture);
        info.strName = QStringLiteral("Ünïcode ☂ 夜");
        info.strArtist = QStringLiteral("Zoë");
        info.strAlbum = QStringLiteral("Ålbum");
        info.strGenre = QStringLiteral("Ambient");
        info.strYear = QStringLiteral("2011");
        int written = -1;
        // kFields asks for all five fields; written reports which ones were stored.
        QCOMPARE(SetMusicInfo_tag(&info, kFields, &written), 0);

        const bool genreBlank = before.genre.isEmpty(), yearBlank = before.year.isEmpty();
        // For example, kLantern already has "Jazz" and "1998", so the cover mp3 expects only
        // TF_TITLE | TF_ARTIST | TF_ALBUM back.
        QCOMPARE(written, TF_TITLE | TF_ARTIST | TF_ALBUM | (genreBlank ? TF_GENRE : 0) | (yearBlank ? TF_YEAR : 0));
        int result = -1;
        const tagMusicTags after = read(info.strLocation, &result);
        // The read result after the write must equal the picture state before it, so rewriting
        // text fields neither adds nor drops a picture.
        QCOMPARE(result, hadPicture);
        QCOMPARE(fieldsOf(after), (Fields{info.strName, info.strArtist, info.strAlbum,
                                          genreBlank ? info.strGenre : before.genre,
                                          yearBlank ? info.strYear : before.year}));
        QCOMPARE(after.strTotalTime, QStringLiteral("5000"));
        QFETCH(int, id3Version);
        // The ID3v2 header version is looked up only for rows that name one; other formats are
        // read back through the tag calls alone.
        if (id3Version != 0)
            QCOMPARE(id3VersionOf(testenv::readAll(info.strLocation)), id3Version);
    }

    // Flags are the field bits asked for, year is the year text supplied, and written is the bit
    // set reported back. The title and genre supplied are fixed at "New" and "Ambient".
    void fillRules_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("year");
        QTest::addColumn<int>("written");
        QTest::addColumn<Fields>("after");
        const Fields partial{QStringLiteral("Grey Water Café"), QStringLiteral("Mira Kessel"), "", "", ""};
        // Genre is asked for but the song already has one, so only the title bit comes back; the
        // year is not asked for at all.
        QTest::newRow("genre kept, title written") << "id3v2-cover.mp3" << (TF_GENRE | TF_TITLE) << "" << int(TF_TITLE)
                                                   << Fields{QStringLiteral("New"), kLantern.artist, kLantern.album, kLantern.genre, kLantern.year};
        QTest::newRow("year alone over a year") << "id3v2-cover.mp3" << int(TF_YEAR) << "2011" << 0 << kLantern;
        QTest::newRow("year alone into a blank") << "id3v2-partial.mp3" << int(TF_YEAR) << "2011" << int(TF_YEAR)
                                                 << Fields{partial.name, partial.artist, "", "", QStringLiteral("2011")};
        QTest::newRow("genre alone into a blank") << "id3v2-partial.mp3" << int(TF_GENRE) << "" << int(TF_GENRE)
                                                  << Fields{partial.name, partial.artist, "", QStringLiteral("Ambient"), ""};
        // A year given as a date is stored as its leading year, 1999. Text that is no number, and
        // "0", are not written.
        QTest::newRow("year with a date") << "id3v2-partial.mp3" << int(TF_YEAR) << "1999-04-01" << int(TF_YEAR)
                                          << Fields{partial.name, partial.artist, "", "", QStringLiteral("1999")};
        QTest::newRow("year not a number") << "id3v2-partial.mp3" << int(TF_YEAR) << "soon" << 0 << partial;
        QTest::newRow("year zero") << "id3v2-partial.mp3" << int(TF_YEAR) << "0" << 0 << partial;
        // Every bit except the five field bits: nothing is written and the song stays byte for
        // byte as it was.
        QTest::newRow("no field bits") << "id3v2-partial.mp3" << int(~kFields) << "2011" << 0 << partial;
    }
    void fillRules()
    {
        QFETCH(QString, fixture);
        QFETCH(int, flags);
        QFETCH(QString, year);
        QFETCH(int, written);
        QFETCH(Fields, after);
        tagMusicTags info;
        info.strLocation = copyFixture(fixture);
        info.strName = QStringLiteral("New");
        info.strGenre = QStringLiteral("Ambient");
        info.strYear = year;
        // The bytes are taken before the write so that a write reporting no fields can be shown
        // not to have touched the file.
        const QByteArray bytes = testenv::readAll(info.strLocation);
        int got = -1;
        QCOMPARE(SetMusicInfo_tag(&info, flags, &got), 0);
        QCOMPARE(got, written);
        QCOMPARE(fieldsOf(read(info.strLocation)), after);
        // A zero written set means the song was not rewritten at all, not even with the same tags.
        if (written == 0)
            QCOMPARE(testenv::readAll(info.strLocation), bytes); // untouched
    }

    // A picture in each tag kind: added when missing, found again, and
    // never replacing one already there.
    void pictures_data()
    {
        // Existing names the picture fixture already embedded in the song, or is empty when the
        // song has none.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("existing");
        QTest::newRow("mp3 APIC") << "id3v2-partial.mp3" << "";
        QTest::newRow("mp3 untagged") << "untagged.mp3" << "";
        QTest::newRow("mp3 id3v1 stays shown") << "id3v1-only.mp3" << "";
        QTest::newRow("m4a covr") << "empty.m4a" << "";
        QTest::newRow("wma WM/Picture") << "tagged.wma" << "";
        QTest::newRow("flac") << "id3v2.flac" << "";
        QTest::newRow("tta") << "id3v2-title.tta" << "";
        QTest::newRow("wav") << "plain.wav" << "";
        // In these rows the song keeps its own picture: setting a PNG still returns 0, but the
        // bytes read back are those of the earlier cover.
        QTest::newRow("mp3 has one") << "id3v2-cover.mp3" << "cover.jpg";
        QTest::newRow("m4a has one") << "cover.m4a" << "cover.png";
        QTest::newRow("aiff has one") << "id3v2-cover.aiff" << "cover.jpg";
    }
    void pictures()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, existing);
        const QString path = copyFixture(fixture);
        // The fields are read first so the test can show that adding a picture leaves every text
        // field as it was, including fields that came from an ID3v1 tag.
        const Fields fields = fieldsOf(read(path));
        const QByteArray png = testenv::readAll(testenv::fixture(QStringLiteral("cover.png")));
        QCOMPARE(HasMusicArtwork_tag(path), existing.isEmpty() ? 0 : 1);

        QCOMPARE(SetMusicArtwork_tag(path, png.constData(), png.size(), CPICTURE_PNG), 0);
        // What GetMusicArtwork_tag must return: the new PNG when the song had no picture,
        // otherwise the untouched old picture's file.
        const QByteArray expected = existing.isEmpty() ? png : testenv::readAll(testenv::fixture(existing));
        void* data = nullptr;
        int length = 0;
        QCOMPARE(GetMusicArtwork_tag(path, &data, &length), 0);
        const QByteArray got(static_cast<const char*>(data), length);
        // The buffer handed out by GetMusicArtwork_tag is released by the caller with std::free
        // once its bytes have been copied.
        std::free(data);
        QCOMPARE(got, expected);
        int result = -1;
        // After the picture is set, every row reads with result 1, so the new or kept picture is
        // reported by the ordinary read as well.
        QCOMPARE(fieldsOf(read(path, &result)), fields);
        QCOMPARE(result, 1);
        QCOMPARE(HasMusicArtwork_tag(path), 1);
    }

    // Result is what SetMusicArtwork_tag returns for a picture type in a tag kind. ID3v2 targets
    // take neither BMP, GIF nor a raw value outside the named types (-7). MP4 takes BMP and GIF
    // but not a raw value (-9). ASF takes GIF, and a FLAC without ID3v2 gives -4.
    void pictureTypes_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("result");
        QTest::newRow("bmp into id3v2") << "untagged.mp3" << int(CPICTURE_BMP) << -7;
        QTest::newRow("gif into id3v2") << "plain.wav" << int(CPICTURE_GIF) << -7;
        QTest::newRow("unknown into id3v2") << "id3v2.flac" << 7 << -7;
        QTest::newRow("bmp into mp4") << "empty.m4a" << int(CPICTURE_BMP) << 0;
        QTest::newRow("gif into mp4") << "empty.m4a" << int(CPICTURE_GIF) << 0;
        QTest::newRow("unknown into mp4") << "empty.m4a" << 4 << -9;
        QTest::newRow("any into asf") << "tagged.wma" << int(CPICTURE_GIF) << 0;
        QTest::newRow("no id3v2 in flac") << "vorbis-only.flac" << int(CPICTURE_JPEG) << -4;
    }
    void pictureTypes()
    {
        QFETCH(QString, fixture);
        QFETCH(int, type);
        QFETCH(int, result);
        const QString path = copyFixture(fixture);
        const QByteArray before = testenv::readAll(path);
        const QByteArray picture = testenv::readAll(testenv::fixture(QStringLiteral("cover.png")));
        // The same PNG bytes are sent each time; only the declared type changes, which shows that
        // the result depends on the type and not on the contents.
        QCOMPARE(SetMusicArtwork_tag(path, picture.constData(), picture.size(), CPICTURE_TYPE(type)), result);
        // A refused type must leave the song byte for byte unchanged, and nothing more is checked.
        if (result != 0) {
            QCOMPARE(testenv::readAll(path), before);
            return;
        }
        QCOMPARE(HasMusicArtwork_tag(path), 1);
        const TagLib::FileRef ref(QFile::encodeName(path).constData());
        // For MP4, the stored cover's format must follow the declared type: BMP for a BMP row, GIF
        // otherwise. Only BMP and GIF reach here for MP4.
        if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(ref.file()))
            QCOMPARE(int(mp4->tag()->item("covr").toCoverArtList().front().format()),
                     int(type == CPICTURE_BMP ? TagLib::MP4::CoverArt::BMP : TagLib::MP4::CoverArt::GIF));
    }

    void artworkArguments()
    {
        // The wma copy has no picture, and the other path names a file that does not exist.
        const QString wma = copyFixture(QStringLiteral("tagged.wma"));
        const QString missing = m_dir->filePath(QStringLiteral("gone.mp3"));
        // Data and length start with values that are neither null nor zero, so the test can see
        // the call reset them when the song has no picture: it returns 1 with a null pointer and
        // length 0.
        void* data = &data;
        int length = 7;
        QCOMPARE(GetMusicArtwork_tag(wma, &data, &length), 1);
        QVERIFY(!data);
        QCOMPARE(length, 0);
        // The expected codes for bad arguments: a null out pointer gives -2, and a missing file
        // gives -1 for getting and checking artwork. Null or empty picture data gives -1, and a
        // missing file when setting a picture gives -2.
        QCOMPARE(GetMusicArtwork_tag(wma, nullptr, &length), -2);
        QCOMPARE(GetMusicArtwork_tag(missing, &data, &length), -1);
        QCOMPARE(HasMusicArtwork_tag(missing), -1);
        QCOMPARE(SetMusicArtwork_tag(wma, nullptr, 10, CPICTURE_JPEG), -1);
        QCOMPARE(SetMusicArtwork_tag(wma, "x", 0, CPICTURE_JPEG), -1);
        QCOMPARE(SetMusicArtwork_tag(missing, "x", 1, CPICTURE_JPEG), -2);
        tagMusicTags info;
        info.strLocation = missing;
        // A null info struct gives -1, a missing file -2 when writing and -2 when reading, and a
        // null struct when reading -1.
        QCOMPARE(SetMusicInfo_tag(nullptr, TF_TITLE), -1);
        QCOMPARE(SetMusicInfo_tag(&info, TF_TITLE), -2);
        QCOMPARE(GetMusicInfo_tag(missing, &info), -2);
        QCOMPARE(GetMusicInfo_tag(wma, nullptr), -1);
    }

    // The reading order of MP3 tags decides whether a picture shows.
    void mp3PictureBehindId3v1()
    {
        // The copy is named "song.mp3" so the base-name fallback below has a known value.
        const QString path = copyFixture(QStringLiteral("untagged.mp3"), QStringLiteral("song.mp3"));
        const QByteArray jpeg = testenv::readAll(testenv::fixture(QStringLiteral("cover.jpg")));
        {
            // The file is opened in its own block so TagLib has closed it before the code under
            // test reads the song.
            TagLib::MPEG::File file(QFile::encodeName(path).constData());
            // A picture goes into the ID3v2 tag and a title into the ID3v1 tag. The ID3v2 tag
            // takes over the frame once it is added, so the test does not delete it.
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setPicture(TagLib::ByteVector(jpeg.constData(), unsigned(jpeg.size())));
            file.ID3v2Tag(true)->addFrame(frame);
            file.ID3v1Tag(true)->setTitle("From ID3v1");
            QVERIFY(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                              TagLib::File::DoNotDuplicate));
        }
        int result = -1;
        // With both tags present, the title read is the ID3v1 one, and the read reports no picture
        // (0) even though ID3v2 holds one. The artwork check agrees with that.
        QCOMPARE(read(path, &result).strName, QStringLiteral("From ID3v1"));
        QCOMPARE(result, 0);
        QCOMPARE(HasMusicArtwork_tag(path), 0);
        {
            TagLib::MPEG::File file(QFile::encodeName(path).constData());
            // Only the ID3v1 tag is removed; the ID3v2 tag and its picture stay.
            QVERIFY(file.strip(TagLib::MPEG::File::ID3v1));
        }
        // The ID3v2 tag has no title, so the name falls back to the file's base name, and the
        // picture now shows (1).
        QCOMPARE(read(path, &result).strName, QStringLiteral("song"));
        QCOMPARE(result, 1);
    }

    // A write killed with its copy made leaves the copy; the next write
    // into the folder, or a load that is handed the copy, removes it. A
    // folder this process swept already is swept again in a new run, since
    // another process may have died writing into it meanwhile.
    void killedWriteLeavesNoCopyBehind_data()
    {
        // SweptBefore makes one successful write first, so this process has already swept the
        // folder before the killed write. Then names what should clear the copy afterwards.
        QTest::addColumn<bool>("sweptBefore");
        QTest::addColumn<QString>("then");
        QTest::newRow("next write into the folder") << false << "write";
        QTest::newRow("the copy handed to a load") << false << "load the copy";
        QTest::newRow("first write of a new run") << true << "new run, write";
        QTest::newRow("the folder swept") << true << "sweep";
    }
    void killedWriteLeavesNoCopyBehind()
    {
        QFETCH(bool, sweptBefore);
        QFETCH(QString, then);
        const QString path = copyFixture(QStringLiteral("id3v2-partial.mp3"));
        const QByteArray before = testenv::readAll(path);
        tagMusicTags info;
        // A second song in the same folder is used for the later writes, so the killed song itself
        // is only ever compared, never rewritten.
        info.strLocation = copyFixture(QStringLiteral("untagged.mp3"));
        info.strName = QStringLiteral("Written");
        if (sweptBefore)
            QCOMPARE(SetMusicInfo_tag(&info, TF_TITLE), 0);
        // The interrupted write must leave exactly one copy and the song's bytes as they were.
        QVERIFY(killedwrite::killMidWrite(path));
        QCOMPARE(leftovers().size(), 1);
        QCOMPARE(testenv::readAll(path), before);
        const QString copy = m_dir->filePath(leftovers().first());
        if (then == QLatin1String("load the copy")) {
            QVERIFY(RemoveStaleTagCopy(copy));
        } else if (then == QLatin1String("sweep")) {
            // An explicit sweep of the folder reports the one copy it removed.
            QCOMPARE(RemoveStaleTagCopies(m_dir->path()), 1);
        } else {
            // Marking a new run makes the next write sweep again a folder this process has already
            // swept. Without it, the sweptBefore row would still hold the copy.
            if (then.startsWith(QLatin1String("new run")))
                StartTagWriteRun();
            info.strArtist = QStringLiteral("Written too");
            QCOMPARE(SetMusicInfo_tag(&info, TF_ARTIST), 0);
            QCOMPARE(read(info.strLocation).strArtist, info.strArtist);
        }
        QVERIFY(leftovers().isEmpty());
        QCOMPARE(testenv::readAll(path), before);
        // Each removal except a direct one from a load logs the copy's path with the same reason
        // text.
        if (then != QLatin1String("load the copy"))
            QVERIFY(testenv::readAll(QDir::homePath() + QStringLiteral("/MM.log"))
                        .contains(QFile::encodeName(copy) + " Removed: a copy left by an interrupted write"));
    }

    // A load sweeps the folders it lists, also through a link to the folder;
    // the writes of the same run do not list them again, so a copy a process
    // left there meanwhile waits for the next run.
    void folderIsSweptOncePerRun()
    {
        const QString path = copyFixture(QStringLiteral("id3v2-partial.mp3"));
        const QString linked = m_dir->filePath(QStringLiteral("linked"));
        // A symbolic link to the test folder, so the same folder can be reached under two paths.
        QVERIFY(QFile::link(m_dir->path(), linked));
        QVERIFY(killedwrite::killMidWrite(path));
        StartTagWriteRun();
        // Sweeping through the link removes the copy in the real folder and counts it.
        QCOMPARE(SweepTagCopiesOnce(linked), 1);
        QVERIFY(leftovers().isEmpty());
        // A second killed write leaves a new copy after the folder has already been swept in this
        // run.
        QVERIFY(killedwrite::killMidWrite(path));
        tagMusicTags info;
        info.strLocation = path;
        info.strName = QStringLiteral("Written");
        // This write succeeds but does not sweep again, so the copy stays. The earlier sweep made
        // through the link counts for the folder's own path too.
        QCOMPARE(SetMusicInfo_tag(&info, TF_TITLE), 0);
        QCOMPARE(read(path).strName, info.strName);
        // A second sweep in the same run removes nothing, and the copy remains.
        QCOMPARE(SweepTagCopiesOnce(m_dir->path()), 0);
        QCOMPARE(leftovers().size(), 1);
        // Only a new run allows the folder to be swept again, and the copy then goes.
        StartTagWriteRun();
        QCOMPARE(SweepTagCopiesOnce(m_dir->path()), 1);
        QVERIFY(leftovers().isEmpty());
    }

    // Only our own copies whose writers are gone go: not the copy of a
    // write still running, not files merely named alike.
    void onlyStaleCopiesAreRemoved()
    {
        const QString folder = m_dir->filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(folder));
        // Names close to the copy pattern that must survive: a short middle part, no extension, no
        // leading dot, an extra suffix, and a hyphen inside the middle part. They are written with
        // content the test can check afterwards.
        const QStringList alike = {QStringLiteral(".vessolin-abc12.mp3"), QStringLiteral(".vessolin-abc123"),
                                   QStringLiteral("vessolin-abc123.mp3"), QStringLiteral(".vessolin-abc123.mp3.bak"),
                                   QStringLiteral(".vessolin-abc-12.mp3")};
        for (const QString& name : alike)
            QVERIFY(testenv::writeAll(folder + QLatin1Char('/') + name, "user's"));
        // A directory and a symbolic link named like copies must also survive, since only regular
        // files are counted as stale copies.
        QVERIFY(QDir(folder).mkdir(QStringLiteral(".vessolin-folder.mp3")));
        const QString song = folder + QStringLiteral("/song.mp3");
        QVERIFY(QFile::copy(testenv::fixture(QStringLiteral("id3v2-partial.mp3")), song));
        QFile(song).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(QFile::link(song, folder + QStringLiteral("/.vessolin-link01.mp3")));
        // The one file named like a real copy whose writer is gone; the write's own sweep is
        // expected to remove it.
        QVERIFY(testenv::writeAll(folder + QStringLiteral("/.vessolin-Stale9.mp3"), "left behind"));

        // A write held with its copy made, on a thread of its own.
        QSemaphore made, resume;
        QString live;
        // The hook runs on the writer's thread once the copy exists. It records the copy's path,
        // signals made, then blocks on resume, holding the write open while the main thread tries
        // to remove copies.
        SetCopyMadeHook([&](const QString& copy) {
            live = copy;
            made.release();
            resume.acquire();
        });
        tagMusicTags info;
        info.strLocation = song;
        info.strName = QStringLiteral("Written");
        // Starts non-zero so a writer that never ran cannot pass the later check for 0.
        int result = 1;
        std::unique_ptr<QThread> writer(QThread::create([&] { result = SetMusicInfo_tag(&info, TF_TITLE); }));
        writer->start();
        // Blocks until the writer has made its copy; only then are the removals below meaningful.
        made.acquire();
        // Both removals run while the writer is held. The folder sweep must find nothing to remove
        // and the copy of the live write must be refused and still exist.
        const int removedBeside = RemoveStaleTagCopies(folder);
        const bool removedLive = RemoveStaleTagCopy(live);
        const bool stays = QFile::exists(live);
        // The writer is released only after all checks on the live copy have been taken, then
        // joined before the hook is cleared.
        resume.release();
        writer->wait();
        // The hook is reset so later tests write without blocking.
        SetCopyMadeHook(nullptr);
        QCOMPARE(removedBeside, 0);
        QVERIFY(!removedLive);
        QVERIFY(stays);
        QCOMPARE(result, 0);
        QCOMPARE(read(song).strName, QStringLiteral("Written"));

        // The write swept the folder first: the stale copy is gone, the rest stays.
        QStringList expected = alike;
        expected << QStringLiteral(".vessolin-folder.mp3") << QStringLiteral(".vessolin-link01.mp3")
                 << QStringLiteral("song.mp3");
        // Sorted to match the directory listing, which is ordered by name. The stale copy is the
        // only name missing from it.
        expected.sort();
        // Hidden and system entries are listed too, so copy-like names, the directory and the link
        // all appear.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 expected);
        // Files named alike keep their contents as well as their names.
        for (const QString& name : alike)
            QCOMPARE(testenv::readAll(folder + QLatin1Char('/') + name), QByteArray("user's"));
    }

    // A write that fails anywhere leaves the original as it was.
    void failedWritesKeepOriginal_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("lockFolder");
        QTest::addColumn<int>("result");
        // Mode is the song's permission bits and lockFolder makes the folder read-only. A song
        // with no write bit gives TAG_WRITE_READ_ONLY; a folder where no copy can be made gives
        // TAG_WRITE_NO_COPY.
        QTest::newRow("read-only file") << 0444 << false << int(TAG_WRITE_READ_ONLY);
        QTest::newRow("no write bit for anyone") << 0440 << false << int(TAG_WRITE_READ_ONLY);
        QTest::newRow("read-only folder") << 0644 << true << int(TAG_WRITE_NO_COPY);
    }
    void failedWritesKeepOriginal()
    {
        QFETCH(int, mode);
        QFETCH(bool, lockFolder);
        QFETCH(int, result);
        // The super-user can create files in a 0555 folder, so the folder row would not fail
        // there.
        if (lockFolder && ::geteuid() == 0)
            QSKIP("the super-user creates files in read-only folders");
        const QString path = copyFixture(QStringLiteral("id3v2-partial.mp3"));
        const QByteArray before = testenv::readAll(path);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        if (lockFolder)
            QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0555), 0);
        tagMusicTags info;
        info.strLocation = path;
        info.strName = QStringLiteral("Never");
        int written = -1;
        const QByteArray picture = testenv::readAll(testenv::fixture(QStringLiteral("cover.jpg")));
        // The same failure code comes back from the text write and the picture write, and the
        // written bits stay 0.
        QCOMPARE(SetMusicInfo_tag(&info, TF_TITLE, &written), result);
        QCOMPARE(written, 0);
        QCOMPARE(SetMusicArtwork_tag(path, picture.constData(), picture.size(), CPICTURE_JPEG), result);
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0755);
        QCOMPARE(testenv::readAll(path), before);
        // The failure is logged with the song's path.
        QVERIFY(testenv::readAll(QDir::homePath() + QStringLiteral("/MM.log")).contains(QFile::encodeName(path)));
    }

    void unreadableFile()
    {
        // Without read permission, root would still read the song, so the expected failures would
        // not occur.
        if (::geteuid() == 0)
            QSKIP("the super-user reads files without read permission");
        const QString path = copyFixture(QStringLiteral("id3v2-cover.mp3"));
        // Mode 0200 leaves write permission only. The read gives -3, the artwork check -2, and a
        // write -3, because it cannot read what it would keep.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0200), 0);
        tagMusicTags info;
        QCOMPARE(GetMusicInfo_tag(path, &info), -3);
        QCOMPARE(HasMusicArtwork_tag(path), -2);
        info.strName = QStringLiteral("Never");
        QCOMPARE(SetMusicInfo_tag(&info, TF_TITLE), -3);
    }

    void editAndCheckFailuresKeepOriginal_data()
    {
        QTest::addColumn<int>("editResult");
        QTest::addColumn<bool>("checkResult");
        QTest::addColumn<int>("result");
        QTest::newRow("edit refused") << -6 << true << -6;
        QTest::newRow("does not read back") << 0 << false << int(TAG_WRITE_NOT_VERIFIED);
        QTest::newRow("reads back") << 0 << true << 0;
    }
    void editAndCheckFailuresKeepOriginal()
    {
        QFETCH(int, editResult);
        QFETCH(bool, checkResult);
        QFETCH(int, result);
        const QString path = copyFixture(QStringLiteral("cover.m4a"));
        const QByteArray before = testenv::readAll(path);
        // The edit sets the title and returns the row's code. A non-zero code is passed back as
        // the write's result, e.g. -6 stays -6.
        const TagEdit edit = [&](TagLib::File*, TagLib::Tag* tag, int) {
            tag->setTitle("Edited");
            return editResult;
        };
        // The check passes only if the saved title is "Edited" and the row allows it. A failing
        // check turns a successful edit into TAG_WRITE_NOT_VERIFIED.
        const TagCheck check = [&](TagLib::Tag* tag, int) { return tag->title() == "Edited" && checkResult; };
        QCOMPARE(WriteThroughCopy(path, edit, check), result);
        // The song changes only when the whole write returned 0; every failure leaves it as it
        // was.
        QCOMPARE(testenv::readAll(path) == before, result != 0);
    }

    // Every format: a write that runs out of room, while copying the song
    // or while the save moves its audio to make room for the new tag,
    // leaves the song as it was and says why; no copy stays behind.
    void outOfRoomKeepsTheSong_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("whileSaving");
        QTest::addColumn<int>("result");
        // Each format's result when room runs out during the save. Some formats report
        // TAG_WRITE_AUDIO_CHANGED and others TAG_WRITE_NOT_VERIFIED; running out while copying is
        // always TAG_WRITE_NO_SPACE.
        struct Row { const char* fixture; int savingResult; };
        const Row rows[] = {
            {"id3v2-partial.mp3", TAG_WRITE_AUDIO_CHANGED}, {"untagged.mp3", TAG_WRITE_AUDIO_CHANGED},
            {"id3v1-only.mp3", TAG_WRITE_AUDIO_CHANGED},    {"ape-only.mp3", TAG_WRITE_AUDIO_CHANGED},
            {"empty.m4a", TAG_WRITE_NOT_VERIFIED},          {"tagged.wma", TAG_WRITE_AUDIO_CHANGED},
            {"id3v2.flac", TAG_WRITE_AUDIO_CHANGED},        {"id3v2-title.tta", TAG_WRITE_AUDIO_CHANGED},
            {"id3v2-cover.aiff", TAG_WRITE_NOT_VERIFIED},   {"plain.wav", TAG_WRITE_NOT_VERIFIED},
        };
        for (const Row& row : rows) {
            QTest::addRow("%s while copying", row.fixture) << row.fixture << false << int(TAG_WRITE_NO_SPACE);
            QTest::addRow("%s while saving", row.fixture) << row.fixture << true << row.savingResult;
        }
    }
    void outOfRoomKeepsTheSong()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, whileSaving);
        QFETCH(int, result);
        const QString path = copyFixture(fixture);
        const QByteArray before = testenv::readAll(path);
        // An album long enough that no tag has the room for it already.
        tagMusicTags info;
        info.strLocation = path;
        // 20,000 characters are more than any fixture's tag has room for, so every format must
        // grow its tag and move data to store it.
        info.strAlbum = QString(20000, QLatin1Char('a'));
        // For example, with an 80,000-byte song: while copying, the limit is 40,000, so the copy
        // itself breaks off. While saving, it is 90,000, so the copy fits but a tag grown by
        // 20,000 characters does not.
        const qint64 limit = whileSaving ? before.size() + 10000 : before.size() / 2;
        // The limit is set in a forked child, so it never reaches the test process, which still
        // has to write and read files.
        const int got = inChild([&] {
            return limitFileSize(limit) ? SetMusicInfo_tag(&info, TF_ALBUM) : kChildSkipped;
        });
        // A child that could not set the limit is treated as a failure here, not skipped.
        QVERIFY(got != kChildSkipped);
        QCOMPARE(got, result);
        // Whatever failed, the song in the folder keeps every byte.
        QCOMPARE(testenv::readAll(path), before);
    }

    // The audio check compares the audio of every format, and only it: a
    // byte changed in the middle of the song is caught, the new tag is not.
    void changedAudioIsRefused_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("touchAudio");
        QTest::addColumn<int>("result");
        for (const char* fixture : {"id3v2-cover.mp3", "id3v1-only.mp3", "ape-only.mp3", "untagged.mp3", "cover.m4a",
                                    "tagged.wma", "id3v2.flac", "id3v2-title.tta", "id3v2-cover.aiff", "plain.wav"}) {
            QTest::addRow("%s tag only", fixture) << fixture << false << 0;
            QTest::addRow("%s audio changed", fixture) << fixture << true << int(TAG_WRITE_AUDIO_CHANGED);
        }
    }
    void changedAudioIsRefused()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, touchAudio);
        QFETCH(int, result);
        const QString path = copyFixture(fixture);
        const QByteArray before = testenv::readAll(path);
        // The edit always sets the title the check looks for. For touchAudio rows it also flips
        // every bit of one byte in the middle of the file, through the same open TagLib file,
        // before the save.
        const TagEdit edit = [&](TagLib::File* file, TagLib::Tag* tag, int) {
            tag->setTitle("Edited");
            if (touchAudio) {
                // A save that leaves the tag right and one byte of the audio wrong.
                const long middle = file->length() / 2;
                file->seek(middle);
                TagLib::ByteVector byte = file->readBlock(1);
                byte[0] = char(~byte[0]);
                file->seek(middle);
                file->writeBlock(byte);
            }
            return 0;
        };
        // The check sees only the tag, so in changed-audio rows the title reads back right, and
        // only the audio comparison can refuse the write.
        const TagCheck check = [](TagLib::Tag* tag, int) { return tag->title() == "Edited"; };
        QCOMPARE(WriteThroughCopy(path, edit, check), result);
        // A refused write leaves the song untouched; an accepted one makes the new title readable.
        if (result != 0)
            QCOMPARE(testenv::readAll(path), before);
        else
            QCOMPARE(read(path).strName, QStringLiteral("Edited"));
    }

    // The free space is asked before anything is copied: a write that
    // cannot fit is refused and the edit never runs.
    void freeSpaceIsCheckedFirst_data()
    {
        QTest::addColumn<bool>("moreThanFree");
        QTest::addColumn<int>("result");
        QTest::newRow("more than the folder has free") << true << int(TAG_WRITE_NO_SPACE);
        QTest::newRow("room enough") << false << 0;
    }
    void freeSpaceIsCheckedFirst()
    {
        QFETCH(bool, moreThanFree);
        QFETCH(int, result);
        const QString path = copyFixture(QStringLiteral("id3v2-partial.mp3"));
        const QByteArray before = testenv::readAll(path);
        struct statvfs fs;
        QCOMPARE(::statvfs(QFile::encodeName(m_dir->path()).constData(), &fs), 0);
        // Free space for an ordinary user is available blocks times fragment size; passing all of
        // it as the extra room needed can never fit, since the copy of the song needs space as
        // well.
        const int64_t free = int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
        bool edited = false;
        const TagEdit edit = [&](TagLib::File*, TagLib::Tag* tag, int) {
            edited = true;
            tag->setAlbum("Fits");
            return 0;
        };
        const TagCheck check = [](TagLib::Tag* tag, int) { return tag->album() == "Fits"; };
        // The fourth argument is the extra room the write asks for. Zero fits, and the folder's
        // whole free space does not, so the refusal must come before the edit runs.
        QCOMPARE(WriteThroughCopy(path, edit, check, moreThanFree ? free : 0), result);
        // Edited stays false on refusal, which shows the free-space question came before any copy
        // or edit.
        QCOMPARE(edited, !moreThanFree);
        QCOMPARE(testenv::readAll(path) == before, moreThanFree);
    }

    // On a small file system of its own (a tmpfs in a private mount
    // namespace, which needs the super-user), a cover is refused while
    // the folder lacks room for the song and its new tag, and fits once
    // there is room; a refused song stays as it was.
    void smallFileSystem_data()
    {
        // FreeKiB is how much room the tmpfs keeps after the song and a filler file. The cover is
        // 64 KiB plus 4 bytes, so 16 and 60 KiB are too little and 600 KiB enough.
        QTest::addColumn<int>("freeKiB");
        QTest::addColumn<int>("result");
        QTest::newRow("full") << 16 << int(TAG_WRITE_NO_SPACE);
        QTest::newRow("room for a copy, not for the cover") << 60 << int(TAG_WRITE_NO_SPACE);
        QTest::newRow("room enough") << 600 << 0;
    }
    void smallFileSystem()
    {
        QFETCH(int, freeKiB);
        QFETCH(int, result);
        const QString folder = m_dir->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray song = testenv::readAll(testenv::fixture(QStringLiteral("id3v2-partial.mp3")));
        // A picture of 65,540 bytes, whose type is declared as JPEG below.
        const QByteArray cover = QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(64 * 1024, 'c');
        // Reported by the child when a refused write changed the song, or when an accepted one
        // left no picture. Like the other markers, it lies outside any real result code.
        constexpr int kSongChanged = INT_MIN + 2;
        const int got = inChild([&] {
            const QByteArray mountPoint = QFile::encodeName(folder);
            // The mount happens inside a private mount namespace in the child, so the 1 MiB tmpfs
            // over the folder is seen only there; without the super-user, the row is skipped.
            if (!privatemount::enter() || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
                return kChildSkipped;
            const QString path = folder + QStringLiteral("/song.mp3");
            struct statvfs fs;
            if (!testenv::writeAll(path, song) || ::statvfs(mountPoint.constData(), &fs) != 0)
                return kChildFailed;
            // For example, with 900 KiB free on the tmpfs and freeKiB 60, the filler takes
            // 900×1024 − 61,440 = 860,160 bytes.
            const qint64 filler = qint64(fs.f_bavail) * qint64(fs.f_frsize) - freeKiB * 1024;
            // When the space left is already below freeKiB, no filler is written.
            if (filler > 0 && !testenv::writeAll(folder + QStringLiteral("/filler"), QByteArray(int(filler), 'f')))
                return kChildFailed;
            const int written = SetMusicArtwork_tag(path, cover.constData(), cover.size(), CPICTURE_JPEG);
            if (written != 0 && testenv::readAll(path) != song)
                return kSongChanged;
            // A success must leave a picture the artwork check finds. Otherwise the write's own
            // code goes back to the parent.
            return written == 0 && HasMusicArtwork_tag(path) != 1 ? kSongChanged : written;
        });
        if (got == kChildSkipped)
            QSKIP("no file system of our own here: mounting needs the super-user");
        QCOMPARE(got, result);
    }

    // A song keeps its mode, and its owner and group as far as the writer
    // may give them (only the super-user gives files away, and only to
    // groups one is in): what it may not give becomes the writer's.
    void ownerAndGroupAreKept_data()
    {
        // AsUser runs the write as uid and gid 4242 instead of root; owner, group and mode are set
        // on the song first. After is the expected "uid:gid mode" afterwards, or empty when
        // nothing may change.
        QTest::addColumn<bool>("asUser");
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("group");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("after"); // empty: as before
        const uint user = 4242, other = 4343;
        QTest::newRow("super-user, another's song") << false << other << other << 0640 << 0 << "";
        QTest::newRow("user, own song and group") << true << user << user << 0644 << 0 << "";
        // The user may write the song but not give it to its owner, so owner and group become the
        // writer's own 4242:4242 while the mode 666 stays.
        QTest::newRow("user, another's song writable by all") << true << other << other << 0666 << 0 << "4242:4242 666";
        // Here the owner stays but the group is one the user is not in, so it becomes the user's
        // group, again keeping the mode.
        QTest::newRow("user, own song of a group not theirs") << true << user << other << 0664 << 0 << "4242:4242 664";
    }
    void ownerAndGroupAreKept()
    {
        QFETCH(bool, asUser);
        QFETCH(uint, owner);
        QFETCH(uint, group);
        QFETCH(int, mode);
        QFETCH(int, result);
        QFETCH(QString, after);
        // Files owned by other ids can be created only by the super-user, so the rows cannot be
        // set up otherwise.
        if (::geteuid() != 0)
            QSKIP("giving songs to other owners needs the super-user");
        const uid_t user = 4242;
        const QString path = copyFixture(QStringLiteral("id3v2-partial.mp3"));
        const QByteArray name = QFile::encodeName(path);
        QCOMPARE(::chown(name.constData(), owner, group), 0);
        QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
        // The user writes into the folder of the song.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0777), 0);
        const QString before = fileOwner(path);
        const QByteArray bytes = testenv::readAll(path);
        tagMusicTags info;
        info.strLocation = path;
        info.strAlbum = QStringLiteral("Kept by its owner");
        const int got = inChild([&] {
            // The child drops to the plain user and checks write access itself. Anything that
            // could not become that user, or reach the song, is skipped rather than failed.
            if (asUser && (!becomeUser(user, user) || ::access(name.constData(), W_OK) != 0))
                return kChildSkipped;
            return SetMusicInfo_tag(&info, TF_ALBUM);
        });
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700);
        if (got == kChildSkipped)
            QSKIP("the song's folder cannot be reached as another user here");
        QCOMPARE(got, result);
        // Compares the ids and mode bits with before, or with the row's expected ones where they
        // may not be kept.
        QCOMPARE(fileOwner(path), after.isEmpty() ? before : after);
        if (result == 0)
            QCOMPARE(read(path).strAlbum, info.strAlbum);
        else
            QCOMPARE(testenv::readAll(path), bytes);
    }

    void writeKeepsModeAndLinks()
    {
        const QString path = copyFixture(QStringLiteral("id3v2-cover.aiff"));
        const QString link = m_dir->filePath(QStringLiteral("link.aiff"));
        // The write goes through a symbolic link, and the link must still be a link afterwards,
        // with the new album in the file it points to.
        QVERIFY(QFile::link(path, link));
        // A mode other than the copy's usual one shows that the written file takes over the song's
        // mode and not a default.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        tagMusicTags info;
        info.strLocation = link;
        info.strAlbum = QStringLiteral("Through a link");
        QCOMPARE(SetMusicInfo_tag(&info, TF_ALBUM), 0);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(read(path).strAlbum, info.strAlbum);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }

    // Broken copies of every fixture go through every call: a clear code,
    // never a crash or a hang, and a broken file is never changed.
    void brokenFiles_data()
    {
        // MustFail rows must give negative results from every call and leave the bytes alone. The
        // other breakages may still read, with some fields or none.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<bool>("mustFail");
        const QStringList fixtures{"id3v2-cover.mp3", "ape-only.mp3", "cover.m4a", "tagged.wma", "id3v2.flac",
                                   "id3v2-title.tta", "id3v2-cover.aiff", "plain.wav"};
        // A number truncates the song to that many bytes, and "empty" to none. "half" keeps the
        // first half, and "cut end" drops the last 1,000 bytes. "random" overwrites every byte,
        // "foreign head" puts another format's first 4,096 bytes in front, "directory" makes the
        // path a folder, and "unknown extension" only renames.
        const QList<QPair<QString, bool>> breakages{{"empty", true},   {"4", true},      {"10", true},
                                                    {"300", false},    {"2000", false},  {"half", false},
                                                    {"cut end", false}, {"random", true}, {"foreign head", false},
                                                    {"directory", true}, {"unknown extension", true}};
        for (const QString& fixture : fixtures)
            for (const auto& b : breakages)
                QTest::addRow("%s %s", qPrintable(fixture), qPrintable(b.first)) << fixture << b.first << b.second;
    }
    void brokenFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, breakage);
        QFETCH(bool, mustFail);
        QByteArray bytes = testenv::readAll(testenv::fixture(fixture));
        QString name = QStringLiteral("broken.") + QFileInfo(fixture).suffix();
        // "empty" converts to 0 and truncates to nothing; the other names convert to 0 and fall
        // through to their own cases.
        if (breakage == QLatin1String("empty") || breakage.toInt() > 0)
            bytes.truncate(breakage.toInt());
        else if (breakage == QLatin1String("half"))
            bytes.truncate(bytes.size() / 2);
        else if (breakage == QLatin1String("cut end"))
            bytes.chop(1000);
        else if (breakage == QLatin1String("random")) {
            // Seeded from the fixture's name, so each fixture gets its own random bytes, repeated
            // each time a given build of Qt runs it.
            QRandomGenerator random(uint(qHash(fixture)));
            for (char& c : bytes)
                c = char(random.bounded(256));
        } else if (breakage == QLatin1String("foreign head")) {
            // A FLAC gets an MP4's head and every other format a FLAC's. The head is thus never
            // the song's own format.
            const QString other = fixture.endsWith(QLatin1String(".flac")) ? "cover.m4a" : "id3v2.flac";
            bytes.replace(0, 4096, testenv::readAll(testenv::fixture(other)).left(4096));
        } else if (breakage == QLatin1String("unknown extension"))
            name = QStringLiteral("broken.xyz");
        const QString path = m_dir->filePath(name);
        if (breakage == QLatin1String("directory"))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(testenv::writeAll(path, bytes));

        tagMusicTags info;
        const int read = GetMusicInfo_tag(path, &info);
        // Reads of broken files may only give -3, -4, 0 or 1. Any other code, or a crash or hang,
        // fails the row, and the code is printed.
        QVERIFY2(QList<int>({-3, -4, 0, 1}).contains(read), qPrintable(QString::number(read)));
        if (mustFail)
            QVERIFY(read < 0);
        const int has = HasMusicArtwork_tag(path);
        // The artwork check fails exactly when the read fails.
        QCOMPARE(has < 0, read < 0);
        void* data = nullptr;
        int length = 0;
        const int got = GetMusicArtwork_tag(path, &data, &length);
        // A success hands out a buffer, and any failure leaves the pointer null; it is freed
        // either way, since freeing null does nothing.
        QCOMPARE(got == 0, data != nullptr);
        std::free(data);

        const QByteArray jpeg = testenv::readAll(testenv::fixture(QStringLiteral("cover.jpg")));
        info.strLocation = path;
        info.strName = QStringLiteral("Title");
        const int setInfo = SetMusicInfo_tag(&info, TF_TITLE);
        const int setArt = SetMusicArtwork_tag(path, jpeg.constData(), jpeg.size(), CPICTURE_JPEG);
        if (mustFail) {
            // Both writes must fail on these files, be logged with the path, and leave the bytes
            // as written. A directory has no bytes to compare.
            QVERIFY(setInfo < 0 && setArt < 0);
            QVERIFY(testenv::readAll(QDir::homePath() + QStringLiteral("/MM.log")).contains(QFile::encodeName(path)));
            if (breakage != QLatin1String("directory"))
                QCOMPARE(testenv::readAll(path), bytes);
        } else if (setInfo == 0) {
            // Where a broken file still took a title, a fresh read must not fail and must show
            // that title.
            QCOMPARE(GetMusicInfo_tag(path, &info) >= 0, true);
            QCOMPARE(info.strName, QStringLiteral("Title"));
        }
    }
};

// Builds main without a GUI application object and runs every private slot of TestTags in order.
QTEST_GUILESS_MAIN(TestTags)
#include "tst_tags.moc"

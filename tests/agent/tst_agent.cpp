// The library agent: what it serves of a library file, what it refuses,
// and that its changes reach the file whole, survive a killed process and
// reach a later one.
#include "core/mmlog.h"
#include "desktop.h"
#include "fileattributes.h"
#include "libraryagent.h"
#include "libraryfixture.h"
#include "libraryxml.h"
#include "mmsession.h"
#include "platformbase.h"
#include "privatemount.h"
#include "src/libraryindex.h"
#include "src/safefile.h"
#include "syncfaults.h"
#include "tags.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace fixture;

namespace {

QByteArray served(const char* key, int index)
{
    // Starts as null so that a call which fails and leaves its output alone is seen as null by the
    // check on the next line.
    char* text = nullptr;
    // The && checks the pointer only after the answer is AGENT_OK. A failed call's text is never
    // read, even when it holds a stale value.
    return FindAttributeValue_kwr(&text, key, index) == AGENT_OK && text ? QByteArray(text) : QByteArray("<none>");
}

// Index of the served track with this persistent ID, -1 when none.
int indexOf(const QString& id)
{
    for (int i = 0; i < GetTrackCount_kwr(); ++i)
        if (served("PersistentID", i) == id.toUtf8())
            return i;
    return -1;
}

// The fixture's persistent ID for the track it built at position track, as UTF-8 for the agent's C
// calls. It names a fixture track, not a served index; the two differ once some tracks are not
// served or have been removed.
QByteArray idOf(int track)
{
    return persistentId(track).toUtf8();
}

// Parses the whole file with the fixture's own reader, not the agent's. A missing Tracks key gives
// an empty Dict, since QVariant::value on an invalid variant returns a default-constructed value.
Dict tracksOf(const QString& path)
{
    return value(readTree(testenv::readAll(path)).value<Dict>(), QStringLiteral("Tracks")).value<Dict>();
}

// The Track IDs of a playlist's items, the playlist counted from 0.
QList<qlonglong> itemsOf(const QString& path, int playlist)
{
    // QList::value returns a default QVariant for an index out of range, so a playlist that does
    // not exist reads as one with no items.
    const QVariantList lists = value(readTree(testenv::readAll(path)).value<Dict>(), QStringLiteral("Playlists")).toList();
    QList<qlonglong> ids;
    // Keeps the items in file order with repeats, so a playlist listing a track twice, such as the
    // Mix of {1, 3, 1}, reads back as three IDs.
    for (const QVariant& item : value(lists.value(playlist).value<Dict>(), QStringLiteral("Playlist Items")).toList())
        ids.append(value(item.value<Dict>(), QStringLiteral("Track ID")).toLongLong());
    return ids;
}

// Runs this test program in one of its child modes (see childMain).
QProcess* startChild(const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment())
{
    // The QProcess has no parent. The caller owns it: runChild and ChildLines each hold it in a
    // unique_ptr.
    auto* child = new QProcess;
    // An empty environment means the child inherits this process's own environment.
    if (!env.isEmpty())
        child->setProcessEnvironment(env);
    // Runs this same executable again; main() sends it to childMain when argv[1] is "--child".
    child->setProgram(QCoreApplication::applicationFilePath());
    child->setArguments(QStringList{QStringLiteral("--child")} + arguments);
    // Starts asynchronously and does not wait. Callers that need the child running call
    // waitForStarted or wait for its output.
    child->start();
    return child;
}

// For modes that print one short answer. The "set" mode prints only the agent's result code, so a
// success comes back as "0". A child still running after 120 s yields whatever it printed so far.
QByteArray runChild(const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment())
{
    std::unique_ptr<QProcess> child(startChild(arguments, env));
    child->waitForFinished(120000);
    return child->readAllStandardOutput().trimmed();
}

// The whole lines a child printed, read as they come.
class ChildLines
{
public:
    // Takes ownership of the child, which is destroyed with this object.
    explicit ChildLines(QProcess* child) : m_child(child) {}

    // Reads until a line starting with prefix comes (true) or the child ends.
    bool waitFor(const QByteArray& prefix)
    {
        // One deadline of 120 s for the whole wait. Each pass waits at most one second for output,
        // so a child that has ended is noticed within a second.
        for (QDeadlineTimer deadline(120000); !deadline.hasExpired();) {
            // m_seen marks the lines consumed by earlier calls. Two calls to waitFor("held")
            // therefore need two separate "held" lines, one for each hold of the child.
            for (; m_seen < m_lines.size(); ++m_seen)
                if (m_lines.at(m_seen).startsWith(prefix))
                    return ++m_seen, true;
            if (m_child->state() == QProcess::NotRunning)
                return false;
            // Blocks for at most one second. take() then moves whatever arrived into whole lines.
            m_child->waitForReadyRead(1000);
            take();
        }
        return false;
    }
    // Waits for the child to end and then collects the last of its output, so values() afterwards
    // sees every line it printed.
    void finish()
    {
        m_child->waitForFinished(120000);
        take();
    }
    void kill()
    {
        // Kills without waiting for the child to reach any point, then gathers what it printed
        // before it died.
        m_child->kill();
        finish();
    }
    // Writes one line to the child's standard input. A child blocked in hold() reads exactly one
    // line per hold.
    void say(const QByteArray& line) { m_child->write(line + '\n'); }
    // What follows "prefix " on each line that starts so.
    QStringList values(const QByteArray& prefix)
    {
        // Reads the pending output first. The scan then covers every line so far, whether or not
        // waitFor consumed it.
        take();
        QStringList found;
        for (const QByteArray& line : m_lines)
            if (line.startsWith(prefix + ' '))
                found << QString::fromUtf8(line.mid(prefix.size() + 1));
        return found;
    }
    // Whatever the child wrote to its standard error. Used as the failure message of QVERIFY2.
    QByteArray errors() { return m_child->readAllStandardError(); }

private:
    // Splits the output gathered so far into whole lines. A trailing partial line stays in
    // m_pending until its newline arrives; for example, "ack A\nack B\nac" yields "ack A" and "ack
    // B" and keeps "ac".
    void take()
    {
        m_pending += m_child->readAllStandardOutput();
        for (qsizetype end; (end = m_pending.indexOf('\n')) >= 0; m_pending.remove(0, end + 1))
            m_lines << m_pending.left(end);
    }

    // Owned here; destroying ChildLines destroys the QProcess.
    std::unique_ptr<QProcess> m_child;
    // Output received but not yet ended by a newline.
    QByteArray m_pending;
    // Every whole line the child has printed, in order.
    QList<QByteArray> m_lines;
    // How many of m_lines waitFor has already consumed.
    qsizetype m_seen = 0;
};

// Every file under folder, links as the text they hold: what a change
// that stays out of the folder leaves as it was.
QMap<QString, QByteArray> contentsOf(const QString& folder)
{
    // Maps each file's path to its bytes. A symbolic link maps to "-> " plus its target, so the
    // link itself is compared and not what it points to. Hidden and System entries are included,
    // so dot files and dangling links count too.
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        contents.insert(file.filePath(), file.isSymLink() ? "-> " + QFile::encodeName(file.symLinkTarget())
                                                          : testenv::readAll(file.filePath()));
    }
    return contents;
}

// The hidden files a write of this program's makes beside the library.
QStringList temporariesIn(const QString& folder)
{
    // Lists only this folder, not subfolders. Only names that start with a dot and contain the
    // ".vessolin-" marker count, so the library, its journal and its backup are never listed.
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::System)
        .filter(QRegularExpression(QStringLiteral("^\\..*\\.vessolin-")));
}

// A file unchanged for two hours, as a killed program's is when it starts again.
bool makeOld(const QString& path)
{
    // Sets both the access time and the modification time to two hours (7200 s) before now.
    const struct timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    // AT_SYMLINK_NOFOLLOW dates a link itself rather than its target. The result is true only when
    // the call succeeds.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, AT_SYMLINK_NOFOLLOW) == 0;
}

// "uid:gid,more groups": this process becomes that user, with no way back.
bool becomeUser(const QString& user)
{
    // For example, "1000:1000,2000" splits into ["1000", "1000", "2000"]. The groups are then
    // [1000, 2000], the uid is 1000, and the primary group is the first group, 1000.
    const QStringList ids = user.split(QRegularExpression(QStringLiteral("[:,]")));
    std::vector<gid_t> groups;
    for (qsizetype i = 1; i < ids.size(); ++i)
        groups.push_back(gid_t(ids.at(i).toUInt()));
    // An empty or non-numeric uid field becomes 0 through toUInt.
    const uid_t uid = ids.at(0).toUInt();
    // The order matters. Supplementary groups and group IDs can only be changed while the process
    // still has the super-user's rights, so setresuid comes last. The final geteuid check confirms
    // the switch. A user string with no group after the uid fails here.
    return !groups.empty() && ::setgroups(groups.size(), groups.data()) == 0
        && ::setresgid(groups[0], groups[0], groups[0]) == 0 && ::setresuid(uid, uid, uid) == 0 && ::geteuid() == uid;
}

// Gives path to owner ("uid:gid") with mode.
bool give(const QString& path, const QString& owner, int mode)
{
    // The owner must hold a colon; "uid:gid" without one would make at(1) go out of range.
    const QStringList ids = owner.split(QLatin1Char(':'));
    const QByteArray name = QFile::encodeName(path);
    // chmod comes after chown, so the mode given here is the final one whatever chown does to the
    // mode bits. This is what keeps a setgid folder mode such as 02775.
    return ::chown(name.constData(), ids.at(0).toUInt(), ids.at(1).toUInt()) == 0 && ::chmod(name.constData(), mode_t(mode)) == 0;
}

// Starts an "mm-apply" child on the library xml with its engine folders in
// root (made here); a normal user (uid:gid,groups, empty for this
// process's own) gets root as home.
std::unique_ptr<ChildLines> startMmApply(const QString& root, const QString& user, const QString& xml,
                                         QStringList arguments)
{
    // Creates the root folder before handing it over; the child keeps its engine files and log
    // under it.
    QDir().mkpath(root);
    // The child reads this as the option root=, which names the folder for its session.
    arguments << QStringLiteral("root=") + root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!user.isEmpty()) {
        // The folder goes to the user's uid:gid only. For "1000:1000,2000", section 0 before the
        // comma is "1000:1000". Mode 0700 keeps it private to that user.
        give(root, user.section(QLatin1Char(','), 0, 0), 0700);
        // Home and data folder both point at root, so nothing the child keeps per user lands in
        // this process's own folders.
        env.insert(QStringLiteral("HOME"), root);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root);
        arguments << QStringLiteral("user=") + user;
    }
    // mmApply reads the library as its first argument and the first track, count and artist as the
    // next three. The caller's arguments must therefore start with those three, with options only
    // after them.
    return std::make_unique<ChildLines>(startChild(QStringList{QStringLiteral("mm-apply"), xml} + arguments, env));
}

} // namespace

// The tests run one agent per process through its C calls. Each test opens a library with
// CreateAgent_kwr and ends with DestroyAgent_kwr, because the next test expects no agent to be
// open. Many changes are made with no agent open at all, to check what reaches the file and its
// journal.
class TestAgent : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers new files so that every data row gets its own library, journal and backup names.
    int m_libraries = 0;

    // A new library file in the test folder.
    QString writeLibrary(const QByteArray& text, const QString& name = QString())
    {
        // The counter grows only when no name is given, giving "Library 1.xml", "Library 2.xml"
        // and so on.
        const QString path = m_dir.filePath(name.isEmpty() ? QStringLiteral("Library %1.xml").arg(++m_libraries) : name);
        testenv::writeAll(path, text);
        return path;
    }

    // Builds count tracks with two playlists: "Library" lists all of them, and "Mix" lists fixture
    // tracks 1, 3 and 1 again, which later tests read back as Track IDs 1001, 1003, 1001. With
    // count 3, Mix names 1003, which no entry has.
    QString standardLibrary(int count = 6, bool separateLines = false)
    {
        return writeLibrary(libraryText(library(tracks(count), {playlist(1, QStringLiteral("Library"), range(count)),
                                                                playlist(2, QStringLiteral("Mix"), {1, 3, 1})}),
                                        separateLines));
    }

    QString copyFixture(const QString& name)
    {
        // The counter prefix keeps each copy's name new, so QFile::copy never meets an existing
        // file, which it would refuse to overwrite.
        const QString path = m_dir.filePath(QStringLiteral("%1-%2").arg(++m_libraries).arg(name));
        QFile::copy(testenv::fixture(name), path);
        // Owner read and write whatever the fixture's own mode, so later tag and artwork writes to
        // the copy can succeed.
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // Reads the log that initTestCase created in the test folder; every message the agent logs
    // through WriteLog lands there.
    QString logText() const { return QString::fromUtf8(testenv::readAll(m_dir.filePath(QStringLiteral("MM.log")))); }

    // Rows shared by layoutsReadAlike and piecesReadAsOneReaderDoes: one library text each, with
    // the count of tracks it should serve. 400 tracks give the parallel reader many places to cut
    // the list.
    static void layouts()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        const QList<Dict> many = tracks(400);
        QTest::newRow("itunes layout") << libraryText(library(many, {playlist(1, "All", range(400))})) << 400;
        // Only the first nine tracks go into the playlist here, which keeps the one-value-a-line
        // text smaller.
        QTest::newRow("one value a line") << libraryText(library(many, {playlist(1, "All", range(9))}), true) << 400;
        QList<Dict> withNested = many;
        const Dict inner{{QStringLiteral("Deep"), QVariant::fromValue(Dict{{QStringLiteral("x"), true}})},
                         {QStringLiteral("y"), qlonglong(2)}};
        // Every third track, 0, 3, 6 and so on, gains a dictionary holding another dictionary. Its
        // inner "</dict>" closing tags must not be taken for the end of the track.
        for (int i = 0; i < withNested.size(); i += 3)
            withNested[i].append(qMakePair(QStringLiteral("Inner"), QVariant::fromValue(inner)));
        QTest::newRow("nested dictionaries") << libraryText(library(withNested, {})) << 400;
        // Every line end becomes CR LF, so no reader may rely on "\n" alone.
        QTest::newRow("crlf line ends") << libraryText(library(many, {})).replace("\n", "\r\n") << 400;
        // The UTF-8 byte-order mark before the XML declaration. piecesReadAsOneReaderDoes skips
        // these three bytes itself.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF") + libraryText(library(many, {})) << 400;
        // Track entries placed after the playlists, against the usual order.
        QTest::newRow("tracks after playlists")
            << libraryText(Dict{{QStringLiteral("Playlists"), QVariantList{QVariant::fromValue(playlist(1, "P", {1, 2}))}},
                                {QStringLiteral("Tracks"), value(library(many, {}), QStringLiteral("Tracks"))}})
            << 400;
        QTest::newRow("keys after tracks")
            << libraryText(Dict{{QStringLiteral("Tracks"), value(library(many, {}), QStringLiteral("Tracks"))},
                                {QStringLiteral("Music Folder"), QStringLiteral("file:///m/")},
                                {QStringLiteral("Playlists"), QVariantList{QVariant::fromValue(playlist(1, "P", {1, 2}))}}})
            << 400;
        // Zero tracks, and a playlist with no items, still open with AGENT_OK.
        QTest::newRow("empty track list") << libraryText(library({}, {playlist(1, "P", {})})) << 0;
        QTest::newRow("comments")
            << libraryText(library(many, {})).replace("</dict>\n\t\t<key>", "</dict><!-- </dict>\n\t\t<key> -->\n\t\t<key>")
            << 400;
    }

private slots:
    void initTestCase()
    {
        // Every later test writes into this folder, so nothing can run without it.
        QVERIFY(m_dir.isValid());
        // The log is created before the platform log points at it, so that messages from the first
        // test already reach MM.log.
        QVERIFY(CreateLog(m_dir.path()));
        SetPlatformLog(&WriteLog);
    }

    // A test that fails a QCOMPARE returns early and may leave its agent open; this frees it.
    void cleanupTestCase()
    {
        DestroyAgent_kwr();
        DestroyLog();
    }

    // The served keys are the engine's names, not the file's: "PersistentID" for "Persistent ID",
    // "TrackID" for "Track ID", and so on. The name mixes XML escapes, non-ASCII letters and a
    // character outside the BMP, so unescaping and UTF-8 are both checked.
    void servesTracksUnderTheLoadersKeys()
    {
        Dict first = track(0, QStringLiteral("Café & <Crème> \"Ü\" 😀"));
        setValue(&first, QStringLiteral("Location"), QStringLiteral("file:///music/Caf%C3%A9%20%26%20more/01%2B.m4a"));
        const QString path = writeLibrary(libraryText(library({first, track(1)}, {})));
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        QCOMPARE(GetTrackCount_kwr(), 2);
        QCOMPARE(served("PersistentID", 0), idOf(0));
        QCOMPARE(served("TrackID", 0), QByteArray("1000"));
        QCOMPARE(QString::fromUtf8(served("Name", 0)), QStringLiteral("Café & <Crème> \"Ü\" 😀"));
        QCOMPARE(served("Artist", 1), QByteArray("Artist 1"));
        QCOMPARE(served("Album", 1), QByteArray("Album 1"));
        QCOMPARE(served("Size", 0), QByteArray("4000000"));
        QCOMPARE(served("TotalTime", 1), QByteArray("200001"));
        QCOMPARE(QString::fromUtf8(served("Location", 0)), QStringLiteral("/music/Café & more/01+.m4a"));
        QCOMPARE(served("Year", 1), QByteArray("1991"));
        QCOMPARE(served("Genre", 0), QByteArray("Jazz"));
        QCOMPARE(served("Bitrate", 0), QByteArray("192"));

        // Any pointer that is not null will do as a marker. Whatever a failed call wrote into it
        // would show in the check four lines on.
        char* untouched = reinterpret_cast<char*>(this);
        // "Kind" is not one of the keys served, so the call answers AGENT_ERR_VALUE.
        QCOMPARE(FindAttributeValue_kwr(&untouched, "Kind", 0), int(AGENT_ERR_VALUE));
        // Index 2 is past the two served tracks and -1 is before them; both count as no such
        // track.
        QCOMPARE(FindAttributeValue_kwr(&untouched, "Name", 2), int(AGENT_ERR_NO_TRACK));
        QCOMPARE(FindAttributeValue_kwr(&untouched, "Name", -1), int(AGENT_ERR_NO_TRACK));
        QCOMPARE(untouched, reinterpret_cast<char*>(this));
        DestroyAgent_kwr();
        // Once the agent is gone, no tracks are counted and lookups answer AGENT_ERR_NO_LIBRARY
        // rather than AGENT_ERR_NO_TRACK.
        QCOMPARE(GetTrackCount_kwr(), 0);
        QCOMPARE(FindAttributeValue_kwr(&untouched, "Name", 0), int(AGENT_ERR_NO_LIBRARY));
    }

    void missingValueLeavesOutputUntouched()
    {
        // A key missing from the entry gets the same answer as a key that is never served. The
        // output stays null in both cases.
        Dict bare = track(0);
        removeValue(&bare, QStringLiteral("Year"));
        removeValue(&bare, QStringLiteral("Artist"));
        QCOMPARE(CreateAgent_kwr(writeLibrary(libraryText(library({bare}, {}))).toUtf8()), int(AGENT_OK));
        char* out = nullptr;
        QCOMPARE(FindAttributeValue_kwr(&out, "Year", 0), int(AGENT_ERR_VALUE));
        QCOMPARE(FindAttributeValue_kwr(&out, "Artist", 0), int(AGENT_ERR_VALUE));
        QVERIFY(out == nullptr);
        DestroyAgent_kwr();
    }

    void locationsAreDecoded_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("path"); // empty: not served
        QTest::newRow("three slashes") << "file:///Users/a%20b/c.mp3" << "/Users/a b/c.mp3";
        QTest::newRow("localhost") << "file://localhost/Users/x/y.m4a" << "/Users/x/y.m4a";
        QTest::newRow("utf-8 escapes") << "file:///M%C3%BAsica/%E6%9D%B1%E4%BA%AC.mp3" << "/Música/東京.mp3";
        // "%25" decodes to "%", and a literal "+" stays a plus: it is not read as a space the way
        // form encoding would read it.
        QTest::newRow("escaped escape and plus") << "file:///a+b/50%25%2B.mp3" << "/a+b/50%+.mp3";
        QTest::newRow("upper-case scheme") << "FILE:///x.mp3" << "/x.mp3";
        // A drive letter is kept as part of the path, with its leading slash.
        QTest::newRow("windows drive") << "file://localhost/C:/Music/x.mp3" << "/C:/Music/x.mp3";
        QTest::newRow("another host") << "file://server/share/x.mp3" << QString();
        QTest::newRow("web stream") << "http://example.com/x.mp3" << QString();
        QTest::newRow("no path") << "file://" << QString();
    }

    void locationsAreDecoded()
    {
        QFETCH(QString, location);
        QFETCH(QString, path);
        Dict t = track(0);
        setValue(&t, QStringLiteral("Location"), location);
        QCOMPARE(CreateAgent_kwr(writeLibrary(libraryText(library({t}, {}))).toUtf8()), int(AGENT_OK));
        // An empty expected path means the track must not be served at all, so the count alone
        // decides.
        QCOMPARE(GetTrackCount_kwr(), path.isEmpty() ? 0 : 1);
        if (!path.isEmpty())
            QCOMPARE(QString::fromUtf8(served("Location", 0)), path);
        DestroyAgent_kwr();
    }

    // Of six entries only two are served. A "URL" type is refused even with a file-like Location.
    // A "Remote" track has no Location. One track has no persistent ID. The twin repeats track 0's
    // ID and loses to the first entry with that ID.
    void onlyTracksWithAFileAreServed()
    {
        Dict stream = track(1);
        setValue(&stream, QStringLiteral("Track Type"), QStringLiteral("URL"));
        setValue(&stream, QStringLiteral("Location"), QStringLiteral("file:///music/looks-local.mp3"));
        Dict cloud = track(2);
        setValue(&cloud, QStringLiteral("Track Type"), QStringLiteral("Remote"));
        removeValue(&cloud, QStringLiteral("Location"));
        Dict anonymous = track(3);
        removeValue(&anonymous, QStringLiteral("Persistent ID"));
        Dict twin = track(4);
        setValue(&twin, QStringLiteral("Persistent ID"), persistentId(0));
        QCOMPARE(CreateAgent_kwr(writeLibrary(libraryText(library({track(0), stream, cloud, anonymous, twin, track(5)}, {})))
                                     .toUtf8()),
                 int(AGENT_OK));
        // Only tracks 0 and 5 remain, served in file order under their Track IDs 1000 and 1005.
        QCOMPARE(GetTrackCount_kwr(), 2);
        QCOMPARE(served("TrackID", 0), QByteArray("1000"));
        QCOMPARE(served("TrackID", 1), QByteArray("1005"));
        // Tracks not served cannot be changed either.
        QCOMPARE(SetAttributeValue_kwr(idOf(1), "Name", "x"), int(AGENT_ERR_NO_TRACK));
        // idOf(1) is the stream and idOf(2) the cloud track. Neither is served, so writes to them
        // are refused as unknown tracks too.
        QCOMPARE(DeleteTrackFromITunes_kwr(idOf(2)), int(AGENT_ERR_NO_TRACK));
        DestroyAgent_kwr();
    }

    // Unreadable text is refused with AGENT_ERR_FORMAT. A well-formed plist with no dictionary of
    // tracks is refused with AGENT_ERR_NO_TRACKS instead.
    void badFilesAreRefusedAndLogged_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("result");
        const QByteArray good = libraryText(library(tracks(3), {}));
        QTest::newRow("empty file") << QByteArray() << int(AGENT_ERR_FORMAT);
        QTest::newRow("not xml") << QByteArray("Track 1, Song, Artist\n") << int(AGENT_ERR_FORMAT);
        // Keeps the first two thirds of a valid file: the XML stops in the middle of the track
        // list.
        QTest::newRow("truncated") << good.left(good.size() * 2 / 3) << int(AGENT_ERR_FORMAT);
        // Keeps only the first 200 bytes, so the text ends before the track list begins.
        QTest::newRow("cut inside the head") << good.left(200) << int(AGENT_ERR_FORMAT);
        QTest::newRow("not a plist") << QByteArray("<html><body/></html>") << int(AGENT_ERR_FORMAT);
        QTest::newRow("no tracks") << libraryText(Dict{{QStringLiteral("Major Version"), qlonglong(1)}})
                                   << int(AGENT_ERR_NO_TRACKS);
        QTest::newRow("tracks not a dictionary")
            << libraryText(Dict{{QStringLiteral("Tracks"), QVariantList{qlonglong(1)}}}) << int(AGENT_ERR_NO_TRACKS);
        // Puts a string between a track's key and its dictionary. That is a malformed track rather
        // than a missing list, so the answer is AGENT_ERR_FORMAT.
        QTest::newRow("a track that is no dictionary")
            << QByteArray(good).replace("<key>1001</key>\n\t\t<dict>", "<key>1001</key><string>x</string>\n\t\t<dict>")
            << int(AGENT_ERR_FORMAT);
        // The length is given explicitly because the UTF-16 bytes hold zero bytes, which would
        // otherwise end the literal early.
        QTest::newRow("utf-16") << QByteArray("\xff\xfe<\0?\0x\0m\0l\0", 12) << int(AGENT_ERR_FORMAT);
        // Only the declared encoding changes; the bytes are still plain ASCII. The declaration
        // alone is enough to refuse the file.
        QTest::newRow("latin-1 declared")
            << QByteArray(good).replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"") << int(AGENT_ERR_FORMAT);
        // A byte sequence that is not valid UTF-8, placed inside a track's name.
        QTest::newRow("invalid utf-8") << QByteArray(good).replace("Song 1", "Song \xc3\x28") << int(AGENT_ERR_FORMAT);
    }

    // A refused file serves no tracks, leaves a log line naming its path, and stays byte for byte
    // as it was: a refusal never rewrites the file.
    void badFilesAreRefusedAndLogged()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, result);
        const QString path = writeLibrary(text);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), result);
        QCOMPARE(GetTrackCount_kwr(), 0);
        QVERIFY2(logText().contains(path), qPrintable(logText().right(300)));
        QCOMPARE(testenv::readAll(path), text);
    }

    void missingFileAndArguments()
    {
        // The missing file gets the read error, and the log names its path.
        const QString missing = m_dir.filePath(QStringLiteral("no such library.xml"));
        QCOMPARE(CreateAgent_kwr(missing.toUtf8()), int(AGENT_ERR_READ));
        QVERIFY(logText().contains(missing));
        // No path is the user's own library, of which there is none here.
        QCOMPARE(CreateAgent_kwr(nullptr), int(AGENT_ERR_READ));
        // An empty path is refused as a bad argument, while a null path means the default library.
        QCOMPARE(CreateAgent_kwr(""), int(AGENT_ERR_ARGS));
        // A null output pointer, a null persistent ID or a null value are all refused before any
        // lookup is made.
        QCOMPARE(FindAttributeValue_kwr(nullptr, "Name", 0), int(AGENT_ERR_ARGS));
        QCOMPARE(SetAttributeValue_kwr(nullptr, "Name", "x"), int(AGENT_ERR_ARGS));
        QCOMPARE(SetAttributeValue_kwr("0123", "Name", nullptr), int(AGENT_ERR_ARGS));
        QCOMPARE(DeleteTrackFromITunes_kwr(""), int(AGENT_ERR_ARGS));
        QCOMPARE(AddTrackToITunes_kwr(nullptr, nullptr), int(AGENT_ERR_ARGS));
        QCOMPARE(GetArtworkData_kwr("0123", nullptr, nullptr), int(AGENT_ERR_ARGS));
        // HasArtwork_kwr answers 0 or 1, not an error code, so a null ID reads as "no artwork".
        QCOMPARE(HasArtwork_kwr(nullptr), 0);
    }

    // Without a path the agent opens the user's own library in the Music
    // folder, the older name first; with none there it fails as it does
    // for any missing file.
    void defaultLibraryFile_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("served");
        // The two libraries differ in size, 3 tracks for the older name and 5 for the newer, so
        // the served count shows which file was opened.
        const QString older = QStringLiteral("iTunes Music Library.xml"), newer = QStringLiteral("iTunes Library.xml");
        QTest::newRow("none") << QStringList() << int(AGENT_ERR_READ) << 0;
        QTest::newRow("the older name") << QStringList{older} << int(AGENT_OK) << 3;
        QTest::newRow("the newer name") << QStringList{newer} << int(AGENT_OK) << 5;
        // With both names present, 3 tracks are served, so the older name wins.
        QTest::newRow("both") << QStringList{older, newer} << int(AGENT_OK) << 3;
    }

    void defaultLibraryFile()
    {
        QFETCH(QStringList, present);
        QFETCH(int, result);
        QFETCH(int, served);
        // Built from the platform's Music folder and created before the files go into it; the
        // whole folder is removed again at the end of each row.
        QDir folder(desktop::standardFolder(desktop::Folder::Music) + QStringLiteral("/iTunes"));
        // mkpath(".") creates the folder itself, along with any missing parents.
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // The two names hold libraries of different sizes, which tells them apart.
        for (const QString& name : present) {
            // The same sizes as the rows expect: 5 tracks for the newer name, 3 for the older.
            const int count = name == QLatin1String("iTunes Library.xml") ? 5 : 3;
            QVERIFY(testenv::writeAll(folder.filePath(name), libraryText(library(tracks(count), {}))));
        }
        // A null path makes the agent look for the default library.
        QCOMPARE(CreateAgent_kwr(nullptr), result);
        QCOMPARE(GetTrackCount_kwr(), served);
        DestroyAgent_kwr();
        QVERIFY(folder.removeRecursively());
    }

    // Where the track list may be cut for parallel reading must not change
    // what is read, whatever the layout of the text.
    void layoutsReadAlike_data() { layouts(); }

    // Whatever the layout, the same tracks must come out with the same values.
    void layoutsReadAlike()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QCOMPARE(CreateAgent_kwr(writeLibrary(text).toUtf8()), int(AGENT_OK));
        QCOMPARE(GetTrackCount_kwr(), count);
        // Checks every 37th track, 11 tracks in all for 400. For example, i = 37 must serve "Song
        // 37" at "/music/Artist 1/Song 37.mp3", since 37 % 3 = 1. An empty track list runs no
        // check.
        for (int i = 0; i < count; i += 37) {
            QCOMPARE(served("Name", i), QStringLiteral("Song %1").arg(i).toUtf8());
            QCOMPARE(served("Location", i), QStringLiteral("/music/Artist %1/Song %2.mp3").arg(i % 3).arg(i).toUtf8());
        }
        DestroyAgent_kwr();
    }

    // Reading in pieces on several threads (small pieces here, to get many)
    // must find exactly what one reader finds, down to every byte offset.
    void piecesReadAsOneReaderDoes_data() { layouts(); }

    // Compares IndexLibrary's result on the whole text with its results when cut into pieces of
    // various sizes.
    void piecesReadAsOneReaderDoes()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        // IndexLibrary is handed the offset past the three-byte order mark when there is one.
        const qint64 start = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        CLibraryIndex whole;
        QString error;
        // A piece size twice the text's length leaves one piece, so this is the single reader's
        // result.
        QCOMPARE(IndexLibrary(text, start, &whole, &error, text.size() * 2), int(AGENT_OK));
        QCOMPARE(whole.tracks.size(), count);
        // Pieces of 20000, 3000 and 200 bytes. The smallest is small enough that cuts fall inside
        // track entries, not only between them.
        for (const qint64 chunk : {qint64(20000), qint64(3000), qint64(200)}) {
            CLibraryIndex pieces;
            QCOMPARE(IndexLibrary(text, start, &pieces, &error, chunk), int(AGENT_OK));
            QCOMPARE(pieces.tracks.size(), whole.tracks.size());
            for (qsizetype i = 0; i < whole.tracks.size(); ++i) {
                const CTrackRecord& a = pieces.tracks.at(i);
                const CTrackRecord& b = whole.tracks.at(i);
                // Every offset must match: where the entry begins (its key, or a comment before
                // it), where its dictionary begins, and where it ends.
                QCOMPARE(a.begin, b.begin);
                QCOMPARE(a.valueBegin, b.valueBegin);
                QCOMPARE(a.end, b.end);
                // Every served key of each track is compared, not only the few the other tests
                // read.
                for (int key = 0; key < SK_COUNT; ++key)
                    QCOMPARE(a.value(tagServedKey(key)), b.value(tagServedKey(key)));
            }
            // The list's start, the place where new tracks are inserted, and the highest ID seen
            // must all agree as well.
            QCOMPARE(pieces.tracksBegin, whole.tracksBegin);
            QCOMPARE(pieces.tracksInsert, whole.tracksInsert);
            QCOMPARE(pieces.maxId, whole.maxId);
            QCOMPARE(pieces.items.size(), whole.items.size());
            // Playlist items are compared by their text span, by the Track ID they name and by the
            // playlist they belong to.
            for (qsizetype i = 0; i < whole.items.size(); ++i) {
                QCOMPARE(pieces.items.at(i).begin, whole.items.at(i).begin);
                QCOMPARE(pieces.items.at(i).end, whole.items.at(i).end);
                QCOMPARE(pieces.items.at(i).trackId, whole.items.at(i).trackId);
                QCOMPARE(pieces.items.at(i).playlist, whole.items.at(i).playlist);
            }
            QCOMPARE(pieces.playlists.size(), whole.playlists.size());
            for (qsizetype i = 0; i < whole.playlists.size(); ++i) {
                QCOMPARE(pieces.playlists.at(i).id, whole.playlists.at(i).id);
                QCOMPARE(pieces.playlists.at(i).itemsBegin, whole.playlists.at(i).itemsBegin);
                QCOMPARE(pieces.playlists.at(i).firstItem, whole.playlists.at(i).firstItem);
                QCOMPARE(pieces.playlists.at(i).itemCount, whole.playlists.at(i).itemCount);
            }
        }
        // The places found are where the text says they are.
        for (const CTrackRecord& track : whole.tracks) {
            // Each entry is cut from the single reader's offsets and checked against the text
            // itself.
            const QByteArray entry = text.mid(track.begin, track.end - track.begin);
            // A comment before a track counts as part of it.
            const QByteArray key = "<key>" + track.value(SK_TRACK_ID) + "</key>";
            QVERIFY(entry.trimmed().startsWith(key) || (entry.trimmed().startsWith("<!--") && entry.contains("-->\n\t\t" + key)));
            // The end offset lies just past the track's closing "</dict>".
            QVERIFY(entry.endsWith("</dict>"));
            // valueBegin marks where the track's own dictionary begins, after its key.
            QVERIFY(text.mid(track.valueBegin, track.end - track.valueBegin).trimmed().startsWith("<dict>"));
        }
        // Each item's span holds the integer of the Track ID it names.
        for (const tagPlaylistItem& item : whole.items)
            QVERIFY(text.mid(item.begin, item.end - item.begin).contains(
                "<integer>" + QByteArray::number(item.trackId) + "</integer>"));
        // A playlist's items begin right after the "<array>" that opens them.
        for (const tagPlaylist& playlist : whole.playlists)
            QVERIFY(text.left(playlist.itemsBegin).endsWith("<array>"));
    }

    // Reads a real library from shared test data, with only one process and no edits.
    void realWorldLibrary()
    {
        const QString path = testenv::sharedTestData(QStringLiteral("itunes/Test Library.xml"));
        // Skipped where the shared test data is not installed.
        if (path.isEmpty())
            QSKIP("the real-world library is not present");
        const QByteArray before = testenv::readAll(path);
        // Opening alone must not change the file, as checked at the end.
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // 402 tracks: 7 streams and 7 cloud tracks have no file.
        QCOMPARE(GetTrackCount_kwr(), 388);
        const int first = indexOf(QStringLiteral("ECF2584D15DCF139"));
        QVERIFY(first >= 0);
        QCOMPARE(served("Name", first), QByteArray("That's All I Ask"));
        QCOMPARE(served("TrackID", first), QByteArray("14970"));
        QCOMPARE(served("TotalTime", first), QByteArray("147922"));
        QCOMPARE(served("Size", first), QByteArray("6186302"));
        QCOMPARE(served("Bitrate", first), QByteArray("256"));
        QCOMPARE(served("Year", first), QByteArray("2003"));
        int protectedFiles = 0, videos = 0;
        // Every served location has become an absolute path with no escapes left, and both
        // protected audio and video files are among them.
        for (int i = 0; i < GetTrackCount_kwr(); ++i) {
            const QByteArray location = served("Location", i);
            QVERIFY2(location.startsWith("/"), location.constData());
            QVERIFY(!location.contains('%'));
            protectedFiles += location.endsWith(".m4p");
            videos += location.endsWith(".m4v") || location.endsWith(".mp4");
        }
        QVERIFY(protectedFiles > 0);
        QVERIFY(videos > 0);
        QCOMPARE(indexOf(QStringLiteral("1EE48C9592479E93")), -1); // a podcast stream
        QCOMPARE(indexOf(QStringLiteral("24FD0C04C5AFA4C1")), -1); // a film kept in the cloud
        DestroyAgent_kwr();
        // Opening and releasing without changes leaves the file byte for byte as it was and leaves
        // no journal.
        QCOMPARE(testenv::readAll(path), before);
        QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
    }

    // The real file's layout differs from ours; edits must keep every other
    // value of it, playlists and smart criteria included.
    void realWorldRewriteKeepsEverythingElse()
    {
        // Edits a copy, so the shared file is never changed.
        const QString shared = testenv::sharedTestData(QStringLiteral("itunes/Test Library.xml"));
        if (shared.isEmpty())
            QSKIP("the real-world library is not present");
        const QString path = writeLibrary(testenv::readAll(shared));
        // The tree as read before the agent touches the file, taken as the base of what the file
        // should hold afterwards.
        const QVariant original = readTree(testenv::readAll(path));
        QVERIFY(original.isValid());
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // The name holds "&" and angle brackets, which must be escaped in the file.
        QCOMPARE(SetAttributeValue_kwr("ECF2584D15DCF139", "Name", "Tout & <rien>"), int(AGENT_OK));
        // The year must come back as an integer value (qlonglong 1999 in the expected tree), not
        // as a string.
        QCOMPARE(SetAttributeValue_kwr("ECF2584D15DCF139", "Year", "1999"), int(AGENT_OK));
        // An empty text removes the Album key from the entry; the expected tree uses an invalid
        // QVariant for that.
        QCOMPARE(SetAttributeValue_kwr("ECF2584D15DCF139", "Album", ""), int(AGENT_OK));
        // The last served track is removed; its Track ID is kept so that the expected tree can
        // drop it too.
        const QByteArray victim = served("PersistentID", GetTrackCount_kwr() - 1);
        const qlonglong victimId = served("TrackID", GetTrackCount_kwr() - 1).toLongLong();
        QCOMPARE(DeleteTrackFromITunes_kwr(victim), int(AGENT_OK));
        // Releasing the agent puts the waiting edits into the file.
        DestroyAgent_kwr();

        Dict expected = original.value<Dict>();
        editTrack(&expected, 14970, QStringLiteral("Name"), QStringLiteral("Tout & <rien>"));
        editTrack(&expected, 14970, QStringLiteral("Year"), qlonglong(1999));
        editTrack(&expected, 14970, QStringLiteral("Album"), QVariant());
        removeTrack(&expected, victimId);
        const QVariant after = readTree(testenv::readAll(path));
        QVERIFY(after.isValid());
        // difference() names every place where the two trees differ, so an empty result means
        // every other value, playlists included, is as it was.
        const QString diff = difference(after, QVariant::fromValue(expected));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // The backup beside the library holds the text as it was before the rewrite.
        QCOMPARE(testenv::readAll(path + QStringLiteral(".backup")), testenv::readAll(shared));
    }

    void rewriteKeepsEverythingElse_data()
    {
        QTest::addColumn<bool>("separateLines");
        QTest::newRow("itunes layout") << false;
        QTest::newRow("one value a line") << true;
    }

    // Runs in both layouts: values are spliced into the text, whose layout is otherwise kept.
    void rewriteKeepsEverythingElse()
    {
        QFETCH(bool, separateLines);
        const QString path = standardLibrary(6, separateLines);
        const QByteArray originalText = testenv::readAll(path);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // Quotes, "&", "<", ">" and a CR LF must all survive escaping and read back unchanged.
        QCOMPARE(SetAttributeValue_kwr(idOf(0), "Genre", "Bossa \"Nova\" & <Samba>\r\n"), int(AGENT_OK));
        // Emptied and then set again: a key that was removed must come back with the new value.
        QCOMPARE(SetAttributeValue_kwr(idOf(2), "Artist", ""), int(AGENT_OK));
        QCOMPARE(SetAttributeValue_kwr(idOf(2), "Artist", "Back again"), int(AGENT_OK));
        QCOMPARE(SetAttributeValue_kwr(idOf(4), "Year", ""), int(AGENT_OK));
        // Renamed and then removed: an edit to a track that goes later must not leave anything
        // behind.
        QCOMPARE(SetAttributeValue_kwr(idOf(5), "Name", "Żółw 🐢"), int(AGENT_OK));
        QCOMPARE(DeleteTrackFromITunes_kwr(idOf(1)), int(AGENT_OK));
        QCOMPARE(DeleteTrackFromITunes_kwr(idOf(5)), int(AGENT_OK));
        // Served texts stay as they were read until the agent goes.
        QCOMPARE(served("Genre", 0), QByteArray("Bossa \"Nova\" & <Samba>\r\n"));
        DestroyAgent_kwr();

        Dict expected = readTree(originalText).value<Dict>();
        editTrack(&expected, 1000, QStringLiteral("Genre"), QStringLiteral("Bossa \"Nova\" & <Samba>\r\n"));
        editTrack(&expected, 1002, QStringLiteral("Artist"), QStringLiteral("Back again"));
        editTrack(&expected, 1004, QStringLiteral("Year"), QVariant());
        removeTrack(&expected, 1001);
        removeTrack(&expected, 1005);
        const QByteArray text = testenv::readAll(path);
        const QString diff = difference(readTree(text), QVariant::fromValue(expected));
        QVERIFY2(diff.isEmpty(), qPrintable(diff + '\n' + QString::fromUtf8(text)));
        // Nothing outside the changed tracks moved by a byte.
        QVERIFY(text.startsWith(originalText.left(originalText.indexOf("<key>1000</key>"))));
        // The text from the Music Folder key to the end, which includes the playlists, is
        // unchanged.
        QVERIFY(text.endsWith(originalText.mid(originalText.indexOf("<key>Music Folder</key>"))));
        QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
    }

    // Each row is a change the agent must refuse before anything reaches the disk.
    void valuesTheLibraryCannotHoldAreRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("result");
        // Location is served but cannot be set.
        QTest::newRow("location") << QByteArray("Location") << QByteArray("/x.mp3") << int(AGENT_ERR_VALUE);
        // "Size" is a served key that cannot be written.
        QTest::newRow("engine's key for size") << QByteArray("Size") << QByteArray("1") << int(AGENT_ERR_VALUE);
        // Keys are compared with their case, so "name" is not "Name".
        QTest::newRow("lower-case key") << QByteArray("name") << QByteArray("x") << int(AGENT_ERR_VALUE);
        QTest::newRow("year with letters") << QByteArray("Year") << QByteArray("19x9") << int(AGENT_ERR_VALUE);
        QTest::newRow("negative year") << QByteArray("Year") << QByteArray("-5") << int(AGENT_ERR_VALUE);
        // Twenty digits are more than a 64-bit integer holds.
        QTest::newRow("year beyond 64 bits") << QByteArray("Year") << QByteArray("99999999999999999999") << int(AGENT_ERR_VALUE);
        QTest::newRow("control character") << QByteArray("Name") << QByteArray("a\x01z") << int(AGENT_ERR_VALUE);
        QTest::newRow("invalid utf-8") << QByteArray("Album") << QByteArray("\xc3\x28") << int(AGENT_ERR_VALUE);
    }

    void valuesTheLibraryCannotHoldAreRefused()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(int, result);
        // Two tracks are enough; only track 0 and an unknown ID are touched.
        const QString path = standardLibrary(2);
        const QByteArray before = testenv::readAll(path);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        QCOMPARE(SetAttributeValue_kwr(idOf(0), key, value), result);
        // An ID that no track has is refused as an unknown track.
        QCOMPARE(SetAttributeValue_kwr("FFFFFFFFFFFFFFFF", "Name", "x"), int(AGENT_ERR_NO_TRACK));
        DestroyAgent_kwr();
        // A refused change leaves no trace on disk: the file, the journal and the backup are all
        // as before.
        QCOMPARE(testenv::readAll(path), before);
        QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
        QVERIFY(!QFile::exists(path + QStringLiteral(".backup")));
    }

    // The loader releases the agent before anything is written.
    void writesNeedNoAgent()
    {
        // Opened once and released, so the agent knows the library's path before any change is
        // made.
        const QString path = standardLibrary(3);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        // With no agent open, the change is accepted and goes to the journal beside the file.
        QCOMPARE(SetAttributeValue_kwr(idOf(1), "Album", "Later"), int(AGENT_OK));
        QCOMPARE(DeleteTrackFromITunes_kwr(idOf(2)), int(AGENT_OK));
        // The second removal of the same track is refused, so the agent knows about the first one
        // from the journal it wrote.
        QCOMPARE(DeleteTrackFromITunes_kwr(idOf(2)), int(AGENT_ERR_NO_TRACK));
        // Not in the file yet, but on disk beside it.
        QVERIFY(QFileInfo(path + QStringLiteral(".journal")).size() > 0);
        // Opening applies the journal: 2 tracks are served, and the changed album is served
        // already.
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        QCOMPARE(GetTrackCount_kwr(), 2);
        QCOMPARE(served("Album", indexOf(persistentId(1))), QByteArray("Later"));
        // Releasing writes the journal's changes into the file.
        DestroyAgent_kwr();
        const Dict tree = readTree(testenv::readAll(path)).value<Dict>();
        const Dict list = value(tree, QStringLiteral("Tracks")).value<Dict>();
        // Three tracks, one removed; the key "1001" still holds the new album.
        QCOMPARE(list.size(), 2);
        QCOMPARE(value(value(list, QStringLiteral("1001")).value<Dict>(), QStringLiteral("Album")).toString(),
                 QStringLiteral("Later"));
    }

    // Checks three things: a process that never opens the library writes to it, a process that
    // exits normally writes the file, and a killed one leaves its changes in a journal that the
    // next reader applies.
    void changesReachALaterProcess()
    {
        const QString path = standardLibrary(3);
        const QByteArray original = testenv::readAll(path);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // Opening and releasing here records this library as the one last opened.
        DestroyAgent_kwr();
        // The child never opens the library: it writes to the one last opened.
        QCOMPARE(runChild({QStringLiteral("set"), persistentId(2), QStringLiteral("Name"), QStringLiteral("From a child")}),
                 QByteArray("0"));
        const Dict tree = readTree(testenv::readAll(path)).value<Dict>();
        const Dict changed = value(value(tree, QStringLiteral("Tracks")).value<Dict>(), QStringLiteral("1002")).value<Dict>();
        QCOMPARE(value(changed, QStringLiteral("Name")).toString(), QStringLiteral("From a child"));
        // The child's normal exit wrote the file, so no journal is left and the backup holds the
        // text from before.
        QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
        QCOMPARE(testenv::readAll(path + QStringLiteral(".backup")), original);

        // A process that ends without writing the file leaves its journal,
        // which the next reader applies.
        QCOMPARE(runChild({QStringLiteral("set-and-vanish"), persistentId(0), QStringLiteral("Genre"), QStringLiteral("Lost?")}),
                 QByteArray("0"));
        // The child exited without writing the file, so its change is still waiting in the
        // journal.
        QVERIFY(QFile::exists(path + QStringLiteral(".journal")));
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // The journal's change is served, and so is the earlier change the first child wrote.
        QCOMPARE(served("Genre", indexOf(persistentId(0))), QByteArray("Lost?"));
        QCOMPARE(served("Name", indexOf(persistentId(2))), QByteArray("From a child"));
        DestroyAgent_kwr();
        // Releasing takes the journal's changes into the file and removes the journal.
        QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
    }

    // The child's data folder points at an empty temporary folder, so no earlier opening is known
    // to it; the change is refused with AGENT_ERR_NO_LIBRARY, printed as its number.
    void noLibraryEverOpened()
    {
        QTemporaryDir elsewhere;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), elsewhere.path());
        QCOMPARE(runChild({QStringLiteral("set"), persistentId(0), QStringLiteral("Name"), QStringLiteral("x")}, env),
                 QByteArray::number(AGENT_ERR_NO_LIBRARY));
    }

    // A journal whose last line was only partly written.
    void tornJournalEndIsDropped()
    {
        const QString path = standardLibrary(3);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        // A child leaves one whole line in the journal.
        QCOMPARE(runChild({QStringLiteral("set-and-vanish"), persistentId(1), QStringLiteral("Artist"), QStringLiteral("Kept")}),
                 QByteArray("0"));
        const QString journal = path + QStringLiteral(".journal");
        const QByteArray whole = testenv::readAll(journal);
        // The journal ends on a full line before the partial one is added.
        QVERIFY(whole.endsWith('\n'));
        QFile file(journal);
        QVERIFY(file.open(QIODevice::Append));
        // No newline follows, so this line is incomplete.
        file.write("0123456789abcdef S "); // a crash in the middle of a line
        file.close();
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // The whole line before the partial one is applied.
        QCOMPARE(served("Artist", indexOf(persistentId(1))), QByteArray("Kept"));
        // The journal has been cut back to its whole lines, so the next change starts on a line of
        // its own.
        QCOMPARE(testenv::readAll(journal), whole);
        // Appended after the cut, this change must be read along with the first.
        QCOMPARE(SetAttributeValue_kwr(idOf(2), "Artist", "Also kept"), int(AGENT_OK));
        DestroyAgent_kwr();
        // Both changes reach the file when the agent goes.
        const Dict list = value(readTree(testenv::readAll(path)).value<Dict>(), QStringLiteral("Tracks")).value<Dict>();
        QCOMPARE(value(value(list, QStringLiteral("1001")).value<Dict>(), QStringLiteral("Artist")).toString(), QStringLiteral("Kept"));
        QCOMPARE(value(value(list, QStringLiteral("1002")).value<Dict>(), QStringLiteral("Artist")).toString(), QStringLiteral("Also kept"));
    }

    // A child writes as fast as it can and is killed at some point; every
    // change it acknowledged must be there, and the file whole.
    void killedWriterLosesNoAcknowledgedChange()
    {
        // With 20 tracks, the child's write i names track i % 20.
        constexpr int kTracks = 20;
        const QString path = standardLibrary(kTracks);
        // The child writes names v0, v1, ... up to 100000 unless killed first; the count is only
        // an upper bound.
        std::unique_ptr<QProcess> child(startChild({QStringLiteral("hammer"), path, QStringLiteral("100000")}));
        QVERIFY(child->waitForStarted());
        // No write acknowledged yet.
        int acknowledged = -1;
        QByteArray pending;
        // Collects acknowledgements until 3000 have come or the child stops on its own.
        while (acknowledged < 3000 && child->state() == QProcess::Running) {
            child->waitForReadyRead(60000);
            pending += child->readAllStandardOutput();
            // Only complete lines are read; the part after the last newline waits in pending for
            // the rest of its line.
            const qsizetype lastLine = pending.lastIndexOf('\n');
            if (lastLine < 0)
                continue;
            for (const QByteArray& line : pending.left(lastLine).split('\n'))
                if (line.startsWith("ack "))
                    acknowledged = line.mid(4).toInt();
            pending = pending.mid(lastLine + 1);
        }
        // Killed without warning, at whatever point of a write it happens to be.
        child->kill();
        child->waitForFinished(60000);
        // Lines the child wrote before it died count as acknowledged too.
        pending += child->readAllStandardOutput();
        // Only lines whose digits run to the end are counted. A line cut short by the kill, such
        // as "ack 301" from "ack 3012", is smaller than what was already read, so qMax ignores it.
        for (const QByteArray& line : pending.split('\n'))
            if (line.startsWith("ack ") && line.endsWith(QByteArray::number(line.mid(4).toInt())))
                acknowledged = qMax(acknowledged, line.mid(4).toInt());
        // At least 3000 acknowledgements are needed, so the kill came after many writes.
        QVERIFY2(acknowledged >= 3000, child->readAllStandardError().constData());

        // The file must still parse after the kill.
        QVERIFY(readTree(testenv::readAll(path)).isValid());
        // Opening applies whatever the journal holds.
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        for (int t = 0; t < kTracks; ++t) {
            // Write i went to track i % kTracks; the one after the last
            // acknowledgement may or may not have reached the disk.
            const int lastAcked = acknowledged - ((acknowledged - t) % kTracks + kTracks) % kTracks;
            const QByteArray name = served("Name", indexOf(persistentId(t)));
            // The number after the "v" in the served name.
            const int seen = name.mid(1).toInt();
            // Either the last acknowledged value, or the single unacknowledged write right after
            // it, provided that write was to this track. With 3005 acknowledged, track 6 may hold
            // v2986 or v3006, and nothing else.
            QVERIFY2(name.startsWith('v') && (seen == lastAcked || (seen == lastAcked + kTracks && seen == acknowledged + 1)),
                     qPrintable(QStringLiteral("track %1 holds %2, last acknowledged %3").arg(t).arg(QString::fromUtf8(name)).arg(lastAcked)));
        }
        DestroyAgent_kwr();
    }

    // The promise of the library file: every change the engine's apply
    // acknowledged is in the file after the next open, whatever users'
    // folders hold and whoever else opens the library. A child applies an
    // artist and an album to tracks through the engine and is killed at a
    // step of its rewrite, or another process opens the library while it
    // applies; then backup and sync tools do what they do to the folder, and
    // a new process opens the library and applies one track more. Each row
    // counts from the file itself, read by the test's own parser.
    void acknowledgedChangesReachTheFile_data()
    {
        QTest::addColumn<QString>("folder"); // what the folder goes through
        QTest::addColumn<QString>("stop");   // where the child is killed: empty for nowhere
        QTest::addColumn<bool>("second");    // another process opens during the apply
        QTest::addColumn<QStringList>("logged"); // what the next opening's log says
        QTest::newRow("killed at any moment of an apply") << "plain" << "any" << false << QStringList();
        QTest::newRow("killed with its new file written, not synced") << "plain" << "unsynced" << false << QStringList();
        QTest::newRow("killed with its new file synced, before the rename") << "plain" << "synced" << false << QStringList();
        QTest::newRow("killed after the rename, before the folder's sync") << "plain" << "renamed" << false << QStringList();
        QTest::newRow("killed with the journal removed, before the folder's sync")
            << "plain" << "journal removed" << false << QStringList();
        QTest::newRow("killed before the rename, then a hard-link snapshot of the folder")
            << "snapshot" << "synced" << false
            << QStringList{"is a file with a second name (a hard link): its 6 change(s) are read"};
        QTest::newRow("killed before the rename, then the journal a symbolic link")
            << "journal link" << "synced" << false
            << QStringList{"is a symbolic link: its 6 change(s) are read"};
        QTest::newRow("killed before the rename, then the backup with a second name")
            << "backup link" << "synced" << false << QStringList();
        QTest::newRow("killed before the rename on a share without locks")
            << "lockless" << "synced" << false
            << QStringList{"cannot be locked, so another process may open the library", "removed, left by a write that was killed"};
        QTest::newRow("a second process opens during the apply") << "plain" << "" << true << QStringList();
        QTest::newRow("a second user of the library's group opens during the apply") << "users" << "" << true << QStringList();
        QTest::newRow("the library replaced by another program, then a second process opens")
            << "replaced" << "" << true << QStringList();
        // A desktop's tags and rating on the library, a second user let in
        // by its ACL: the new file and the backup keep them.
        QTest::newRow("killed before the rename, the library with the desktop's attributes and an ACL")
            << "attributes" << "synced" << false << QStringList();
        QTest::newRow("a second user of the group opens during the apply, the library with attributes and an ACL")
            << "users attributes" << "" << true << QStringList();
        // A lock file neither user may write, where only a descriptor open
        // for writing locks exclusively: both could only share the lock.
        QTest::newRow("two users of the group, a lock file they may only read, where only writers lock exclusively (NFS)")
            << "users nfs" << "" << true << QStringList{"can only be locked shared, as this user may not write it"};
    }

    // Each row's outcome is decided by the test's own parser reading the file, not by the agent.
    void acknowledgedChangesReachTheFile()
    {
        QFETCH(QString, folder);
        QFETCH(QString, stop);
        QFETCH(bool, second);
        QFETCH(QStringList, logged);
        // Row names in the folder column carry these flags: rows starting "users" run as other
        // users, rows ending "attributes" add extended attributes and an ACL, and rows ending
        // "nfs" simulate locks that need a descriptor open for writing.
        const bool users = folder.startsWith(QLatin1String("users"));
        const bool attributes = folder.endsWith(QLatin1String("attributes"));
        const bool nfs = folder.endsWith(QLatin1String("nfs"));
        if (users && ::geteuid() != 0)
            QSKIP("only the super-user can set up the files of other users");
        QTemporaryDir base;
        // A temporary folder is private to its creator, so other users need 0755 to reach the
        // library inside it.
        QVERIFY(base.isValid() && ::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString music = base.filePath(QStringLiteral("Music library")), elsewhere = base.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(music) && QDir().mkpath(elsewhere));
        const QString song = music + QStringLiteral("/song.mp3"), xml = music + QStringLiteral("/iTunes Library.xml");
        QVERIFY(QFile::copy(testenv::fixture(QStringLiteral("id3v2-partial.mp3")), song));
        // "any" applies 1000 tracks so the kill lands in the middle of the run. With a second
        // process, 200 tracks leave time for it to open during the apply. Otherwise 3 tracks
        // suffice.
        const int applied = stop == QLatin1String("any") ? 1000 : second ? 200 : 3;
        // For example, with applied = 3, tracks 0 to 2 belong to the first process, track 3 to the
        // second, and track 4 to the next opening: 5 tracks in all.
        const int total = applied + 2; // one more for the second process, one for the next opening
        // Every track points at the same song copy.
        QVERIFY(libraryxml::write(xml, libraryxml::titledTracks(QStringList(total, song))));

        // Each process has a folder of its own for the engine's files and
        // log; a normal user's is that user's, and so is the home.
        const QString writer = users ? QStringLiteral("1000:1000,2000") : QString();
        const QString other = users ? QStringLiteral("1001:1001,2000") : QString();
        // The chown to root fails for a normal user; that failure is ignored in rows without other
        // users, which is what the "|| !users" does.
        QVERIFY(give(song, users ? QStringLiteral("1234:2000") : QStringLiteral("0:0"), 0644) || !users);
        if (users)
            QVERIFY(give(music, QStringLiteral("0:2000"), 02775) && give(xml, QStringLiteral("1234:2000"), 0664));
        // The library's owner's, made while the library was private to it.
        if (nfs)
            QVERIFY(testenv::writeAll(xml + QStringLiteral(".lock"), QByteArray())
                    && give(xml + QStringLiteral(".lock"), QStringLiteral("1234:2000"), 0644));
        // Owner and user 4321 may read and write, as may the group; others may only read. Both the
        // new file and the backup must keep it.
        const QString acl = QStringLiteral("user::rw-,user:4321:rw-,group::rw-,mask::rw-,other::r--");
        if (attributes) {
            if (!fileattributes::supported(music))
                QSKIP("the test folder's file system keeps no extended attributes or ACLs");
            // The desktop's attributes and the ACL are put on the library before anything is
            // written.
            QVERIFY(fileattributes::set(xml, fileattributes::desktopAttributes()) && fileattributes::setAcl(xml, acl));
        }
        // Counts the processes started in this row; each gets a folder "run N", and the last one's
        // log is read at the end.
        int runs = 0;
        const auto run = [&](const QString& user, QStringList arguments) {
            // Every process in a row sees the same simulated locking, so the locks behave the same
            // for all of them.
            if (folder == QLatin1String("lockless"))
                arguments << QStringLiteral("lockless");
            if (nfs)
                arguments << QStringLiteral("nfs");
            return startMmApply(base.filePath(QStringLiteral("run %1").arg(++runs)), user, xml, arguments);
        };
        // Each persistent ID that some process acknowledged, with the artist it must hold. A later
        // acknowledgement for the same ID replaces the earlier one.
        QHash<QString, QString> acknowledged; // persistent ID -> artist
        // Records each "ack" line of a child as the artist "<artist> <persistent ID>".
        const auto take = [&](ChildLines& child, const QString& artist) {
            for (const QString& pid : child.values("ack"))
                acknowledged.insert(pid, artist + QLatin1Char(' ') + pid);
        };

        // The first process changes tracks 0 to applied - 1 with the artist "Artist".
        QStringList writing{QStringLiteral("0"), QString::number(applied), QStringLiteral("Artist")};
        if (!stop.isEmpty() && stop != QLatin1String("any"))
            writing << QStringLiteral("stop=") + stop;
        // The first process holds at its 100th and 150th sync of the journal, which gives the
        // second process a window to open in.
        if (second)
            writing << QStringLiteral("hold=100,150");
        const std::unique_ptr<ChildLines> apply = run(writer, writing);
        QString secondAnswer;
        // The empty body is intended: values() re-reads every line, and waitFor consumes one "ack"
        // per pass, until 40 have come or the child ends.
        if (stop == QLatin1String("any")) {
            while (apply->values("ack").size() < 40 && apply->waitFor("ack")) {
            }
            apply->kill();
        } else if (!stop.isEmpty()) {
            QVERIFY2(apply->waitFor("held"), apply->errors().constData());
            apply->kill();
        } else {
            // A writer whose changes are refused never holds.
            const bool held = apply->waitFor("held");
            QVERIFY2(held || nfs, apply->errors().constData());
            // While the first is held, the file is written anew and renamed over the library, with
            // a changed title in "Song 1"'s entry.
            if (folder == QLatin1String("replaced")) {
                // Another program writes the file anew and renames it into place.
                QByteArray text = testenv::readAll(xml);
                text.replace("<string>Song 1</string>", "<string>Song 1, named by another program</string>");
                QVERIFY(testenv::writeAll(xml + QStringLiteral(".theirs"), text));
                QVERIFY(::rename(QFile::encodeName(xml + QStringLiteral(".theirs")).constData(),
                                 QFile::encodeName(xml).constData()) == 0);
            }
            // The second has read the journal and is about to replace the
            // file (when it got that far): the first goes on meanwhile.
            const std::unique_ptr<ChildLines> opening =
                run(other, {QString::number(applied), QStringLiteral("1"), QStringLiteral("Second"), QStringLiteral("stop=synced")});
            // When both are held, the first goes on to its next hold at the 150th journal sync
            // while the second waits before its rename; then the second is released.
            if (opening->waitFor("held")) {
                if (held) {
                    apply->say("go on");
                    QVERIFY(apply->waitFor("held"));
                }
                opening->say("go on");
            }
            // The second's load answer is its first "load" line: 0 when it opened, otherwise the
            // engine's code.
            opening->finish();
            secondAnswer = opening->values("load").value(0);
            take(*opening, QStringLiteral("Second"));
            // As many as the first may still wait for.
            if (held) {
                apply->say("go on");
                apply->say("go on");
            }
            apply->finish();
            // The transaction of the first process commits with 0.
            QCOMPARE(apply->values("committed"), QStringList{QStringLiteral("0")});
        }
        take(*apply, QStringLiteral("Artist"));
        if (stop == QLatin1String("any")) {
            // At least 40 acknowledged and fewer than all 1000, so the kill came in the middle of
            // the run.
            QVERIFY2(acknowledged.size() >= 40, apply->errors().constData());
            QVERIFY2(acknowledged.size() < applied, "the child finished before it was killed");
        } else if (!nfs) {
            // All of the first's changes, plus one more when the second process opened and applied
            // its track.
            QCOMPARE(acknowledged.size(), applied + (secondAnswer == QLatin1String("0") ? 1 : 0));
        }

        // What users' tools then do to the folder.
        const QString journal = xml + QStringLiteral(".journal");
        // cp -al gives every file in the folder a second name in the snapshot, the journal's
        // included.
        if (folder == QLatin1String("snapshot"))
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-al"), music, elsewhere + QStringLiteral("/snapshot")}), 0);
        // The journal moves out of the folder and a symbolic link to it takes its place.
        if (folder == QLatin1String("journal link"))
            QVERIFY(QFile::rename(journal, elsewhere + QStringLiteral("/journal")) && QFile::link(elsewhere + QStringLiteral("/journal"), journal));
        // The backup gains a second name outside the library's folder.
        if (folder == QLatin1String("backup link"))
            QVERIFY(::link(QFile::encodeName(xml + QStringLiteral(".backup")).constData(),
                           QFile::encodeName(elsewhere + QStringLiteral("/backup")).constData()) == 0);
        // The next start comes later: the killed rewrite's file is old then.
        for (const QString& temporary : temporariesIn(music))
            QVERIFY(makeOld(music + QLatin1Char('/') + temporary));
        // What lies outside the folder now, to check at the end that nothing reached it through a
        // link.
        const QMap<QString, QByteArray> outside = contentsOf(elsewhere);

        // A new process opens the library and applies one track more, number applied + 1, with the
        // artist "Next". Its opening must replay every acknowledged change.
        const std::unique_ptr<ChildLines> next = run(other, {QString::number(applied + 1), QStringLiteral("1"), QStringLiteral("Next")});
        next->finish();
        QCOMPARE(next->values("load"), QStringList{QStringLiteral("0")});
        take(*next, QStringLiteral("Next"));

        // Maps each persistent ID to its values, as the test's own parser reads them.
        const QMap<QString, QMap<QString, QString>> file = libraryxml::read(xml);
        // As many entries as the library was made with: none lost and none doubled by a replay.
        QCOMPARE(file.size(), total);
        QStringList lost;
        // Every acknowledged ID must hold both the artist and the album applied to it.
        for (auto it = acknowledged.cbegin(); it != acknowledged.cend(); ++it)
            if (file.value(it.key()).value(QStringLiteral("Artist")) != it.value()
                || file.value(it.key()).value(QStringLiteral("Album")) != QStringLiteral("Album ") + it.key())
                lost << it.key();
        QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 acknowledged changes are not in the file")
                                                .arg(lost.size())
                                                .arg(acknowledged.size())));
        // Read, never written, where neither could lock it for itself:
        // each change is refused, told why.
        if (nfs) {
            QCOMPARE(acknowledged.size(), 0);
            // All of the first's tracks are refused, each with MM_ERR_LIBRARY_LOCK_DENIED.
            QCOMPARE(apply->values("refused"), QStringList(applied, QString::number(MM_ERR_LIBRARY_LOCK_DENIED)));
        }
        // No temporary file is left, whatever step the kill came at.
        QCOMPARE(temporariesIn(music), QStringList());
        // Nothing outside the folder changed, links and second names included.
        QCOMPARE(contentsOf(elsewhere), outside);
        if (attributes) {
            // The rewritten library keeps the desktop's attributes and the ACL, and so does its
            // backup.
            QCOMPARE(fileattributes::of(xml), fileattributes::desktopAttributes());
            QCOMPARE(fileattributes::aclOf(xml), acl);
            QCOMPARE(fileattributes::aclOf(xml + QStringLiteral(".backup")), acl);
        }
        // The second process was told that another has the library, or,
        // where each may only read it, opened it for reading.
        if (second)
            QCOMPARE(secondAnswer, QString::number(nfs ? 0 : int(MM_ERR_LIBRARY_IN_USE)));
        // runs counts every process of this row, so "run <runs>" is the next opening's folder, and
        // its log is the one checked.
        const QString log = QString::fromUtf8(testenv::readAll(base.filePath(QStringLiteral("run %1/data/MM.log").arg(runs))));
        for (const QString& line : logged)
            QVERIFY2(log.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + log.right(2000)));
    }

    // The promise of opening: a library the user can read opens, whatever
    // is in its lock file's place, wherever the user may not write, and
    // after another user's crash; only where the user could replace what
    // is there is the load refused, for a reason of its own. Root sets the
    // folder up, a child that is the user loads the library through the
    // engine (in a mount of its own where the folder is read-only); a
    // crashed owner is a child killed in its apply, whose acknowledged
    // changes the second user's opening then writes into the file.
    void aLibraryThatCanBeReadOpens_data()
    {
        QTest::addColumn<QString>("place"); // "read-only mount", "unwritable folder", "writable folder", "acl share"
        QTest::addColumn<QString>("lock");  // what is in the lock file's place
        QTest::addColumn<QString>("user");  // uid:gid,groups; "root" stays the super-user
        QTest::addColumn<int>("load");      // the engine's answer
        QTest::addColumn<bool>("scan");     // the duplicate scan of the library opens it, not a run that fixes it
        const QString owner = QStringLiteral("1000:1000,2000");
        QTest::newRow("a read-only mount, the user's own lock left by a killed run")
            << "read-only mount" << "stale" << owner << 0 << false;
        QTest::newRow("a read-only mount, that lock, another member of the group")
            << "read-only mount" << "stale" << "1001:1001,2000" << 0 << false;
        QTest::newRow("a read-only mount, that lock, the super-user")
            << "read-only mount" << "stale" << "root" << 0 << false;
        QTest::newRow("a read-only mount, that lock, the duplicate scan")
            << "read-only mount" << "stale" << owner << 0 << true;
        QTest::newRow("a library shared by an ACL, after its owner's run was killed")
            << "acl share" << "crashed owner's" << "4321:4321" << 0 << false;
        QTest::newRow("a FIFO in the lock's place, in a folder the user may not write")
            << "unwritable folder" << "fifo" << owner << 0 << false;
        QTest::newRow("a folder in the lock's place, in a folder the user may not write")
            << "unwritable folder" << "folder" << owner << 0 << false;
        QTest::newRow("another's lock the user may not open, in a folder the user may not write")
            << "unwritable folder" << "another's" << owner << 0 << false;
        QTest::newRow("a folder the user may not write, no lock")
            << "unwritable folder" << "none" << owner << 0 << false;
        QTest::newRow("a FIFO in the lock's place, in a folder the user may write")
            << "writable folder" << "fifo" << owner << int(MM_ERR_LIBRARY_LOCK_NOT_FILE) << false;
        QTest::newRow("another's lock the user may not open, in a folder the user may write")
            << "writable folder" << "another's" << owner << int(MM_ERR_LIBRARY_LOCK_DENIED) << false;
    }

    // Each row builds its folder and lock as root, then a child that is the row's user opens the
    // library.
    void aLibraryThatCanBeReadOpens()
    {
        QFETCH(QString, place);
        QFETCH(QString, lock);
        QFETCH(QString, user);
        QFETCH(int, load);
        QFETCH(bool, scan);
        if (::geteuid() != 0)
            QSKIP("only the super-user can set up the files of other users");
        QTemporaryDir base;
        // Other users must be able to reach the library inside the private temporary folder.
        QVERIFY(base.isValid() && ::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString music = base.filePath(QStringLiteral("Music library"));
        QVERIFY(QDir().mkpath(music));
        const QString song = music + QStringLiteral("/song.mp3"), xml = music + QStringLiteral("/iTunes Library.xml");
        const QString lockFile = xml + QStringLiteral(".lock");
        // Four tracks; the crashed owner's row has its owner apply two of them before it is
        // killed.
        constexpr int kTracks = 4;
        QVERIFY(QFile::copy(testenv::fixture(QStringLiteral("id3v2-partial.mp3")), song));
        QVERIFY(libraryxml::write(xml, libraryxml::titledTracks(QStringList(kTracks, song))));
        const bool acl = place == QLatin1String("acl share");
        if (acl && !fileattributes::supported(music))
            QSKIP("the test folder's file system keeps no ACLs");
        // A folder of group 2000 that the owner's group may write; the child sees it read-only
        // through a mount of its own.
        if (place == QLatin1String("read-only mount"))
            QVERIFY(give(music, QStringLiteral("1000:2000"), 02775) && give(xml, QStringLiteral("1000:2000"), 0664));
        else if (acl)
            // The owner's own, and a second user let in by ACLs alone.
            QVERIFY(give(music, QStringLiteral("1000:1000"), 0750) && give(xml, QStringLiteral("1000:1000"), 0640)
                    && fileattributes::setAcl(music, QStringLiteral("user::rwx,user:4321:rwx,group::r-x,mask::rwx,other::---"))
                    && fileattributes::setAcl(xml, QStringLiteral("user::rw-,user:4321:rw-,group::r--,mask::rw-,other::---")));
        else
            QVERIFY(give(music, QStringLiteral("0:2000"), place == QLatin1String("writable folder") ? 02775 : 0755)
                    && give(xml, QStringLiteral("0:2000"), 0664));
        // An empty lock file of user 1000 and group 2000, as a killed run leaves it.
        if (lock == QLatin1String("stale"))
            QVERIFY(testenv::writeAll(lockFile, QByteArray()) && give(lockFile, QStringLiteral("1000:2000"), 0664));
        else if (lock == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(lockFile).constData(), 0644) == 0);
        else if (lock == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(lockFile));
        else if (lock == QLatin1String("another's"))
            QVERIFY(testenv::writeAll(lockFile, QByteArray()) && give(lockFile, QStringLiteral("1234:1234"), 0600));
        QStringList acknowledged;
        if (lock == QLatin1String("crashed owner's")) {
            // The owner applies tracks 0 and 1 and is killed before its rename, so both changes
            // are acknowledged but only in the journal.
            const std::unique_ptr<ChildLines> owner = startMmApply(
                base.filePath(QStringLiteral("owner")), QStringLiteral("1000:1000"), xml,
                {QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("Owner"), QStringLiteral("stop=synced")});
            QVERIFY2(owner->waitFor("held"), owner->errors().constData());
            owner->kill();
            acknowledged = owner->values("ack");
            QCOMPARE(acknowledged.size(), 2);
            // The killed run leaves both its lock and its journal behind.
            QVERIFY(QFile::exists(lockFile) && QFile::exists(xml + QStringLiteral(".journal")));
        }

        // Zero tracks from 0 means this opening applies nothing of its own; only the load and the
        // replay of the journal take place.
        QStringList arguments{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("None")};
        if (place == QLatin1String("read-only mount"))
            arguments << QStringLiteral("readonly=") + music;
        if (scan)
            arguments << QStringLiteral("scan");
        const std::unique_ptr<ChildLines> opening = startMmApply(
            base.filePath(QStringLiteral("user")), user == QLatin1String("root") ? QString() : user, xml, arguments);
        opening->finish();
        // Mounting needs privileges this environment may lack; the child reports that instead of
        // loading.
        if (opening->values("mount").value(0) == QLatin1String("refused"))
            QSKIP("no mount of its own here: mounting needs the super-user");
        QCOMPARE(opening->values("load"), QStringList{QString::number(load)});
        if (load != 0) {
            // A refused load stops the child right after its "load" line, so no "tracks" line is
            // printed.
            QVERIFY(opening->values("tracks").isEmpty());
            return;
        }
        // The scan reads every track; it writes nothing.
        if (scan) {
            // A duplicate scan loads all four tracks and stops there.
            QCOMPARE(opening->values("tracks"), QStringList{QString::number(kTracks)});
            return;
        }
        // Those the owner completed are no longer to be done.
        QCOMPARE(opening->values("tracks"), QStringList{QString::number(kTracks - acknowledged.size())});
        // The opening's transaction commits with 0, even with nothing applied.
        QCOMPARE(opening->values("committed"), QStringList{QStringLiteral("0")});
        // What the killed owner acknowledged is in the file now.
        const QMap<QString, QMap<QString, QString>> file = libraryxml::read(xml);
        for (const QString& pid : acknowledged)
            QCOMPARE(file.value(pid).value(QStringLiteral("Artist")), QStringLiteral("Owner ") + pid);
    }

    // Changes made without an agent pile up in the journal until the agent takes them into the
    // file of its own accord.
    void growingJournalIsWrittenIntoTheFile()
    {
        const QString path = standardLibrary(4);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        const QString journal = path + QStringLiteral(".journal");
        qint64 largest = 0;
        bool rewritten = false;
        // Stops at the first change after which the journal is smaller than it was, since only a
        // rewrite can shrink it. 3000 changes is the limit.
        for (int i = 0; i < 3000 && !rewritten; ++i) {
            // Four tracks take the changes in turn: i % 4.
            QCOMPARE(SetAttributeValue_kwr(idOf(i % 4), "Album", QByteArray("Album v") + QByteArray::number(i)), int(AGENT_OK));
            const qint64 size = QFileInfo(journal).size();
            rewritten = size < largest;
            largest = qMax(largest, size);
        }
        QVERIFY(rewritten);
        // The rewrite put an album of this run into the file.
        QVERIFY(testenv::readAll(path).contains("<string>Album v"));
        DestroyAgent_kwr();
    }

    // After the file took the journal in, the agent goes on from the text
    // it wrote: every place it knows must have moved with the edits.
    void changesAfterAnIntermediateRewrite()
    {
        const QString path = standardLibrary(6);
        const QByteArray original = testenv::readAll(path);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        // 50 bytes hold a 16-character ID and its terminating zero.
        char first[50] = {}, second[50] = {};
        QCOMPARE(AddTrackToITunes_kwr(copyFixture(QStringLiteral("id3v2-partial.mp3")).toUtf8(), first), int(AGENT_OK));
        QCOMPARE(DeleteTrackFromITunes_kwr(idOf(1)), int(AGENT_OK));
        QCOMPARE(SetAttributeValue_kwr(idOf(2), "Artist", "Before"), int(AGENT_OK));
        const QString journal = path + QStringLiteral(".journal");
        qint64 largest = 0;
        int i = 0;
        // i grows after each pass, so when the loop ends it is one past the last name written; the
        // expected name is therefore "Name i-1".
        for (bool rewritten = false; !rewritten && i < 5000; ++i) {
            QCOMPARE(SetAttributeValue_kwr(idOf(0), "Name", QByteArray("Name ") + QByteArray::number(i)), int(AGENT_OK));
            const qint64 size = QFileInfo(journal).size();
            rewritten = size < largest;
            largest = qMax(largest, size);
        }
        // A rewrite happened before the limit of 5000.
        QVERIFY(i < 5000);
        // The added track's ID is in the file, so the rewrite took in the entry added before it.
        QVERIFY(testenv::readAll(path).contains(first));
        QCOMPARE(DeleteTrackFromITunes_kwr(idOf(3)), int(AGENT_OK));
        // Changes an entry the agent added, now that the file holds it.
        QCOMPARE(SetAttributeValue_kwr(first, "Genre", "Added, then changed"), int(AGENT_OK));
        QCOMPARE(SetAttributeValue_kwr(idOf(5), "Year", "2024"), int(AGENT_OK));
        QCOMPARE(SetAttributeValue_kwr(idOf(2), "Artist", "After"), int(AGENT_OK));
        QCOMPARE(AddTrackToITunes_kwr(copyFixture(QStringLiteral("id3v2-cover.mp3")).toUtf8(), second), int(AGENT_OK));
        DestroyAgent_kwr();

        // The same edits applied to the tree as read at the start.
        Dict expected = readTree(original).value<Dict>();
        editTrack(&expected, 1000, QStringLiteral("Name"), QStringLiteral("Name %1").arg(i - 1));
        editTrack(&expected, 1002, QStringLiteral("Artist"), QStringLiteral("After"));
        editTrack(&expected, 1005, QStringLiteral("Year"), qlonglong(2024));
        removeTrack(&expected, 1001);
        removeTrack(&expected, 1003);
        Dict after = readTree(testenv::readAll(path)).value<Dict>();
        Dict list = value(after, QStringLiteral("Tracks")).value<Dict>();
        // 6 - 2 removed + 2 added = 6 entries.
        QCOMPARE(list.size(), 6);
        // The entries added go at the end of the list, in the order they were added, at positions
        // 4 and 5.
        const Dict added = list.at(4).second.value<Dict>();
        QCOMPARE(value(added, QStringLiteral("Persistent ID")).toString(), QString::fromLatin1(first));
        // The name comes from the tags of the fixture's song.
        QCOMPARE(value(added, QStringLiteral("Name")).toString(), QStringLiteral("Grey Water Café"));
        QCOMPARE(value(added, QStringLiteral("Genre")).toString(), QStringLiteral("Added, then changed"));
        QCOMPARE(value(list.at(5).second.value<Dict>(), QStringLiteral("Persistent ID")).toString(), QString::fromLatin1(second));
        // Without the two added entries, the rest must match the original with the edits applied.
        list.removeLast();
        list.removeLast();
        setValue(&after, QStringLiteral("Tracks"), QVariant::fromValue(list));
        const QString diff = difference(QVariant::fromValue(after), QVariant::fromValue(expected));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Something else (iTunes itself, on the Mac) may replace the file while
    // changes wait; both its and our changes must end up in the file.
    void fileReplacedMeanwhileKeepsBothChanges()
    {
        const QString path = standardLibrary(3);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        QCOMPARE(SetAttributeValue_kwr(idOf(0), "Name", "Ours"), int(AGENT_OK));
        Dict replaced = library(tracks(3), {});
        // The other program's change is to a track that none of this test's changes touch.
        editTrack(&replaced, 1002, QStringLiteral("Genre"), QStringLiteral("Theirs"));
        const QString temp = path + QStringLiteral(".new");
        testenv::writeAll(temp, libraryText(replaced));
        // A rename puts a different file, with a different inode, in the library's place.
        QVERIFY(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0);
        QCOMPARE(SetAttributeValue_kwr(idOf(1), "Name", "Ours too"), int(AGENT_OK));
        // Opening and releasing replays the journal onto the file as it now is.
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        const Dict list = value(readTree(testenv::readAll(path)).value<Dict>(), QStringLiteral("Tracks")).value<Dict>();
        // Both changes made before and after the replacement, and the other program's change, are
        // in the file.
        QCOMPARE(value(value(list, QStringLiteral("1000")).value<Dict>(), QStringLiteral("Name")).toString(), QStringLiteral("Ours"));
        QCOMPARE(value(value(list, QStringLiteral("1001")).value<Dict>(), QStringLiteral("Name")).toString(), QStringLiteral("Ours too"));
        QCOMPARE(value(value(list, QStringLiteral("1002")).value<Dict>(), QStringLiteral("Genre")).toString(), QStringLiteral("Theirs"));
    }

    // After a rewrite the agent goes on from the text it wrote; a file
    // changed by someone else since must be read again, however it was
    // changed, or the next rewrite would undo that change.
    void fileChangedAfterARewriteIsReadAgain_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("replaced by a rename") << false;
        QTest::newRow("written over in place") << true;
    }

    // Checks that a file changed after a rewrite is read again before the next one.
    void fileChangedAfterARewriteIsReadAgain()
    {
        QFETCH(bool, inPlace);
        const QString path = standardLibrary(3);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        QCOMPARE(SetAttributeValue_kwr(idOf(0), "Name", "Ours"), int(AGENT_OK));
        // Writes the change into the file now; the agent goes on from the text it wrote.
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        const QByteArray ours = testenv::readAll(path);
        Dict theirs = readTree(ours).value<Dict>();
        editTrack(&theirs, 1002, QStringLiteral("Genre"), QStringLiteral("Theirs, a longer genre"));
        const QString temp = path + QStringLiteral(".new");
        // Either written over in place at the same path, or written beside it and renamed into
        // place.
        testenv::writeAll(inPlace ? path : temp, libraryText(theirs));
        if (!inPlace)
            QVERIFY(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0);
        QVERIFY(testenv::readAll(path).size() != ours.size());
        QCOMPARE(SetAttributeValue_kwr(idOf(1), "Name", "Ours too"), int(AGENT_OK));
        // This second rewrite must start from the other program's text.
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        const Dict list = value(readTree(testenv::readAll(path)).value<Dict>(), QStringLiteral("Tracks")).value<Dict>();
        QCOMPARE(value(value(list, QStringLiteral("1000")).value<Dict>(), QStringLiteral("Name")).toString(), QStringLiteral("Ours"));
        QCOMPARE(value(value(list, QStringLiteral("1001")).value<Dict>(), QStringLiteral("Name")).toString(), QStringLiteral("Ours too"));
        QCOMPARE(value(value(list, QStringLiteral("1002")).value<Dict>(), QStringLiteral("Genre")).toString(),
                 QStringLiteral("Theirs, a longer genre"));
        DestroyAgent_kwr();
    }

    // A library kept elsewhere and linked into place is written where it
    // is: the links stay, and the journal and the backup lie beside the
    // file itself. Through a link or through the file it is one library.
    void linkedLibraryIsWrittenWhereItIs_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("a link to the file") << "link";
        QTest::newRow("a relative link to a link") << "chain";
        QTest::newRow("a linked folder") << "folder";
    }

    void linkedLibraryIsWrittenWhereItIs()
    {
        QFETCH(QString, layout);
        // Each row gets a folder of its own with a "share" holding the library and a "place" that
        // leads to it.
        const QString base = m_dir.filePath(QStringLiteral("linked %1").arg(++m_libraries));
        const QString target = base + QStringLiteral("/share/Library.xml");
        const QString place = base + QStringLiteral("/place");
        QVERIFY(QDir().mkpath(base + QStringLiteral("/share")));
        // The real library lies in "share".
        QVERIFY(testenv::writeAll(target, libraryText(library(tracks(3), {playlist(1, QStringLiteral("Library"), range(3))}))));
        if (layout == QLatin1String("folder")) {
            // "place" is a relative link to "share", so the library can be reached through a
            // linked folder.
            QVERIFY(QFile::link(QStringLiteral("share"), place));
        } else {
            QVERIFY(QDir().mkpath(place));
            // In "link" the name in "place" points straight at the library. In "chain" it points
            // to "hop.xml", which points on through "../share/Library.xml".
            QVERIFY(layout == QLatin1String("link") ? QFile::link(target, place + QStringLiteral("/Library.xml"))
                                                    : QFile::link(QStringLiteral("hop.xml"), place + QStringLiteral("/Library.xml"))
                        && QFile::link(QStringLiteral("../share/Library.xml"), place + QStringLiteral("/hop.xml")));
        }
        const QString link = place + QStringLiteral("/Library.xml");
        // Lists everything, hidden entries and links included, so that any new file beside the
        // link would show.
        const auto listing = [](const QString& folder) {
            return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        };
        // Taken before the agent touches anything.
        const QStringList placeBefore = listing(place), baseBefore = listing(base);

        // Opened through the link, not through the library's own path.
        QCOMPARE(CreateAgent_kwr(link.toUtf8()), int(AGENT_OK));
        QCOMPARE(SetAttributeValue_kwr(idOf(0), "Name", "Through the link"), int(AGENT_OK));
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        // A change left waiting in the journal, which goes beside the library itself.
        QCOMPARE(SetAttributeValue_kwr(idOf(1), "Name", "Waiting"), int(AGENT_OK));
        // The link, or for the folder layout the linked folder, is still a link after the rewrite.
        QVERIFY(QFileInfo(layout == QLatin1String("folder") ? place : link).isSymLink());
        QCOMPARE(listing(base), baseBefore);
        // In the folder layout "place" lists the library's own folder, which gains the backup and
        // the journal, so it is not compared.
        if (layout != QLatin1String("folder"))
            QCOMPARE(listing(place), placeBefore);
        QCOMPARE(value(value(tracksOf(target), QStringLiteral("1000")).value<Dict>(), QStringLiteral("Name")).toString(),
                 QStringLiteral("Through the link"));
        // The backup and the journal lie beside the library itself in "share".
        QVERIFY(QFile::exists(target + QStringLiteral(".backup")));
        QVERIFY(QFile::exists(target + QStringLiteral(".journal")));

        // Opened through the library's own path, the journal is the same one, so the waiting
        // change is served.
        QCOMPARE(CreateAgent_kwr(target.toUtf8()), int(AGENT_OK));
        QCOMPARE(served("Name", indexOf(persistentId(1))), QByteArray("Waiting"));
        DestroyAgent_kwr();
        QCOMPARE(value(value(tracksOf(target), QStringLiteral("1001")).value<Dict>(), QStringLiteral("Name")).toString(),
                 QStringLiteral("Waiting"));
        // Releasing takes the journal into the library and removes it.
        QVERIFY(!QFile::exists(target + QStringLiteral(".journal")));
        QVERIFY(QFileInfo(layout == QLatin1String("folder") ? place : link).isSymLink());
    }

    // The backup, the journal and the lock are this program's own files:
    // whoever may write the library's folder may put a link there, or a
    // second name of another file, and what that names must stay as it was,
    // content and mode, while the changes still reach the library.
    // A journal a snapshot or a sync tool left there, with changes that
    // never reached the file, is read: the changes come, and the first new
    // one goes into a plain journal that carries them, not through the link.
    void ownFilesBesideTheLibraryAreNeverFollowed_data()
    {
        QTest::addColumn<QString>("own");  // "backup", "journal" or "lock"
        QTest::addColumn<QString>("kind"); // "link", "dangling link" or "hard link"
        QTest::addColumn<bool>("changes"); // the file named holds a journal's changes
        // Each of the three files appears as a link, a dangling link and a hard link, with no
        // changes in the file named.
        for (const char* own : {"backup", "journal", "lock"})
            for (const char* kind : {"link", "dangling link", "hard link"})
                QTest::newRow(qPrintable(QStringLiteral("a %1 in the %2's place").arg(QLatin1String(kind), QLatin1String(own))))
                    << QString::fromLatin1(own) << QString::fromLatin1(kind) << false;
        // Two more rows in which the file named is a real journal with changes that never reached
        // the library.
        QTest::newRow("the journal a link to a journal") << "journal" << "link" << true;
        QTest::newRow("the journal with a second name") << "journal" << "hard link" << true;
    }

    void ownFilesBesideTheLibraryAreNeverFollowed()
    {
        QFETCH(QString, own);
        QFETCH(QString, kind);
        QFETCH(bool, changes);
        const QString path = standardLibrary(3);
        const QByteArray original = testenv::readAll(path);
        // For example "Library 5.xml.journal" for the journal.
        const QString place = path + QLatin1Char('.') + own;
        // A file elsewhere in the test folder that must never be written or have its mode changed.
        const QString victim = m_dir.filePath(QStringLiteral("victim %1").arg(++m_libraries));
        QByteArray secret("the user's own file\n");
        if (changes) {
            // A process that ended without writing the file left its journal.
            QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
            DestroyAgent_kwr();
            // A child leaves a real journal with a change for track 1; the journal then becomes
            // the file named.
            QCOMPARE(runChild({QStringLiteral("set-and-vanish"), persistentId(1), QStringLiteral("Name"), QStringLiteral("Kept")}),
                     QByteArray("0"));
            QVERIFY(QFile::rename(place, victim));
            // The journal's own text is what must stay unchanged now.
            secret = testenv::readAll(victim);
            QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0600) == 0);
        } else if (kind != QLatin1String("dangling link")) {
            QVERIFY(testenv::writeAll(victim, secret));
            QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0600) == 0);
        }
        // The own file's place now holds either a second name of the file or a symbolic link to
        // it.
        QVERIFY(kind == QLatin1String("hard link")
                    ? ::link(QFile::encodeName(victim).constData(), QFile::encodeName(place).constData()) == 0
                    : QFile::link(victim, place));
        // For a dangling link, nothing may be created at its target; for any other kind, the
        // content and mode 0600 must stay as they were.
        const auto untouched = [&] {
            if (kind == QLatin1String("dangling link"))
                return !QFileInfo::exists(victim);
            struct stat st;
            return testenv::readAll(victim) == secret && ::stat(QFile::encodeName(victim).constData(), &st) == 0
                && (st.st_mode & 07777) == 0600;
        };

        // Opening may read the journal, but must not write through the link.
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        QVERIFY(untouched());
        if (changes)
            QCOMPARE(served("Name", indexOf(persistentId(1))), QByteArray("Kept"));
        QCOMPARE(SetAttributeValue_kwr(idOf(0), "Name", "Changed"), int(AGENT_OK));
        QVERIFY(untouched());
        // The first new change replaces the link with a plain journal of this program's own.
        QVERIFY(!QFileInfo(path + QStringLiteral(".journal")).isSymLink());
        if (changes) {
            // The new journal starts with the old one's text, so the changes it carried are not
            // lost.
            QVERIFY(testenv::readAll(path + QStringLiteral(".journal")).startsWith(secret));
            QVERIFY(logText().contains(path + QStringLiteral(".journal replaced by a journal of this program's own")));
        }
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        DestroyAgent_kwr();
        QVERIFY(untouched());
        QCOMPARE(value(value(tracksOf(path), QStringLiteral("1000")).value<Dict>(), QStringLiteral("Name")).toString(),
                 QStringLiteral("Changed"));
        if (changes)
            QCOMPARE(value(value(tracksOf(path), QStringLiteral("1001")).value<Dict>(), QStringLiteral("Name")).toString(),
                     QStringLiteral("Kept"));
        // The backup is a plain file holding the text from before, even where a link stood in its
        // place.
        QVERIFY(!QFileInfo(path + QStringLiteral(".backup")).isSymLink());
        QCOMPARE(testenv::readAll(path + QStringLiteral(".backup")), original);
        // QFileInfo::exists follows links, so the isSymLink check is needed too; together they
        // make sure neither a journal nor a link is left.
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".journal")) && !QFileInfo(path + QStringLiteral(".journal")).isSymLink());
    }

    // The rewrite replaces the file with a new one, which must be the same
    // user's, group's and mode's; a file marked read-only is not replaced,
    // whoever runs, and its changes wait in the journal.
    void libraryFileKeepsOwnerAndMode_data()
    {
        // The owner and group the library file is given before the agent writes it.
        QTest::addColumn<QString>("owner"); // "user", "group" (another of the user's), "other" (1234:2345)
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the user's, 0640") << "user" << 0640 << false;
        QTest::newRow("the user's, 0664") << "user" << 0664 << false;
        QTest::newRow("another group") << "group" << 0660 << false;
        QTest::newRow("another owner and group") << "other" << 0664 << false;
        // Rows marked refused must fail the write and leave the file as it is.
        QTest::newRow("read-only") << "user" << 0444 << true;
        // 0464 gives the owner no write bit even though the group has one, and the write is
        // refused as well.
        QTest::newRow("read-only for its owner") << "user" << 0464 << true;
        QTest::newRow("another owner's, read-only") << "other" << 0444 << true;
    }

    void libraryFileKeepsOwnerAndMode()
    {
        QFETCH(QString, owner);
        QFETCH(int, mode);
        QFETCH(bool, refused);
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        // Another owner needs the super-user; the test is skipped otherwise.
        if (owner == QLatin1String("other")) {
            if (uid != 0)
                QSKIP("only the super-user can give a file to another user");
            uid = 1234;
            gid = 2345;
        } else if (owner == QLatin1String("group")) {
            // Picks a group of the user other than the effective one. The super-user is given 2345
            // instead of a group it belongs to.
            gid_t groups[64];
            const int count = ::getgroups(64, groups);
            gid = uid == 0 ? 2345 : gid;
            // Only for a normal user: the last group that differs from the effective group wins.
            for (int i = 0; uid != 0 && i < count; ++i)
                gid = groups[i] != ::getegid() ? groups[i] : gid;
            // No second group was found, so the row cannot be run.
            if (gid == ::getegid())
                QSKIP("the user belongs to one group only");
        }
        const QString path = standardLibrary(3);
        const QByteArray encoded = QFile::encodeName(path);
        // chown before chmod, so the row's mode is the final one.
        QVERIFY(::chown(encoded.constData(), uid, gid) == 0);
        QVERIFY(::chmod(encoded.constData(), mode_t(mode)) == 0);
        const QByteArray before = testenv::readAll(path);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        QCOMPARE(SetAttributeValue_kwr(idOf(0), "Name", "Changed"), int(AGENT_OK));
        // A read-only file refuses the rewrite with AGENT_ERR_WRITE.
        QCOMPARE(WriteLibraryFile_kwr(), refused ? int(AGENT_ERR_WRITE) : int(AGENT_OK));
        struct stat st;
        QCOMPARE(::stat(encoded.constData(), &st), 0);
        // Owner, group and mode are those given, whether the file was replaced or left alone.
        QCOMPARE(st.st_uid, uid);
        QCOMPARE(st.st_gid, gid);
        QCOMPARE(int(st.st_mode & 07777), mode);
        // The journal stays exactly when the write was refused.
        QCOMPARE(QFile::exists(path + QStringLiteral(".journal")), refused);
        if (refused) {
            QCOMPARE(testenv::readAll(path), before);
            // The log says why the file was not written.
            QVERIFY2(logText().contains(path + QStringLiteral(": it is read-only")), qPrintable(logText().right(300)));
            // Writable again, the file takes what waited.
            QVERIFY(::chmod(encoded.constData(), 0644) == 0);
            QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        }
        QCOMPARE(value(value(tracksOf(path), QStringLiteral("1000")).value<Dict>(), QStringLiteral("Name")).toString(),
                 QStringLiteral("Changed"));
        DestroyAgent_kwr();
    }

    // Users run the program as themselves. A member of a shared library's
    // group, or the owner of a file in a group of someone else's, gets the
    // changes into the file, whose owner or group then becomes the user's,
    // logged; the mode stays. A file the user may not write stays as it is.
    // Root sets the files up; a child that is that user does the work.
    void aNormalUserWritesASharedLibrary_data()
    {
        // Column comments: folder owner uid:gid, folder mode, file owner, file mode, the user the
        // child becomes, whether the file is written, the owner afterwards, and a phrase the log
        // must contain.
        QTest::addColumn<QString>("folderOwner"); // uid:gid
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("fileOwner");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<QString>("user"); // uid:gid,more groups
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("ownerAfter");
        QTest::addColumn<QString>("logged"); // empty: nothing about the owner
        // A shared library in a setgid folder of group 2000, owned by another user but writable by
        // the group.
        QTest::newRow("a family library, the user in its group")
            << "0:2000" << 02775 << "1234:2000" << 0664 << "1000:1000,2000" << true << "1000:2000"
            << "now owned by 1000:2000 instead of 1234:2000";
        // The user's own file in a group the user is not in. After the write it belongs to the
        // user's own group.
        QTest::newRow("the user's own file in a group the user is not in")
            << "1000:1000" << 0755 << "1000:3000" << 0644 << "1000:1000" << true << "1000:1000"
            << "now owned by 1000:1000 instead of 1000:3000";
        // The group is one of the user's own, so the owner stays and nothing about it is logged.
        QTest::newRow("the user's own file in another of the user's groups")
            << "1000:1000" << 0755 << "1000:2000" << 0640 << "1000:1000,2000" << true << "1000:2000" << "";
        // Mode 0644 gives the group no write, so the file is left alone.
        QTest::newRow("a family library the user may not write")
            << "0:2000" << 02775 << "1234:2000" << 0644 << "1000:1000,2000" << false << "1234:2000"
            << "it is read-only";
    }

    void aNormalUserWritesASharedLibrary()
    {
        QFETCH(QString, folderOwner);
        QFETCH(int, folderMode);
        QFETCH(QString, fileOwner);
        QFETCH(int, fileMode);
        QFETCH(QString, user);
        QFETCH(bool, written);
        QFETCH(QString, ownerAfter);
        QFETCH(QString, logged);
        if (::geteuid() != 0)
            QSKIP("only the super-user can set up the files of other users");
        // Splits "uid:gid,groups" on both separators, so at(0) is the uid and at(1) the first
        // group.
        const auto ids = [](const QString& owner) { return owner.split(QRegularExpression(QStringLiteral("[:,]"))); };
        // Unlike the file-level give, this one accepts an owner followed by more groups, since it
        // splits on commas too.
        const auto give = [&](const QString& path, const QString& owner, int mode) {
            const QByteArray name = QFile::encodeName(path);
            return ::chown(name.constData(), ids(owner).at(0).toUInt(), ids(owner).at(1).toUInt()) == 0
                && ::chmod(name.constData(), mode_t(mode)) == 0;
        };
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        // A temporary folder is private to its creator; 0755 lets the child user reach the library
        // inside it.
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0755) == 0);
        const QString folder = shared.filePath(QStringLiteral("Music library")), home = shared.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(home));
        const QString path = folder + QStringLiteral("/Library.xml");
        QVERIFY(testenv::writeAll(path, libraryText(library(tracks(3), {playlist(1, QStringLiteral("Library"), range(3))}))));
        const QByteArray before = testenv::readAll(path);
        QVERIFY(give(folder, folderOwner, folderMode) && give(path, fileOwner, fileMode));
        // The child's home belongs to the user with mode 0700.
        QVERIFY(give(home, ids(user).at(0) + QLatin1Char(':') + ids(user).at(1), 0700));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home);
        // The child becomes the user, changes three names and writes the file.
        std::unique_ptr<QProcess> child(startChild({QStringLiteral("as-user"), user, path}, env));
        QVERIFY(child->waitForFinished(120000));
        // Exit code 2 means the child could not become the user.
        if (child->exitCode() == 2)
            QSKIP("this process cannot become another user");
        // The agent logs to standard error in this child mode.
        const QByteArray answer = child->readAllStandardOutput().trimmed();
        const QString log = QString::fromLocal8Bit(child->readAllStandardError());
        // The child cannot reach the library's folder as that user.
        if (answer == "unreachable")
            QSKIP("the test folder cannot be reached by another user");
        // Five answers: opening, three changes and the write. The child's trailing space is
        // trimmed away. Only the write can fail, with AGENT_ERR_WRITE.
        QCOMPARE(answer, written ? QByteArray("0 0 0 0 0") : QByteArray("0 0 0 0 ") + QByteArray::number(AGENT_ERR_WRITE));

        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Compared as "uid:gid" text with the row's owner afterwards.
        QCOMPARE(QStringLiteral("%1:%2").arg(st.st_uid).arg(st.st_gid), ownerAfter);
        // The mode stays as it was, even when the file was replaced.
        QCOMPARE(int(st.st_mode & 07777), fileMode);
        QCOMPARE(QFile::exists(path + QStringLiteral(".journal")), !written);
        if (written) {
            const Dict entries = tracksOf(path);
            // Each of tracks 1000 to 1002 holds the name "Changed N".
            for (int i = 0; i < 3; ++i)
                QCOMPARE(value(value(entries, QString::number(1000 + i)).value<Dict>(), QStringLiteral("Name")).toString(),
                         QStringLiteral("Changed %1").arg(i));
        } else {
            QCOMPARE(testenv::readAll(path), before);
        }
        // With no phrase given, nothing may be logged about a change of owner.
        if (logged.isEmpty())
            QVERIFY2(!log.contains(QStringLiteral("now owned by")), qPrintable(log));
        else
            QVERIFY2(log.contains(path) && log.contains(logged), qPrintable(log));
    }

    // An undo brings back the entry that was removed, even where another
    // entry uses its file: a new entry with new IDs, every field of the old
    // one and its places in the playlists, as far as the agent saw it go;
    // removed again, it goes and the other entry stays.
    void removedEntryComesBackAsItWas_data()
    {
        // Column comments: when the removed entry is brought back relative to the write, how its
        // file is named, and whether it comes back as it was or is rebuilt from the file's tags.
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("file"); // "doubled slash" in its Location, "unreadable" tags
        QTest::addColumn<bool>("asItWas"); // else described by the file's tags
        QTest::newRow("after the removal was written") << "written" << "" << true;
        QTest::newRow("before the removal was written") << "waiting" << "" << true;
        QTest::newRow("the file changed meanwhile") << "changed" << "" << true;
        // After a fresh opening and release, the agent no longer has the removed entry, so it must
        // be built from the song's tags.
        QTest::newRow("the agent let go meanwhile") << "released" << "" << false;
        QTest::newRow("a doubled slash in its Location") << "written" << "doubled slash" << true;
        QTest::newRow("a doubled slash, before it was written") << "waiting" << "doubled slash" << true;
        QTest::newRow("tags that cannot be read") << "written" << "unreadable" << true;
    }

    void removedEntryComesBackAsItWas()
    {
        QFETCH(QString, when);
        QFETCH(QString, file);
        QFETCH(bool, asItWas);
        // Tracks 1 and 4 are two entries of one file.
        const QString song = copyFixture(QStringLiteral("id3v2-cover.mp3"));
        QList<Dict> list = tracks(6);
        for (int i : {1, 4})
            setValue(&list[i], QStringLiteral("Location"), QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded));
        // Other programs write a Location so; the engine hands back the
        // path served, in the same form.
        QString location = song;
        if (file == QLatin1String("doubled slash")) {
            // A doubled slash before the file name, in the path and in the entry's Location alike.
            location = QFileInfo(song).path() + QStringLiteral("//") + QFileInfo(song).fileName();
            setValue(&list[1], QStringLiteral("Location"),
                     QString(QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded)).replace(QFileInfo(song).fileName(), QStringLiteral("/") + QFileInfo(song).fileName()));
        }
        if (file == QLatin1String("unreadable"))
            QVERIFY(testenv::writeAll(song, QByteArray(4096, 'x')));
        // A field that the tags cannot supply, which shows whether the old entry's own values came
        // back.
        setValue(&list[1], QStringLiteral("Play Count"), qlonglong(17));
        // Three playlists: all tracks, track 1 twice around track 3, and an empty one.
        const QString path = writeLibrary(libraryText(library(list, {playlist(1, QStringLiteral("Library"), range(6)),
                                                                     playlist(2, QStringLiteral("Mix"), {1, 3, 1}),
                                                                     playlist(3, QStringLiteral("Empty"), {})})));
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        // Made with no agent open, after one opening and release.
        QCOMPARE(DeleteTrackFromITunes_kwr(idOf(1)), int(AGENT_OK));
        // Only in the "waiting" row does the removal stay in the journal.
        if (when != QLatin1String("waiting"))
            QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        if (when == QLatin1String("changed")) {
            Dict theirs = readTree(testenv::readAll(path)).value<Dict>();
            editTrack(&theirs, 1003, QStringLiteral("Genre"), QStringLiteral("Theirs"));
            // Written over in place with a change to track 1003.
            QVERIFY(testenv::writeAll(path, libraryText(theirs)));
        }
        if (when == QLatin1String("released")) {
            QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
            DestroyAgent_kwr();
        }
        char id[50] = {};
        // Returns the new entry's persistent ID in id.
        QCOMPARE(RestoreTrackToITunes_kwr(idOf(1), location.toUtf8(), id), int(AGENT_OK));
        // Sixteen upper-case hexadecimal digits.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(QString::fromLatin1(id)).hasMatch(), id);
        // A new ID, neither the removed entry's nor that of the other entry of the same file.
        QVERIFY(QByteArray(id) != idOf(1) && QByteArray(id) != idOf(4));
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));

        Dict expected = list[1];
        // The next Track ID after the highest, 1005, is 1006.
        setValue(&expected, QStringLiteral("Track ID"), qlonglong(1006));
        setValue(&expected, QStringLiteral("Persistent ID"), QString::fromLatin1(id));
        const Dict entries = tracksOf(path);
        QCOMPARE(entries.size(), 6);
        // Brought back at the end of the list, under the key 1006.
        QCOMPARE(entries.at(5).first, QStringLiteral("1006"));
        const Dict back = entries.at(5).second.value<Dict>();
        if (asItWas) {
            // Every field of the old entry, play count included, with only its two IDs new.
            const QString diff = difference(QVariant::fromValue(back), QVariant::fromValue(expected));
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        } else {
            // Rebuilt from the tags: the song's own title, the new Track ID and the old Location.
            QCOMPARE(value(back, QStringLiteral("Name")).toString(), QStringLiteral("Lantern Steps"));
            QCOMPARE(value(back, QStringLiteral("Track ID")).toLongLong(), 1006);
            QCOMPARE(value(back, QStringLiteral("Location")), value(expected, QStringLiteral("Location")));
        }
        // The other entry of the same file is left as it was.
        QCOMPARE(value(value(entries, QStringLiteral("1004")).value<Dict>(), QStringLiteral("Persistent ID")).toString(),
                 persistentId(4));
        // When it comes back as it was, 1006 returns to the old entry's places in the playlists:
        // second in "Library", and twice in "Mix". Rebuilt from tags, it joins no playlist.
        QCOMPARE(itemsOf(path, 0), asItWas ? (QList<qlonglong>{1000, 1006, 1002, 1003, 1004, 1005})
                                           : (QList<qlonglong>{1000, 1002, 1003, 1004, 1005}));
        QCOMPARE(itemsOf(path, 1), asItWas ? (QList<qlonglong>{1006, 1003, 1006}) : (QList<qlonglong>{1003}));
        QCOMPARE(itemsOf(path, 2), QList<qlonglong>());
        if (when == QLatin1String("changed"))
            QCOMPARE(value(value(entries, QStringLiteral("1003")).value<Dict>(), QStringLiteral("Genre")).toString(),
                     QStringLiteral("Theirs"));

        // Removed again, the entry brought back goes, the other one stays.
        QCOMPARE(DeleteTrackFromITunes_kwr(id), int(AGENT_OK));
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        const Dict after = tracksOf(path);
        QCOMPARE(after.size(), 5);
        QVERIFY(!value(after, QStringLiteral("1006")).isValid());
        QCOMPARE(value(value(after, QStringLiteral("1004")).value<Dict>(), QStringLiteral("Persistent ID")).toString(),
                 persistentId(4));
        QCOMPARE(itemsOf(path, 0), (QList<qlonglong>{1000, 1002, 1003, 1004, 1005}));
        QCOMPARE(itemsOf(path, 1), QList<qlonglong>{1003});
        QVERIFY(readTree(testenv::readAll(path)).isValid());
        // An entry that never went is no entry to bring back.
        char same[50] = {};
        // Restoring an entry that was never removed adds nothing and hands back that entry's own
        // ID.
        QCOMPARE(RestoreTrackToITunes_kwr(idOf(4), song.toUtf8(), same), int(AGENT_OK));
        QCOMPARE(QByteArray(same), idOf(4));
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        QCOMPARE(tracksOf(path).size(), 5);
    }

    // An undone removal's entry takes a Track ID no integer of the file uses
    // for a track: not a key, not a Track ID, not a playlist's item, which
    // the entry would otherwise share or silently join. Past the last
    // integer, the lowest free one.
    void newTrackIdIsNewToTheWholeFile_data()
    {
        // Column comments: what is odd about the file, and the Track ID the entry brought back
        // must take.
        QTest::addColumn<QString>("oddity");
        QTest::addColumn<qlonglong>("expected");
        QTest::newRow("a key unlike its entry's Track ID") << "key" << qlonglong(1007);
        QTest::newRow("a playlist item of no entry") << "item" << qlonglong(1007);
        // With the largest integer already used as a Track ID, there is no number after it, so the
        // lowest free one is taken.
        QTest::newRow("the last integer as a Track ID") << "limit" << qlonglong(3);
    }

    void newTrackIdIsNewToTheWholeFile()
    {
        QFETCH(QString, oddity);
        QFETCH(qlonglong, expected);
        const QString song = copyFixture(QStringLiteral("id3v2-cover.mp3"));
        QList<Dict> list = tracks(6);
        setValue(&list[1], QStringLiteral("Location"), QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded));
        QList<int> mix{1, 3};
        if (oddity == QLatin1String("item"))
            mix << 6; // Track ID 1006, which no entry has
        if (oddity == QLatin1String("limit"))
            setValue(&list[5], QStringLiteral("Track ID"), qlonglong(LLONG_MAX));
        Dict top = library(list, {playlist(1, QStringLiteral("Library"), range(6)), playlist(2, QStringLiteral("Mix"), mix)});
        Dict entries = value(top, QStringLiteral("Tracks")).value<Dict>();
        if (oddity == QLatin1String("key"))
            entries[5].first = QStringLiteral("1006"); // Track ID 1005
        setValue(&top, QStringLiteral("Tracks"), QVariant::fromValue(entries));
        const QString path = writeLibrary(libraryText(top));

        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        // The removal of entry 1001 is written into the file before it is brought back.
        QCOMPARE(DeleteTrackFromITunes_kwr(idOf(1)), int(AGENT_OK));
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        char id[50] = {};
        QCOMPARE(RestoreTrackToITunes_kwr(idOf(1), song.toUtf8(), id), int(AGENT_OK));
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));

        const Dict after = tracksOf(path);
        QCOMPARE(after.size(), 6);
        QSet<QString> keys;
        for (const auto& entry : after)
            keys.insert(entry.first);
        QCOMPARE(keys.size(), 6);
        const Dict back = after.last().second.value<Dict>();
        QCOMPARE(value(back, QStringLiteral("Persistent ID")).toString(), QString::fromLatin1(id));
        // The new entry's key and its Track ID are the same number.
        QCOMPARE(after.last().first, QString::number(expected));
        QCOMPARE(value(back, QStringLiteral("Track ID")).toLongLong(), expected);
        // The entry takes its old place at the head of Mix; a stray item 1006 is kept as it was
        // and is not joined.
        QCOMPARE(itemsOf(path, 1), oddity == QLatin1String("item") ? (QList<qlonglong>{expected, 1003, 1006})
                                                                  : (QList<qlonglong>{expected, 1003}));
    }

    // An entry the library cannot hold (a title with a control character,
    // from the file's tags) is refused when it is added or brought back;
    // once in the journal it would fail every later rewrite, and the
    // changes after it would wait for good.
    void entryTheFileCannotHoldIsRefused_data()
    {
        QTest::addColumn<bool>("restored"); // else a file added
        QTest::newRow("a file added") << false;
        QTest::newRow("an entry brought back from its tags") << true;
    }

    void entryTheFileCannotHoldIsRefused()
    {
        QFETCH(bool, restored);
        const QString song = copyFixture(QStringLiteral("id3v2-partial.mp3"));
        // Writes a title with a control character (BEL) into the song's own tags.
        tagMusicTags tags;
        tags.strLocation = song;
        tags.strName = QStringLiteral("Bell\x07Ring");
        // Only the title is written.
        QCOMPARE(SetMusicInfo_tag(&tags, TF_TITLE), 0);
        QList<Dict> list = tracks(3);
        // Track 1 points at the song with the unholdable title.
        setValue(&list[1], QStringLiteral("Location"), QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded));
        const QString path = writeLibrary(libraryText(library(list, {})));
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        char id[50] = {};
        if (restored) {
            QCOMPARE(DeleteTrackFromITunes_kwr(idOf(1)), int(AGENT_OK));
            QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
            // A new reading holds no memory of the entry that went.
            QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
            DestroyAgent_kwr();
            QCOMPARE(RestoreTrackToITunes_kwr(idOf(1), song.toUtf8(), id), int(AGENT_ERR_VALUE));
        } else {
            QCOMPARE(DeleteTrackFromITunes_kwr(idOf(1)), int(AGENT_OK));
            // Adding the song reads its tags, and the title is refused.
            QCOMPARE(AddTrackToITunes_kwr(song.toUtf8(), id), int(AGENT_ERR_VALUE));
        }
        // A later change is still accepted after the refusal.
        QCOMPARE(SetAttributeValue_kwr(idOf(2), "Name", "Still written"), int(AGENT_OK));
        // The write succeeds, because the refused entry never went into the journal.
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        const Dict after = tracksOf(path);
        // Three tracks minus the one removed: the refused entry was not added.
        QCOMPARE(after.size(), 2);
        QCOMPARE(value(value(after, QStringLiteral("1002")).value<Dict>(), QStringLiteral("Name")).toString(),
                 QStringLiteral("Still written"));
        QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
    }

    // A rewrite is durable only once the folder holding the new file is
    // synced: until then a crash may bring back the old file, and the
    // journal, which still holds the changes, must stay. Written again
    // later, the changes land once.
    void journalStaysUntilTheFolderIsSynced()
    {
        const QString path = standardLibrary(3);
        // The sync hook compares paths as text, so the folder is taken in its canonical form.
        const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        char id[50] = {};
        QCOMPARE(AddTrackToITunes_kwr(copyFixture(QStringLiteral("id3v2-cover.mp3")).toUtf8(), id), int(AGENT_OK));
        QCOMPARE(SetAttributeValue_kwr(idOf(0), "Name", "Changed"), int(AGENT_OK));
        // Every sync succeeds except the one of the library's folder.
        syncfaults::setHook([&](const QString& synced) { return synced != folder; });
        const int failed = WriteLibraryFile_kwr();
        // The hook is removed before any check can fail, so later tests are not affected by it.
        syncfaults::setHook(nullptr);
        QCOMPARE(failed, int(AGENT_ERR_WRITE));
        QVERIFY(QFile::exists(path + QStringLiteral(".journal")));
        // The log says that the file was replaced but its folder could not be synced.
        QVERIFY(logText().contains(path + QStringLiteral(" was replaced, but its folder could not be synced")));

        // The second write replays the same journal; the checks after it show that each change
        // lands only once.
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
        const Dict after = tracksOf(path);
        // Three tracks plus the one added, once.
        QCOMPARE(after.size(), 4);
        QCOMPARE(value(after.last().second.value<Dict>(), QStringLiteral("Persistent ID")).toString(), QString::fromLatin1(id));
        QCOMPARE(value(value(after, QStringLiteral("1000")).value<Dict>(), QStringLiteral("Name")).toString(),
                 QStringLiteral("Changed"));
        DestroyAgent_kwr();
    }

    // A new entry's Track ID was the next free one of the file it was
    // chosen for; replayed into a file that uses it meanwhile, the entry
    // takes a free one, and its playlist items with it.
    void replayedEntryTakesAFreeTrackId_data()
    {
        // Column comments: whether the entry was brought back or added, and whether the replay
        // happens at the next opening or while the agent is still open.
        QTest::addColumn<bool>("restored"); // else a file added
        QTest::addColumn<bool>("nextOpening"); // else replaced while held
        QTest::newRow("added, replaced meanwhile") << false << false;
        QTest::newRow("added, at the next opening") << false << true;
        QTest::newRow("brought back, replaced meanwhile") << true << false;
        QTest::newRow("brought back, at the next opening") << true << true;
    }

    void replayedEntryTakesAFreeTrackId()
    {
        QFETCH(bool, restored);
        QFETCH(bool, nextOpening);
        const QString song = copyFixture(QStringLiteral("id3v2-cover.mp3"));
        QList<Dict> list = tracks(3);
        // Track 1 points at the song, so it can be brought back from it.
        setValue(&list[1], QStringLiteral("Location"), QUrl::fromLocalFile(song).toString(QUrl::FullyEncoded));
        const QString path = writeLibrary(libraryText(library(list, {playlist(1, QStringLiteral("Library"), range(3)),
                                                                     playlist(2, QStringLiteral("Mix"), {1, 2, 1})})));
        const QByteArray encoded = QFile::encodeName(path);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        char ours[50] = {};
        if (restored) {
            QCOMPARE(DeleteTrackFromITunes_kwr(idOf(1)), int(AGENT_OK));
            QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
            // Brought back, the entry would take 1003, just past the highest Track ID 1002.
            QCOMPARE(RestoreTrackToITunes_kwr(idOf(1), song.toUtf8(), ours), int(AGENT_OK));
        } else {
            // An untagged file added, taking 1003 as well.
            QCOMPARE(AddTrackToITunes_kwr(copyFixture(QStringLiteral("untagged.mp3")).toUtf8(), ours), int(AGENT_OK));
        }
        if (nextOpening) {
            // The file refuses the change, which waits in the journal.
            QVERIFY(::chmod(encoded.constData(), 0444) == 0);
            DestroyAgent_kwr();
            QVERIFY(QFile::exists(path + QStringLiteral(".journal")));
        }
        // Another program adds an entry of its own under the same ID.
        Dict theirs = readTree(testenv::readAll(path)).value<Dict>();
        Dict entries = value(theirs, QStringLiteral("Tracks")).value<Dict>();
        Dict their = track(3, QStringLiteral("Theirs"));
        // An ID that none of the fixture's tracks uses.
        setValue(&their, QStringLiteral("Persistent ID"), QStringLiteral("FEEDFACE00000001"));
        // The other program's entry takes key and Track ID 1003, the same ones the waiting entry
        // chose.
        entries.append(qMakePair(QStringLiteral("1003"), QVariant::fromValue(their)));
        setValue(&theirs, QStringLiteral("Tracks"), QVariant::fromValue(entries));
        QVariantList lists = value(theirs, QStringLiteral("Playlists")).toList();
        Dict first = lists[0].value<Dict>();
        QVariantList items = value(first, QStringLiteral("Playlist Items")).toList();
        // It also joins "Library", as item 1003.
        items.append(QVariant::fromValue(Dict{{QStringLiteral("Track ID"), qlonglong(1003)}}));
        setValue(&first, QStringLiteral("Playlist Items"), items);
        lists[0] = QVariant::fromValue(first);
        setValue(&theirs, QStringLiteral("Playlists"), lists);
        const QString temp = path + QStringLiteral(".theirs");
        QVERIFY(testenv::writeAll(temp, libraryText(theirs)));
        // The rename puts a new file in place, written with default permissions, so the later
        // write can succeed.
        QVERIFY(::rename(QFile::encodeName(temp).constData(), encoded.constData()) == 0);
        if (nextOpening)
            QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // Replayed into the other program's file, the waiting entry must find 1003 taken.
        QCOMPARE(WriteLibraryFile_kwr(), int(AGENT_OK));
        DestroyAgent_kwr();

        const Dict after = tracksOf(path);
        QSet<qlonglong> ids;
        for (const auto& entry : after) {
            const qlonglong trackId = value(entry.second.value<Dict>(), QStringLiteral("Track ID")).toLongLong();
            // Every key matches its entry's Track ID, and no Track ID is used twice.
            QCOMPARE(entry.first, QString::number(trackId));
            ids.insert(trackId);
        }
        QCOMPARE(ids.size(), after.size());
        QCOMPARE(value(value(after, QStringLiteral("1003")).value<Dict>(), QStringLiteral("Name")).toString(),
                 QStringLiteral("Theirs"));
        // The waiting entry took the next free one, 1004.
        QCOMPARE(value(value(after, QStringLiteral("1004")).value<Dict>(), QStringLiteral("Persistent ID")).toString(),
                 QString::fromLatin1(ours));
        // A brought-back entry's playlist items move with it to 1004; an added entry is in no
        // playlist, so 1001 stays as the fixture wrote it.
        QCOMPARE(itemsOf(path, 0), restored ? (QList<qlonglong>{1000, 1004, 1002, 1003}) : (QList<qlonglong>{1000, 1001, 1002, 1003}));
        QCOMPARE(itemsOf(path, 1), restored ? (QList<qlonglong>{1004, 1002, 1004}) : (QList<qlonglong>{1001, 1002, 1001}));
        // The log records the change of Track ID.
        QVERIFY(logText().contains(QStringLiteral("takes the Track ID 1004")));
    }

    // A rewrite killed half-way leaves its temporary file beside the
    // library; the next opening removes it, but never one whose rewrite
    // still runs, and never a file that only looks alike: the user's own
    // files beside the library, and those named as older builds named
    // their temporary files.
    void leftoversOfAKilledRewriteAreSwept()
    {
        const QString path = standardLibrary(3);
        const QString folder = QFileInfo(path).absolutePath();
        const QString name = QFileInfo(path).fileName();
        // Names close to the temporary files' but not theirs: no leading dot, other suffixes,
        // another library's name, a marker with something after it, and the marker at the start of
        // the name.
        const QStringList lookalikes = {name + QStringLiteral(".tmp-backup"), name + QStringLiteral(".tmp-2023v1"),
                                        name + QStringLiteral(".tmp-ABCDEF"), name + QStringLiteral(".backup.tmp-Xy12Z9"),
                                        name + QStringLiteral(".vessolin-ABCDEF"), QLatin1Char('.') + name + QStringLiteral(".vessolin-abc"),
                                        QLatin1Char('.') + name + QStringLiteral(".vessolin-ABCDEF.keep"),
                                        QStringLiteral(".Other.xml.vessolin-ABCDEF"), QStringLiteral(".vessolin-ABCDEF.xml")};
        for (const QString& lookalike : lookalikes)
            QVERIFY(testenv::writeAll(folder + QLatin1Char('/') + lookalike, "not ours"));
        // The child rewrites the library and stops for good with its temporary file written.
        std::unique_ptr<QProcess> child(startChild({QStringLiteral("rewrite-and-hang"), path}));
        QByteArray line;
        // Reads until the child's first whole line.
        while (!line.endsWith('\n') && child->waitForReadyRead(120000))
            line += child->readAllStandardOutput();
        QVERIFY2(line.startsWith("temporary "), line.constData());
        // The text after "temporary " (10 characters) is the temporary file's path.
        const QString live = QString::fromUtf8(line.mid(10).trimmed());
        QCOMPARE(QFileInfo(live).absolutePath(), folder);
        // The temporary file lies beside the library, named "." + the library's name + the marker.
        QVERIFY(QFileInfo(live).fileName().startsWith(QLatin1Char('.') + name + QStringLiteral(".vessolin-")));
        // One that no write holds, which the opening must not sweep either
        // while another write runs.
        const QString stale = folder + QStringLiteral("/.") + name + QStringLiteral(".backup.vessolin-Xy12Z9");
        QVERIFY(testenv::writeAll(stale, "left by a killed backup"));

        // Its writer still runs and has the library: the opening is refused,
        // and nothing is swept.
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_ERR_IN_USE));
        DestroyAgent_kwr();
        QVERIFY(QFile::exists(live));
        QVERIFY(QFile::exists(stale));

        // Once the child dies, its temporary file is left unowned.
        child->kill();
        QVERIFY(child->waitForFinished(60000));
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        QCOMPARE(GetTrackCount_kwr(), 3);
        DestroyAgent_kwr();
        // Both the dead child's temporary file and the stale backup temporary are removed.
        QVERIFY(!QFile::exists(live));
        QVERIFY(!QFile::exists(stale));
        // Every lookalike is left with its content intact.
        for (const QString& lookalike : lookalikes)
            QCOMPARE(testenv::readAll(folder + QLatin1Char('/') + lookalike), QByteArray("not ours"));
        // The log names each file removed.
        QVERIFY(logText().contains(live + QStringLiteral(" removed")));
    }

    // Only beside a library that opened is anything swept: a file that is
    // no library, or links that go round in a loop, may not even name the
    // library's folder.
    void nothingIsSweptBesideALibraryThatFailsToOpen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("links in a loop") << "loop";
        QTest::newRow("not a library") << "text";
    }

    void nothingIsSweptBesideALibraryThatFailsToOpen()
    {
        QFETCH(QString, kind);
        const QString folder = m_dir.filePath(QStringLiteral("failing %1").arg(++m_libraries));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Library.xml");
        // Library.xml points to hop.xml and hop.xml points back, so no file is ever reached.
        if (kind == QLatin1String("loop"))
            QVERIFY(QFile::link(QStringLiteral("hop.xml"), path) && QFile::link(QStringLiteral("Library.xml"), folder + QStringLiteral("/hop.xml")));
        else
            QVERIFY(testenv::writeAll(path, "Track 1, Song, Artist\n"));
        // Leftovers named for both the library and its link.
        const QStringList leftovers = {QStringLiteral(".Library.xml.vessolin-Ab12Cd"), QStringLiteral("Library.xml.tmp-Ab12Cd"),
                                       QStringLiteral(".hop.xml.vessolin-Ab12Cd")};
        for (const QString& leftover : leftovers)
            QVERIFY(testenv::writeAll(folder + QLatin1Char('/') + leftover, "left"));
        // Either case fails to open, whatever the code.
        QVERIFY(CreateAgent_kwr(path.toUtf8()) != AGENT_OK);
        // Every leftover is still there.
        for (const QString& leftover : leftovers)
            QVERIFY2(QFile::exists(folder + QLatin1Char('/') + leftover), qPrintable(leftover));
    }

    void addedTrackIsDescribedByItsTags()
    {
        const QString path = standardLibrary(3);
        const QString music = copyFixture(QStringLiteral("id3v2-cover.mp3"));
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        DestroyAgent_kwr();
        // Filled with 'x' so the check can see that the agent wrote a terminated ID of exactly 16
        // hexadecimal digits.
        char id[50];
        std::memset(id, 'x', sizeof id);
        QCOMPARE(AddTrackToITunes_kwr(music.toUtf8(), id), int(AGENT_OK));
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(QString::fromLatin1(id)).hasMatch(), id);
        char again[50] = {};
        // The same file again gives back the first entry's ID instead of a second entry.
        QCOMPARE(AddTrackToITunes_kwr(music.toUtf8(), again), int(AGENT_OK));
        QCOMPARE(QByteArray(again), QByteArray(id));
        char other[50] = {};
        QCOMPARE(AddTrackToITunes_kwr(copyFixture(QStringLiteral("untagged.mp3")).toUtf8(), other), int(AGENT_OK));
        QVERIFY(QByteArray(other) != QByteArray(id));
        // A file that does not exist, and a picture that is not a song, are both refused with
        // AGENT_ERR_FILE.
        QCOMPARE(AddTrackToITunes_kwr(m_dir.filePath(QStringLiteral("gone.mp3")).toUtf8(), other), int(AGENT_ERR_FILE));
        QCOMPARE(AddTrackToITunes_kwr(copyFixture(QStringLiteral("cover.jpg")).toUtf8(), other), int(AGENT_ERR_FILE));
        // Added tracks can be changed before the file holds them.
        QCOMPARE(SetAttributeValue_kwr(id, "Genre", "Changed"), int(AGENT_OK));

        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // Three tracks plus the two files added.
        QCOMPARE(GetTrackCount_kwr(), 5);
        const int added = indexOf(QString::fromLatin1(id));
        QVERIFY(added >= 0);
        // Name, artist, album and year come from the song's tags.
        QCOMPARE(served("Name", added), QByteArray("Lantern Steps"));
        QCOMPARE(served("Artist", added), QByteArray("Orrin Vale"));
        QCOMPARE(served("Album", added), QByteArray("Harbour Lights"));
        QCOMPARE(served("Year", added), QByteArray("1998"));
        // The change made before the file held the entry is served.
        QCOMPARE(served("Genre", added), QByteArray("Changed"));
        // The path given to the add call is served as it was given.
        QCOMPARE(served("Location", added), music.toUtf8());
        QCOMPARE(served("Size", added), QByteArray::number(QFileInfo(music).size()));
        // The playlist "Mix" names 1003, which no entry has: a new entry
        // under it would join that playlist.
        QCOMPARE(served("TrackID", added), QByteArray("1004"));
        // The second file added takes the next free Track ID, 1005.
        QCOMPARE(served("TrackID", indexOf(QString::fromLatin1(other))), QByteArray("1005"));
        // The song's tags hold a picture.
        QCOMPARE(HasArtwork_kwr(id), 1);
        DestroyAgent_kwr();

        const Dict list = value(readTree(testenv::readAll(path)).value<Dict>(), QStringLiteral("Tracks")).value<Dict>();
        const Dict entry = value(list, QStringLiteral("1004")).value<Dict>();
        QCOMPARE(value(entry, QStringLiteral("Persistent ID")).toString(), QString::fromLatin1(id));
        // The entry in the file is a "File" track whose Location is the song's encoded URL.
        QCOMPARE(value(entry, QStringLiteral("Track Type")).toString(), QStringLiteral("File"));
        QCOMPARE(value(entry, QStringLiteral("Location")).toString(), QUrl::fromLocalFile(music).toString(QUrl::FullyEncoded));
        // The year is stored as an integer, not as a string.
        QCOMPARE(value(entry, QStringLiteral("Year")).metaType().id(), int(QMetaType::LongLong));
        QVERIFY(value(entry, QStringLiteral("Date Added")).toDateTime().isValid());
    }

    void artworkComesFromTheTrackFile()
    {
        // The third track's Location is the fixture's own, so no file is found for it.
        Dict withCover = track(0), without = track(1), missing = track(2);
        setValue(&withCover, QStringLiteral("Location"), QUrl::fromLocalFile(copyFixture(QStringLiteral("id3v2-cover.mp3"))).toString(QUrl::FullyEncoded));
        const QString bare = copyFixture(QStringLiteral("id3v2-partial.mp3"));
        setValue(&without, QStringLiteral("Location"), QUrl::fromLocalFile(bare).toString(QUrl::FullyEncoded));
        const QString path = writeLibrary(libraryText(library({withCover, without, missing}, {})));
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // Only the song with a cover has artwork; the song without one, the missing file and an
        // unknown ID all answer 0.
        QCOMPARE(HasArtwork_kwr(idOf(0)), 1);
        QCOMPARE(HasArtwork_kwr(idOf(1)), 0);
        QCOMPARE(HasArtwork_kwr(idOf(2)), 0);
        QCOMPARE(HasArtwork_kwr("FFFFFFFFFFFFFFFF"), 0);
        // Served tracks asked together answer as asked one by one.
        int answers[5] = {7, 7, 7, 7, 7};
        // Shadows the helper served() for the rest of this test; this name holds only the count.
        const int served = GetTrackCount_kwr();
        QCOMPARE(HasArtworkOfServed_kwr(0, 5, answers), int(AGENT_OK));
        for (int i = 0; i < 5; ++i) {
            char* id = nullptr;
            // Slot i holds what HasArtwork_kwr answers for the track served at index i, and 0 past
            // the end.
            QCOMPARE(answers[i], i < served && FindAttributeValue_kwr(&id, "PersistentID", i) == AGENT_OK ? HasArtwork_kwr(id) : 0);
        }
        // A null output or a negative start is refused.
        QCOMPARE(HasArtworkOfServed_kwr(0, 1, nullptr), int(AGENT_ERR_ARGS));
        QCOMPARE(HasArtworkOfServed_kwr(-1, 1, answers), int(AGENT_ERR_ARGS));
        // Indexes up to the last int, none of them served.
        QCOMPARE(HasArtworkOfServed_kwr(INT_MAX - 1, 5, answers), int(AGENT_OK));
        QCOMPARE(QList<int>(answers, answers + 5), QList<int>(5, 0));
        DestroyAgent_kwr();
        // With no agent, the call is refused and its first answer is set to 0.
        QCOMPARE(HasArtworkOfServed_kwr(0, 1, answers), int(AGENT_ERR_NO_LIBRARY));
        QCOMPARE(answers[0], 0);

        // Without an agent, as after a reload.
        void* data = nullptr;
        int length = 0;
        // Reads the cover from the song with no agent open.
        QCOMPARE(GetArtworkData_kwr(idOf(0), &data, &length), int(AGENT_OK));
        const QByteArray cover = testenv::readAll(testenv::fixture(QStringLiteral("cover.jpg")));
        // The cover is the same bytes as the fixture picture.
        QCOMPARE(QByteArray(static_cast<const char*>(data), length), cover);
        // The buffer is released with free(), so it must come from the malloc family.
        free(data);
        data = nullptr;
        // A song without a picture answers AGENT_ERR_NO_ARTWORK and leaves data null.
        QCOMPARE(GetArtworkData_kwr(idOf(1), &data, &length), int(AGENT_ERR_NO_ARTWORK));
        QVERIFY(data == nullptr);
        // A missing file answers AGENT_ERR_FILE; an unknown ID answers AGENT_ERR_NO_TRACK.
        QCOMPARE(GetArtworkData_kwr(idOf(2), &data, &length), int(AGENT_ERR_FILE));
        QCOMPARE(GetArtworkData_kwr("FFFFFFFFFFFFFFFF", &data, &length), int(AGENT_ERR_NO_TRACK));

        const QByteArray before = testenv::readAll(bare);
        // A null picture and a zero length are both refused, and the song stays untouched.
        QCOMPARE(SetArtworkData_kwr(idOf(1), nullptr, 0), int(AGENT_ERR_ARGS));
        QCOMPARE(SetArtworkData_kwr(idOf(1), const_cast<char*>(cover.constData()), 0), int(AGENT_ERR_ARGS));
        QCOMPARE(testenv::readAll(bare), before);
        QCOMPARE(HasArtwork_kwr(idOf(1)), 0);
        QByteArray png = testenv::readAll(testenv::fixture(QStringLiteral("cover.png")));
        // Writes the picture into the song's own tags.
        QCOMPARE(SetArtworkData_kwr(idOf(1), png.data(), int(png.size())), int(AGENT_OK));
        QCOMPARE(HasArtwork_kwr(idOf(1)), 1);
        QCOMPARE(GetArtworkData_kwr(idOf(1), &data, &length), int(AGENT_OK));
        QCOMPARE(QByteArray(static_cast<const char*>(data), length), png);
        free(data);
        // A track whose file is missing cannot take a picture.
        QCOMPARE(SetArtworkData_kwr(idOf(2), png.data(), int(png.size())), int(AGENT_ERR_FILE));
        // Answers kept for a file go when something else changes the file.
        QVERIFY(testenv::writeAll(bare, before));
        // The answer kept from before the write would be stale; the file's change makes the agent
        // read it again.
        QCOMPARE(HasArtwork_kwr(idOf(1)), 0);
        // The library file is not touched by artwork.
        QVERIFY(!QFile::exists(path + QStringLiteral(".journal")));
    }

    void concurrentCallsKeepEveryChange()
    {
        // Eight threads of 60 rounds each; each thread owns two of the 16 tracks.
        constexpr int kThreads = 8, kRounds = 60;
        const QString path = standardLibrary(kThreads * 2);
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        // Counts every call that fails, across all threads.
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &failures] {
                for (int round = 0; round < kRounds; ++round) {
                    // Thread t writes "t<t>r<round>" to track 2t.
                    const QByteArray value = QByteArray("t") + QByteArray::number(t) + "r" + QByteArray::number(round);
                    failures += SetAttributeValue_kwr(idOf(2 * t), "Name", value) != AGENT_OK;
                    // Thread t writes 2000 + round as the year of track 2t + 1.
                    failures += SetAttributeValue_kwr(idOf(2 * t + 1), "Year", QByteArray::number(2000 + round)) != AGENT_OK;
                    char* text = nullptr;
                    // Reads any served track's name, including other threads' tracks.
                    failures += FindAttributeValue_kwr(&text, "Name", (t + round) % (2 * kThreads)) != AGENT_OK;
                    // A name read must never be null or empty, even while others change it.
                    failures += text == nullptr || std::strlen(text) == 0;
                    // Its answer is not checked; the call only runs alongside the others.
                    HasArtwork_kwr(idOf(2 * t));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // No call failed.
        QCOMPARE(failures.load(), 0);
        DestroyAgent_kwr();
        // A fresh opening reads what releasing wrote.
        QCOMPARE(CreateAgent_kwr(path.toUtf8()), int(AGENT_OK));
        for (int t = 0; t < kThreads; ++t) {
            // Each track holds its thread's last value: name "t<t>r59" and year 2000 + 59.
            QCOMPARE(served("Name", indexOf(persistentId(2 * t))), QByteArray("t") + QByteArray::number(t) + "r" + QByteArray::number(kRounds - 1));
            QCOMPARE(served("Year", indexOf(persistentId(2 * t + 1))), QByteArray::number(2000 + kRounds - 1));
        }
        DestroyAgent_kwr();
    }
};

namespace {

void say(const QByteArray& line)
{
    // Flushes after every line because standard output is a pipe here, which would otherwise hold
    // lines back from the parent.
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// Says "held" and waits for a line on standard input.
void hold()
{
    // The parent waits for this line before it acts.
    say("held");
    // 16 bytes hold the parent's "go on" line.
    char line[16];
    // fgets blocks until the parent writes a line. When the parent closes the pipe or ends, the
    // child ends with code 6 and runs no exit handlers.
    if (!std::fgets(line, sizeof line, stdin))
        ::_exit(6);
}

// Where an "mm-apply" child holds: in the syncs of the journal that holds
// names (counted from 1), and once at a step of the first rewrite of the
// library file named name: "unsynced" (its new file written, not synced),
// "synced" (before the rename), "renamed" (the folder not synced),
// "journal removed" (the folder not synced again).
void holdAt(const QString& name, const QList<int>& holds, const QString& step)
{
    // The name prefix of this library's temporary files.
    const QString temporary = QLatin1Char('.') + name + QStringLiteral(".vessolin-");
    // Static so that both hooks share the same counts; a child installs them once.
    static std::atomic<int> journalSyncs{0}, folderSyncs{0}, rewrites{0};
    // Runs after a temporary file is written; only the first rewrite counts.
    SetTemporaryWrittenHook([temporary, step](const QString& written) {
        // "synced" holds right after the first temporary file is reported written, before the
        // rename.
        if (QFileInfo(written).fileName().startsWith(temporary) && ++rewrites == 1 && step == QLatin1String("synced"))
            hold();
    });
    syncfaults::setHook([=](const QString& path) {
        const QString synced = QFileInfo(path).fileName();
        // Holds at the journal syncs whose numbers are in holds; for example "hold=100,150" holds
        // at the 100th and the 150th.
        if (synced == name + QStringLiteral(".journal") && holds.contains(++journalSyncs))
            hold();
        // "unsynced" holds at the sync of the temporary file, while no rewrite has yet been
        // reported written.
        if (step == QLatin1String("unsynced") && synced.startsWith(temporary) && rewrites == 0)
            hold();
        // "renamed" waits for the first folder sync after the first rewrite, and "journal removed"
        // for the second.
        const int after = step == QLatin1String("renamed") ? 1 : step == QLatin1String("journal removed") ? 2 : 0;
        // Only folder syncs after the first rewrite are counted.
        if (after > 0 && rewrites == 1 && QFileInfo(path).isDir() && ++folderSyncs == after)
            hold();
        // Every sync is allowed to succeed; this hook only holds.
        return true;
    });
}

// "mm-apply <library> <first> <count> <artist> [user=uid:gid,groups]
// [lockless] [nfs] [hold=K,L...] [stop=step] [root=folder]
// [readonly=folder] [scan]": as the engine's user does, loads the library
// (with folder read-only in a mount of its own; "mount refused" where
// there is none; with "nfs" an exclusive flock needs a descriptor open for
// writing), analyses it and applies to tracks first to first + count - 1
// the artist "<artist> <ID>" and the album "Album <ID>" in one
// transaction. Prints "load <answer>", "tracks <count loaded>", "ack
// <persistent ID>" for each track applied, "refused <answer>" for each
// track whose apply failed, and "committed <answer>". With scan, it opens
// the library for the duplicate scan instead and only loads it.
int mmApply(const QStringList& args)
{
    // Options after the library, first track, count and artist, as "key=value". An option without
    // "=", such as "scan", gets an empty value.
    QHash<QString, QString> options;
    for (const QString& option : args.mid(4))
        options.insert(option.section(QLatin1Char('='), 0, 0), option.section(QLatin1Char('='), 1));
    // The library's folder as a read-only snapshot shows it, to this process.
    if (options.contains(QStringLiteral("readonly"))
        && !(privatemount::enter() && privatemount::makeReadOnly(options.value(QStringLiteral("readonly"))))) {
        say("mount refused");
        // Prints "mount refused" and stops; the parent skips the row when it sees that.
        return 0;
    }
    if (options.contains(QStringLiteral("user")) && !becomeUser(options.value(QStringLiteral("user"))))
        return 2;
    if (options.contains(QStringLiteral("lockless")))
        syncfaults::setLockHook([](const QString&) { return ENOLCK; });
    // With "nfs", an exclusive lock needs a descriptor open for writing.
    syncfaults::setExclusiveLockNeedsWriting(options.contains(QStringLiteral("nfs")));
    const QString xml = args.value(0);
    QList<int> holds;
    for (const QString& at : options.value(QStringLiteral("hold")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        holds << at.toInt();
    // Installs the holds before the library is opened.
    holdAt(QFileInfo(xml).fileName(), holds, options.value(QStringLiteral("stop")));
    QSet<QString> wanted;
    // For example, first 3 and count 1 want only persistentId(3).
    for (int i = args.value(1).toInt(); i < args.value(1).toInt() + args.value(2).toInt(); ++i)
        wanted.insert(libraryxml::persistentId(quint64(i)));
    // A session whose engine files live under the root given.
    mmtest::Session s(options.value(QStringLiteral("root")));
    const bool scan = options.contains(QStringLiteral("scan"));
    // The duplicate scan opens the library with its own run type.
    const int opened = s.openLibrary(xml, scan ? RUN_DUP_ITUNES : RUN_ITUNES);
    // Printed before anything else, so the parent always sees the load answer.
    say("load " + QByteArray::number(opened));
    mmtest::RecordSink load, analysis;
    const tagCtlCmdParam analyse = analysis.param(CMD_ANALYSE);
    if (opened != 0)
        return 0;
    if (scan) {
        // Exit code 3 when the load fails or never ends.
        if (s.startLoad(load) != 0 || !load.waitForEnd())
            return 3;
        say("tracks " + QByteArray::number(s.count()));
        return 0;
    }
    // Loads, analyses artist and album, and opens a transaction; any step failing gives exit code
    // 3.
    if (s.startLoad(load) != 0 || !load.waitForEnd() || MMAnalyzeMusicInfo(s.handle, &analyse, MF_ARTIST | MF_ALBUM) != 0
        || !analysis.waitForEnd() || MMDBTransaction(s.handle, false) != 0)
        return 3;
    say("tracks " + QByteArray::number(s.count()));
    for (int i = 0; i < s.count(); ++i) {
        void* track = nullptr;
        int absence = 0, state = 0;
        long long repeat = 0;
        // Exit code 4 when a loaded track cannot be read.
        if (MMGetMusicListMusic(s.handle, i, &track, &absence, &state, &repeat) != 0)
            return 4;
        const QString pid = s.persistentId(track);
        // Tracks outside the wanted range are left alone.
        if (!wanted.contains(pid))
            continue;
        const QByteArray artist = (args.value(3) + QLatin1Char(' ') + pid).toUtf8();
        const QByteArray album = (QStringLiteral("Album ") + pid).toUtf8();
        // Artist first and album second, as the parent expects them in the file.
        const char* values[] = {artist.constData(), album.constData()};
        // Exit code 5 when the values cannot be set.
        if (MMSetUserMusicInfo(s.handle, track, MF_ARTIST | MF_ALBUM, values) != 0)
            return 5;
        const int applied = MMApplyMusicInfo(s.handle, i, 0);
        // "ack" and the persistent ID when applied, otherwise "refused" and the engine's code.
        say((applied == 0 ? "ack " + pid.toUtf8() : "refused " + QByteArray::number(applied)));
    }
    // Closes the transaction opened with false and prints its answer.
    say("committed " + QByteArray::number(MMDBTransaction(s.handle, true)));
    return 0;
}

} // namespace

// Child modes, run by the tests in a process of their own.
static int childMain(const QStringList& args)
{
    // The first argument picks the mode; the rest are that mode's own arguments.
    const QString mode = args.value(0);
    if (mode == QLatin1String("mm-apply"))
        return mmApply(args.mid(1));
    if (mode == QLatin1String("set") || mode == QLatin1String("set-and-vanish")) {
        // Opens no library; the change goes to the library last opened.
        const int result = SetAttributeValue_kwr(args.value(1).toUtf8(), args.value(2).toUtf8(), args.value(3).toUtf8());
        // Only the result code is printed, which runChild reads back as the answer.
        std::printf("%d\n", result);
        std::fflush(stdout);
        if (mode == QLatin1String("set-and-vanish"))
            ::_exit(0); // no exit handlers: the file is not written
        return 0;
    }
    if (mode == QLatin1String("rewrite-and-hang")) {
        // Stops for good with the rewrite's temporary file written.
        if (CreateAgent_kwr(args.value(1).toUtf8()) != AGENT_OK
            || SetAttributeValue_kwr(persistentId(0).toUtf8(), "Name", "Never written") != AGENT_OK)
            return 2;
        // When the rewrite's temporary file is written, prints its path and then pauses until the
        // process is killed.
        SetTemporaryWrittenHook([](const QString& temporary) {
            std::printf("temporary %s\n", QFile::encodeName(temporary).constData());
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
        // Never returns while the hook pauses; 3 is returned only if the hook never ran.
        WriteLibraryFile_kwr();
        return 3;
    }
    if (mode == QLatin1String("as-user")) {
        // Becomes that user, then changes three tracks and writes the file.
        if (!becomeUser(args.value(1)))
            return 2;
        const QByteArray path = args.value(2).toUtf8();
        // The user must be able to reach the library's folder; otherwise the child prints
        // "unreachable" and the parent skips the row.
        if (::access(QFile::encodeName(QFileInfo(args.value(2)).absolutePath()).constData(), X_OK) != 0) {
            std::printf("unreachable\n");
            return 0;
        }
        // Log lines go to standard error, which the parent reads as the log.
        SetPlatformLog([](const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); });
        QList<int> results{CreateAgent_kwr(path.constData())};
        for (int i = 0; i < 3; ++i)
            results << SetAttributeValue_kwr(persistentId(i).toUtf8(), "Name", QStringLiteral("Changed %1").arg(i).toUtf8());
        results << WriteLibraryFile_kwr();
        // Five results, each followed by a space; the parent trims the last one away.
        for (const int result : results)
            std::printf("%d ", result);
        std::printf("\n");
        std::fflush(stdout);
        DestroyAgent_kwr();
        return 0;
    }
    if (mode == QLatin1String("hammer")) {
        // Opens the library only to learn the served IDs, then releases it; every write after that
        // is made without an agent.
        if (CreateAgent_kwr(args.value(1).toUtf8()) != AGENT_OK)
            return 2;
        QList<QByteArray> ids;
        for (int i = 0; i < GetTrackCount_kwr(); ++i)
            ids.append(served("PersistentID", i));
        DestroyAgent_kwr();
        // The number of writes to make.
        const int count = args.value(2).toInt();
        for (int i = 0; i < count; ++i) {
            // Write i goes to served track i % the number of tracks, with the name "v" followed by
            // i.
            if (SetAttributeValue_kwr(ids.at(i % ids.size()), "Name", QByteArray("v") + QByteArray::number(i)) != AGENT_OK)
                return 3;
            // Acknowledged only after the call returned AGENT_OK.
            std::printf("ack %d\n", i);
            std::fflush(stdout);
        }
        return 0;
    }
    // An unknown mode exits with code 1.
    return 1;
}

int main(int argc, char** argv)
{
    // The flag is checked on the raw argv, before any QCoreApplication exists.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        // mid(2) drops the program's name and "--child".
        return childMain(app.arguments().mid(2));
    }
    QCoreApplication app(argc, argv);
    TestAgent test;
    // Runs every test slot in order, with the command line passed on to QTest.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_agent.moc"

// The window when its work does not reach the disk: a load whose songs
// the working database cannot store, a save after the analysis that keeps
// nothing, an apply whose end is rolled back or whose songs find no room,
// a library file that cannot be rewritten, and a removal whose end is
// rolled back; and a load refused or failed for what the library is. The
// disk is made full by a layer under SQLite or by a file size limit on this
// process. Each case checks what the window says (no score and no tick
// after a load that did not happen), the state it stands in, whether
// results still wait to be applied, and whether closing keeps the working
// database. And that every failure says what failed, where the user can
// act on it: which file of the library, which songs, which files, the way
// back to the same library, and how the kept run ended.
#include "filesizelimit.h"
#include "fulldisk.h"
#include "otheruser.h"
#include "tagread.h"
#include "windowdriver.h"

#include "desktop.h"
#include "reporter/analyreport.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace driver;

namespace {

const QString kSong = QStringLiteral("untagged.mp3");
// Below the song's size: its working copy finds no room.
constexpr qint64 kRoomForSongs = 32768;

// Three songs without artist, album or artwork.
QString MakeSongs(const QTemporaryDir& dir)
{
    MakeMusicFolder(dir.path(), {{"a.mp3", kSong}, {"b.mp3", kSong}, {"c.mp3", kSong}});
    return dir.path();
}

// A library of songs tracks without artist over one song, or over copies
// of it ("copy 1/song.mp3" ...) that carry one name, then streams the
// loader passes over: they make the library file larger than anything else
// this test writes.
QString MakeBigLibrary(const QTemporaryDir& dir, int songs, int streams, bool copies = false)
{
    QList<libraryxml::Track> tracks;
    for (int i = 0; i < songs + streams; ++i) {
        const QString name = copies && i > 0 ? QStringLiteral("copy %1/song.mp3").arg(i) : QStringLiteral("song.mp3");
        libraryxml::Track t;
        t.trackId = i + 1;
        t.persistentId = libraryxml::persistentId(quint64(i));
        t.name = copies ? QStringLiteral("Song") : QStringLiteral("Song %1").arg(i);
        t.album = QStringLiteral("Album");
        if (i < songs && MakeMusicFolder(dir.path(), {{name, kSong}}))
            t.location = libraryxml::fileUrl(dir.filePath(name));
        tracks << t;
    }
    const QString xml = dir.filePath(QStringLiteral("Library.xml"));
    return libraryxml::write(xml, tracks) ? xml : QString();
}

// Beside the songs, files the load cannot read: an empty one, one of text.
bool MakeUnreadFiles(const QTemporaryDir& dir)
{
    return testenv::writeAll(dir.filePath(QStringLiteral("empty.mp3")), QByteArray())
        && testenv::writeAll(dir.filePath(QStringLiteral("text.mp3")), "no music");
}

// The user's artist for every track: each has something to write.
void GiveEveryTrackAnArtist(CMainUI& window)
{
    CMusicLink* link = window.MusicLink();
    const QByteArray artist("Someone");
    const char* values[] = {artist.constData()};
    for (int i = 0; i < EngineTrackCount(window); ++i) {
        void* track = nullptr;
        int absence = 0, state = 0;
        long long repeat = 0;
        link->GetMusicListMusic(i, &track, absence, state, repeat);
        QCOMPARE(link->SetUserMusicInfo(track, MF_ARTIST, values), 0);
    }
}

bool ApplyOrRemovalEnded(const CMainUI& window)
{
    return QTest::qWaitFor([&] { return window.State().iState == MW_APPLY && !IsWorking(window.State()); },
                           kWaitMs);
}

// %1: the library file, whose new version found no room.
const QString kLibraryFile = QStringLiteral("The library file \"%1\" could not be updated, as there is not enough "
                                            "free disk space. The changes are kept and will be written at the next start.");

} // namespace

class TestStorageWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fulldisk::install(); }

    void init() { ForgetWorkingDatabase(); }

    void cleanup()
    {
        fulldisk::setRoom(-1, -1);
        filesizelimit::set(-1);
        ForgetWorkingDatabase();
        CConfig::instance()->SetMsgInfo(0);
        CConfig::Destroy();
    }

    void failureIsToldAndKept_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");     // the status line
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("sub");
        QTest::addColumn<int>("page");         // of the button stack
        QTest::addColumn<bool>("needApply");   // the exit asks to apply
        QTest::addColumn<bool>("kept");        // the working database after the close
        QTest::newRow("load")
            << "load"
            << "The songs could not be stored: the disk is full or cannot be written. Please go back and try again."
            << int(MW_LOADING) << int(SUB_FINISHED) << int(BP_TRYAGAIN) << false << false;
        // Another Vessolin, here or on another computer, has the library.
        QTest::newRow("load, the library in use")
            << "in use"
            << "The iTunes library is in use by another Vessolin, on this or another computer. "
               "Please close it there, then go back and try again."
            << int(MW_LOADING) << int(SUB_FINISHED) << int(BP_TRYAGAIN) << false << false;
        // The file is no library: nothing was loaded, so nothing is scored.
        QTest::newRow("load, no library in the file")
            << "not a library" << "No valid iTunes library xml file found. Please go back and try again."
            << int(MW_LOADING) << int(SUB_FINISHED) << int(BP_TRYAGAIN) << false << false;
        // A project file that is none: a failure, no empty library to joke
        // about.
        QTest::newRow("load, no project in the file")
            << "not a project" << "Invalid project file. Please go back and try again." << int(MW_LOADING)
            << int(SUB_FINISHED) << int(BP_TRYAGAIN) << false << false;
        // Something not of this program's in the place of its lock file,
        // which the user could move away: the load says what and where (%1:
        // the library file).
        QTest::newRow("load, a folder in the lock file's place")
            << "lock folder"
            << "The iTunes library cannot be opened: what is in the place of its lock file \"%1.lock\" is not a file. "
               "Please move it away, then go back and try again."
            << int(MW_LOADING) << int(SUB_FINISHED) << int(BP_TRYAGAIN) << false << false;
        // Start to Clean iTunes opens the user's own library, here a link
        // in the Music folder: the lock file named is the one beside the
        // file the link points to.
        QTest::newRow("load of the user's own library, a folder in the lock file's place")
            << "own lock folder"
            << "The iTunes library cannot be opened: what is in the place of its lock file \"%1.lock\" is not a file. "
               "Please move it away, then go back and try again."
            << int(MW_LOADING) << int(SUB_FINISHED) << int(BP_TRYAGAIN) << false << false;
        QTest::newRow("save after the analysis")
            << "save" << "The analysis results could not be stored: the disk is full or cannot be written."
            << int(MW_ANALYSING) << int(SUB_FINISHED) << int(BP_FIXALL) << false << true;
        QTest::newRow("apply, its end rolled back")
            << "apply end"
            << "The results were applied, but the working database could not record them: there is not enough free disk space."
            << int(MW_APPLY) << int(SUB_NONE) << int(BP_APPLY) << true << true;
        QTest::newRow("apply, no room for the songs")
            << "apply songs"
            << "3 song(s) could not be written: there is not enough free disk space. Please free some space and apply again."
            << int(MW_APPLY) << int(SUB_NONE) << int(BP_APPLY) << true << true;
        QTest::newRow("apply, library file not rewritten")
            << "library file" << kLibraryFile << int(MW_APPLY) << int(SUB_NONE) << int(BP_APPLY) << true << true;
        // Apply chosen at close, and it fails again: a box says why once and
        // the window closes, the run kept for the next start. The window
        // stayed open, and every close asked to apply again.
        QTest::newRow("apply at close, no room for the songs")
            << "apply songs at close"
            << "3 song(s) could not be written: there is not enough free disk space. Please free some space and apply again."
            << int(MW_APPLY) << int(SUB_NONE) << int(BP_APPLY) << true << true;
        QTest::newRow("apply at close, library file not rewritten")
            << "library file at close" << kLibraryFile << int(MW_APPLY) << int(SUB_NONE) << int(BP_APPLY) << true
            << true;
        // A duplicate scan's database is no run to continue: it goes as
        // after any removal.
        QTest::newRow("removal, its end rolled back")
            << "removal"
            << "Removed 1 duplicate(s). If not sure to remove, you can undo the removal. "
               "The working database could not record the removal: there is not enough free disk space."
            << int(MW_APPLY) << int(SUB_NONE) << int(BP_REMOVE) << false << false;
    }

    void failureIsToldAndKept()
    {
        QFETCH(QString, failure);
        QFETCH(QString, text);
        QFETCH(int, stage);
        QFETCH(int, sub);
        QFETCH(int, page);
        QFETCH(bool, needApply);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        CMainUI window;
        window.show();
        CAnalyReport* report = window.findChild<CAnalyReport*>();
        QObject scope;
        if (failure == QLatin1String("load")) {
            const QString xml = MakeLongLibraryOf(dir, 600);
            // Room for the empty database, none for the rows.
            fulldisk::setRoom(16384, -1);
            window.LoadStartParam({xml}, g_strDBName, RUN_ITUNES);
            QVERIFY(WaitForStage(window, MW_LOADING));
            QVERIFY(!QFile::exists(g_strDBName));
        } else if (failure == QLatin1String("in use")) {
            const QString xml = MakeLongLibraryOf(dir, 6);
            // The lock the other one holds beside the library.
            const int held = ::open(QFile::encodeName(xml + QStringLiteral(".lock")).constData(),
                                    O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
            window.LoadStartParam({xml}, g_strDBName, RUN_ITUNES);
            const bool failed = WaitForStage(window, MW_LOADING);
            ::close(held);
            QVERIFY(failed);
            QVERIFY(!QFile::exists(g_strDBName));
        } else if (failure == QLatin1String("not a library")) {
            const QString xml = dir.filePath(QStringLiteral("Library.xml"));
            QVERIFY(testenv::writeAll(xml, "<html>no library</html>"));
            window.LoadStartParam({xml}, g_strDBName, RUN_ITUNES);
            QVERIFY(WaitForStage(window, MW_LOADING));
            QVERIFY(!QFile::exists(g_strDBName));
        } else if (failure == QLatin1String("not a project")) {
            const QString project = dir.filePath(QStringLiteral("run.zorvadata"));
            QVERIFY(testenv::writeAll(project, "no project"));
            ModalWatch chooser([&](QWidget* modal) { return AnswerFileDialog(modal, project); });
            Button(window, "load_obj")->click();
            QVERIFY(WaitForStage(window, MW_LOADING));
            QCOMPARE(TipText(window), QString());
        } else if (failure.endsWith(QLatin1String("lock folder"))) {
            const QString xml = MakeLongLibraryOf(dir, 6);
            QVERIFY(QDir().mkpath(xml + QStringLiteral(".lock")));
            const bool own = failure.startsWith(QLatin1String("own"));
            const QString itunes = desktop::standardFolder(desktop::Folder::Music) + QStringLiteral("/iTunes");
            const QString link = itunes + QStringLiteral("/iTunes Music Library.xml");
            if (own)
                QVERIFY(QDir().mkpath(itunes) && QFile::link(xml, link));
            window.LoadStartParam(own ? QStringList() : QStringList{xml}, g_strDBName, RUN_ITUNES);
            const bool failed = WaitForStage(window, MW_LOADING);
            QFile::remove(link);
            QVERIFY(failed);
            QVERIFY(!QFile::exists(g_strDBName));
            text = text.arg(QFileInfo(xml).canonicalFilePath());
        } else if (failure == QLatin1String("save")) {
            // The rows are stored; the save after the analysis finds no
            // room for its journal.
            connect(window.MusicLink(), &CMusicLink::SendLoadOK, &scope, [] { fulldisk::setRoom(-1, 512); },
                    Qt::DirectConnection);
            window.LoadStartParam({MakeSongs(dir)}, g_strDBName, RUN_FILES);
            QVERIFY(WaitForReport(window));
            QTRY_COMPARE_WITH_TIMEOUT(StatusText(window), text, kWaitMs);
        } else if (failure == QLatin1String("removal")) {
            QVERIFY(MakeMusicFolder(dir.path(), {{"a.mp3", "id3v2-cover.mp3"}, {"copy/a.mp3", "id3v2-cover.mp3"}}));
            CConfig::instance()->Duplicate = MF_TITLE | MF_ARTIST | OPT_DEGREE_MEDIUM;
            CConfig::instance()->SetMsgInfo(2);
            window.LoadStartParam({dir.path()}, g_strDBName, RUN_DUP_FILES);
            QVERIFY(WaitForReport(window));
            window.MusicLink()->WaitForSaveToDB();
            // The commit must write the database in place: no block left.
            fulldisk::setRoom(0, -1, true);
            Button(window, "main_removebut")->click();
            QVERIFY(ApplyOrRemovalEnded(window));
            fulldisk::setRoom(-1, -1);
            QVERIFY(Button(window, "main_removebut")->isEnabled());
            QCOMPARE(QDir(dir.filePath(QStringLiteral("copy"))).entryList(QDir::Files).size()
                         + QDir(dir.path()).entryList(QDir::Files).size(),
                     1);
        } else {
            const bool library = failure.startsWith(QLatin1String("library file"));
            const QString xml = library ? MakeBigLibrary(dir, 3, 1500) : QString();
            if (library)
                text = text.arg(xml);
            if (library)
                window.LoadStartParam({xml}, g_strDBName, RUN_ITUNES);
            else
                window.LoadStartParam({MakeSongs(dir)}, g_strDBName, RUN_FILES);
            QVERIFY(WaitForReport(window));
            window.MusicLink()->WaitForSaveToDB();
            GiveEveryTrackAnArtist(window);
            if (failure.startsWith(QLatin1String("apply end")))
                fulldisk::setRoom(0, -1, true);
            else if (failure.startsWith(QLatin1String("apply songs")))
                filesizelimit::set(kRoomForSongs);
            else
                // The new library file is larger than the old one.
                filesizelimit::set(QFileInfo(xml).size());
            window.ApplyiTunes();
            QVERIFY(ApplyOrRemovalEnded(window));
            if (failure.endsWith(QLatin1String("at close"))) {
                QStringList said;
                ModalWatch watch([&](QWidget* modal) {
                    QString seen;
                    if (PressMessageButton(modal, QStringLiteral("Apply"), &seen)) {
                        said << seen;
                        return true;
                    }
                    // The disk has room again by the time the run is closed.
                    filesizelimit::set(-1);
                    const bool pressed = PressMessageButton(modal, QStringLiteral("OK"), &seen);
                    said << seen;
                    return pressed;
                });
                QVERIFY(!window.close());
                QVERIFY(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs));
                QCOMPARE(said, (QStringList{QStringLiteral("Do you want to apply the new results?|"),
                                            text + QStringLiteral("|They wait to be applied at the next start.")}));
                QCOMPARE(QFile::exists(g_strDBName), kept);
                if (library)
                    QCOMPARE(ArtistsIn(xml), QStringList(3, QStringLiteral("Someone")));
                return;
            }
            fulldisk::setRoom(-1, -1);
            filesizelimit::set(-1);
            QVERIFY(!StatusText(window).contains(QLatin1String("Results applyed")));
            if (library)
                QCOMPARE(ArtistsIn(xml), QStringList());
            m_library = xml;
        }
        QCOMPARE(StatusText(window), text);
        // A load that did not happen weighed nothing and did nothing.
        QCOMPARE(ShownScore(window).isEmpty(), stage == MW_LOADING);
        if (stage == MW_LOADING) {
            QCOMPARE(PhaseAnimation(window), QString());
            QVERIFY(!OverlayTicks(window));
        }
        QCOMPARE(window.State().iState, stage);
        QCOMPARE(window.State().iSubState, sub);
        QCOMPARE(ButtonPage(window), page);
        QCOMPARE(report->IsNeedApply(), needApply);

        QString asked;
        ModalWatch watch([&](QWidget* modal) { return PressMessageButton(modal, QStringLiteral("Ignore"), &asked); });
        QVERIFY(CloseWindow(window));
        QCOMPARE(watch.handled, needApply ? 1 : 0);
        QCOMPARE(asked, needApply ? QStringLiteral("Do you want to apply the new results?|") : QString());
        QCOMPARE(QFile::exists(g_strDBName), kept);
        // The changes the library file could not take waited in its
        // journal; closing the library writes them.
        if (failure == QLatin1String("library file"))
            QCOMPARE(ArtistsIn(m_library), QStringList(3, QStringLiteral("Someone")));
    }

    void failureSaysWhatFailed_data()
    {
        QTest::addColumn<QString>("cause");
        // What the window says, in the order the user meets it: the status
        // line, the count beside it, a box, the start screen's first button,
        // the question at the next start. %1: the test's folder.
        QTest::addColumn<QStringList>("said");
        // The list of the files that failed; "" when none is offered.
        QTest::addColumn<QString>("listed");
        // The library file's backup finds no room: the songs are fine, and
        // the words said only "3 song(s) could not be written."
        QTest::newRow("library file refused")
            << "library file"
            << QStringList{"3 song(s) could not be written into the iTunes library: \"%1/Library.xml.backup\" cannot be "
                           "written, as there is not enough free disk space. Please apply again once it can be written.",
                           "3 song(s) not written"}
            << "3 song(s) could not be written into the iTunes library: \"%1/Library.xml.backup\" cannot be written, as "
               "there is not enough free disk space. Please apply again once it can be written.\n"
               "    %1/song.mp3\n    %1/song.mp3\n    %1/song.mp3";
        // A read-only song among writable ones: which one was nowhere.
        QTest::newRow("song refused")
            << "song"
            << QStringList{"1 song(s) could not be written. Please check that the files are writable. "
                           "The other results were applied.",
                           "1 song(s) not written"}
            << "1 song(s) could not be written. Please check that the files are writable.\n    %1/b.mp3";
        // Two files the load left out: the count named the song alone.
        QTest::newRow("song refused, files not read")
            << "song, files not read"
            << QStringList{"1 song(s) could not be written. Please check that the files are writable. "
                           "The other results were applied.",
                           "1 song(s) not written, 2 file(s) not read"}
            << "1 song(s) could not be written. Please check that the files are writable.\n    %1/b.mp3\n\n"
               "1 file(s) could not be read: they are empty.\n    %1/empty.mp3\n\n"
               "1 file(s) could not be read: they are not music files, or damaged ones.\n    %1/text.mp3";
        QTest::newRow("song refused, Apply at close")
            << "song at close"
            << QStringList{"Do you want to apply the new results?|",
                           "1 song(s) could not be written. Please check that the files are writable.|"
                           "They wait to be applied at the next start."}
            << "1 song(s) could not be written. Please check that the files are writable.\n    %1/b.mp3";
        // A duplicate scan of the library, whose backup finds no room: the
        // marked copy stays where it was, its entry in the library. The
        // words asked to check the trash folder, which was fine.
        QTest::newRow("removal refused by the library's backup")
            << "removal"
            << QStringList{"Removed 0 duplicate(s). If not sure to remove, you can undo the removal. 1 marked "
                           "song(s) could not be removed from the iTunes library and stayed where they were: "
                           "\"%1/Library.xml.backup\" cannot be written, as there is not enough free disk space. "
                           "Please press Remove again once it can be written.",
                           ""}
            << "";
        // Files only the log named ("GetMusicInfo Failed: -3").
        QTest::newRow("files not read")
            << "not read" << QStringList{"3 file(s) not read"}
            << "1 file(s) could not be read: they are empty.\n    %1/empty.mp3\n\n"
               "1 file(s) could not be read: they are not music files, or damaged ones.\n    %1/text.mp3\n\n"
               "1 file(s) could not be read: their music is in a format Vessolin does not read.\n    %1/flac.m4a";
        // The user's own library, only locked by another Vessolin: Try
        // Again asked for a library file.
        QTest::newRow("a refused load, then Try Again")
            << "try again"
            << QStringList{"The iTunes library is in use by another Vessolin, on this or another computer. "
                           "Please close it there, then go back and try again.",
                           "Start to Clean iTunes"}
            << "";
        // Closed with the window's X, problems left, nothing waiting.
        QTest::newRow("a deliberate close")
            << "close"
            << QStringList{"|Last fixing project was closed before it was finished. Do you want to continue it?"}
            << "";
        // Closed while the save after its analysis runs, which then fails:
        // the database lacks what the run found, and the mark said it was
        // a deliberate close.
        QTest::newRow("a close whose save fails")
            << "close, save failed"
            << QStringList{"|Last fixing project was interrupted unexpectedly. Do you want to continue it?"}
            << "";
        // The data folder takes no new file as the window closes: the run is
        // kept without its mark of a close (%1: the user's data folder).
        // Only the log said why the next start called it interrupted.
        QTest::newRow("a close that cannot leave its mark")
            << "close, no mark"
            << QStringList{"The fixing project is kept for the next start, but \"%1/com.zorva.Vessolin/MusicLibrary.db-"
                           "closed\", which marks it as closed, could not be written, as you may not write it or its "
                           "folder. The next start will say that it was interrupted unexpectedly.|",
                           "|Last fixing project was interrupted unexpectedly. Do you want to continue it?"}
            << "";
        // A closed run continued, then killed: its end was no close.
        QTest::newRow("a crash")
            << "crash"
            << QStringList{"|Last fixing project was interrupted unexpectedly. Do you want to continue it?"}
            << "";
    }

    void failureSaysWhatFailed()
    {
        QFETCH(QString, cause);
        QFETCH(QStringList, said);
        QFETCH(QString, listed);
        QTemporaryDir dir;
        // A user's own, where a folder the user may not write matters.
        const otheruser::Place place(QStringLiteral("1000:1000"));
        const bool asUser = cause == QLatin1String("close, no mark");
        for (QString& words : said)
            words = words.arg(asUser ? place.home() : dir.path());
        listed = listed.arg(dir.path());
        QStringList shown;
        QString list;
        if (asUser) {
            if (::geteuid() != 0)
                QSKIP("only the super-user can set up the folders of another user");
            QVERIFY(place.isValid());
            QProcess child;
            child.setProcessEnvironment(place.environment());
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--child"), QStringLiteral("close-as"), QStringLiteral("1000:1000")});
            QVERIFY(child.waitForFinished(kWaitMs));
            if (child.exitCode() == 2)
                QSKIP("this process cannot become another user");
            QVERIFY2(child.exitCode() == 0, child.readAllStandardError().right(2000).constData());
            shown = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        } else if (cause.startsWith(QLatin1String("close")) || cause == QLatin1String("crash")) {
            QVERIFY(EndARunWithProblems(dir, cause == QLatin1String("crash"), cause.endsWith(QLatin1String("save failed"))));
            shown << QuestionAtNextStart();
        } else if (cause == QLatin1String("try again")) {
            const QString xml = MakeLongLibraryOf(dir, 6);
            const QString itunes = desktop::standardFolder(desktop::Folder::Music) + QStringLiteral("/iTunes");
            const QString own = itunes + QStringLiteral("/iTunes Music Library.xml");
            QVERIFY(QDir().mkpath(itunes) && QFile::link(xml, own));
            const int held = ::open(QFile::encodeName(xml + QStringLiteral(".lock")).constData(),
                                    O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
            CMainUI window;
            window.show();
            Button(window, "cleaner_obj")->click();
            QVERIFY(WaitForStage(window, MW_LOADING));
            shown << StatusText(window);
            Button(window, "main_selectbut")->click();
            QVERIFY(WaitForIdle(window));
            shown << Button(window, "cleaner_obj")->text();
            ::close(held);
            // The same button tries the same library, free now.
            if (shown.last() == said.last()) {
                Button(window, "cleaner_obj")->click();
                QVERIFY(WaitForReport(window));
                QCOMPARE(EngineTrackCount(window), 6);
            }
            QFile::remove(own);
            QVERIFY(CloseWindow(window));
        } else {
            CMainUI window;
            window.show();
            if (cause == QLatin1String("not read")) {
                QVERIFY(MakeMusicFolder(dir.path(), {{"a.mp3", kSong}, {"b.m4a", "empty.m4a"}}));
                QVERIFY(MakeUnreadFiles(dir));
                // An MP4 file whose audio says it is FLAC, which is not read.
                QVERIFY(testenv::writeAll(dir.filePath(QStringLiteral("flac.m4a")),
                                          testenv::readAll(testenv::fixture(QStringLiteral("cover.m4a")))
                                              .replace("mp4a", "fLaC")));
                window.LoadStartParam({dir.path()}, g_strDBName, RUN_FILES);
                QVERIFY(WaitForReport(window));
                QCOMPARE(EngineTrackCount(window), 2);
            } else if (cause == QLatin1String("removal")) {
                RemoveWhatIsRefused(window, dir, shown);
                if (QTest::currentTestFailed())
                    return;
            } else {
                ApplyWhatIsRefused(window, dir, cause, shown, list);
                if (QTest::currentTestFailed())
                    return;
            }
            if (!cause.endsWith(QLatin1String("at close"))) {
                shown << FailedFilesShown(window, list);
                QCOMPARE(shown.last(), CountOf(list));
                ModalWatch watch([](QWidget* modal) { return PressMessageButton(modal, QStringLiteral("Ignore")); });
                QVERIFY(CloseWindow(window));
            }
        }
        QCOMPARE(shown, said);
        QCOMPARE(list, listed);
    }

private:
    QString m_library;

    // A run of three songs, each given an artist, applied where the apply
    // is refused: the library file's backup finds no room ("library
    // file"), or the second song is read-only ("song", "song, files not
    // read" beside two files the load leaves out); at close, Apply is
    // chosen there and its box answered, what it said and listed kept.
    // The refused songs' own files stay as they were.
    void ApplyWhatIsRefused(CMainUI& window, const QTemporaryDir& dir, const QString& cause, QStringList& shown,
                            QString& list)
    {
        const bool library = cause == QLatin1String("library file");
        const QString xml = library ? MakeBigLibrary(dir, 3, 1500) : QString();
        const QString readOnly = dir.filePath(QStringLiteral("b.mp3"));
        if (library) {
            window.LoadStartParam({xml}, g_strDBName, RUN_ITUNES);
        } else {
            MakeSongs(dir);
            if (cause.endsWith(QLatin1String("files not read")))
                QVERIFY(MakeUnreadFiles(dir));
            QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
            window.LoadStartParam({dir.path()}, g_strDBName, RUN_FILES);
        }
        QVERIFY(WaitForReport(window));
        window.MusicLink()->WaitForSaveToDB();
        GiveEveryTrackAnArtist(window);
        const QByteArray before = testenv::readAll(library ? xml : readOnly);
        if (library)
            filesizelimit::set(QFileInfo(xml).size() - 1);
        if (cause.endsWith(QLatin1String("at close"))) {
            ModalWatch watch([&](QWidget* modal) {
                QString seen;
                if (!PressMessageButton(modal, QStringLiteral("Apply"), &seen)
                    && !PressMessageButton(modal, QStringLiteral("OK"), &seen))
                    return false;
                shown << seen;
                if (auto* box = qobject_cast<QMessageBox*>(modal); box && !box->detailedText().isEmpty())
                    list = box->detailedText();
                return true;
            });
            QVERIFY(!window.close());
            QVERIFY(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs));
        } else {
            window.ApplyiTunes();
            QVERIFY(ApplyOrRemovalEnded(window));
            filesizelimit::set(-1);
            shown << StatusText(window);
        }
        QCOMPARE(testenv::readAll(library ? xml : readOnly), before);
        if (!library)
            QCOMPARE(tagread::fields(dir.filePath(QStringLiteral("a.mp3"))).artist, QStringLiteral("Someone"));
    }

    // What the count beside the status line says of listed: the files
    // under the words of songs not written, then of files not read.
    static QString CountOf(const QString& listed)
    {
        const auto filesUnder = [&listed](const char* words) {
            qsizetype files = 0;
            for (const QString& group : listed.split(QStringLiteral("\n\n")))
                files += group.contains(QLatin1String(words)) ? group.count(QStringLiteral("\n    ")) : 0;
            return files;
        };
        const QStringList counts{QStringLiteral("%1 song(s) not written").arg(filesUnder("could not be written")),
                                 QStringLiteral("%1 file(s) not read").arg(filesUnder("could not be read"))};
        return counts.filter(QRegularExpression(QStringLiteral("^[1-9]"))).join(QStringLiteral(", "));
    }

    // The user's own library, two copies of a song in it, scanned for
    // duplicates; the removal of the marked one finds no room for the
    // library's backup. The library file, and both songs, stay as they were.
    static void RemoveWhatIsRefused(CMainUI& window, const QTemporaryDir& dir, QStringList& shown)
    {
        const QString xml = MakeBigLibrary(dir, 2, 1500, true);
        const QString itunes = desktop::standardFolder(desktop::Folder::Music) + QStringLiteral("/iTunes");
        const QString own = itunes + QStringLiteral("/iTunes Music Library.xml");
        QVERIFY(QDir().mkpath(itunes) && QFile::link(xml, own));
        const auto unlink = qScopeGuard([&] { QFile::remove(own); });
        CConfig::instance()->Duplicate = MF_TITLE | OPT_DEGREE_MEDIUM;
        CConfig::instance()->SetMsgInfo(2);
        window.LoadStartParam({}, g_strDBName, RUN_DUP_ITUNES);
        QVERIFY(WaitForReport(window));
        window.MusicLink()->WaitForSaveToDB();
        const QByteArray before = testenv::readAll(xml);
        filesizelimit::set(QFileInfo(xml).size() - 1);
        Button(window, "main_removebut")->click();
        QVERIFY(ApplyOrRemovalEnded(window));
        filesizelimit::set(-1);
        shown << StatusText(window);
        QCOMPARE(testenv::readAll(xml), before);
        for (const QString& song : {QStringLiteral("song.mp3"), QStringLiteral("copy 1/song.mp3")})
            QVERIFY(QFile::exists(dir.filePath(song)));
    }

    // The count beside the status line, and into listed what its press
    // lists; both empty when it is not shown.
    static QString FailedFilesShown(CMainUI& window, QString& listed)
    {
        auto* button = Named<QPushButton>(window, "MainUIFailedFiles");
        if (!button || !button->isVisibleTo(&window))
            return QString();
        ModalWatch watch([&](QWidget* modal) {
            auto* text = modal->findChild<QPlainTextEdit*>();
            if (!text)
                return false;
            listed = text->toPlainText();
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            return true;
        });
        button->click();
        return button->text();
    }

    // Songs with problems loaded, nothing applied, closed with the
    // window's X (with saveFails, the engine's stop then ends the save
    // after the analysis, which fails: its record comes during the close);
    // then, when crashed, continued in a child process that is killed once
    // its report is up.
    static bool EndARunWithProblems(const QTemporaryDir& dir, bool crashed, bool saveFails = false)
    {
        {
            CMainUI window;
            window.show();
            window.LoadStartParam({MakeSongs(dir)}, g_strDBName, RUN_FILES);
            if (!WaitForReport(window))
                return false;
            window.MusicLink()->WaitForSaveToDB();
            window.close();
            if (saveFails)
                emit window.MusicLink()->SendSaveFailed(MM_ERR_DATABASE);
            if (!QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs) || !QFile::exists(g_strDBName))
                return false;
        }
        CConfig::Destroy();
        if (!crashed)
            return true;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        QByteArray said;
        while (!said.contains("REACHED") && child.waitForReadyRead(kWaitMs))
            said += child.readAllStandardOutput();
        child.kill();
        child.waitForFinished();
        CConfig::Destroy();
        return said.contains("REACHED") && QFile::exists(g_strDBName);
    }

public:
    // The question the next start asks about the kept run, answered Cancel.
    static QString QuestionAtNextStart()
    {
        QString question;
        ModalWatch watch([&](QWidget* modal) { return PressMessageButton(modal, QStringLiteral("Cancel"), &question); });
        CMainUI next;
        next.show();
        if (!QTest::qWaitFor([&] { return watch.handled == 1; }, kWaitMs))
            return QString();
        CloseWindow(next);
        return question;
    }

private:
    // The artists the library file itself holds, no journal applied.
    static QStringList ArtistsIn(const QString& xml)
    {
        QStringList artists;
        for (const auto& track : libraryxml::read(xml)) {
            if (!track.value(QStringLiteral("Artist")).isEmpty())
                artists << track.value(QStringLiteral("Artist"));
        }
        return artists;
    }

    // A library of count tracks over a few copies of a song.
    static QString MakeLongLibraryOf(const QTemporaryDir& dir, int count)
    {
        QStringList files;
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("s%1.mp3").arg(i);
            MakeMusicFolder(dir.path(), {{name, kSong}});
            files << dir.filePath(name);
        }
        const QString xml = dir.filePath(QStringLiteral("Library.xml"));
        return MakeLibrary(xml, files, count) ? xml : QString();
    }
};

// The child: continues the kept run, and is killed once its report is up.
static int ContinueUntilKilled()
{
    ModalWatch watch([](QWidget* modal) { return PressMessageButton(modal, QStringLiteral("Continue")); });
    CMainUI window;
    window.show();
    if (!WaitForReport(window))
        return 1;
    std::puts("REACHED");
    std::fflush(stdout);
    QSemaphore().acquire();
    return 0;
}

// The child as a user of its own: ends a run of songs with the window's X
// while the data folder takes no new file, then starts again; prints what
// the close said, then the question of the next start, a line each. Ends
// without exit handlers: a leak check cannot watch a process that changed
// its user.
static int CloseWhereNoMarkCanBeLeft()
{
    QString said;
    {
        QTemporaryDir songs;
        CMainUI window;
        window.show();
        window.LoadStartParam({MakeSongs(songs)}, g_strDBName, RUN_FILES);
        if (!WaitForReport(window))
            ::_exit(1);
        window.MusicLink()->WaitForSaveToDB();
        const QByteArray data = QFile::encodeName(QFileInfo(g_strDBName).absolutePath());
        ModalWatch watch([&](QWidget* modal) { return PressMessageButton(modal, QStringLiteral("OK"), &said); });
        ::chmod(data.constData(), 0500);
        const bool closed = CloseWindow(window);
        ::chmod(data.constData(), 0700);
        if (!closed)
            ::_exit(1);
    }
    CConfig::Destroy();
    std::printf("%s\n%s\n", said.toUtf8().constData(), TestStorageWindow::QuestionAtNextStart().toUtf8().constData());
    std::fflush(stdout);
    ::_exit(0);
}

int main(int argc, char** argv)
{
    const bool asUser = argc >= 4 && qstrcmp(argv[1], "--child") == 0 && qstrcmp(argv[2], "close-as") == 0;
    if (asUser && !otheruser::become(QString::fromLocal8Bit(argv[3])))
        return 2;
    QApplication app(argc, argv);
    if (asUser)
        return CloseWhereNoMarkCanBeLeft();
    if (argc >= 2 && qstrcmp(argv[1], "--child") == 0)
        return ContinueUntilKilled();
    TestStorageWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_storagewindow.moc"

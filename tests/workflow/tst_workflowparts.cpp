// The workflow's pieces below the window: the folder scan of the load
// thread, the weight of a track in the score, the analysis walk's pause
// and stop against the real engine and report page, and the project copy.
#include "vessolin/analyzethread.h"
#include "vessolin/loadthread.h"
#include "vessolin/projectcopy.h"

#include "cadenzo.h"
#include "common.h"
#include "config.h"
#include "fileattributes.h"
#include "libraryxml.h"
#include "otheruser.h"
#include "musiclink.h"
#include "reporter/analyreport.h"
#include "reporter/duplicate.h"
#include "sharedimages.h"
#include "signalrecorder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Creates an empty file and any missing parent folders. A failed open records the failure, but
// QVERIFY returns only from this helper, so the calling test keeps running.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Makes each path relative to root and sorts the result so comparisons ignore scan order. The sort
// is case-sensitive, so upper case comes first: "Trash_old/d.mp3" sorts before "a.mp3", and the
// root itself becomes ".".
QStringList relative(const QString& root, QStringList paths)
{
    for (QString& path : paths)
        path = QDir(root).relativeFilePath(path);
    paths.sort();
    return paths;
}

} // namespace

class TestWorkflowParts : public QObject
{
    Q_OBJECT

private slots:
    void folderScan_data();
    void folderScan();
    void stoppedScanFindsNothing();
    void trackWeight_data();
    void trackWeight();
    void walkHaltsAndGoesOnOrEnds_data();
    void walkHaltsAndGoesOnOrEnds();
    void projectCopy_data();
    void projectCopy();
};

void TestWorkflowParts::folderScan_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("request");  // relative to the root; "." is the root
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QStringList>("announced");

    // The extension test ignores letter case, and a file named just "mp3" is taken. Files ending
    // in .mp4, .txt and .mp3.bak are not. Each folder that is walked is announced, including the
    // root and nested folders.
    const QStringList mixed = {"A.MP3", "b.m4a", "c.mp4", "d.Mp3", "mp3", "e.txt", "f.mp3.bak",
                               "sub/g.M4A", "sub/deeper/h.mp3"};
    QTest::newRow("letter case and depth") << mixed << QStringList{"."}
        << QStringList{"A.MP3", "b.m4a", "d.Mp3", "mp3", "sub/deeper/h.mp3", "sub/g.M4A"}
        << QStringList{".", "sub", "sub/deeper"};
    QTest::newRow("trash skipped, not announced")
        << QStringList{"a.mp3", "Trash/b.mp3", "Trash/2020-01-01/c.mp3", "Trash_old/d.mp3"} << QStringList{"."}
        << QStringList{"Trash_old/d.mp3", "a.mp3"} << QStringList{".", "Trash_old"};
    QTest::newRow("trash in another letter case")
        << QStringList{"a.mp3", "TRASH/b.mp3"} << QStringList{"."} << QStringList{"a.mp3"} << QStringList{"."};
    // The same folder requested twice is announced twice, but UniquePaths reduces the found files
    // to one copy each.
    QTest::newRow("folder given twice") << QStringList{"x/a.mp3", "x/b.m4a"} << QStringList{"x", "x"}
        << QStringList{"x/a.mp3", "x/b.m4a"} << QStringList{"x", "x"};
    // A file request announces no folder. Only the folder request adds "x", and the file found
    // through both requests appears once.
    QTest::newRow("file and its folder") << QStringList{"x/a.mp3"} << QStringList{"x/a.mp3", "x"}
        << QStringList{"x/a.mp3"} << QStringList{"x"};
    QTest::newRow("a file in the trash named directly is taken")
        << QStringList{"Trash/a.mp3"} << QStringList{"Trash/a.mp3"} << QStringList{"Trash/a.mp3"} << QStringList{};
    // A path that does not exist yields no files and announces nothing.
    QTest::newRow("nothing there") << QStringList{} << QStringList{"missing"} << QStringList{} << QStringList{};
}

// The trash folder is <root>/Trash; a link inside the root leads to a
// folder with a music file, which the scan must not follow.
void TestWorkflowParts::folderScan()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, request);
    QFETCH(QStringList, found);
    QFETCH(QStringList, announced);
    QTemporaryDir root, outside;
    for (const QString& file : files)
        touch(root.filePath(file));
    touch(outside.filePath(QStringLiteral("linked.mp3")));
    // The link sits inside the root, yet no expected list contains "link/linked.mp3". Any row
    // would fail if the scan followed the link.
    QVERIFY(QFile::link(outside.path(), root.filePath(QStringLiteral("link"))));

    // The trash path is given in lower case while the files use "Trash" and "TRASH". The rows
    // expect both to be skipped, so the comparison must ignore letter case.
    const std::atomic<bool> cancel{false};
    QStringList out, folders;
    for (const QString& path : request)
        OpenDirGetNames(out, QFileInfo(root.filePath(path)), root.filePath(QStringLiteral("trash")), cancel,
                        [&folders](const QString& folder) { folders << folder; });
    QCOMPARE(relative(root.path(), UniquePaths(out)), found);
    QCOMPARE(UniquePaths(out).size(), found.size());
    QCOMPARE(relative(root.path(), folders), announced);
}

void TestWorkflowParts::stoppedScanFindsNothing()
{
    QTemporaryDir root;
    touch(root.filePath(QStringLiteral("a/b.mp3")));
    // The cancel flag is already set before the call, so even the root must be neither scanned nor
    // announced.
    const std::atomic<bool> cancel{true};
    QStringList out;
    int announced = 0;
    // An empty trash path is passed here, since the cancel flag alone must stop the scan.
    OpenDirGetNames(out, QFileInfo(root.path()), QString(), cancel, [&](const QString&) { ++announced; });
    QVERIFY(out.isEmpty());
    QCOMPARE(announced, 0);
}

void TestWorkflowParts::trackWeight_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("absence");
    QTest::addColumn<int>("mask");
    QTest::addColumn<double>("weight");
    const int defaults = 0x08010C00;  // artwork, file, artist, album
    QTest::newRow("complete") << int(RUN_ITUNES) << 0 << defaults << 0.0;
    // With the four default fields asked for, each missing field costs 0.25. Three missing fields
    // therefore give 0.75.
    QTest::newRow("artwork") << int(RUN_ITUNES) << int(MF_ARTWORK) << defaults << 0.25;
    QTest::newRow("three fields") << int(RUN_FILES) << int(MF_ARTWORK | MF_ARTIST | MF_ALBUM) << defaults << 0.75;
    // A missing file weighs 0.25 on its own. The artist and album that are also missing add
    // nothing, so the result is 0.25, not 0.75.
    QTest::newRow("missing file counts alone")
        << int(RUN_ITUNES) << int(MF_FILE | MF_ARTIST | MF_ALBUM) << defaults << 0.25;
    // With only the artist asked for, the missing artist counts and the missing file does not:
    // 0.25.
    QTest::newRow("file not asked for") << int(RUN_ITUNES) << int(MF_FILE | MF_ARTIST) << int(MF_ARTIST) << 0.25;
    QTest::newRow("field not asked for") << int(RUN_ITUNES) << int(MF_ARTWORK) << int(MF_ARTIST) << 0.0;
    // A mask of -1 sets every bit, yet missing title, year and genre still weigh nothing.
    QTest::newRow("title and year do not count")
        << int(RUN_PROJECT) << int(MF_TITLE | MF_YEAR | MF_GENRE) << -1 << 0.0;
    // In a duplicate run the duplicate bit alone gives a weight of 1.0, even with mask 0. Missing
    // fields count for nothing there, and the duplicate bit counts for nothing outside such a run.
    QTest::newRow("duplicate") << int(RUN_DUP_FILES) << int(AT_DUPLICATE) << 0 << 1.0;
    QTest::newRow("duplicate scan ignores fields") << int(RUN_DUP_ITUNES) << int(MF_ARTWORK) << defaults << 0.0;
    QTest::newRow("duplicate bit outside a scan") << int(RUN_FILES) << int(AT_DUPLICATE) << defaults << 0.0;
}

void TestWorkflowParts::trackWeight()
{
    QFETCH(int, mode);
    QFETCH(int, absence);
    QFETCH(int, mask);
    QFETCH(double, weight);
    QCOMPARE(TrackWeight(mode, absence, mask), weight);
}

void TestWorkflowParts::walkHaltsAndGoesOnOrEnds_data()
{
    QTest::addColumn<bool>("quit");
    QTest::addColumn<bool>("held");  // the pause comes while the walk is held at its first track
    QTest::newRow("continue") << false << false;
    QTest::newRow("stop while halted") << true << false;
    QTest::newRow("paused while a track is on its way") << false << true;
}

// 200 tracks, each lacking its artist and artwork: half the weight of each
// off the score. The walk is told to pause while it is at its first track
// (from inside the walk, or from this thread while the walk is held
// there, as a slow artwork export would hold it); it delivers that track
// and halts before the next. A pause never waits for the track's end.
void TestWorkflowParts::walkHaltsAndGoesOnOrEnds()
{
    QFETCH(bool, quit);
    QFETCH(bool, held);
    constexpr int kTracks = 200;
    CreateLinkAndName();
    CConfig::instance();
    CreateImage();
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QVERIFY(QFile::copy(testenv::fixture(QStringLiteral("untagged.mp3")), song));
    QList<libraryxml::Track> tracks;
    for (int i = 0; i < kTracks; ++i) {
        libraryxml::Track t;
        // Ids start at 1. Every track has a name and album but no artist, and all point at the one
        // untagged file.
        t.trackId = i + 1;
        t.persistentId = libraryxml::persistentId(quint64(i));
        t.name = QStringLiteral("Song %1").arg(i);
        t.album = QStringLiteral("Album");
        t.size = QFileInfo(song).size();
        t.location = libraryxml::fileUrl(song);
        tracks << t;
    }
    const QString xml = dir.filePath(QStringLiteral("Library.xml"));
    QVERIFY(libraryxml::write(xml, tracks));

    CMusicLink link;
    SignalRecorder loaded(&link, &CMusicLink::SendLoadOK);
    SignalRecorder analysed(&link, &CMusicLink::SendAnalyzeOK);
    // InitParam and LoadiTunesMusic return 0 and then work on; the loaded and analysed signals are
    // awaited before the walk begins.
    QCOMPARE(link.InitParam(RUN_ITUNES, xml.toUtf8().constData()), 0);
    QCOMPARE(link.LoadiTunesMusic(), 0);
    QVERIFY(loaded.wait(60000));
    QCOMPARE(link.AnalyzeMusicInfo(CConfig::instance()->Genernal), 0);
    QVERIFY(analysed.wait(60000));
    {
        CAnalyReport report(nullptr);
        report.SetMusicLink(&link);
        CDuplicate duplicate(&link, nullptr);
        CAnalyzeThread walk(&report, &duplicate, &link, nullptr);
        SignalRecorder ended(&walk, &CAnalyzeThread::SandUpdataReport);
        bool first = true;
        QSemaphore atFirst, release;
        // The direct connection runs this on the walk's thread. On the first track it either
        // blocks on the semaphores, holding the walk inside the track, or requests the pause from
        // within the walk.
        connect(&walk, &CAnalyzeThread::UpdateProcess, this, [&](int, int) {
            if (first && held) {
                atFirst.release();
                release.acquire();
            } else if (first) {
                iPauseThread = 1;
            }
            first = false;
        }, Qt::DirectConnection);
        // Called before Start, since the pause and quit requests of an earlier data row go through
        // the same calls.
        ResetAnalysisWalk();
        tagAnalyzeJob job;
        job.iRun = 7;
        job.iMask = CConfig::instance()->Genernal;
        job.dScore = PROGRESS_FULL;
        walk.Start(job);
        if (held) {
            QVERIFY(atFirst.tryAcquire(1, 60000));
            std::atomic<bool> paused{false};
            // The pause is requested from another thread while the walk is blocked in its first
            // track. If PauseAnalysisWalk waited for that track to end, paused would stay false
            // until the release below.
            std::thread pauser([&] {
                PauseAnalysisWalk();
                paused = true;
            });
            const bool answered = QTest::qWaitFor([&] { return paused.load(); }, 10000);
            // The walk is released whether or not the pause answered, so join cannot hang.
            release.release();
            pauser.join();
            QVERIFY2(answered, "the pause waited for the walk's track");
        }
        // Exactly the first track reaches the report. The second check after 200 ms, with the
        // thread still running, shows the walk is halted rather than finished.
        QTRY_COMPARE(report.m_iProblemNum.load(), 1);
        QTest::qWait(200);
        QCOMPARE(report.m_iProblemNum.load(), 1);
        QVERIFY(walk.isRunning());
        if (quit) {
            QuitAnalysisWalk();
            QVERIFY(walk.wait(60000));
            // Queued signals are delivered here, so a zero count proves the quit sent no end
            // signal.
            QCoreApplication::processEvents();
            QCOMPARE(ended.count(), 0);
            QCOMPARE(report.m_iProblemNum.load(), 1);
        } else {
            // After continuing, all 200 tracks are reported and the end signal carries the job's
            // run number 7 first.
            ContinueAnalysisWalk();
            // The walk may be done before a wait would begin.
            QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
            QCOMPARE(report.m_iProblemNum.load(), kTracks);
            QCOMPARE(ended.at(0).at(0).toInt(), 7);
            QCOMPARE(ended.at(0).at(1).toDouble(), 5000.0);
            QCOMPARE(ended.at(0).at(2).toDouble(), 50.0);
        }
        // The walk holds pointers to the report, duplicate and link. It must be finished before
        // the report stops working and the block destroys them.
        walk.wait();
        report.StopWorking();
    }
    // The exit state is set before the library is destroyed, and the shared image is released
    // last.
    link.SetExitState(1);
    link.DestroyMusicLibrary();
    DestroyImage();
}

void TestWorkflowParts::projectCopy_data()
{
    QTest::addColumn<QString>("setup");  // what stands at the target before
    QTest::addColumn<int>("result");
    QTest::newRow("new project") << "" << int(PC_OK);
    QTest::newRow("replaces an old project") << "old" << int(PC_OK);
    QTest::newRow("no source keeps the old project") << "old nosource" << int(PC_NO_SOURCE);
    QTest::newRow("source being written") << "old journal" << int(PC_SOURCE_BUSY);
    QTest::newRow("no folder for the target") << "nofolder" << int(PC_NO_TARGET);
    QTest::newRow("target is a folder") << "folder" << int(PC_RENAME_FAILED);
    QTest::newRow("onto itself") << "self" << int(PC_NO_TARGET);
    // A project kept elsewhere (another disk, a share) and chosen through
    // a symbolic link: the file it points to gets the new project.
    QTest::newRow("a link to an old project elsewhere") << "old link" << int(PC_OK);
    QTest::newRow("onto itself through a link") << "self link" << int(PC_NO_TARGET);
    // Another's project in a shared group, setgid, with a desktop's tags
    // and an ACL: Save Project over it, or the copy back to it when it is
    // the opened project.
    QTest::newRow("replaces an old project that carries owner, group, mode, attributes and an ACL")
        << "old carried" << int(PC_OK);
}

void TestWorkflowParts::projectCopy()
{
    QFETCH(QString, setup);
    QFETCH(int, result);
    // Setup words are matched whole by contains, so "folder" and "nofolder" select different
    // cases.
    const QStringList given = setup.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("MusicLibrary.db"));
    QString target = dir.filePath(QStringLiteral("saved.zorvadata"));
    QByteArray bytes;
    // The 70000 varied bytes plus a trailing zero byte are compared whole after the copy. Any
    // truncation, including one at the zero byte, fails the comparison.
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i * 7 % 251));
    bytes.append('\0');
    const QByteArray old("an older project");
    QVERIFY(testenv::writeAll(source, bytes));
    if (given.contains(QLatin1String("old")))
        QVERIFY(testenv::writeAll(target, old));
    if (given.contains(QLatin1String("nosource")))
        QVERIFY(QFile::remove(source));
    // A "-journal" file beside the source is enough for the copy to report the source as busy.
    if (given.contains(QLatin1String("journal")))
        touch(source + QStringLiteral("-journal"));
    if (given.contains(QLatin1String("nofolder")))
        target = dir.filePath(QStringLiteral("gone/saved.zorvadata"));
    if (given.contains(QLatin1String("folder")))
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
    // For "self" the target is the source itself. With "link" added, the link then points at the
    // source, and the copy must still refuse it.
    if (given.contains(QLatin1String("self")))
        target = source;
    // The test reads the file the link points to; the link is what is chosen.
    QString chosen = target;
    // The old target is moved into another folder and reached only through the link. The link is
    // passed to the copy, but its destination is what is checked.
    if (given.contains(QLatin1String("link"))) {
        chosen = dir.filePath(QStringLiteral("chosen.zorvadata"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
        if (target != source) {
            const QString real = dir.filePath(QStringLiteral("elsewhere/saved.zorvadata"));
            QVERIFY(QFile::rename(target, real));
            target = real;
        }
        QVERIFY(QFile::link(target, chosen));
    }
    const QString acl = QStringLiteral("user::rw-,user:4321:rw-,group::rw-,mask::rw-,other::r--");
    const bool carried = given.contains(QLatin1String("carried"));
    if (carried) {
        // Giving a file another owner needs the super-user, so the case is skipped for others.
        if (::geteuid() != 0)
            QSKIP("only the super-user can give a file another owner");
        if (!fileattributes::supported(dir.path()))
            QSKIP("the test folder's file system keeps no extended attributes or ACLs");
        // The target gets owner 1234, group 2000, mode 02664 with setgid, desktop attributes and
        // the ACL. All of these must survive its replacement.
        QVERIFY(otheruser::give(target, QStringLiteral("1234:2000"), 02664)
                && fileattributes::set(target, fileattributes::desktopAttributes())
                && fileattributes::setAcl(target, acl));
    }

    // The chosen path is passed, which for link cases is the link itself.
    QCOMPARE(CopyProjectFile(source, chosen), result);
    // The link must still exist and point at the same file, so the copy replaced the file behind
    // it, not the link.
    if (chosen != target)
        QCOMPARE(QFileInfo(chosen).symLinkTarget(), target);
    if (carried) {
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        // The mode is masked to its permission bits and printed in octal, so 02664 reads "2664".
        QCOMPARE(QStringLiteral("%1:%2 %3").arg(st.st_uid).arg(st.st_gid).arg(st.st_mode & 07777, 0, 8),
                 QStringLiteral("1234:2000 2664"));
        QCOMPARE(fileattributes::of(target), fileattributes::desktopAttributes());
        QCOMPARE(fileattributes::aclOf(target), acl);
    }
    // On success the target holds the source's bytes. On failure an old project there is left
    // untouched.
    if (result == PC_OK)
        QCOMPARE(testenv::readAll(target), bytes);
    else if (given.contains(QLatin1String("old")))
        QCOMPARE(testenv::readAll(target), old);
    // A folder standing at the target survives with its contents.
    if (given.contains(QLatin1String("folder")))
        QVERIFY(QFileInfo::exists(target + QStringLiteral("/inside")));
    // The source is never changed, whatever the result.
    if (!given.contains(QLatin1String("nosource")))
        QCOMPARE(testenv::readAll(source), bytes);
    // No temporary file is left beside the target, nor beside the link.
    for (const QString& folder : {dir.path(), QFileInfo(target).absolutePath()})
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.startsWith(QLatin1String(".saved")), qPrintable(name));
}

// The .saved prefix is checked both in the test folder and in the target's own folder, which
// differ when the target lies elsewhere behind a link.
QTEST_MAIN(TestWorkflowParts)
#include "tst_workflowparts.moc"

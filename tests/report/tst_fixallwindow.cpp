// Fix All then Apply through the main window, against the real engine and
// the fake services on 127.0.0.1: the files end up tagged with what the
// services returned, the report shows each category fixed or the song
// unrecognized, and no temporary WAV file is left. An edit left open in
// the track editor is written by the apply, and a song the apply cannot
// write is counted in the window's last word and still waits; so does a
// hand edit made after the apply. What the report says is what happened,
// and every song can be edited: after the load, Fix All, Refix and Load
// Saved Result every category and a song of it are picked, and each number
// is counted here from the engine's tracks (after an apply, from what the
// files hold); a Fix All that could reach no service says why, and no run
// that left problems open is congratulated.
#include "information/lineedit.h"
#include "information/modifymusicinfo.h"
#include "documentedanswers.h"
#include "lookupfakes.h"
#include "reporter/analyreport.h"
#include "reporter/reportlists.h"
#include "reporter/typetreeitem.h"
#include "treeitem.h"
#include "tagread.h"
#include "widgetprobe.h"
#include "windowdriver.h"

#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace driver;
using widgetprobe::topLevelTexts;

namespace {

// The folder scan takes MP3 and M4A files: copies of untagged fixtures,
// which the lookup service knows, and one cut to half its length, which
// the converter refuses, so it is never identified.
const QStringList kKnownSongs{"song 0.mp3", "song 1.mp3", "song 2.m4a"};
const QString kUnknownSong = QStringLiteral("song 3.mp3");
constexpr int kKnown = 3;

// Copies of the known songs, writable, in folder.
bool CopyKnownSongs(const QTemporaryDir& folder)
{
    for (const QString& name : kKnownSongs) {
        const QString fixture = name.endsWith(QLatin1String(".m4a")) ? QStringLiteral("empty.m4a")
                                                                      : QStringLiteral("untagged.mp3");
        if (!QFile::copy(testenv::fixture(fixture), folder.filePath(name))
            || !QFile::setPermissions(folder.filePath(name), QFile::ReadOwner | QFile::WriteOwner))
            return false;
    }
    return true;
}

// The window on its report of folder, after Fix All, before the apply.
CAnalyReport* FixAllOf(CMainUI& window, const QString& folder)
{
    window.show();
    window.LoadStartParam({folder}, g_strDBName, RUN_FILES);
    if (!QTest::qWaitFor([&] { return IsFinished(window, MW_ANALYSING); }, kWaitMs))
        return nullptr;
    auto* report = window.findChild<CAnalyReport*>();
    if (!report || !QTest::qWaitFor([&] { return report->PendingDeliveries() == 0; }, kWaitMs))
        return nullptr;
    Button(window, "main_fixallbut")->click();
    if (!QTest::qWaitFor([&] { return window.State().iState == MW_APPLY; }, kWaitMs))
        return nullptr;
    return report;
}

// The same on fresh copies of the known songs in songs, in a new run.
CAnalyReport* FixAllOfKnownSongs(CMainUI& window, const QTemporaryDir& songs)
{
    if (!CopyKnownSongs(songs))
        return nullptr;
    ForgetWorkingDatabase();
    return FixAllOf(window, songs.path());
}

CListItem* TileOf(CAnalyReport& report, const QString& path)
{
    for (int i = 0; i < report.ArtworkList()->count(); ++i) {
        auto* tile = static_cast<CListItem*>(report.ArtworkList()->item(i));
        if (tile->GetPath() == path)
            return tile;
    }
    return nullptr;
}

CLineEdit* EditorField(CModifyMusicInfo& editor, const QString& name)
{
    for (CLineEdit* edit : editor.findChildren<CLineEdit*>())
        if (edit->accessibleName() == name)
            return edit;
    return nullptr;
}

constexpr int kAnalysed = MF_ARTWORK | MF_ARTIST | MF_ALBUM | MF_FILE;
const QStringList kStages = {QStringLiteral("load"), QStringLiteral("Fix All"), QStringLiteral("Refix"),
                             QStringLiteral("Load Saved Result")};
// The apply ends a run instead of the saved result: a saved project does
// not know which songs an apply could not write.
const QString kApply = QStringLiteral("Apply");
// A known song the apply finds read-only.
const QString kReadOnlySong = kKnownSongs.at(1);

QStringList StagesTo(const QString& last)
{
    return last == kApply ? kStages.mid(0, 3) << kApply : kStages.mid(0, kStages.indexOf(last) + 1);
}

const tagMMusicInfo* InfoOf(CMusicLink* link, void* track, tagInfoType type)
{
    const tagMMusicInfo* info = nullptr;
    return link->GetMusicInfo(track, &info, type) == 0 ? info : nullptr;
}

// A song the analysis found a problem in, as the engine holds it now:
// missing its file, or what it lacked of artwork, artist and album, what
// of that it holds now (found) and what of that is the song's own (present:
// after an apply, only what reached its file).
struct Song
{
    void* track = nullptr;
    bool missing = false;
    int fields = 0, found = 0, present = 0;
};

QList<Song> EngineSongs(CMusicLink* link)
{
    QList<Song> songs;
    for (int i = 0; i < link->GetMusicCountAMode(nullptr, nullptr); ++i) {
        Song song;
        int absence = 0, state = 0;
        long long repeat = 0;
        if (link->GetMusicListMusic(i, &song.track, absence, state, repeat) != 0)
            continue;
        song.missing = absence & kAnalysed & MF_FILE;
        song.fields = song.missing ? 0 : absence & kAnalysed & (MF_ARTWORK | MF_ARTIST | MF_ALBUM);
        const tagMMusicInfo* info = InfoOf(link, song.track, INFO_NEW);
        QString artwork;
        link->GetMusicArtwork(song.track, artwork);
        // A fix the user unticked is not the song's: it is never written.
        song.found = song.fields & ~state & ((info && !info->strArtist.isEmpty() ? MF_ARTIST : 0)
                                    | (info && !info->strAlbum.isEmpty() ? MF_ALBUM : 0) | (artwork.isEmpty() ? 0 : MF_ARTWORK));
        song.present = song.found;
        if (song.missing || song.fields)
            songs << song;
    }
    return songs;
}

// The songs as an apply left them: the engine forgets the problems it
// wrote, so they are the songs from before it. One whose file lacks the
// artist the engine holds for it was not written, and nothing found for
// it is its own.
QList<Song> AppliedSongs(CMusicLink* link, QList<Song> songs)
{
    for (Song& song : songs) {
        const tagMMusicInfo* info = InfoOf(link, song.track, INFO_NEW);
        const bool written = !info || info->strArtist.isEmpty()
                             || tagread::fields(info->strLocation).artist == info->strArtist;
        song.present = written ? song.found : 0;
    }
    return songs;
}

// What the window must say of those songs.
struct Said
{
    int fixedSongs = 0, fixedProblems = 0, open = 0, missing = 0, incomplete = 0, unwritten = 0;

    explicit Said(const QList<Song>& songs)
    {
        for (const Song& song : songs) {
            const bool complete = song.present == song.fields;
            missing += song.missing;
            fixedSongs += song.fields && complete;
            // The unrecognized list holds what Fix All could not find.
            incomplete += song.fields && song.found != song.fields;
            unwritten += song.found != song.present;
            fixedProblems += qPopulationCount(uint(song.present));
            open += song.missing + qPopulationCount(uint(song.fields & ~song.present));
        }
    }
    QString Status() const
    {
        return open == 0 ? QStringLiteral("Congratulations, your music library is 100% cleaned!")
                         : QStringLiteral("Fixed %1 song(s), %2 problem(s). Still %3 problem(s) not fixed.")
                               .arg(fixedSongs).arg(fixedProblems).arg(open);
    }
    // The apply's last word: what it could not write first.
    QString Applied() const
    {
        return unwritten == 0 ? QStringLiteral("Results applyed. You can try fix again.")
                              : QStringLiteral("%1 song(s) could not be written. Please check that the files are "
                                               "writable. The other results were applied.").arg(unwritten);
    }
    // A quarter of a track's weight a problem, every track of the library
    // weighing alike.
    QString Score(int tracks) const
    {
        return QString::number(open == 0 ? 100 : int((10000.0 - open * (10000.0 / tracks) * 0.25) / 100));
    }
};

int FieldOf(int kind)
{
    return kind == CAT_ARTWORK ? MF_ARTWORK : kind == CAT_ARTIST ? MF_ARTIST : kind == CAT_ALBUM ? MF_ALBUM : 0;
}

// The summary line of a category of rows songs, present of them holding
// its field, after a run that finished it or not.
QString Summary(int kind, bool ran, int tracks, int rows, int present, const Said& said)
{
    if (kind == CAT_UNRECOGNIZED)
        return QStringLiteral("Fixed %1 problem(s). Still %2 song(s) unrecognized.").arg(said.fixedProblems).arg(rows);
    if (kind == CAT_UNWRITABLE)
        return ran ? QStringLiteral("%1 unwritable song(s) not fixed\uff0cplease check them if exist in your computer.").arg(rows)
                   : QStringLiteral("Scanned %1 song(s), %2 song(s) unwritable,check them if exist in your computer.")
                         .arg(tracks).arg(rows);
    const QString field = kind == CAT_ARTWORK ? QStringLiteral("artwork") : kind == CAT_ARTIST ? QStringLiteral("artist")
                                                                                            : QStringLiteral("album");
    return ran ? QStringLiteral("Fixed %1 song(s) without %2. Still %3 song(s) not fixed.").arg(present).arg(field).arg(rows - present)
               : QStringLiteral("Scanned %1 song(s), %2 song(s) without %3.").arg(tracks).arg(rows).arg(field);
}

// The song highlighted in the list shown; null when none is.
void* HighlightedTrack(CAnalyReport& report)
{
    if (auto* tree = qobject_cast<QTreeWidget*>(report.ListStack()->currentWidget()))
        return tree->currentItem() ? static_cast<CTreeItem*>(tree->currentItem())->GetID() : nullptr;
    QListWidgetItem* tile = report.ArtworkList()->currentItem();
    return tile ? static_cast<CListItem*>(tile)->GetID() : nullptr;
}

// Makes the last row of the category's list current, as a click on it does.
void* ChooseLastRow(CAnalyReport& report, int kind)
{
    if (kind == CAT_ARTWORK) {
        QListWidget* grid = report.ArtworkList();
        grid->setCurrentItem(grid->item(grid->count() - 1));
    } else {
        auto* tree = static_cast<QTreeWidget*>(report.ListStack()->currentWidget());
        tree->setCurrentItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
    }
    return HighlightedTrack(report);
}

// Empty when the editor is shown, open, on track; else what it shows.
QString EditorOn(CMainUI& window, void* track)
{
    CModifyMusicInfo* editor = window.findChild<CAnalyReport*>()->ModifyInfo();
    if (!editor->isVisible())
        return QStringLiteral("the editor is hidden");
    if (editor->isHidden())
        return QStringLiteral("the editor's detail area is collapsed");
    const tagMMusicInfo* original = InfoOf(window.MusicLink(), track, INFO_ORIGINAL);
    const tagMMusicInfo* working = InfoOf(window.MusicLink(), track, INFO_NEW);
    CLineEdit* left = EditorField(*editor, QStringLiteral("Orginal Tag Name"));
    CLineEdit* right = EditorField(*editor, QStringLiteral("New Tag Name"));
    if (!original || !working || !left || !right)
        return QStringLiteral("no track or no name fields");
    // New Tag shows what an apply writes: the song's own title, unless it
    // has none or the settings replace titles.
    const int replace = CConfig::instance()->Replace;
    const bool replaced = (replace & OPT_REPLACE_META) && (replace & MF_TITLE);
    const QString applied = original->strName.isEmpty() || replaced ? working->strName : original->strName;
    if (left->text() != original->strName || right->text() != applied)
        return QStringLiteral("it shows \"%1\" / \"%2\", not \"%3\" / \"%4\"")
            .arg(left->text(), right->text(), original->strName, applied);
    return QString();
}

} // namespace

class TestFixAllWindow : public QObject
{
    Q_OBJECT

    FakeService m_fake;
    QTemporaryDir m_music;
    // Lookups still to answer "no match"; the rest find the song.
    std::atomic<int> m_unknownLookups{0};
    int m_iTracks = 0;  // of the report's source, complete ones included
    QList<Song> m_lastSongs;  // as the last stage checked left them

    // The report of the known songs, the cut one, a complete one (whose row
    // the analysis's save drops, though the score still weighs it), songs
    // that lack only their artwork (or, tagged as extra is, more) and, as
    // source says, missing ones, on its Fix All button.
    bool StartReport(CMainUI& window, const QString& source, const QTemporaryDir& songs, int artworkOnly = 0,
                     const QString& extra = QStringLiteral("id3v1-only.mp3"))
    {
        QStringList files;
        for (const QString& name : kKnownSongs + QStringList{kUnknownSong})
            files << songs.filePath(name);
        const QByteArray whole = testenv::readAll(testenv::fixture(QStringLiteral("untagged.mp3")));
        if (!CopyKnownSongs(songs) || !testenv::writeAll(files.last(), whole.left(whole.size() / 2))
            || !MakeMusicFolder(songs.path(), {{QStringLiteral("whole.mp3"), QStringLiteral("id3v2-cover.mp3")}}))
            return false;
        for (int i = 0; i < artworkOnly; ++i) {
            files << songs.filePath(QStringLiteral("tagged %1.mp3").arg(i));
            if (!QFile::copy(testenv::fixture(extra), files.last()))
                return false;
        }
        window.show();
        if (source == QLatin1String("files")) {
            m_iTracks = int(files.size()) + 1;
            window.LoadStartParam({songs.path()}, g_strDBName, RUN_FILES);
        } else {
            if (source == QLatin1String("library with missing files"))
                files << songs.filePath(QStringLiteral("gone 0.mp3")) << songs.filePath(QStringLiteral("gone 1.mp3"));
            m_iTracks = int(files.size()) + 1;
            const QString xml = songs.filePath(QStringLiteral("Library.xml"));
            if (!MakeLibrary(xml, files, int(files.size()), songs.filePath(QStringLiteral("whole.mp3"))))
                return false;
            window.LoadStartParam({xml}, g_strDBName, RUN_ITUNES);
        }
        return WaitForReport(window) && ButtonPage(window) == BP_FIXALL
            && QTest::qWaitFor([&] { return window.findChild<CAnalyReport*>()->PendingDeliveries() == 0; }, kWaitMs);
    }

    // Save Project, Home and Load Saved Result of the same file, as a
    // person goes back to a run the next day.
    static bool SaveAndReopen(CMainUI& window, const QString& project)
    {
        ModalWatch answers([&](QWidget* modal) {
            return AnswerFileDialog(modal, project) || PressMessageButton(modal, QStringLiteral("Yes"));
        });
        MenuAction(window, QStringLiteral("Save Project"))->trigger();
        if (!WaitForDiskStep(window) || !QFile::exists(project))
            return false;
        Button(window, "main_gohome")->click();
        if (!WaitForIdle(window))
            return false;
        Button(window, "load_obj")->click();
        return WaitForReport(window) && ButtonPage(window) == BP_APPLY;
    }

    // The next stage's work, to its end.
    bool Reach(CMainUI& window, const QString& stage, const QString& project)
    {
        if (stage == QLatin1String("Load Saved Result"))
            return SaveAndReopen(window, project);
        if (stage == kApply) {
            const QString readOnly = QFileInfo(project).dir().filePath(kReadOnlySong);
            QFile::setPermissions(readOnly, QFile::ReadOwner);
            Button(window, "main_applybut")->click();
            const bool ended = WaitForStage(window, MW_APPLY, SUB_FINISHED);
            QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner);
            return ended;
        }
        // One known song is not found the first time: Refix finds it.
        m_unknownLookups = stage == QLatin1String("Fix All") ? 1 : 0;
        QAbstractButton* run = stage == QLatin1String("Fix All") ? static_cast<QAbstractButton*>(Button(window, "main_fixallbut"))
                                                                 : Named<QAbstractButton>(window, "MainUIRetry");
        if (!run->isVisible())
            return false;
        run->click();
        return WaitForStage(window, MW_APPLY, SUB_NONE);
    }

    // Once stage has ended: the score and the last word count what the
    // engine holds (after an apply, what the files hold), and only a run
    // that left nothing open is congratulated. Then every category is
    // picked, "Unwritable Items" right after the first, and a song of it:
    // its summary and badge count the same (the check only with nothing
    // open), and the editor shows the song highlighted, never one of the
    // list shown before.
    void CheckStage(CMainUI& window, const QString& stage, const QString& scoreAtTheSave)
    {
        CAnalyReport& report = *window.findChild<CAnalyReport*>();
        window.MusicLink()->WaitForSaveToDB();
        const QList<Song> songs = stage == kApply ? AppliedSongs(window.MusicLink(), m_lastSongs)
                                                  : EngineSongs(window.MusicLink());
        m_lastSongs = songs;
        const Said said(songs);
        // Every song but the complete one has a problem.
        QCOMPARE(int(songs.size()), m_iTracks - 1);
        QCOMPARE(ShownScore(window), said.Score(m_iTracks));
        if (!scoreAtTheSave.isEmpty())
            QCOMPARE(ScoreText(window), scoreAtTheSave);
        const bool ran = stage == QLatin1String("Fix All") || stage == QLatin1String("Refix") || stage == kApply;
        auto summaryOf = [&](int kind) {
            const int field = FieldOf(kind);
            // Before a run a category lists every song lacking its field;
            // after it those the lookups found it for, the others being
            // unrecognized.
            int rows = kind == CAT_UNWRITABLE ? said.missing : kind == CAT_UNRECOGNIZED ? said.incomplete : 0;
            int present = 0;
            for (const Song& song : songs) {
                rows += (song.fields & field) && (!ran || (song.found & field)) ? 1 : 0;
                present += (song.fields & song.present & field) ? 1 : 0;
            }
            return std::make_tuple(rows, present, Summary(kind, ran, m_iTracks, rows, present, said));
        };
        if (stage == kStages.first())
            QCOMPARE(StatusText(window),
                     std::get<2>(summaryOf(static_cast<CTypeTreeItem*>(report.TypeTree()->currentItem())->m_iType)));
        else if (stage == kApply)
            QCOMPARE(StatusText(window), said.Applied());
        else
            QCOMPARE(StatusText(window), said.Status());
        if (ran)
            QVERIFY2(Congratulates(window) == (said.open == 0),
                     qPrintable(QStringLiteral("tip \"%1\", picture \"%2\"").arg(TipText(window), PhaseAnimation(window))));
        QList<CTypeTreeItem*> rows;
        for (int i = 0; i < report.TypeTree()->topLevelItemCount(); ++i)
            rows << static_cast<CTypeTreeItem*>(report.TypeTree()->topLevelItem(i));
        std::stable_partition(rows.begin(), rows.end(), [](CTypeTreeItem* row) { return row->m_iType == CAT_UNWRITABLE; });
        QVERIFY(rows.size() > 1);
        std::swap(rows[0], rows[1]);
        if (report.TypeTree()->currentItem() == rows.first())
            report.TypeTree()->setCurrentItem(rows.last());
        for (CTypeTreeItem* row : std::as_const(rows)) {
            const int kind = row->m_iType;
            const int field = FieldOf(kind);
            report.TypeTree()->setCurrentItem(row);
            const auto [expected, present, summary] = summaryOf(kind);
            const QString name = row->text(2) + QStringLiteral(", after ") + stage + QStringLiteral(": ");
            QCOMPARE(StatusText(window), summary);
            // The badge counts the songs left open; the unrecognized one, its songs.
            QCOMPARE(row->QuantityWidget()->CountText(),
                     QString::number(kind == CAT_UNRECOGNIZED ? expected : expected - present));
            const bool nothingOpen = field && present == expected;
            QVERIFY2((row->QuantityWidget()->CurrentPage() == 1) == (ran && nothingOpen),
                     qPrintable(name + QStringLiteral("badge page %1").arg(row->QuantityWidget()->CurrentPage())));
            // The apply collapses the editor; a pick does not open it again.
            const QString picked = stage == kApply ? QString() : EditorOn(window, HighlightedTrack(report));
            QVERIFY2(picked.isEmpty(), qPrintable(name + QStringLiteral("picked, ") + picked));
            void* chosen = ChooseLastRow(report, kind);
            const QString shown = stage == kApply ? QString() : EditorOn(window, chosen);
            QVERIFY2(shown.isEmpty(), qPrintable(name + shown));
        }
    }

private slots:
    void initTestCase()
    {
        using namespace lookupfakes;
        useFakeServices(m_fake);
        m_fake.answerWith(lookupPath(), [this](const SeenRequest&) {
            return FakeAnswer::json(lookupAnswer(m_unknownLookups.fetch_sub(1) <= 0));
        });
        m_fake.answer(recordingPath(), FakeAnswer::json(recordingDetails("1999-05-04", "Rock")));
        m_fake.answer(frontPath(kAlbumGroup), FakeAnswer::image(noiseJpeg(5)));
        // The album a library's song keeps, which the settings do not
        // replace by the one found, is found too, with that cover.
        m_fake.answerWith(searchPath(), albumsAskedFor({kAlbumGroup}));
        QVERIFY(m_music.isValid());
        QVERIFY(CopyKnownSongs(m_music));
        const QByteArray whole = testenv::readAll(testenv::fixture(QStringLiteral("untagged.mp3")));
        QVERIFY(testenv::writeAll(m_music.filePath(kUnknownSong), whole.left(whole.size() / 2)));
        ForgetWorkingDatabase();
    }

    void fixAllThenApply()
    {
        CMainUI window;
        window.show();
        window.LoadStartParam({m_music.path()}, g_strDBName, RUN_FILES);
        QVERIFY(QTest::qWaitFor([&] { return IsFinished(window, MW_ANALYSING); }, kWaitMs));
        auto* report = window.findChild<CAnalyReport*>();
        QVERIFY(report);
        QTRY_COMPARE_WITH_TIMEOUT(report->PendingDeliveries(), 0, kWaitMs);
        QCOMPARE(report->ArtworkList()->count(), kKnown + 1);

        Button(window, "main_fixallbut")->click();
        // The end of the fixing puts the window before its apply.
        QVERIFY(QTest::qWaitFor([&] { return window.State().iState == MW_APPLY; }, kWaitMs));
        QCOMPARE(topLevelTexts(report->ArtistTree(), 2), QStringList(kKnown, QStringLiteral("Artist")));
        QCOMPARE(topLevelTexts(report->AlbumTree(), 3), QStringList(kKnown, QStringLiteral("Album")));
        QCOMPARE(report->ArtworkList()->m_iSuccessNum, kKnown);
        QCOMPARE(report->UnrecognizedTree()->topLevelItemCount(), 1);
        QCOMPARE(report->UnrecognizedTree()->topLevelItem(0)->text(2), QStringLiteral("song 3"));
        QCOMPARE(report->UnrecognizedTree()->topLevelItem(0)->text(4), QStringLiteral("Unknown Artist"));
        QCOMPARE(report->UnrecognizedTree()->topLevelItem(0)->text(5), QStringLiteral("Unknown Album"));
        // Three songs fixed in three categories each; the unknown one still
        // lacks its artwork, artist and album.
        QCOMPARE(StatusText(window), QStringLiteral("Fixed 3 song(s), 9 problem(s). Still 3 problem(s) not fixed."));
        // The titles are the songs' own, their files' names: the settings
        // replace no title, so the one found is never written, nor shown.
        QStringList titles = topLevelTexts(report->ArtistTree(), 0);
        titles.sort();
        QCOMPARE(titles, (QStringList{QStringLiteral("song 0"), QStringLiteral("song 1"), QStringLiteral("song 2")}));

        // An apply question, should the settings ask for one, is answered yes.
        ModalWatch watch([](QWidget* modal) { return PressMessageButton(modal, QStringLiteral("Yes")); });
        Button(window, "main_applybut")->click();
        QVERIFY(QTest::qWaitFor([&] { return IsFinished(window, MW_APPLY); }, kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(StatusText(window), QStringLiteral("Results applyed. You can try fix again."), kWaitMs);
        for (const QString& name : kKnownSongs + QStringList{kUnknownSong}) {
            const tagread::Fields tags = tagread::fields(m_music.filePath(name));
            const bool known = name != kUnknownSong;
            QCOMPARE(tags.artist, known ? QStringLiteral("Artist") : QString());
            QCOMPARE(tags.album, known ? QStringLiteral("Album") : QString());
            QCOMPARE(tags.year, known ? 1999u : 0u);
            QCOMPARE(tags.genre, known ? QStringLiteral("Rock") : QString());
            if (name.endsWith(QLatin1String(".mp3")))
                QCOMPARE(tagread::mp3Picture(m_music.filePath(name)), known ? lookupfakes::noiseJpeg(5) : QByteArray());
        }
        QCOMPARE(QDir(CConfig::instance()->GetMusicPath()).entryList({QStringLiteral("*.wav")}, QDir::Files),
                 QStringList());
        QCOMPARE(report->IsNeedApply(), false);
    }

    // The apply thread reads the working copies: a title typed into the
    // open editor reaches the file. A read-only song is counted in the
    // window's last word and still waits to be applied.
    void applyWritesTheOpenEditAndCountsFailures()
    {
        QTemporaryDir songs;
        QVERIFY(CopyKnownSongs(songs));
        const QString edited = songs.filePath(kKnownSongs.at(0));
        const QString locked = songs.filePath(kKnownSongs.at(1));
        ForgetWorkingDatabase();
        CMainUI window;
        CAnalyReport* report = FixAllOf(window, songs.path());
        QVERIFY(report);
        QCOMPARE(report->ArtworkList()->m_iSuccessNum, kKnown);

        CListItem* tile = TileOf(*report, edited);
        QVERIFY(tile);
        CModifyMusicInfo* editor = report->ModifyInfo();
        if (editor->isHidden())
            editor->EditHide();
        editor->SetItem(tile->GetAbsenceType(), tile->GetID());
        CLineEdit* title = EditorField(*editor, QStringLiteral("New Tag Name"));
        QVERIFY(title);
        title->setText(QStringLiteral("Typed Title"));
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner));
        CConfig::instance()->Replace = OPT_REPLACE_META | MF_TITLE;
        ModalWatch watch([](QWidget* modal) { return PressMessageButton(modal, QStringLiteral("Yes")); });
        Button(window, "main_applybut")->click();
        QVERIFY(QTest::qWaitFor([&] { return IsFinished(window, MW_APPLY); }, kWaitMs));
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
        CConfig::instance()->Replace = 0x01000C00;

        QCOMPARE(watch.handled, 1);
        QCOMPARE(tagread::fields(edited).title, QStringLiteral("Typed Title"));
        QCOMPARE(tagread::fields(edited).artist, QStringLiteral("Artist"));
        QCOMPARE(tagread::fields(locked).artist, QString());
        QCOMPARE(StatusText(window), QStringLiteral("1 song(s) could not be written. Please check that the files are "
                                                    "writable. The other results were applied."));
        QCOMPARE(report->IsNeedApply(), true);
        QCOMPARE(ButtonPage(window), int(BP_APPLY));
    }

    // After an apply nothing waits; a hand edit in any category then waits
    // to be applied, so the close asks, and Ignore keeps the working
    // database with the edit, also with the score at 100. A typed value
    // emptied again leaves the song its own: nothing waits, the close does
    // not ask, and the run is over.
    void handEditAfterTheApplyWaits_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("field");         // of New Tag
        QTest::addColumn<QStringList>("values");    // typed there in turn, each taken in
        QTest::addColumn<bool>("waits");
        const QStringList title{QStringLiteral("Typed Title")};
        QTest::newRow("artwork grid") << "artwork" << "Name" << title << true;
        QTest::newRow("artist tree") << "artist" << "Name" << title << true;
        QTest::newRow("album tree") << "album" << "Name" << title << true;
        QTest::newRow("artist tree, a typed artist emptied again")
            << "artist" << "Artist" << QStringList{QStringLiteral("Typed Artist"), QString()} << false;
    }

    void handEditAfterTheApplyWaits()
    {
        QFETCH(QString, category);
        QFETCH(QString, field);
        QFETCH(QStringList, values);
        QFETCH(bool, waits);
        QTemporaryDir songs;
        CMainUI window;
        CAnalyReport* report = FixAllOfKnownSongs(window, songs);
        QVERIFY(report);
        Button(window, "main_applybut")->click();
        QVERIFY(QTest::qWaitFor([&] { return IsFinished(window, MW_APPLY); }, kWaitMs));
        QCOMPARE(ScoreText(window), QStringLiteral("100"));
        QVERIFY(!report->IsNeedApply());

        // The category, then the song's row, as the user picks them.
        const QString edited = songs.filePath(kKnownSongs.at(0));
        const int kind = category == QLatin1String("artwork") ? CAT_ARTWORK
                       : category == QLatin1String("artist")  ? CAT_ARTIST
                                                               : CAT_ALBUM;
        report->TypeTree()->setCurrentItem(report->TypeRow(kind));
        if (kind == CAT_ARTWORK) {
            report->ArtworkList()->setCurrentItem(nullptr);
            report->ArtworkList()->setCurrentItem(TileOf(*report, edited));
        } else {
            QTreeWidget* tree = kind == CAT_ARTIST ? report->ArtistTree() : report->AlbumTree();
            QTreeWidgetItem* row = nullptr;
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                if (static_cast<CTreeItem*>(tree->topLevelItem(i))->GetPath() == edited)
                    row = tree->topLevelItem(i);
            QVERIFY(row);
            tree->setCurrentItem(nullptr);
            tree->setCurrentItem(row);
        }
        CModifyMusicInfo* editor = report->ModifyInfo();
        if (editor->isHidden())
            editor->EditHide();
        CLineEdit* title = EditorField(*editor, QStringLiteral("New Tag Name"));
        QVERIFY(title);
        // The song keeps its own title: the settings replace no title found.
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QStringLiteral("song 0"), kWaitMs);
        QStringList asked;
        ModalWatch watch([&](QWidget* modal) {
            QString seen;
            const bool pressed = PressMessageButton(modal, QStringLiteral("Ignore"), &seen)
                              || PressMessageButton(modal, QStringLiteral("OK"), &seen);
            asked << seen;
            return pressed;
        });
        for (const QString& value : values) {
            if (editor->isHidden())
                editor->EditHide();
            EditorField(*editor, QStringLiteral("New Tag ") + field)->setText(value);
            editor->EditHide();
        }
        // An emptied field that the song holds a value of its own for says so.
        if (values.last().isEmpty())
            QCOMPARE(asked, QStringList{QStringLiteral("The artist of \"song 0\" cannot be emptied: the song keeps its own, "
                                                       "\"Artist\".|")});
        QCOMPARE(report->IsNeedApply(), waits);

        QVERIFY(CloseWindow(window));
        const QString question = QStringLiteral("Do you want to apply the new results?|");
        QCOMPARE(asked.contains(question), waits);
        QCOMPARE(QFile::exists(g_strDBName), waits);
        ForgetWorkingDatabase();
    }

    // The user's last word on a song is what Apply writes, and what its
    // row and New Tag show: an artist found and emptied stays empty, and
    // its row open; a typed artist unticked after is kept in New Tag,
    // unwritten, its row open; a found artist unticked is shown nowhere;
    // one typed after the untick ticks the song again. Steps on song 0's row
    // of "Songs Without Artist", after Fix All found every artist. An artist
    // typed takes the found album's cover from the song, its tile open.
    void theUsersLastWordIsApplied_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");    // New Tag's artist of song 0 before the apply
        QTest::addColumn<bool>("ticked");      // its row's box
        QTest::addColumn<bool>("fixed");       // its row's mark
        QTest::addColumn<QString>("written");  // the artist its file holds after the apply
        QTest::addColumn<bool>("cover");       // its tile fixed, its file holding the found cover after
        const QString typed = QStringLiteral("Typed Artist");
        QTest::newRow("found artist emptied") << QStringList{"empty", "leave"} << "" << true << false << "" << true;
        QTest::newRow("typed, then unticked") << QStringList{"type", "leave", "untick"} << typed << false << false << ""
                                              << false;
        QTest::newRow("unticked, then typed") << QStringList{"untick", "type", "leave"} << typed << true << true
                                              << typed << false;
        // Held back in a saved run, the typed value is the user's to tick
        // again once the run is opened.
        QTest::newRow("typed, unticked, reopened, ticked")
            << QStringList{"type", "leave", "untick", "reopen", "untick"} << typed << true << true << typed << false;
    }

    void theUsersLastWordIsApplied()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        QFETCH(bool, ticked);
        QFETCH(bool, fixed);
        QFETCH(QString, written);
        QFETCH(bool, cover);
        QTemporaryDir songs;
        CMainUI window;
        CAnalyReport* report = FixAllOfKnownSongs(window, songs);
        QVERIFY(report);
        report->TypeTree()->setCurrentItem(report->TypeRow(CAT_ARTIST));
        QTreeWidget* tree = report->ArtistTree();
        const auto rowOf = [&](int song) -> CTreeItem* {
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                if (static_cast<CTreeItem*>(tree->topLevelItem(i))->GetPath() == songs.filePath(kKnownSongs.at(song)))
                    return static_cast<CTreeItem*>(tree->topLevelItem(i));
            return nullptr;
        };
        CModifyMusicInfo* editor = report->ModifyInfo();
        CLineEdit* artist = EditorField(*editor, QStringLiteral("New Tag Artist"));
        const auto choose = [&](int song) {
            tree->setCurrentItem(rowOf(song));
            if (editor->isHidden())
                editor->EditHide();
        };
        QVERIFY(rowOf(0) && rowOf(1) && artist);
        bool unticked = false;
        for (const QString& step : steps) {
            if (step == QLatin1String("empty") || step == QLatin1String("type")) {
                choose(0);
                QCOMPARE(artist->text(), unticked ? QString() : QStringLiteral("Artist"));
                artist->setText(step == QLatin1String("type") ? QStringLiteral("Typed Artist") : QString());
            } else if (step == QLatin1String("leave")) {
                choose(1);
            } else if (step == QLatin1String("reopen")) {
                QVERIFY(SaveAndReopen(window, songs.filePath(QStringLiteral("saved.zorvadata"))));
                QCOMPARE(window.findChild<CAnalyReport*>(), report);
                report->TypeTree()->setCurrentItem(report->TypeRow(CAT_ARTIST));
            } else {
                widgetprobe::clickCheckBox(tree, rowOf(0));
                unticked = !unticked;
            }
        }
        choose(0);
        QCOMPARE(artist->text(), shown);
        QCOMPARE(rowOf(0)->checkState(0) == Qt::Checked, ticked);
        QCOMPARE(rowOf(0)->icon(5).isNull(), !fixed);
        QCOMPARE(TileOf(*report, songs.filePath(kKnownSongs.at(0)))->GetFixState() == DS_DONE, cover);
        if (!fixed || !cover) {
            // The score and its words count the emptied field open.
            const Said said(EngineSongs(window.MusicLink()));
            QCOMPARE(StatusText(window), said.Status());
            QCOMPARE(ShownScore(window), said.Score(kKnown));
        }
        choose(1);

        ModalWatch watch([](QWidget* modal) { return PressMessageButton(modal, QStringLiteral("Yes")); });
        Button(window, "main_applybut")->click();
        QVERIFY(QTest::qWaitFor([&] { return IsFinished(window, MW_APPLY); }, kWaitMs));
        const tagread::Fields tags = tagread::fields(songs.filePath(kKnownSongs.at(0)));
        QCOMPARE(tags.artist, written);
        QCOMPARE(tagread::mp3Picture(songs.filePath(kKnownSongs.at(0))), cover ? lookupfakes::noiseJpeg(5) : QByteArray());
        // Its row is fixed where its file holds the artist.
        QCOMPARE(rowOf(0)->icon(5).isNull(), written.isEmpty());
        // The rest of the song's fix goes in as found.
        QCOMPARE(tags.album, QStringLiteral("Album"));
        ForgetWorkingDatabase();
    }

    void reportSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("stage");  // the last one; each before it is checked on the way
        for (const char* source : {"library with missing files", "library without missing files", "files"}) {
            for (const QString& stage : kStages) {
                // Without missing files the end of a run always said what
                // happened: those ends are checked on the way to the
                // reopened project.
                if (QLatin1String(source) == QLatin1String("library with missing files") || stage == kStages.first()
                    || stage == kStages.last())
                    QTest::newRow(qPrintable(QStringLiteral("%1, after %2").arg(QLatin1String(source), stage)))
                        << QString::fromLatin1(source) << stage;
            }
        }
        // A song the apply cannot write keeps its problems open.
        QTest::newRow("files, after Apply") << "files" << kApply;
    }

    // A reopened project also says what it said when it was saved.
    void reportSaysWhatHappened()
    {
        QFETCH(QString, source);
        QFETCH(QString, stage);
        QTemporaryDir songs;
        ForgetWorkingDatabase();
        CMainUI window;
        QVERIFY(StartReport(window, source, songs));
        const QStringList stages = StagesTo(stage);
        CheckStage(window, stages.first(), QString());
        for (int next = 1; next < stages.size() && !QTest::currentTestFailed(); ++next) {
            const QString score = stages.at(next) == kStages.last() ? ScoreText(window) : QString();
            QVERIFY(Reach(window, stages.at(next), songs.filePath(QStringLiteral("run.zorvadata"))));
            CheckStage(window, stages.at(next), score);
        }
        ForgetWorkingDatabase();
    }

    void fixAllWithoutAService_data()
    {
        QTest::addColumn<QString>("cut");
        QTest::addColumn<int>("artworkOnly");  // songs that lack only their artwork (or also their album), besides the others
        QTest::addColumn<QString>("said");     // the last word, after the score's
        const auto known = [](const QString& why) {
            return QStringLiteral("%1 song(s) could not be looked up because %2.").arg(kKnown).arg(why);
        };
        const QString network =
            QStringLiteral("the music information services could not be reached; please check the network connection");
        const QString noKey = QStringLiteral("no AcoustID client key is set (VESSOLIN_ACOUSTID_KEY)");
        QTest::newRow("no connection") << "connection" << 0 << known(network);
        QTest::newRow("no client key") << "key" << 0 << known(noKey);
        // The service was reached, and said no.
        QTest::newRow("client key refused") << "key refused" << 0 << known("the AcoustID client key was refused");
        QTest::newRow("proxy refused") << "proxy refused" << 0 << known("the proxy refused the connection");
        // An artist typed before is a problem fixed, in the score and in the
        // words beside it.
        QTest::newRow("no connection, an artist typed first") << "connection, typed first" << 0 << known(network);
        // Nothing was found: the apply has nothing to write, and says so.
        QTest::newRow("no connection, then Apply") << "connection, then Apply" << 0 << known(network);
        // The songs were identified; the metadata service did not answer for
        // their recordings.
        QTest::newRow("the metadata service silent")
            << "silent" << 0 << known("a music information service did not answer in time; please try again later");
        QTest::newRow("the metadata service busy twice")
            << "busy" << 0 << known("a music information service was busy; please try again later");
        // Its front answered for it: the service behind gave no answer.
        QTest::newRow("the metadata service's gateway answering 502")
            << "gateway" << 0 << known("a music information service did not answer in time; please try again later");
        // The songs were identified, but their recordings' answer could not
        // be read; the search by title and artist stands in and finds the
        // covers of two songs that lack their album too. Each such cover is
        // one problem fixed, though its song waits in "Unrecognized Songs"
        // for its album.
        QTest::newRow("the metadata service's answer unusable, covers found by the search")
            << "unusable, covers searched" << 2 << QString();
        // A song that lacks only its artwork needs no key: the search for it
        // could not reach its service.
        QTest::newRow("no client key and no connection, two songs lacking only artwork")
            << "key and connection" << 2
            << QStringLiteral("2 song(s) could not be looked up because %1. %2 song(s) could not be looked up because %3.")
                   .arg(network).arg(kKnown).arg(noKey);
        // Their search reached the service and found nothing: no match,
        // whatever kept the identification from them. The apply writes
        // nothing into any file.
        QTest::newRow("no client key, two songs lacking only artwork that no search found, then Apply")
            << "key, nothing found, then Apply" << 2 << known(noKey);
        // Only artwork is looked for. The songs were identified, but no cover
        // could be fetched, and the search found none; the first lookup
        // answers "no match".
        QTest::newRow("the cover archive unreachable")
            << "archive" << 0
            << QStringLiteral("%1 song(s) could not be looked up because the cover archive could not be reached; please "
                              "try again later.").arg(kKnown - 1);
    }

    // Points the services as cut says: nowhere, at other answering as cut
    // says, or the key away.
    static void CutServices(const QString& cut, FakeService& other)
    {
        using namespace lookupfakes;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QByteArray nowhere = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
        closed.close();
        if (cut.startsWith(QLatin1String("key")) && !cut.endsWith(QLatin1String("refused")))
            qputenv("VESSOLIN_ACOUSTID_KEY", "");
        if (cut.endsWith(QLatin1String("refused"))) {
            FakeAnswer refusal = FakeAnswer::json(documented::kPortalPage, 407);
            refusal.contentType = "text/html";
            if (cut == QLatin1String("key refused"))
                refusal = FakeAnswer::json(documented::kInvalidKey, 400);
            other.answer(lookupPath(), refusal);
            useFakeServices(other);
        } else if (cut == QLatin1String("silent") || cut == QLatin1String("busy") || cut == QLatin1String("gateway")) {
            other.answer(lookupPath(), FakeAnswer::json(lookupAnswer(true)));
            other.answer(recordingPath(), cut == QLatin1String("silent") ? FakeAnswer::never()
                                          : cut == QLatin1String("busy") ? FakeAnswer::busy(503, "0", documented::kRateLimited)
                                                                         : documented::gatewayPage(502));
            useFakeServices(other);
        } else if (cut == QLatin1String("unusable, covers searched")) {
            other.answer(lookupPath(), FakeAnswer::json(lookupAnswer(true)));
            other.answer(recordingPath(), FakeAnswer::json("{\"id\": 5"));
            other.answer(songSearchPath(), FakeAnswer::json(songSearchAnswer({kAlbumGroup})));
            other.answer(frontPath(kAlbumGroup), FakeAnswer::image(noiseJpeg(5)));
            useFakeServices(other);
        } else if (cut.contains(QLatin1String("nothing found"))) {
            other.answer(searchPath(), FakeAnswer::json(searchAnswer({})));
            useFakeServices(other);
            qputenv("VESSOLIN_ACOUSTID_KEY", "");
        } else if (cut == QLatin1String("archive")) {
            qputenv("VESSOLIN_COVERART_URL", nowhere);
            CConfig::instance()->Genernal = MF_ARTWORK | MF_FILE;
        } else if (cut.contains(QLatin1String("connection"))) {
            for (const char* name : {"VESSOLIN_ACOUSTID_URL", "VESSOLIN_MUSICBRAINZ_URL", "VESSOLIN_COVERART_URL"})
                qputenv(name, nowhere);
        }
    }

    // Every song a lookup could not complete goes to "Unrecognized Songs",
    // and the run's last word counts each once, with why; nothing
    // congratulates.
    void fixAllWithoutAService()
    {
        QFETCH(QString, cut);
        QFETCH(int, artworkOnly);
        QFETCH(QString, said);
        QTemporaryDir songs;
        ForgetWorkingDatabase();
        // The services come back for the next test however this one ends.
        struct Back {
            const FakeService& fake;
            ~Back() { lookupfakes::useFakeServices(fake); }
        } back{m_fake};
        FakeService other;
        CMainUI window;
        // So do the analysis settings, before the window's end saves them.
        struct Analysis {
            const int mask = CConfig::instance()->Genernal;
            ~Analysis() { CConfig::instance()->Genernal = mask; }
        } analysis;
        CutServices(cut, other);
        if (QTest::currentTestFailed())
            return;
        const bool partial = cut == QLatin1String("unusable, covers searched");
        QVERIFY(StartReport(window, QStringLiteral("files"), songs, artworkOnly,
                            QLatin1String(partial ? "id3v2-partial.mp3" : "id3v1-only.mp3")));
        if (cut.endsWith(QLatin1String("typed first"))) {
            CAnalyReport& report = *window.findChild<CAnalyReport*>();
            report.TypeTree()->setCurrentItem(report.TypeRow(CAT_ARTIST));
            ChooseLastRow(report, CAT_ARTIST);
            EditorField(*report.ModifyInfo(), QStringLiteral("New Tag Artist"))->setText(QStringLiteral("Typed Artist"));
            auto* tree = static_cast<QTreeWidget*>(report.ListStack()->currentWidget());
            tree->setCurrentItem(tree->topLevelItem(0));
        }
        QVERIFY(Reach(window, QStringLiteral("Fix All"), QString()));
        const Said engine(EngineSongs(window.MusicLink()));
        QCOMPARE(engine.incomplete, kKnown + 1 + artworkOnly);
        QCOMPARE(window.findChild<CAnalyReport*>()->UnrecognizedTree()->topLevelItemCount(), kKnown + 1 + artworkOnly);
        QCOMPARE(StatusText(window), said.isEmpty() ? engine.Status() : engine.Status() + QLatin1Char(' ') + said);
        QVERIFY2(!Congratulates(window), qPrintable(TipText(window)));
        // The category's own words count what the status line counted,
        // an artist typed for a song that ended there too.
        CAnalyReport& report = *window.findChild<CAnalyReport*>();
        report.TypeTree()->setCurrentItem(nullptr);
        report.TypeTree()->setCurrentItem(report.TypeRow(CAT_UNRECOGNIZED));
        QCOMPARE(StatusText(window), Summary(CAT_UNRECOGNIZED, true, m_iTracks, kKnown + 1 + artworkOnly, 0, engine));
        if (cut.endsWith(QLatin1String("then Apply"))) {
            const auto songFiles = [&] {
                QList<QByteArray> files;
                for (const QString& name : QDir(songs.path()).entryList({"*.mp3", "*.m4a"}, QDir::Files, QDir::Name))
                    files << testenv::readAll(songs.filePath(name));
                return files;
            };
            const QList<QByteArray> before = songFiles();
            Button(window, "main_applybut")->click();
            QVERIFY(WaitForStage(window, MW_APPLY, SUB_FINISHED));
            QCOMPARE(songFiles(), before);
            QCOMPARE(StatusText(window), QStringLiteral("There were no results to apply."));
            QVERIFY2(!Congratulates(window), qPrintable(TipText(window)));
            QCOMPARE(ShownScore(window), engine.Score(m_iTracks));
        }
        ForgetWorkingDatabase();
    }
};

QTEST_MAIN(TestFixAllWindow)
#include "tst_fixallwindow.moc"

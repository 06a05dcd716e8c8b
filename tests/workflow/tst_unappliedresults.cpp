// Results that were found and never applied survive the close and the next
// start, whoever found them: this run, the interrupted run it continues or
// the project it opened. The window is driven with the real engine and
// report page against the fake services on 127.0.0.1; every row reads the
// working database or the project file with SQLite of its own, and the
// songs' tags, never the window's flags.
#include "enginedb.h"
#include "filesizelimit.h"
#include "windowdriver.h"

#include "information/lineedit.h"
#include "information/modifymusicinfo.h"
#include "lookupfakes.h"
#include "option/option.h"
#include "reporter/analyreport.h"
#include "reporter/reportlists.h"
#include "reporter/typetreeitem.h"
#include "sharedimages.h"
#include "tagread.h"
#include "treeitem.h"
#include "vessolin/startui.h"
#include "vessolin/startup.h"
#include "widgetprobe.h"

#include <QCheckBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <mutex>

#include <csignal>
#include <sys/types.h>

using namespace driver;
using lookupfakes::kAlbumGroup;

namespace {

constexpr int kSongs = 8;
const QString kCloseQuestion = QStringLiteral("Do you want to apply the new results?|");
const QString kTypedAlbum = QStringLiteral("Album Typed By Hand");
// A row whose artwork waits to be written: found or dropped, not unticked,
// not applied. Read from the database itself.
const QByteArray kWaiting = "(Absence & " + QByteArray::number(MF_ARTWORK) + ") != 0 AND (State & "
                          + QByteArray::number(MF_ARTWORK) + ") = 0 AND ArtData IS NOT NULL";
// A row holding the album typed by hand: the new album, not yet the one
// its file has.
const QByteArray kTypedWaiting = "Album = '" + kTypedAlbum.toUtf8() + "' AND AlbumOld IS NOT '"
                               + kTypedAlbum.toUtf8() + "'";

// The words that refuse the situation's edit as typed; empty where it may
// be stored.
QString Refusal(const QString& situation)
{
    if (situation.contains(QLatin1String("empty title")))
        return QStringLiteral("Please, music title cannot be empty.");
    if (situation.startsWith(QLatin1String("year 10000")))
        return QStringLiteral("Please, the year must be a number from 1 to 9999.");
    return QString();
}

// The actions whose result is an album typed by hand, not a picture.
bool TypesAlbum(const QString& action) { return action == QLatin1String("open album"); }
// An edit left open in the editor when the run is left.
bool LeftOpen(const QString& action) { return action.startsWith(QLatin1String("open ")); }

// The rows of the action's kind waiting in the database at path.
int CountWaiting(const QString& path, const QString& action)
{
    return mmtest::countRows(path, TypesAlbum(action) ? kTypedWaiting : kWaiting);
}

// The same; none when the database is gone.
int WaitingIn(const QString& path, const QString& action)
{
    return QFile::exists(path) ? CountWaiting(path, action) : 0;
}

QString SongName(int i) { return QStringLiteral("song %1.mp3").arg(i); }

CAnalyReport* Report(CMainUI& window) { return window.findChild<CAnalyReport*>(); }

CListItem* Tile(CMainUI& window, const QString& path)
{
    QListWidget* grid = Report(window)->ArtworkList();
    for (int i = 0; i < grid->count(); ++i) {
        auto* tile = static_cast<CListItem*>(grid->item(i));
        if (tile->GetPath() == path)
            return tile;
    }
    return nullptr;
}

// A press on the tile's tick, where a person's mouse goes.
bool ClickTick(CMainUI& window, CListItem* tile)
{
    QListWidget* grid = Report(window)->ArtworkList();
    if (!tile)
        return false;
    grid->scrollToItem(tile);
    const Qt::CheckState before = tile->GetCheckState();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualItemRect(tile).topLeft() + QPoint(15, 25));
    return tile->GetCheckState() != before;
}

// The close's question and the start's, answered as a row asks; every
// question seen is kept.
class Answers
{
public:
    explicit Answers(const QString& project) : file(project) {}
    QString file;            // the file every panel is answered with
    QString close;           // the close's answer
    QStringList asked;
    QStringList confirmed;   // the questions answered Yes
    QString started;         // the start's question, once answered Continue
    bool Act(QWidget* modal)
    {
        QString seen;
        if (PressMessageButton(modal, QStringLiteral("Continue"), &seen)) {
            started = seen;
            return true;
        }
        // A failure said on the way is no answer of the row's: it is seen.
        if (PressMessageButton(modal, close, &seen) || PressMessageButton(modal, QStringLiteral("OK"), &seen)) {
            asked << seen;
            return true;
        }
        if (PressMessageButton(modal, QStringLiteral("Yes"), &seen)) {
            confirmed << seen;
            return true;
        }
        return AnswerFileDialog(modal, file);
    }
};

// The settings a row runs with, put back when it ends: an album typed by
// hand is written only where the settings replace albums, and a continued
// run finds nothing new where they no longer ask for artwork.
class Settings
{
public:
    explicit Settings(bool replaceAlbums)
        : m_replace(CConfig::instance()->Replace), m_analysis(CConfig::instance()->Genernal)
    {
        if (replaceAlbums)
            CConfig::instance()->Replace |= OPT_REPLACE_META | MF_ALBUM;
    }
    void SkipArtwork() { CConfig::instance()->Genernal &= ~MF_ARTWORK; }
    ~Settings()
    {
        CConfig::instance()->Replace = m_replace;
        CConfig::instance()->Genernal = m_analysis;
    }

private:
    int m_replace;
    int m_analysis;
};

// The unrecognized tree's column of a song's title, where a person clicks
// to choose the song.
constexpr int kTitleColumn = 2;
constexpr int kArtistColumn = 4;

CModifyMusicInfo* Editor(CMainUI& window) { return Report(window)->ModifyInfo(); }

CLineEdit* EditorField(CMainUI& window, const QString& name)
{
    for (CLineEdit* field : Editor(window)->findChildren<CLineEdit*>())
        if (field->accessibleName() == QLatin1String("New Tag ") + name)
            return field;
    return nullptr;
}

// The editor's Hide button pressed, then a moment later its Show button.
void HideAndShow(CMainUI& window)
{
    auto* button = Editor(window)->findChild<QPushButton*>(QStringLiteral("InfoHideBut"));
    QTest::mouseClick(button, Qt::LeftButton);
    EventLoopTurns(window);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The action's edit in the open editor: the album typed, or a picture
// dropped on New Tag's.
void MakeEdit(CMainUI& window, const QString& action)
{
    if (TypesAlbum(action)) {
        EditorField(window, QStringLiteral("Album"))->setText(kTypedAlbum);
        return;
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(testenv::fixture(QStringLiteral("cover.jpg")))});
    QWidget* target = Editor(window)->findChild<QWidget*>(QStringLiteral("NewArtwork"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// The list of songs the report shows now: a tree, or null for the grid.
QTreeWidget* ShownTree(CMainUI& window)
{
    return qobject_cast<QTreeWidget*>(Report(window)->ListStack()->currentWidget());
}

// The files of the rows of the list shown, in order, or of those
// highlighted once what the last press began has ended.
QStringList ShownSongs(CMainUI& window, bool highlighted = false)
{
    QStringList paths;
    QTreeWidget* tree = ShownTree(window);
    QListWidget* grid = Report(window)->ArtworkList();
    if (highlighted && EventLoopTurns(window)) {
        for (QTreeWidgetItem* row : tree ? tree->selectedItems() : QList<QTreeWidgetItem*>())
            paths << static_cast<CTreeItem*>(row)->GetPath();
        for (QListWidgetItem* tile : tree ? QList<QListWidgetItem*>() : grid->selectedItems())
            paths << static_cast<CListItem*>(tile)->GetPath();
    }
    for (int i = 0; !highlighted && i < (tree ? tree->topLevelItemCount() : grid->count()); ++i)
        paths << (tree ? static_cast<CTreeItem*>(tree->topLevelItem(i))->GetPath()
                       : static_cast<CListItem*>(grid->item(i))->GetPath());
    return paths;
}

QStringList Highlighted(CMainUI& window)
{
    QStringList names;
    for (const QString& path : ShownSongs(window, true))
        names << QFileInfo(path).fileName();
    return names;
}

// A press on the song's row where a person's mouse goes: the middle of its
// tile, or its title in a tree.
bool ClickSong(CMainUI& window, const QString& path)
{
    const int row = int(ShownSongs(window).indexOf(path));
    QTreeWidget* tree = ShownTree(window);
    QListWidget* grid = Report(window)->ArtworkList();
    if (row < 0)
        return false;
    if (tree) {
        tree->scrollToItem(tree->topLevelItem(row));
        const QPoint at(tree->header()->sectionViewportPosition(kTitleColumn) + 4,
                        tree->visualItemRect(tree->topLevelItem(row)).center().y());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    } else {
        grid->scrollToItem(grid->item(row));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualItemRect(grid->item(row)).center());
    }
    return true;
}

// The views' songs: two with every field but a cover, four with a title and
// an artist but no album nor cover; the lookup knows each under another
// title and artist. Ready: each a cover found, the partial ones an album.
constexpr int kPartialSongs = 4;
const QList<QPair<QString, QString>> kViewSongs{{"own 0.mp3", "id3v1-only.mp3"}, {"own 1.mp3", "id3v1-only.mp3"},
                                                {"partial 0.mp3", "id3v2-partial.mp3"},
                                                {"partial 1.mp3", "id3v2-partial.mp3"},
                                                {"partial 2.mp3", "id3v2-partial.mp3"},
                                                {"partial 3.mp3", "id3v2-partial.mp3"}};
const QString kViewsReady = QStringLiteral("Fixed 6 song(s), 10 problem(s). The results are ready to apply.");
QString Partial(int i) { return QStringLiteral("partial %1.mp3").arg(i); }

// What the user does before the apply: value typed into New Tag's title,
// artist or album of a partial song (empty: the found value emptied),
// chosen in the album list, then presses on its box there (one: untick);
// what that field of its file holds after the apply; and the value New Tag
// holds back unwritten, the one view that shows what no file holds.
struct ViewEdit
{
    const char* name;
    const char* field;
    const char* value;
    int boxPresses;
    const char* fileHolds;
    const char* heldBack;
};
const ViewEdit kViewEdits[] = {
    {"nothing typed", nullptr, nullptr, 0, nullptr, nullptr},
    {"a field typed", "title", "Typed Title", 0, "Typed Title", nullptr},
    {"a field emptied", "album", "", 0, "", nullptr},
    {"a typed field unticked", "album", "Typed Album", 1, "", "Typed Album"},
    {"a found field unticked", "album", nullptr, 1, "", nullptr},
    {"an album typed", "album", "Typed Album", 0, "Typed Album", nullptr},
    {"a found field ticked again", "album", nullptr, 2, nullptr, nullptr},
};
enum { kNothing, kTitleTyped, kEmptied, kTypedUnticked, kFoundUnticked, kAlbumTyped, kTickedAgain };

// The album list's whole-list ticks and presses between the edits and the
// apply, as a person makes them: its menu's "Uncheck All" or "Check All",
// or a press on each row's title.
void TickAlbumList(CMainUI& window, const QStringList& steps)
{
    QTreeWidget* albums = Report(window)->AlbumTree();
    Report(window)->TypeTree()->setCurrentItem(Report(window)->TypeRow(CAT_ALBUM));
    for (const QString& step : steps) {
        if (step == QLatin1String("clicks")) {
            // On the title, beside the box: the row is chosen, not ticked.
            for (int i = 0; i < albums->topLevelItemCount(); ++i) {
                const QRect row = albums->visualItemRect(albums->topLevelItem(i));
                QTest::mouseClick(albums->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint(albums->header()->sectionSize(0) / 2, row.center().y()));
            }
        } else {
            MenuAction(*albums, step == QLatin1String("check all") ? QStringLiteral("Check All")
                                                                   : QStringLiteral("Uncheck All"))
                ->trigger();
        }
    }
}

// New Tag's field of a song's title, artist or album.
CLineEdit* NewTag(CMainUI& window, const QString& field)
{
    return EditorField(window, field == QLatin1String("title") ? QStringLiteral("Name")
                                                               : field.at(0).toUpper() + field.mid(1));
}

void OpenEditor(CMainUI& window)
{
    if (Editor(window)->isHidden())
        QTest::mouseClick(Editor(window)->findChild<QPushButton*>(QStringLiteral("InfoHideBut")), Qt::LeftButton);
}

// What every view shows of the songs, as "song|field|view" to value: each
// tile with its tool tip and name, each row of the category lists, and New
// Tag of each song chosen by a press on its tile.
QMap<QString, QString> ShownNow(CMainUI& window)
{
    QMap<QString, QString> shown;
    const auto add = [&shown](const QString& path, const char* field, const QString& view, const QString& value) {
        shown.insert(QStringLiteral("%1|%2|%3").arg(QFileInfo(path).fileName(), QLatin1String(field), view), value);
    };
    QListWidget* grid = Report(window)->ArtworkList();
    for (int i = 0; i < grid->count(); ++i) {
        auto* tile = static_cast<CListItem*>(grid->item(i));
        add(tile->GetPath(), "title", "tile", tile->text());
        add(tile->GetPath(), "title", "tile's tool tip", tile->toolTip());
        add(tile->GetPath(), "title", "tile's name", tile->data(Qt::AccessibleTextRole).toString());
    }
    for (QTreeWidget* tree : {Report(window)->ArtistTree(), Report(window)->AlbumTree()}) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            auto* row = static_cast<CTreeItem*>(tree->topLevelItem(i));
            const QString view = tree->accessibleName() + QStringLiteral(" row");
            add(row->GetPath(), "title", view, row->text(0));
            add(row->GetPath(), "title", view + QStringLiteral("'s tool tip"), row->toolTip(0));
            add(row->GetPath(), "artist", view, row->text(2));
            add(row->GetPath(), "album", view, row->text(3));
        }
    }
    Report(window)->TypeTree()->setCurrentItem(Report(window)->TypeRow(CAT_ARTWORK));
    for (const QString& path : ShownSongs(window)) {
        ClickSong(window, path);
        OpenEditor(window);
        for (const char* field : {"title", "artist", "album"})
            add(path, field, QStringLiteral("New Tag"), NewTag(window, QLatin1String(field))->text());
    }
    return shown;
}

constexpr int kDisplaySongs = 12;

// The display row's library, of songs without covers or artists.
bool MakeDisplayLibrary(const QString& folder)
{
    QList<QPair<QString, QString>> songs;
    QStringList files;
    for (int i = 0; i < kDisplaySongs; ++i) {
        songs.append({SongName(i), QStringLiteral("id3v1-only.mp3")});
        files << folder + QLatin1Char('/') + SongName(i);
    }
    return MakeMusicFolder(folder, songs) && MakeLibrary(folder + QStringLiteral("/Library.xml"), files, kDisplaySongs);
}

// The child of the display row: the window on the display DISPLAY names
// finds the artists and covers of the library in folder, then applies
// them, saying "writing" at the first song, which waits until the display
// server (process server) has gone: the apply writes the others while the
// display's loss ends the program. Its event loop runs as the program's
// does.
int DisplayChild(QApplication& app, const QString& folder, pid_t server)
{
    CConfig::instance()->Replace = 0x01000C00;
    CMainUI window;
    window.show();
    window.LoadStartParam({folder + QStringLiteral("/Library.xml")}, g_strDBName, RUN_ITUNES);
    if (!WaitForReport(window))
        return 3;
    Button(window, "main_fixallbut")->click();
    if (!WaitForStage(window, MW_APPLY, SUB_NONE))
        return 4;
    window.MusicLink()->SetDiskWorkHook([server](CMusicLink::EDiskWork work) {
        if (work != CMusicLink::DW_SONG_WRITE)
            return;
        static std::once_flag said;
        std::call_once(said, [server] {
            std::printf("writing\n");
            std::fflush(stdout);
            const QDeadlineTimer deadline(kWaitMs);
            while (::kill(server, 0) == 0 && !deadline.hasExpired())
                QThread::msleep(1);
        });
    });
    window.ApplyiTunes();
    RunEventLoop(app);
    return 5;
}

} // namespace

class TestUnappliedResults : public QObject
{
    Q_OBJECT

    FakeService m_fake;
    // One window for the whole run, as the application has: the engine's
    // online side starts once per process.
    std::unique_ptr<CMainUI> m_pWindow;
    // One folder of songs for every row: an interrupted run's database
    // names their files. Each row writes them anew, without pictures.
    QTemporaryDir m_songs;
    QTemporaryDir m_projects;
    // The database an interrupted run left after each action, made once.
    QHash<QString, QByteArray> m_interrupted;
    // The views' songs, and the database of a run that found them all.
    QTemporaryDir m_viewSongs;
    QByteArray m_viewsFound;

    QString Song(int i) const { return m_songs.filePath(SongName(i)); }

    bool MakeSongs()
    {
        QList<QPair<QString, QString>> songs;
        for (int i = 0; i < kSongs; ++i)
            songs.append({SongName(i), QStringLiteral("id3v1-only.mp3")});
        return MakeMusicFolder(m_songs.path(), songs);
    }

    // The songs whose files hold the action's result now: a picture, or
    // the album typed by hand.
    QStringList Written(const QString& action) const
    {
        QStringList names;
        for (int i = 0; i < kSongs; ++i) {
            const bool holds = TypesAlbum(action) ? tagread::fields(Song(i)).album == kTypedAlbum
                                                  : !tagread::mp3Picture(Song(i)).isEmpty();
            if (holds)
                names << SongName(i);
        }
        return names;
    }

    // The songs an action leaves with a result waiting: Fix All finds every
    // cover; an edit drops a picture on song 0 alone, or types its album;
    // the undo takes back the covers found for songs 0 and 1, then gives
    // song 0's back.
    static QStringList WithResults(const QString& action)
    {
        QStringList names;
        for (int i = 0; i < kSongs; ++i) {
            const bool found = action == QLatin1String("fix all") || action == QLatin1String("undo");
            const bool takenBack = action == QLatin1String("undo") && i == 1;
            if ((found && !takenBack) || i == 0)
                names << SongName(i);
        }
        return names;
    }

    bool GoHome(CMainUI& window)
    {
        // Home's question comes after the editor's open edit is stored.
        ModalWatch home([](QWidget* modal) { return PressMessageButton(modal, QStringLiteral("Yes")); });
        if (window.State().iState != MW_IDLE || window.State().bDuplicatePage)
            Button(window, "main_gohome")->click();
        return WaitForIdle(window);
    }

    bool StartReport(CMainUI& window)
    {
        window.show();
        window.LoadStartParam({m_songs.path()}, g_strDBName, RUN_FILES);
        return WaitForReport(window) && ButtonPage(window) == BP_FIXALL;
    }

    bool Act(CMainUI& window, const QString& action)
    {
        CAnalyReport* report = Report(window);
        const bool edits = action == QLatin1String("edit") || LeftOpen(action);
        if (!edits) {
            Button(window, "main_fixallbut")->click();
            if (!WaitForStage(window, MW_APPLY, SUB_NONE))
                return false;
        }
        report->TypeTree()->setCurrentItem(report->TypeRow(CAT_ARTWORK));
        if (action == QLatin1String("undo"))
            return ClickTick(window, Tile(window, Song(0))) && ClickTick(window, Tile(window, Song(1)))
                && ClickTick(window, Tile(window, Song(0)));
        if (!edits)
            return true;
        // The editor of song 0, open: a picture dropped on it, or its album
        // typed. Collapsing the editor commits; an edit left open is still
        // in the editor alone.
        CListItem* tile = Tile(window, Song(0));
        CModifyMusicInfo* editor = report->ModifyInfo();
        if (!tile || !editor)
            return false;
        if (editor->isHidden())
            editor->EditHide();
        editor->SetItem(tile->GetAbsenceType(), tile->GetID());
        MakeEdit(window, action);
        if (LeftOpen(action))
            return !editor->isHidden() && CountWaiting(g_strDBName, action) == 0;
        editor->EditHide();
        return editor->isHidden();
    }

    // What a run interrupted after action left (as a crash leaves it): its
    // working database, with the action's results waiting. An edit left
    // open is made in the run that continues: the interrupted one only
    // found the songs.
    QByteArray Interrupted(CMainUI& window, const QString& action)
    {
        if (!m_interrupted.contains(action)) {
            if (!StartReport(window) || (!LeftOpen(action) && !Act(window, action)))
                return QByteArray();
            window.MusicLink()->WaitForSaveToDB();
            const int waiting = LeftOpen(action) ? 0 : int(WithResults(action).size());
            if (CountWaiting(g_strDBName, action) != waiting)
                return QByteArray();
            m_interrupted.insert(action, testenv::readAll(g_strDBName));
            if (!GoHome(window))
                return QByteArray();
        }
        return m_interrupted.value(action);
    }

    // The start screen offers the working database as an interrupted run;
    // Continue shows its report.
    static bool ContinueRun(CMainUI& window, Answers& answers, const QByteArray& database)
    {
        if (!testenv::writeAll(g_strDBName, database))
            return false;
        answers.started.clear();
        window.StartUI()->CheckingIsSave();
        return QTest::qWaitFor([&] { return !answers.started.isEmpty(); }, kWaitMs) && WaitForReport(window)
            && answers.started.contains(QLatin1String("Do you want to continue it?"));
    }

    static bool OpenProject(CMainUI& window)
    {
        Button(window, "load_obj")->click();
        return WaitForReport(window) && ButtonPage(window) == BP_APPLY;
    }

    // The run's report with the action done: a fresh run, the run an
    // interrupted one left (continued from the start screen, or opened as
    // the project answers' file names), there without anything found anew
    // when the settings no longer ask for artwork. An edit left open is
    // made in the run reached.
    bool Reach(CMainUI& window, const QString& run, const QString& action, Answers& answers, Settings& settings,
               bool act = true)
    {
        if (run == QLatin1String("fresh run"))
            return StartReport(window) && (!act || Act(window, action));
        const QByteArray interrupted = Interrupted(window, action);
        if (interrupted.isEmpty() || !MakeSongs())
            return false;
        if (run.endsWith(QLatin1String("nothing new found")))
            settings.SkipArtwork();
        const bool reached = run == QLatin1String("opened project")
                                 ? testenv::writeAll(answers.file, interrupted) && OpenProject(window)
                                 : ContinueRun(window, answers, interrupted);
        return reached && (!act || !LeftOpen(action) || Act(window, action));
    }

    // The songs whose rows in the database at path hold the action's
    // result: which songs got it, by their files' places.
    QStringList SongsHolding(const QString& path, const QString& action) const
    {
        QStringList names;
        for (int i = 0; i < kSongs && QFile::exists(path); ++i) {
            const QByteArray where = (TypesAlbum(action) ? kTypedWaiting : kWaiting) + " AND Location = '"
                                   + Song(i).toUtf8() + "'";
            if (mmtest::countRows(path, where) > 0)
                names << SongName(i);
        }
        return names;
    }

    void AnswerEveryLookup()
    {
        m_fake.answer(lookupfakes::lookupPath(), FakeAnswer::json(lookupfakes::lookupAnswer(true)));
        m_fake.answerWith(lookupfakes::searchPath(), lookupfakes::albumsAskedFor({kAlbumGroup}));
    }

    // Fix All where no song is recognized and no cover found: every song
    // lands in "Unrecognized Songs", which is then shown.
    bool FixAllUnrecognized(CMainUI& window)
    {
        m_fake.answer(lookupfakes::lookupPath(), FakeAnswer::json(lookupfakes::lookupAnswer(false)));
        m_fake.answer(lookupfakes::searchPath(), FakeAnswer::json(lookupfakes::searchAnswer({})));
        Button(window, "main_fixallbut")->click();
        CFailedTreeWidget* tree = Report(window)->UnrecognizedTree();
        const bool moved = QTest::qWaitFor([&] {
            return window.State().iState == MW_APPLY && !IsWorking(window.State()) && !window.State().bMovingFailed
                && tree->topLevelItemCount() == kSongs;
        }, kWaitMs);
        AnswerEveryLookup();
        Report(window)->TypeTree()->setCurrentItem(Report(window)->TypeRow(CAT_UNRECOGNIZED));
        return moved && ShownTree(window) == tree;
    }

    // The run's report, a song chosen by a press on its row and the
    // action's edit made in the editor, as the situation has it: chosen is
    // the song the editor shows, holding the songs that get an edit. Empty
    // when so; else what went otherwise.
    QString ReachEdit(CMainUI& window, const QString& run, const QString& action, const QString& situation,
                      Answers& answers, Settings& settings, QString& chosen, QStringList& holding)
    {
        if (situation == QLatin1String("re-sorted")) {
            // Sorted by artist, the song given one moves to the end of the
            // list under the press on the next row.
            if (!StartReport(window) || !FixAllUnrecognized(window))
                return QStringLiteral("no unrecognized songs");
            ShownTree(window)->sortByColumn(kArtistColumn, Qt::AscendingOrder);
            const QStringList rows = ShownSongs(window);
            if (!ClickSong(window, rows.at(0)))
                return QStringLiteral("no first row");
            EditorField(window, QStringLiteral("Artist"))->setText(QStringLiteral("Zed Band"));
            if (!ClickSong(window, rows.at(1)))
                return QStringLiteral("no second row");
            const QString clicked = QFileInfo(rows.at(1)).fileName();
            if (Highlighted(window) != QStringList{clicked})
                return QStringLiteral("%1 highlighted after a press on %2")
                    .arg(Highlighted(window).join(QStringLiteral(", ")), clicked);
            chosen = clicked;
            holding = {chosen};
        } else if (situation == QLatin1String("the last song leaves the list")) {
            // A cover completes each song, and a press on the next row
            // takes it out of the list; the last one's waits open.
            if (!StartReport(window) || !FixAllUnrecognized(window))
                return QStringLiteral("no unrecognized songs");
            const QStringList rows = ShownSongs(window);
            for (const QString& row : rows) {
                if (!ClickSong(window, row))
                    return QStringLiteral("no row of ") + row;
                MakeEdit(window, QStringLiteral("open picture"));
            }
            if (ShownSongs(window) != QStringList{rows.last()})
                return QStringLiteral("%1 songs listed").arg(ShownSongs(window).size());
            chosen = QFileInfo(rows.last()).fileName();
            holding.clear();
            for (const QString& row : rows)
                holding << QFileInfo(row).fileName();
            holding.sort();
        } else if (situation.startsWith(QLatin1String("left the list"))) {
            if (!StartReport(window) || !FixAllUnrecognized(window))
                return QStringLiteral("no unrecognized songs");
            const QStringList rows = ShownSongs(window);
            // A cover completes the first row's song: it leaves the list.
            if (!ClickSong(window, rows.at(0)))
                return QStringLiteral("no first row");
            MakeEdit(window, QStringLiteral("open picture"));
            const bool hidden = situation.endsWith(QLatin1String("while hidden"));
            if (hidden)
                HideAndShow(window);
            else if (!ClickSong(window, rows.at(1)))
                return QStringLiteral("no second row");
            const QStringList seen = Highlighted(window);
            if (ShownSongs(window).contains(rows.at(0)))
                return QStringLiteral("the completed song is still listed");
            const QString clicked = QFileInfo(rows.at(1)).fileName();
            if (seen.size() != 1 || (!hidden && seen.first() != clicked))
                return QStringLiteral("%1 highlighted after a press on %2").arg(seen.join(QStringLiteral(", ")), clicked);
            chosen = seen.first();
            holding = {chosen};
            if (!TypesAlbum(action))
                holding = QStringList{QFileInfo(rows.at(0)).fileName(), chosen};
            holding.sort();
        } else {
            const bool found = situation == QLatin1String("found values");
            if (!(found ? StartReport(window) && Act(window, QStringLiteral("fix all"))
                        : Reach(window, run, action, answers, settings, false)))
                return QStringLiteral("no report");
            Report(window)->TypeTree()->setCurrentItem(Report(window)->TypeRow(CAT_ARTWORK));
            if (!ClickSong(window, Song(0)))
                return QStringLiteral("no tile of song 0");
            if (situation == QLatin1String("hide and show"))
                HideAndShow(window);
            // What the apply writes: with the replace option off, the song's
            // own fields, not the ones found.
            const tagread::Fields own = tagread::fields(Song(0));
            const QStringList shown{EditorField(window, QStringLiteral("Name"))->text(),
                                    EditorField(window, QStringLiteral("Artist"))->text(),
                                    EditorField(window, QStringLiteral("Album"))->text(),
                                    EditorField(window, QStringLiteral("Year"))->text()};
            const QStringList written{own.title, own.artist, own.album, QString::number(own.year)};
            if (found && shown != written)
                return QStringLiteral("New Tag shows %1").arg(shown.join(QStringLiteral(", ")));
            chosen = SongName(0);
            holding = {chosen};
        }
        if (Editor(window)->isHidden())
            return QStringLiteral("the editor is collapsed");
        MakeEdit(window, action);
        if (situation.contains(QLatin1String("empty title")))
            EditorField(window, QStringLiteral("Name"))->setText(QString());
        else if (situation.startsWith(QLatin1String("year 10000")))
            EditorField(window, QStringLiteral("Year"))->setText(QStringLiteral("10000"));
        return QString();
    }

    // Leaves the edit by the way: a press on another song's row, Apply,
    // the close (answered closeAnswer), Save Project or Home. False when the
    // step neither ended nor stopped.
    bool TakeWay(CMainUI& window, const QString& way, Answers& answers, const QString& saved, const QString& chosen,
                 const QString& closeAnswer = QStringLiteral("Ignore"))
    {
        const auto settled = [&] { return !window.State().bDiskStep && !window.State().bGoingHome; };
        if (way == QLatin1String("row change")) {
            for (const QString& path : ShownSongs(window))
                if (QFileInfo(path).fileName() != chosen)
                    return ClickSong(window, path);
            return false;
        }
        if (way == QLatin1String("category change")) {
            QTreeWidget* categories = Report(window)->TypeTree();
            QTreeWidgetItem* before = categories->currentItem();
            QTreeWidgetItem* other = nullptr;
            for (int i = 0; i < categories->topLevelItemCount() && !other; ++i)
                if (categories->topLevelItem(i) != before)
                    other = categories->topLevelItem(i);
            if (!other)
                return false;
            const qsizetype asked = answers.asked.size();
            // Where a person's mouse goes: the category's caption.
            categories->scrollToItem(other);
            QTest::mouseClick(categories->viewport(), Qt::LeftButton, Qt::NoModifier,
                              categories->visualItemRect(other).center());
            // Refused, the pick is undone once it has ended.
            return QTest::qWaitFor([&] {
                return categories->currentItem() == (answers.asked.size() > asked ? before : other);
            }, kWaitMs);
        }
        if (way == QLatin1String("preview stopped")) {
            QTreeWidget* tree = ShownTree(window);
            if (!tree || !tree->currentItem())
                return false;
            Report(window)->PlayMusic(tree->currentItem(), PS_STOPPED);
            return true;
        }
        if (way == QLatin1String("Fix All") || way == QLatin1String("Refix")) {
            Button(window, way == QLatin1String("Fix All") ? "main_fixallbut" : "MainUIRetry")->click();
            return QTest::qWaitFor([&] {
                return settled() && window.State().iState == MW_APPLY && !IsWorking(window.State())
                    && !window.State().bMovingFailed;
            }, kWaitMs);
        }
        if (way == QLatin1String("Apply")) {
            window.ApplyiTunes();
            return QTest::qWaitFor([&] {
                return settled() && !(window.State().iState == MW_APPLY && IsWorking(window.State()));
            }, kWaitMs);
        }
        if (way == QLatin1String("close")) {
            answers.close = closeAnswer;
            window.close();
            return QTest::qWaitFor([&] { return !window.isVisible() || settled(); }, kWaitMs);
        }
        if (way == QLatin1String("Save Project")) {
            answers.file = saved;
            MenuAction(window, QStringLiteral("Save Project"))->trigger();
        } else {
            Button(window, "main_gohome")->click();
        }
        return QTest::qWaitFor(settled, kWaitMs);
    }

    // Where the way leaves the edit, read by itself: the working database,
    // the songs' tags, the saved or the opened project.
    QStringList Landed(const QString& way, const QString& action, const QString& saved, const QString& opened)
    {
        if (way == QLatin1String("Apply"))
            return Written(action);
        return SongsHolding(way == QLatin1String("Save Project") ? saved
                            : way == QLatin1String("Home")       ? opened
                                                                 : g_strDBName,
                            action);
    }

    // The step stopped where the user can still act, the edit of chosen on
    // screen and nowhere else yet. Empty when so.
    QString StepStopped(CMainUI& window, const QString& way, const QString& action, const QString& saved,
                        const QString& opened, const QString& chosen)
    {
        if ((way == QLatin1String("row change") || way == QLatin1String("category change"))
            && Highlighted(window) != QStringList{chosen})
            return QStringLiteral("the highlight left the edited song: ") + Highlighted(window).join(QLatin1Char(' '));
        if (way == QLatin1String("close") && !window.isVisible())
            return QStringLiteral("the window closed");
        if (way == QLatin1String("Save Project") && QFile::exists(saved))
            return QStringLiteral("the project was saved");
        if (way == QLatin1String("Home") && PageIndex(window) != CMainUI::PAGE_REPORT)
            return QStringLiteral("Home went on");
        if (Landed(way, action, saved, opened).contains(chosen))
            return QStringLiteral("the edit landed");
        if (Editor(window)->isHidden())
            return QStringLiteral("the editor collapsed");
        if (TypesAlbum(action) && EditorField(window, QStringLiteral("Album"))->text() != kTypedAlbum)
            return QStringLiteral("the typed album is gone from the editor");
        return QString();
    }

    // Closes the window with the answer; Apply closes it once the apply
    // has ended. An edit left open goes into the run before the question.
    static bool CloseWith(CMainUI& window, Answers& answers, const QString& answer)
    {
        answers.close = answer;
        const qsizetype asked = answers.asked.size();
        window.close();
        if (answer == QLatin1String("Cancel"))
            return QTest::qWaitFor([&] { return answers.asked.size() > asked; }, kWaitMs) && window.isVisible()
                && !window.State().bDiskStep;
        return QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs);
    }

    // The views' report after Fix All found every song: in a fresh run, in
    // the run an interrupted one left, continued or opened as a project.
    bool ReachViews(CMainUI& window, const QString& run, Answers& answers)
    {
        const auto fixAll = [&] {
            window.LoadStartParam({m_viewSongs.path()}, g_strDBName, RUN_FILES);
            if (!WaitForReport(window))
                return false;
            Button(window, "main_fixallbut")->click();
            return WaitForStage(window, MW_APPLY, SUB_NONE);
        };
        window.show();
        if (!MakeMusicFolder(m_viewSongs.path(), kViewSongs))
            return false;
        if (run == QLatin1String("fresh run"))
            return fixAll();
        if (m_viewsFound.isEmpty()) {
            if (!fixAll())
                return false;
            window.MusicLink()->WaitForSaveToDB();
            m_viewsFound = testenv::readAll(g_strDBName);
            if (!GoHome(window) || !MakeMusicFolder(m_viewSongs.path(), kViewSongs))
                return false;
        }
        return run == QLatin1String("opened project")
                   ? testenv::writeAll(answers.file, m_viewsFound) && OpenProject(window)
                   : ContinueRun(window, answers, m_viewsFound);
    }

    // The edit of the partial song, made as a person makes it; a press on
    // the next partial song's row takes it in.
    bool MakeViewEdit(CMainUI& window, const ViewEdit& edit, int song)
    {
        if (!edit.field)
            return true;
        Report(window)->TypeTree()->setCurrentItem(Report(window)->TypeRow(CAT_ALBUM));
        if (!ClickSong(window, m_viewSongs.filePath(Partial(song))))
            return false;
        OpenEditor(window);
        // Typed and left open: the untick comes while the typing is on screen.
        if (edit.value)
            NewTag(window, QLatin1String(edit.field))->setText(QLatin1String(edit.value));
        for (int press = 0; press < edit.boxPresses; ++press)
            widgetprobe::clickCheckBox(ShownTree(window), ShownTree(window)->currentItem());
        return ClickSong(window, m_viewSongs.filePath(Partial((song + 1) % kPartialSongs)));
    }

    // The views that disagree with what the songs' files hold; a row names
    // a missing artist or album. New Tag shows an edit's value held back.
    QStringList Disagreeing(const QMap<QString, QString>& shown, const QList<int>& edits) const
    {
        QHash<QString, QString> heldBack;
        for (int song = 0; song < edits.size(); ++song)
            if (const ViewEdit& edit = kViewEdits[edits.at(song)]; edit.heldBack)
                heldBack.insert(QStringLiteral("%1|%2|New Tag").arg(Partial(song), QLatin1String(edit.field)),
                                QLatin1String(edit.heldBack));
        QStringList wrong;
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            const QStringList key = it.key().split(QLatin1Char('|'));  // song, field, view
            const tagread::Fields tags = tagread::fields(m_viewSongs.filePath(key.at(0)));
            const QHash<QString, QString> fields{{"title", tags.title}, {"artist", tags.artist}, {"album", tags.album}};
            QString holds = fields.value(key.at(1));
            if (holds.isEmpty() && key.at(1) != QLatin1String("title") && key.at(2) != QLatin1String("New Tag"))
                holds = QStringLiteral("Unknown ") + (key.at(1) == QLatin1String("artist") ? "Artist" : "Album");
            if (heldBack.contains(it.key()) && it.value() != heldBack.value(it.key()))
                wrong << QStringLiteral("%1 shows \"%2\", not the value held back").arg(it.key(), it.value());
            else if (!heldBack.contains(it.key()) && it.value() != holds)
                wrong << QStringLiteral("%1 shows \"%2\", the file holds \"%3\"").arg(it.key(), it.value(), holds);
        }
        return wrong;
    }

    // What the window marks of the songs, as "what" to value: each
    // category's summary and what its badge shows (its count, "done" for
    // the check), each album row's mark, and the score.
    static QMap<QString, QString> MarksNow(CMainUI& window)
    {
        QMap<QString, QString> marks;
        for (int kind : {CAT_ALBUM, CAT_ARTWORK}) {
            CTypeTreeItem* category = Report(window)->TypeRow(kind);
            // Picked anew, as a click does, also where it is current.
            Report(window)->TypeTree()->setCurrentItem(nullptr);
            Report(window)->TypeTree()->setCurrentItem(category);
            const QString name = category->text(2);
            const CQuantityWidget* badge = category->QuantityWidget();
            const int page = badge ? badge->CurrentPage() : -1;
            marks.insert(name + QStringLiteral("|summary"), StatusText(window));
            const QString shown = page == 0   ? badge->CountText()
                                  : page == 1 ? QStringLiteral("done")
                                              : QStringLiteral("page %1").arg(page);
            // A screen reader hears what the badge shows, from its cell.
            const QString said = category->data(3, Qt::AccessibleTextRole).toString().toLower();
            marks.insert(name + QStringLiteral("|badge"), said == shown ? shown : shown + " read out as " + said);
        }
        QTreeWidget* albums = Report(window)->AlbumTree();
        for (int i = 0; i < albums->topLevelItemCount(); ++i) {
            auto* row = static_cast<CTreeItem*>(albums->topLevelItem(i));
            const bool fixed = g_pOK && row->icon(5).cacheKey() == g_pOK->cacheKey();
            marks.insert(QFileInfo(row->GetPath()).fileName() + QStringLiteral("|mark"),
                         fixed ? QStringLiteral("fixed") : QString());
        }
        marks.insert(QStringLiteral("score"), ShownScore(window));
        return marks;
    }

    // The marks that disagree with the files: a category's songs whose file
    // holds its field fixed, its badge counting the others, its check where
    // there are none; an album row marked fixed where its file holds the
    // album; the score full where every file holds every field. Before the
    // apply the summaries are of the run, finished here or not, and a
    // category not finished here counts 0 where nothing is open.
    QStringList MarksDisagreeing(CMainUI& window, const QMap<QString, QString>& marks, bool applied,
                                 bool& everyFieldWritten) const
    {
        QStringList wrong;
        const auto expect = [&](const QString& what, const QString& value) {
            if (marks.value(what) != value)
                wrong << QStringLiteral("%1 is \"%2\", the files say \"%3\"").arg(what, marks.value(what), value);
        };
        everyFieldWritten = true;
        for (int kind : {CAT_ALBUM, CAT_ARTWORK}) {
            CTypeTreeItem* category = Report(window)->TypeRow(kind);
            Report(window)->TypeTree()->setCurrentItem(category);
            const QStringList songs = ShownSongs(window);
            int holding = 0;
            for (const QString& path : songs) {
                const bool holds = kind == CAT_ALBUM ? !tagread::fields(path).album.isEmpty()
                                                     : !tagread::mp3Picture(path).isEmpty();
                holding += holds ? 1 : 0;
                if (kind == CAT_ALBUM)
                    expect(QFileInfo(path).fileName() + QStringLiteral("|mark"), holds ? QStringLiteral("fixed") : QString());
            }
            if (songs.isEmpty())
                wrong << category->text(2) + QStringLiteral(" lists no song");
            everyFieldWritten = everyFieldWritten && holding == songs.size();
            const QString name = category->text(2);
            const int open = int(songs.size()) - holding;
            if (open > 0 || applied || marks.value(name + QStringLiteral("|badge")) != QLatin1String("0"))
                expect(name + QStringLiteral("|badge"), open > 0 ? QString::number(open) : QStringLiteral("done"));
            if (applied)
                expect(name + QStringLiteral("|summary"),
                       QStringLiteral("Fixed %1 song(s) without %2. Still %3 song(s) not fixed.")
                           .arg(holding).arg(QLatin1String(kind == CAT_ALBUM ? "album" : "artwork")).arg(open));
        }
        if ((marks.value(QStringLiteral("score")) == QLatin1String("100")) != everyFieldWritten)
            wrong << QStringLiteral("the score is %1").arg(marks.value(QStringLiteral("score")));
        return wrong;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fake.port() != 0);
        lookupfakes::useFakeServices(m_fake);
        AnswerEveryLookup();
        m_fake.answer(lookupfakes::recordingPath(),
                      FakeAnswer::json(lookupfakes::recordingDetails("1999-05-04", "Rock")));
        m_fake.answer(lookupfakes::frontPath(kAlbumGroup), FakeAnswer::image(lookupfakes::noiseJpeg(5)));
        ForgetWorkingDatabase();
        CConfig::instance()->Replace = 0x01000C00;
        m_pWindow = std::make_unique<CMainUI>();
    }

    void cleanupTestCase() { m_pWindow.reset(); }

    void init()
    {
        m_pWindow->show();
        QVERIFY(GoHome(*m_pWindow));
        ForgetWorkingDatabase();
        QVERIFY(MakeSongs());
    }

    void resultsSurviveTheCloseAndTheNextStart_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer");
        const auto add = [](const char* run, const char* action, const char* answer) {
            const QString row = QStringLiteral("%1, %2, %3").arg(QLatin1String(run), QLatin1String(action),
                                                                 QLatin1String(answer));
            QTest::newRow(qPrintable(row)) << QString::fromLatin1(run) << QString::fromLatin1(action)
                                           << QString::fromLatin1(answer);
        };
        for (const char* answer : {"Apply", "Ignore", "Cancel"}) {
            for (const char* run : {"fresh run", "continued run", "opened project"})
                for (const char* action : {"fix all", "edit", "undo", "open picture", "open album"})
                    add(run, action, answer);
            // The covers wait, but the analysis settings no longer ask for
            // artwork: the walk finds nothing to show.
            add("continued run, nothing new found", "fix all", answer);
        }
    }

    // The close asks whoever found the results, and about an edit still
    // open in the editor. Apply writes them into the songs; Ignore leaves
    // them where the run keeps them (the working database, or the opened
    // project) for the next start, whose close asks again; Cancel changes
    // nothing. The working database goes only when nothing waits in it and
    // the score is full.
    void resultsSurviveTheCloseAndTheNextStart()
    {
        QFETCH(QString, run);
        QFETCH(QString, action);
        QFETCH(QString, answer);
        CMainUI& window = *m_pWindow;
        const bool opened = run == QLatin1String("opened project");
        const bool nothingNew = run.endsWith(QLatin1String("nothing new found"));
        const QString project = m_projects.filePath(QStringLiteral("run.zorvadata"));
        const QStringList results = WithResults(action);
        // Where the run keeps what waits.
        const QString keeper = opened ? project : g_strDBName;
        Answers answers(project);
        ModalWatch watch([&](QWidget* modal) { return answers.Act(modal); });
        // Back before the window's end saves the settings.
        Settings settings(TypesAlbum(action));
        QVERIFY(Reach(window, run, action, answers, settings));
        if (opened && !nothingNew) {
            // The reopened project's score counts what its results leave
            // open (every cover found: nothing), and the advice beside it is
            // for the score shown: none at 100, where the results only wait
            // to be applied.
            const QString score = ShownScore(window);
            if (action == QLatin1String("fix all"))
                QCOMPARE(score, QStringLiteral("100"));
            QVERIFY2(score == QLatin1String("100") ? TipText(window).isEmpty()
                                                   : ScoreTips(score.toInt()).contains(TipText(window)),
                     qPrintable(score + QStringLiteral(": ") + TipText(window)));
        }
        if (nothingNew) {
            // Return, and where to apply what waits.
            QCOMPARE(ButtonPage(window), int(BP_TRYAGAIN));
            QVERIFY(Named<QWidget>(window, "MainUIQuitOrSave")->isVisible());
            QCOMPARE(StatusText(window),
                     QStringLiteral("%1 song(s) hold results found earlier that are not applied yet.").arg(kSongs));
            QVERIFY2(!Congratulates(window), qPrintable(TipText(window)));
            // Nor does the picture over the page: the covers are not written.
            QVERIFY(!OverlayTicks(window));
        }
        QCOMPARE(Written(action), QStringList());
        window.MusicLink()->WaitForSaveToDB();

        if (answer == QLatin1String("Cancel")) {
            QVERIFY(CloseWith(window, answers, answer));
            QCOMPARE(answers.asked, QStringList{kCloseQuestion});
            QCOMPARE(CountWaiting(g_strDBName, action), results.size());
            QCOMPARE(Written(action), QStringList());
            answers.asked.clear();
        }
        const QString closing = answer == QLatin1String("Apply") ? answer : QStringLiteral("Ignore");
        QVERIFY(CloseWith(window, answers, closing));
        QCOMPARE(answers.asked, QStringList{kCloseQuestion});
        answers.asked.clear();
        if (closing == QLatin1String("Apply")) {
            QCOMPARE(Written(action), results);
            if (action.endsWith(QLatin1String("edit")) || action == QLatin1String("open picture"))
                QCOMPARE(QImage::fromData(tagread::mp3Picture(Song(0))).size(),
                         QImage(testenv::fixture(QStringLiteral("cover.jpg"))).size());
            // Seven songs still lack their cover after an edit alone, and
            // the one whose cover the undo took back after it: the run is
            // not over, and stays.
            QCOMPARE(QFile::exists(g_strDBName), !opened && results.size() < kSongs);
            QCOMPARE(WaitingIn(keeper, action), 0);
            window.show();
            return;
        }
        QCOMPARE(Written(action), QStringList());
        QCOMPARE(QFile::exists(g_strDBName), !opened);
        QCOMPARE(CountWaiting(keeper, action), results.size());

        // The next start: the run is offered (the opened project is opened
        // again), and its close asks once more; Apply writes what waited.
        const QByteArray kept = testenv::readAll(g_strDBName);
        window.show();
        QVERIFY(GoHome(window));
        if (opened)
            QVERIFY(OpenProject(window));
        else
            QVERIFY(ContinueRun(window, answers, kept));
        QVERIFY(CloseWith(window, answers, QStringLiteral("Apply")));
        QCOMPARE(answers.asked, QStringList{kCloseQuestion});
        QCOMPARE(Written(action), results);
        QCOMPARE(WaitingIn(keeper, action), 0);
        window.show();
    }

    void openEditGoesWithTheRun_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("situation");
        const auto add = [](const char* run, const char* action, const char* way, const char* situation) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3, %4")
                                         .arg(QLatin1String(run), QLatin1String(action), QLatin1String(way),
                                              QLatin1String(situation))))
                << QString::fromLatin1(run) << QString::fromLatin1(action) << QString::fromLatin1(way)
                << QString::fromLatin1(situation);
        };
        for (const char* action : {"open picture", "open album"}) {
            for (const char* run : {"fresh run", "continued run", "opened project"})
                add(run, action, "Save Project", "plain");
            add("opened project", action, "Home", "plain");
        }
        // Hidden and shown again, the editor still holds the song it shows.
        add("fresh run", "open album", "row change", "hide and show");
        add("fresh run", "open picture", "Apply", "hide and show");
        add("fresh run", "open album", "close", "hide and show");
        // The song edited before left "Unrecognized Songs": the highlight
        // and the editor show the song pressed, or the row the list moved
        // on to while the editor was hidden.
        add("fresh run", "open album", "row change", "left the list");
        add("fresh run", "open picture", "Save Project", "left the list");
        add("fresh run", "open album", "Apply", "left the list while hidden");
        add("fresh run", "open album", "row change", "re-sorted");
        // A run or a preview puts the editor away: what was typed goes in.
        add("fresh run", "open album", "Fix All", "plain");
        add("fresh run", "open album", "Refix", "left the list");
        add("fresh run", "open album", "preview stopped", "left the list");
        // An emptied title stops the way until the user mends it.
        add("fresh run", "open album", "row change", "empty title");
        add("fresh run", "open picture", "Apply", "empty title");
        add("fresh run", "open album", "close", "empty title");
        // Only the close may go on without it, when told so; the other
        // ways out still refuse it first.
        add("fresh run", "open album", "close", "empty title, discarded");
        add("fresh run", "open album", "close", "year 10000, discarded");
        add("fresh run", "open album", "Save Project", "empty title");
        add("opened project", "open album", "Home", "empty title");
        add("fresh run", "open album", "category change", "left the list, empty title");
        // The press on another category takes the last unrecognized song
        // out of its list, and with it its category: the one pressed is
        // shown.
        add("fresh run", "open picture", "category change", "the last song leaves the list");
        // The working database has no room for the edit: said, and the way
        // stops until there is.
        add("fresh run", "open picture", "row change", "commit fails");
        add("fresh run", "open album", "close", "commit fails");
        add("fresh run", "open album", "Save Project", "commit fails");
        // A disk that stays full never keeps the user in the window: the
        // close asks, and closes without the edit when told so.
        add("fresh run", "open album", "close", "commit fails, discarded");
        // Found values the settings keep out are not shown as new; a value
        // typed over one is the user's, and written.
        add("fresh run", "open album", "Apply", "found values");
    }

    // What the user typed or dropped in the editor reaches the song the
    // user sees, or the user is told and the way waits: an edit left open
    // goes with the run (the project Save Project writes holds it, and so
    // does the opened project Home copies the run back to; reopened, the
    // project's close applies it), and so does one made after the editor
    // was hidden and shown, or after the song edited before left its list.
    void openEditGoesWithTheRun()
    {
        QFETCH(QString, run);
        QFETCH(QString, action);
        QFETCH(QString, way);
        QFETCH(QString, situation);
        CMainUI& window = *m_pWindow;
        const QString opened = m_projects.filePath(QStringLiteral("run.zorvadata"));
        const QString saved = m_projects.filePath(QStringLiteral("saved.zorvadata"));
        QFile::remove(saved);
        Answers answers(opened);
        ModalWatch watch([&](QWidget* modal) { return answers.Act(modal); });
        const bool plain = situation == QLatin1String("plain");
        Settings settings(TypesAlbum(action) && plain);
        QString chosen = SongName(0);
        QStringList holding{chosen};
        if (plain)
            QVERIFY(Reach(window, run, action, answers, settings));
        else
            QCOMPARE(ReachEdit(window, run, action, situation, answers, settings, chosen, holding), QString());

        const bool discarded = situation.endsWith(QLatin1String(", discarded"));
        const bool fails = situation.startsWith(QLatin1String("commit fails"));
        const QString refusal = Refusal(situation);
        if (fails || !refusal.isEmpty()) {
            const QString title = tagread::fields(Song(0)).title;
            // The disk fills under the edit's commit alone: the save after
            // the analysis, slow on a busy machine, has its room.
            window.MusicLink()->WaitForSaveToDB();
            for (const char* other : {"row change", "Apply", "Save Project", "Home"}) {
                if (!discarded || fails)
                    break;
                QVERIFY(TakeWay(window, QLatin1String(other), answers, saved, chosen));
                QCOMPARE(StepStopped(window, QLatin1String(other), action, saved, opened, chosen), QString());
                QCOMPARE(answers.asked, QStringList{refusal + QLatin1Char('|')});
                answers.asked.clear();
            }
            if (fails)
                filesizelimit::set(0);
            const bool settled = TakeWay(window, way, answers, saved, chosen,
                                         QLatin1String(discarded ? "Discard" : "Cancel"));
            filesizelimit::set(-1);
            QVERIFY(settled);
            const QString reason = QStringLiteral("Your changes to \"%1\" could not be stored: the disk cannot be "
                                                  "written. ").arg(title);
            const QString atClose = fails ? reason + QStringLiteral("Discard them and close the window? Cancel keeps "
                                                                    "them in the track editor.|")
                                          : refusal + QStringLiteral("|Discard your changes and close the window? "
                                                                     "Cancel keeps them in the track editor.");
            if (discarded) {
                QCOMPARE(answers.asked, QStringList{atClose});
                // The close goes on once the box's answer has returned.
                QVERIFY(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs));
                QVERIFY(QFile::exists(g_strDBName));
                QCOMPARE(Landed(way, action, saved, opened), QStringList());
                QCOMPARE(mmtest::countRows(g_strDBName, "Name = '' OR Year = '10000'"), 0);
                QCOMPARE(Written(action), QStringList());
                window.show();
                return;
            }
            QCOMPARE(StepStopped(window, way, action, saved, opened, chosen), QString());
            const QString notStored = reason + QStringLiteral("They are still in the track editor; please try again.");
            if (!fails)
                QCOMPARE(answers.asked, QStringList{way == QLatin1String("close") ? atClose : refusal + QLatin1Char('|')});
            else if (way == QLatin1String("row change"))
                QCOMPARE(answers.asked, QStringList{notStored + QLatin1Char('|')});
            else if (way == QLatin1String("close"))
                QCOMPARE(answers.asked, QStringList{atClose});
            else
                QCOMPARE(StatusText(window), notStored);
            if (fails && way == QLatin1String("close"))
                QCOMPARE(StatusText(window), notStored);
            answers.asked.clear();
            if (!fails)
                EditorField(window, QStringLiteral("Name"))->setText(title);
        }
        QVERIFY(TakeWay(window, way, answers, saved, chosen));
        QCOMPARE(Landed(way, action, saved, opened), holding);
        // Home on an opened project keeps its results there, and says so.
        if (way == QLatin1String("Home"))
            QCOMPARE(answers.confirmed.last(),
                     QStringLiteral("Are you sure you want to back to Home? The results are kept in the project "
                                    "\"%1\".|")
                         .arg(opened));
        if (way == QLatin1String("close"))
            QCOMPARE(answers.asked, QStringList{kCloseQuestion});
        if (way != QLatin1String("Save Project") && way != QLatin1String("Home")) {
            window.show();
            return;
        }
        const QString keeper = way == QLatin1String("Home") ? opened : saved;
        QVERIFY(GoHome(window));
        QCOMPARE(CountWaiting(keeper, action), holding.size());
        QCOMPARE(Written(action), QStringList());

        answers.file = keeper;
        answers.asked.clear();
        QVERIFY(OpenProject(window));
        QVERIFY(CloseWith(window, answers, QStringLiteral("Apply")));
        QCOMPARE(answers.asked, QStringList{kCloseQuestion});
        QCOMPARE(Written(action), holding);
        window.show();
    }

    // A continued run whose walk finds nothing new, its covers still
    // waiting, offers to apply them beside Return; applied, the run is over:
    // Return lets it go, and the next start offers nothing.
    void resultsLeftByAContinuedRunAreAppliedFromItsPage()
    {
        CMainUI& window = *m_pWindow;
        Answers answers(m_projects.filePath(QStringLiteral("run.zorvadata")));
        ModalWatch watch([&](QWidget* modal) { return answers.Act(modal); });
        Settings settings(false);
        QVERIFY(Reach(window, QStringLiteral("continued run, nothing new found"), QStringLiteral("fix all"), answers,
                      settings));
        QVERIFY(Named<QWidget>(window, "MainUIQuitOrSave")->isVisible());
        window.ApplyOrSave(1);
        QVERIFY(WaitForStage(window, MW_APPLY));
        QCOMPARE(Written(QStringLiteral("fix all")), WithResults(QStringLiteral("fix all")));
        QVERIFY2(Congratulates(window), qPrintable(TipText(window)));
        QCOMPARE(ButtonPage(window), int(BP_TRYAGAIN));
        QVERIFY(!Named<QWidget>(window, "MainUIQuitOrSave")->isVisible());
        Button(window, "main_selectbut")->click();
        QVERIFY(WaitForIdle(window));
        QVERIFY(!QFile::exists(g_strDBName));
        QVERIFY(answers.asked.isEmpty());
    }

    // The display goes away (the X server ends, as at a logout) while an
    // apply writes: the program ends without a crash, every song holds its
    // cover or still waits for it in the working database, and the library
    // file is whole.
    void theDisplayGoingAwayLosesNothing()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed");
        QTemporaryDir songs;
        QVERIFY(MakeDisplayLibrary(songs.path()));
        QProcess server;
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
        QVERIFY(QTest::qWaitFor([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; },
                                kWaitMs));
        const QByteArray display = server.readLine().trimmed();
        QVERIFY2(!display.isEmpty(), "Xvfb named no display");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), songs.path(), QString::number(server.processId())});
        // The fake services answer on this process's event loop.
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&] {
            said += child.readAllStandardOutput();
            return said.contains("writing") || child.state() == QProcess::NotRunning;
        }, kWaitMs));
        QVERIFY2(said.contains("writing"), qPrintable(QStringLiteral("the child ended with %1").arg(child.exitCode())));
        server.kill();
        server.waitForFinished();
        QVERIFY(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, kWaitMs));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
        int written = 0;
        for (int i = 0; i < kDisplaySongs; ++i)
            written += tagread::mp3Picture(songs.filePath(SongName(i))).isEmpty() ? 0 : 1;
        const int waiting = mmtest::countRows(g_strDBName, kWaiting);
        QVERIFY2(written + waiting >= kDisplaySongs,
                 qPrintable(QStringLiteral("%1 written, %2 waiting").arg(written).arg(waiting)));
        QCOMPARE(libraryxml::read(songs.filePath(QStringLiteral("Library.xml"))).size(), kDisplaySongs);
        ForgetWorkingDatabase();
    }

    void everyViewShowsWhatApplyWrites_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QList<int>>("edits");      // of kViewEdits, for the partial songs in turn
        QTest::addColumn<QStringList>("albumTicks");  // of TickAlbumList
        QTest::addColumn<QStringList>("ticksAfter");  // of TickAlbumList, after Apply
        const auto add = [](const char* run, bool replace, const QString& what, const QList<int>& edits,
                            const QStringList& ticks, const QStringList& after = {}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, replace %2, %3")
                                         .arg(QLatin1String(run), QLatin1String(replace ? "on" : "off"), what)))
                << QString::fromLatin1(run) << replace << edits << ticks << after;
        };
        for (const char* run : {"fresh run", "continued run", "opened project"}) {
            for (const bool replace : {false, true})
                for (int edit = kNothing; edit <= kFoundUnticked; ++edit)
                    add(run, replace, QLatin1String(kViewEdits[edit].name), {edit}, {});
            // Clicks on unticked rows mark nothing, and Check All shows
            // again what Apply writes.
            add(run, false, QStringLiteral("uncheck all, clicks, check all"), {},
                {"uncheck all", "clicks", "check all"});
            // Apply writes two of the four albums: the badge counts the two
            // left open.
            add(run, false, QStringLiteral("four albums typed, emptied, unticked, ticked again"),
                {kAlbumTyped, kEmptied, kFoundUnticked, kTickedAgain}, {});
        }
        add("fresh run", false, QStringLiteral("uncheck all"), {}, {"uncheck all"});
        add("fresh run", true, QStringLiteral("a typed field unticked, uncheck all, check all"), {kTypedUnticked},
            {"uncheck all", "check all"});
        // A fix the files hold stays fixed under a tick after Apply; one
        // left unwritten stays open.
        add("fresh run", false, QStringLiteral("uncheck all after Apply"), {}, {}, {"uncheck all"});
        add("fresh run", false, QStringLiteral("a found album unticked, uncheck all after Apply"),
            {kFoundUnticked}, {}, {"uncheck all"});
    }

    // Every view of a song shows what Apply writes, and after Apply what
    // the file holds; the categories then count what the files hold, and
    // only then does the header congratulate: before, the results are
    // ready to apply. Whoever found them, with replacing switched on in
    // Preferences or left off, whatever the ticks of a whole list.
    void everyViewShowsWhatApplyWrites()
    {
        QFETCH(QString, run);
        QFETCH(bool, replace);
        QFETCH(QList<int>, edits);
        QFETCH(QStringList, albumTicks);
        QFETCH(QStringList, ticksAfter);
        CMainUI& window = *m_pWindow;
        Answers answers(m_projects.filePath(QStringLiteral("views.zorvadata")));
        ModalWatch watch([&](QWidget* modal) { return answers.Act(modal); });
        Settings settings(false);
        QVERIFY(ReachViews(window, run, answers));
        QCOMPARE(StatusText(window), kViewsReady);
        QVERIFY2(!Congratulates(window), qPrintable(TipText(window)));
        ModalWatch preferences([](QWidget* modal) {
            auto* option = qobject_cast<COption*>(modal);
            for (QCheckBox* box : option ? option->findChildren<QCheckBox*>() : QList<QCheckBox*>())
                if (box->text() == QLatin1String("Replace original songs meta"))
                    box->click();
            return option && option->close();
        });
        if (replace)
            MenuAction(window, QStringLiteral("Preferences"))->trigger();
        QCOMPARE(bool(CConfig::instance()->Replace & OPT_REPLACE_META), replace);
        for (int song = 0; song < edits.size(); ++song)
            QVERIFY(MakeViewEdit(window, kViewEdits[edits.at(song)], song));
        TickAlbumList(window, albumTicks);
        const QMap<QString, QString> before = ShownNow(window);
        QCOMPARE(before.size(), 6 * 6 + 4 * kPartialSongs);
        const QMap<QString, QString> marksBefore = MarksNow(window);

        Button(window, "main_applybut")->click();
        QVERIFY(WaitForStage(window, MW_APPLY, SUB_FINISHED));
        const QString said = StatusText(window);
        const bool congratulated = Congratulates(window);
        QCOMPARE(Disagreeing(before, edits), QStringList());
        QCOMPARE(Disagreeing(ShownNow(window), edits), QStringList());
        bool everyFieldWritten = true;
        QCOMPARE(MarksDisagreeing(window, marksBefore, false, everyFieldWritten), QStringList());
        QCOMPARE(MarksDisagreeing(window, MarksNow(window), true, everyFieldWritten), QStringList());
        QCOMPARE(said, everyFieldWritten ? QStringLiteral("Results applyed.")
                                         : QStringLiteral("Results applyed. You can try fix again."));
        QCOMPARE(congratulated, everyFieldWritten);
        TickAlbumList(window, ticksAfter);
        QCOMPARE(MarksDisagreeing(window, MarksNow(window), true, everyFieldWritten), QStringList());
        // A tick of the whole list after the edits is the user's last word.
        for (int song = 0; song < edits.size() && albumTicks.isEmpty(); ++song) {
            const ViewEdit& made = kViewEdits[edits.at(song)];
            if (!made.fileHolds)
                continue;
            const tagread::Fields tags = tagread::fields(m_viewSongs.filePath(Partial(song)));
            const QHash<QString, QString> fields{{"title", tags.title}, {"album", tags.album}};
            QCOMPARE(fields.value(QLatin1String(made.field)), QString::fromUtf8(made.fileHolds));
        }
    }

    // Apply, answered to a close while Save Project copies the run, applies
    // once the copy has ended, and the window closes after the apply.
    void closeAnsweredApplyDuringADiskStep()
    {
        CMainUI& window = *m_pWindow;
        const QString project = m_projects.filePath(QStringLiteral("saved.zorvadata"));
        Answers answers(project);
        ModalWatch watch([&](QWidget* modal) { return answers.Act(modal); });
        QVERIFY(StartReport(window));
        QVERIFY(Act(window, QStringLiteral("fix all")));
        DiskHold hold(window.MusicLink(), CMusicLink::DW_PROJECT_COPY);
        hold.Arm();
        MenuAction(window, QStringLiteral("Save Project"))->trigger();
        QCOMPARE(hold.HeldOnAWorker(), QString());
        answers.close = QStringLiteral("Apply");
        QVERIFY(!window.close());
        QCOMPARE(answers.asked, QStringList{kCloseQuestion});
        QVERIFY(window.isVisible());
        // Asked again meanwhile, the close waits for the apply it chose.
        QVERIFY(!window.close());
        QCOMPARE(answers.asked.size(), 1);
        hold.Release();
        QVERIFY(QTest::qWaitFor([&] { return !window.isVisible(); }, kWaitMs));
        QCOMPARE(answers.asked.size(), 1);
        QCOMPARE(Written(QStringLiteral("fix all")), WithResults(QStringLiteral("fix all")));
        QCOMPARE(mmtest::countRows(project, kWaiting), kSongs);
        QVERIFY(!QFile::exists(g_strDBName));
        QVERIFY(!hold.GaveUp());
        window.show();
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0)
        return DisplayChild(app, QString::fromLocal8Bit(argv[2]), pid_t(QByteArray(argv[3]).toLongLong()));
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestUnappliedResults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_unappliedresults.moc"

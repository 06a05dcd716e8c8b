// The main window with the real engine: what the start screen and the
// header offer and how assistive tools find it, the menus and their
// enabled states, music chosen from the start screen with the keyboard
// alone, the interrupted-project question, loading a saved
// project, the cache clearing, the update schedule and what quitting
// leaves on disk.
#include "about/about.h"
#include "accessnames.h"
#include "chooserkeys.h"
#include "common.h"
#include "config.h"
#include "modalwatch.h"
#include "option/option.h"
#include "reporter/analyreport.h"
#include "reporter/typetreeitem.h"
#include "plist.h"
#include "testenv.h"
#include "urlrecorder.h"
#include "vessolin/mainui.h"
#include "vessolin/mainstate.h"
#include "vessolin/projectcopy.h"
#include "vessolin/startui.h"
#include "vessolin/startup.h"
#include "whatsnew/whatsnew.h"
#include "../update/httpreplay.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

// Gives an empty string when Qt has no accessibility interface for the object, so a missing
// interface fails a comparison with an expected name instead of crashing on a null pointer.
QString AccessibleName(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

// Every (name, role) an assistive tool sees below face.
void CollectNames(QAccessibleInterface* face, QList<QPair<QString, QAccessible::Role>>& out, int depth = 0)
{
    // The depth limit stops the walk after 41 levels, so a cycle or a very deep tree in the
    // accessibility hierarchy cannot recurse without end; anything deeper is simply not collected.
    if (!face || depth > 40)
        return;
    // Records the node before its children, so the list is in pre-order: the window first, then
    // each subtree from left to right.
    out << qMakePair(face->text(QAccessible::Name), face->role());
    for (int i = 0; i < face->childCount(); ++i)
        CollectNames(face->child(i), out, depth + 1);
}

// The first interface below face with name and role, depth first.
QAccessibleInterface* FindAccessible(QAccessibleInterface* face, const QString& name, QAccessible::Role role,
                                     int depth = 0)
{
    // Uses the same 41-level limit as CollectNames, so both helpers see the same part of the tree.
    if (!face || depth > 40)
        return nullptr;
    // Both role and name must match; a push button and a menu item with the same text, such as
    // "Settings", are told apart by the role the caller passes.
    if (face->role() == role && face->text(QAccessible::Name) == name)
        return face;
    // Searches the children in order and returns the first match from the first subtree that has
    // one, so when a name appears twice the earlier branch wins.
    for (int i = 0; i < face->childCount(); ++i) {
        if (QAccessibleInterface* found = FindAccessible(face->child(i), name, role, depth + 1))
            return found;
    }
    return nullptr;
}

// Writes each separator as "-", so an expected list can show exactly where a separator stands
// among the entries and must match it in position.
QStringList MenuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Compares the menu's title, not the action's text, and returns nullptr when no top-level menu of
// the menu bar has that title.
QMenu* MenuNamed(CMainUI& window, const QString& title)
{
    for (QAction* action : window.menuBar()->actions()) {
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return nullptr;
}

QString DataFolder()
{
    return AppDataFolder();
}

QStringList LogLines()
{
    // Reads the whole UI.log from the data folder on each call and drops empty lines, so a
    // trailing newline adds no empty entry.
    return QString::fromUtf8(testenv::readAll(DataFolder() + QStringLiteral("/UI.log")))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The texts after the log's time and thread prefix.
QStringList LogTexts()
{
    // section with start 1 and no end keeps everything from the first "]: " onward, so a message
    // that itself contains "]: " stays whole; a line without the separator gives an empty text.
    QStringList texts;
    for (const QString& line : LogLines())
        texts << line.section(QStringLiteral("]: "), 1);
    return texts;
}

// One recorded CStartUI::Complete emission, with the three signal arguments in the order the spy
// stores them: the chosen music paths, the single path, and the run mode held as an int so it
// compares directly with the mode constants.
struct Request
{
    QStringList paths;
    QString path;
    int mode = 0;
};

QList<Request> Requests(const QSignalSpy& spy)
{
    QList<Request> out;
    // Reads the mode at index 2 through value<tagMusicRunMode>() and stores it as an int, so each
    // field of Request can be compared with QCOMPARE against plain constants.
    for (const QList<QVariant>& args : spy)
        out << Request{args.at(0).toStringList(), args.at(1).toString(), args.at(2).value<tagMusicRunMode>()};
    return out;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test function of this class.
    void initTestCase()
    {
        // QSignalSpy can only record arguments of types known to the meta-type system, so the mode
        // argument of Complete must be registered before any spy on that signal is made.
        qRegisterMetaType<EMusicRunMode>("EMusicRunMode");
        // Listening for these three schemes makes links the window opens land in m_urls.opened,
        // which supportLinks compares and cleanup empties.
        m_urls.listen({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")});
        // Pins one widget style, so sizes such as the minimum window size and the badge widths in
        // categoryBadgesShowTheWholeCount do not depend on the platform's default style.
        QApplication::setStyle(QStringLiteral("Fusion"));
    }

    // Qt Test runs this after every test function. Removing the working database keeps the next
    // window from meeting an interrupted-project question it did not ask for, and clearing the
    // recorded links keeps one test's links out of another's comparison.
    void cleanup()
    {
        QFile::remove(g_strDBName);
        m_urls.opened.clear();
    }

    // Each row names a button by its object name, gives the name an assistive tool must read for
    // it, and says whether it is visible on the welcome look; the header buttons and the social
    // buttons exist but stay hidden.
    void startScreenShowsFourWaysAndSettings_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        QTest::newRow("clean") << "cleaner_obj" << "Start to Clean iTunes" << true;
        QTest::newRow("files") << "open_obj" << "Open Music Files" << true;
        QTest::newRow("load") << "load_obj" << "Load Saved Result" << true;
        QTest::newRow("duplicates") << "duplicate_obj" << "Clean-up Duplicates" << true;
        QTest::newRow("settings by its tooltip") << "set_obj" << "Settings" << true;
        QTest::newRow("facebook stays hidden") << "facebook_obj" << "Facebook" << false;
        QTest::newRow("twitter stays hidden") << "twitter_obj" << "Twitter" << false;
        QTest::newRow("header pause") << "main_cancelbut" << "Pause" << false;
        QTest::newRow("header home") << "main_gohome" << "Home" << false;
        QTest::newRow("header fix all") << "main_fixallbut" << "Fix All" << false;
        QTest::newRow("header apply") << "main_applybut" << "Apply" << false;
        QTest::newRow("header try again") << "main_selectbut" << "Try Again" << false;
        QTest::newRow("header scan") << "main_scanbut" << "Scan" << false;
        QTest::newRow("header remove") << "main_removebut" << "Remove" << false;
        QTest::newRow("refix") << "MainUIRetry" << "Refix" << false;
    }

    // Assistive tools find every button by its name as a push button,
    // walking the window's accessibility tree, not the widget tree.
    void startScreenShowsFourWaysAndSettings()
    {
        QFETCH(QString, object);
        QFETCH(QString, name);
        QFETCH(bool, shown);
        // A fresh window per row, so no row sees the state another row left behind.
        CMainUI window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* button = window.findChild<QAbstractButton*>(object);
        QVERIFY(button);
        QCOMPARE(AccessibleName(button), name);
        QCOMPARE(button->isVisible(), shown);
        // Every listed button, shown or hidden, takes no keyboard focus.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        if (!shown)
            return;
        // Only shown buttons are looked for in the accessibility tree; hidden ones are checked by
        // their name and focus policy alone.
        QList<QPair<QString, QAccessible::Role>> names;
        CollectNames(QAccessible::queryAccessibleInterface(&window), names);
        QVERIFY2(names.contains(qMakePair(name, QAccessible::Button)), qPrintable(name));
    }

    void windowStartsOnTheWelcomeLook()
    {
        CMainUI window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The stacked widgets are found by object name, so renaming one in the window breaks these
        // lookups.
        auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("MainUIPages"));
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("StartUIName"));
        QCOMPARE(window.findChild<QStackedWidget*>(QStringLiteral("MainUIHeader"))->currentIndex(),
                 int(CMainUI::HEADER_WELCOME));
        QCOMPARE(window.findChild<QStackedWidget*>(QStringLiteral("MainUIButtons"))->currentIndex(),
                 int(BP_PAUSE));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("MainUIScoreOEM"))->text(), QStringLiteral("100"));
        // The exact least size also fixes the narrowest layout that
        // categoryBadgesShowTheWholeCount draws in.
        QVERIFY(window.minimumSize() == QSize(920, 463));
        // Collects each page's accessible name in stack order, so the comparison checks both the
        // names and the index each page sits at.
        QStringList pageNames;
        for (int i = 0; i < pages->count(); ++i)
            pageNames << AccessibleName(pages->widget(i));
        QCOMPARE(pageNames, (QStringList{QStringLiteral("LoadListPage"), QStringLiteral("AnalyReport"),
                                         QStringLiteral("StartUIName"), QStringLiteral("Duplicate")}));
        QCOMPARE(AccessibleName(window.findChild<QTreeWidget*>(QStringLiteral("LoadList"))),
                 QStringLiteral("LoadList"));
        // Fails with the list of every control an assistive tool would find without a name, joined
        // by commas.
        const QStringList unnamed = accessnames::unnamedControls(&window, {}, true);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    // The counts run from one digit to six, so the widest badge the row allows is among them.
    void categoryBadgesShowTheWholeCount_data()
    {
        QTest::addColumn<int>("count");
        for (int count : {9, 1779, 123456, 999999})
            QTest::addRow("%d", count) << count;
    }

    // Each category row's count is drawn whole, at the window's least size
    // where the category tree is narrowest: nothing of it lies outside its
    // column or is cut off by the row.
    void categoryBadgesShowTheWholeCount()
    {
        QFETCH(int, count);
        CMainUI window;
        // Shrinks the window to its least size, where the category tree is narrowest.
        window.resize(window.minimumSize());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Shows the report page so that the category tree is laid out at a real size.
        window.findChild<QStackedWidget*>(QStringLiteral("MainUIPages"))->setCurrentIndex(CMainUI::PAGE_REPORT);
        QTreeWidget* tree = window.findChild<CAnalyReport*>()->TypeTree();
        // Five category rows are expected; each one's badge gets the same count.
        QCOMPARE(tree->topLevelItemCount(), 5);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            static_cast<CTypeTreeItem*>(tree->topLevelItem(i))->QuantityWidget()->SetMusicNum(count);
        // The badge width changes only after the layout has run, so the test waits until the first
        // badge is as wide as CountWidth gives for this count before measuring anything.
        QVERIFY(QTest::qWaitFor([&] {
            return static_cast<CTypeTreeItem*>(tree->topLevelItem(0))->QuantityWidget()->m_pNumLabel->width()
                   == CQuantityWidget::CountWidth(count);
        }));
        // Confirms that the tree really is at its least width, so the checks below hold for the
        // tightest case.
        QCOMPARE(tree->width(), tree->minimumWidth());
        const QString text = QString::number(count);
        // The rectangle of column 3 in viewport coordinates, over the viewport's full height; each
        // badge must lie inside it.
        const QRect column(tree->header()->sectionViewportPosition(3), 0, tree->header()->sectionSize(3),
                           tree->viewport()->height());
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QLabel* label = static_cast<CTypeTreeItem*>(tree->topLevelItem(i))->QuantityWidget()->m_pNumLabel;
            QCOMPARE(label->text(), text);
            const QRect shown(label->mapTo(tree->viewport(), QPoint(0, 0)), label->size());
            QVERIFY2(column.contains(shown), qPrintable(text));
            // The label's visible region equals its whole rectangle only when no part of it is
            // clipped by the row or covered by a neighbour.
            QCOMPARE(label->visibleRegion().boundingRect(), label->rect());
            // The text's horizontal advance in the label's font must fit the width inside its
            // margins, so no digit is cut off.
            QVERIFY(label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width());
        }
    }

    // The opens column holds either the class name of the dialog that must appear or the name of
    // the page that must be current after the press.
    void pressedByNameThroughAssistiveTools_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("opens");  // the dialog class, or the page shown after
        QTest::newRow("about entry") << "About" << int(QAccessible::MenuItem) << "CAbout";
        QTest::newRow("preferences entry") << "Preferences" << int(QAccessible::MenuItem) << "COption";
        QTest::newRow("settings button") << "Settings" << int(QAccessible::Button) << "COption";
        QTest::newRow("duplicates button") << "Clean-up Duplicates" << int(QAccessible::Button) << "Duplicate";
    }

    // A screen reader or a driver over AT-SPI finds each entry and button
    // in the window's accessibility tree by its name and presses it there.
    void pressedByNameThroughAssistiveTools()
    {
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, opens);
        CMainUI window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Before the row's own press, every entry of the Edit and Help menus must be reachable in
        // the accessibility tree as a menu item; the separators' "-" placeholders are removed
        // first.
        QStringList entries;
        for (const QString& menu : {QStringLiteral("Edit"), QStringLiteral("Help")})
            entries << MenuTexts(MenuNamed(window, menu));
        entries.removeAll(QStringLiteral("-"));
        for (const QString& entry : entries)
            QVERIFY2(FindAccessible(QAccessible::queryAccessibleInterface(&window), entry, QAccessible::MenuItem),
                     qPrintable(entry));

        QAccessibleInterface* face =
            FindAccessible(QAccessible::queryAccessibleInterface(&window), name, QAccessible::Role(role));
        // The interface must exist and offer an action interface with the press action; otherwise
        // nothing could press it.
        QVERIFY2(face && face->actionInterface(), qPrintable(name));
        QVERIFY(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QString opened;
        // Takes only the About and Option dialogs: it records the class name and closes the dialog
        // so that the press does not block; any other modal is left alone.
        ModalWatch watch([&](QWidget* modal) {
            if (!qobject_cast<CAbout*>(modal) && !qobject_cast<COption*>(modal))
                return false;
            opened = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
            return true;
        });
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // A page change is seen on the stacked widget, not through a dialog, so this row waits for
        // the index and skips the dialog check.
        if (opens == QLatin1String("Duplicate")) {
            // The press is an animated click: it lands a moment later.
            QTRY_COMPARE(window.findChild<QStackedWidget*>(QStringLiteral("MainUIPages"))->currentIndex(),
                         int(CMainUI::PAGE_DUPLICATE));
            return;
        }
        QTRY_COMPARE(opened, opens);
    }

    void menusHoldTheirEntriesInOrder()
    {
        // The window is not shown here; the menus exist once it is constructed.
        CMainUI window;
        QCOMPARE(MenuTexts(MenuNamed(window, QStringLiteral("Edit"))),
                 (QStringList{"Pause", "Continue", "Save Project"}));
        QCOMPARE(MenuTexts(MenuNamed(window, QStringLiteral("Help"))),
                 (QStringList{"Homepage", "Help", "Support", "EULA", "-", "Bug Report", "Check for updates",
                              "Translate Vessolin Mac for us", "About", "Preferences"}));
        for (QAction* action : MenuNamed(window, QStringLiteral("Help"))->actions())
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        // Qt moves actions with these roles into the application menu on macOS, so the roles must
        // stay even though the entries sit in Help.
        QCOMPARE(MenuAction(window, QStringLiteral("About"))->menuRole(), QAction::AboutRole);
        QCOMPARE(MenuAction(window, QStringLiteral("Preferences"))->menuRole(), QAction::PreferencesRole);
    }

    // The window's actions follow the state function: all off at start,
    // and as it says once the start screen asks for a load.
    void editEntriesAtStartAndAfterALoadRequest()
    {
        // Before any request, all three Edit entries are off.
        CMainUI window;
        window.show();
        QAction* pause = MenuAction(window, QStringLiteral("Pause"));
        QAction* resume = MenuAction(window, QStringLiteral("Continue"));
        QAction* save = MenuAction(window, QStringLiteral("Save Project"));
        QVERIFY(!pause->isEnabled() && !resume->isEnabled() && !save->isEnabled());
        QSignalSpy requests(window.StartUI(), &CStartUI::Complete);
        // The cleaner button starts a library load: one Complete with no music paths, the working
        // database's path and RUN_ITUNES.
        window.findChild<QPushButton*>(QStringLiteral("cleaner_obj"))->click();
        QCOMPARE(requests.size(), 1);
        const Request request = Requests(requests).first();
        QVERIFY(request.paths.isEmpty());
        QCOMPARE(request.path, g_strDBName);
        QCOMPARE(request.mode, int(RUN_ITUNES));
        QCOMPARE(window.State().iState, int(MW_LOADING));
        // Rather than fixed values, the actions are compared with what MainControlsOf derives from
        // the window's state, so the menu follows that function whatever it returns for the
        // loading state.
        const tagMainControls controls = MainControlsOf(window.State());
        QCOMPARE(pause->isEnabled(), controls.bPauseAction);
        QCOMPARE(resume->isEnabled(), controls.bContinueAction);
        QCOMPARE(save->isEnabled(), controls.bSaveProject);
        QCOMPARE(window.findChild<QStackedWidget*>(QStringLiteral("MainUIPages"))->currentIndex(),
                 int(CMainUI::PAGE_LOAD));
    }

    // Each step is a key, a text to type, or a "list:" or "wait:" instruction for chooserkeys;
    // {root} and {dir} are filled in before the steps run.
    void openMusicFilesWithTheKeyboard_data()
    {
        QTest::addColumn<QStringList>("steps");  // {root}: a folder outside the Music folder, {dir} its name
        QTest::addColumn<QStringList>("chosen");
        QTest::newRow("typed path, two songs in it")
            << QStringList{"Ctrl+L", "text:{root}/Mix", "Return", "list:a.mp3,b.m4a", "Down", "Shift+Down", "Return"}
            << QStringList{"Mix/a.mp3", "Mix/b.m4a"};
        QTest::newRow("pasted path, its folder chosen whole")
            << QStringList{"Ctrl+L", "text:{root}", "Return", "wait:Mix", "text:Mix", "Tab", "Space"}
            << QStringList{"Mix"};
        QTest::newRow("through the places")
            << QStringList{"Shift+Tab", "text:Desk", "Return", "wait:{dir}", "text:{dir}", "Return", "list:Mix", "Down",
                           "Return", "list:a.mp3,b.m4a", "Down", "Return"}
            << QStringList{"Mix/a.mp3"};
    }

    // "Open Music Files" takes no focus, as the start screen's buttons do,
    // and answers the desktop's key for opening files; from there, only keys
    // reach a folder outside the Music folder and bring its songs to the load.
    void openMusicFilesWithTheKeyboard()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, chosen);
        CConfig::instance();
        QFile::remove(g_strDBName);
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/Desktop")));
        // A folder below the Desktop whose name has a space and a non-ASCII letter; QTemporaryDir
        // replaces the six X characters with random ones, so {dir} is only known at run time.
        QTemporaryDir root(QDir::homePath() + QStringLiteral("/Desktop/Sammlung ü-XXXXXX"));
        for (const char* song : {"Mix/a.mp3", "Mix/b.m4a"}) {
            QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("Mix"))));
            QVERIFY(testenv::writeAll(root.filePath(QLatin1String(song)), "ID3"));
        }
        const QString name = QFileInfo(root.path()).fileName();
        // Replaces the placeholders in place in each step, so the typed paths are the real ones of
        // this run.
        for (QString& step : steps)
            step.replace(QLatin1String("{root}"), root.path()).replace(QLatin1String("{dir}"), name);

        CStartUI screen(nullptr);
        QSignalSpy requests(&screen, &CStartUI::Complete);
        screen.show();
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QString why;
        // When chooserkeys::press cannot finish the steps it gives a reason in why; closing the
        // chooser then ends the dialog, so the wait below does not run to its full timeout.
        OnModal([&](QWidget* chooser) {
            if (!chooserkeys::press(chooser, steps, &why))
                chooser->close();
        });
        // Sends the platform's standard Open key to the start screen, not a click on the button.
        QTest::keySequence(&screen, QKeySequence::Open);
        // A button answers its key with an animated click, a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(!why.isEmpty() || !requests.isEmpty(), 30000);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(requests.size(), 1);
        const Request request = Requests(requests).first();
        // The expected paths are built from the temporary root, so the comparison holds for the
        // random folder name too.
        QStringList expected;
        for (const QString& path : chosen)
            expected << root.filePath(path);
        QCOMPARE(request.paths, expected);
        QCOMPARE(request.mode, int(RUN_FILES));
    }

    // Settings and duplicates each emit their own signal once and start no load: Complete stays
    // silent.
    void startScreenSignals()
    {
        CStartUI screen(nullptr);
        QSignalSpy preferences(&screen, &CStartUI::SetPreferences);
        QSignalSpy duplicate(&screen, &CStartUI::Duplicate);
        QSignalSpy requests(&screen, &CStartUI::Complete);
        screen.findChild<QPushButton*>(QStringLiteral("set_obj"))->click();
        screen.findChild<QPushButton*>(QStringLiteral("duplicate_obj"))->click();
        QCOMPARE(preferences.size(), 1);
        QCOMPARE(duplicate.size(), 1);
        QCOMPARE(requests.size(), 0);
    }

    // The answer is the text of the button to press in the question box; requested says whether a
    // project load must follow.
    void interruptedProjectQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("requested");
        QTest::newRow("continue") << "Continue" << true;
        QTest::newRow("cancel") << "Cancel" << false;
    }

    void interruptedProjectQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(bool, requested);
        CConfig::instance();
        // A working database on disk before the window is built is what makes the window ask about
        // an interrupted project.
        QVERIFY(testenv::writeAll(g_strDBName, "interrupted run"));
        QString question;
        // PressMessageButton presses the button with the row's text and stores the box's text in
        // question; the watcher counts each box it takes in handled.
        ModalWatch watch([&](QWidget* modal) { return PressMessageButton(modal, answer, &question); });
        CMainUI window;
        QSignalSpy requests(window.StartUI(), &CStartUI::Complete);
        window.show();
        QTRY_COMPARE(watch.handled, 1);
        // The box has no main text, only the informative one.
        QCOMPARE(question,
                 QStringLiteral("|Last fixing project was interrupted unexpectedly. Do you want to continue it?"));
        // Continue asks for the working database as a project with RUN_PROJECT; Cancel asks for
        // nothing.
        QCOMPARE(requests.size(), requested ? 1 : 0);
        if (requested) {
            const Request request = Requests(requests).first();
            QVERIFY(request.paths.isEmpty());
            QCOMPARE(request.path, g_strDBName);
            QCOMPARE(request.mode, int(RUN_PROJECT));
        } else {
            // Continue hands the file to the load, which judges it; Cancel
            // leaves it alone.
            QCOMPARE(testenv::readAll(g_strDBName), QByteArray("interrupted run"));
        }
    }

    void noQuestionWithoutAWorkingDatabase()
    {
        CConfig::instance();
        QFile::remove(g_strDBName);
        int modals = 0;
        // The comma expression counts every modal and still returns false, so the watcher takes
        // none of them and any question would be counted here.
        ModalWatch watch([&](QWidget*) { return ++modals, false; });
        CStartUI screen(nullptr);
        QSignalSpy requests(&screen, &CStartUI::Complete);
        screen.CheckingIsSave();
        // The look runs on a worker; its answer asks nothing.
        QVERIFY(QTest::qWaitFor([&] { return !screen.IsLooking(); }, 60000));
        QCOMPARE(modals, 0);
        QCOMPARE(requests.size(), 0);
    }

    void loadSavedResult_data()
    {
        // The folder is created below a fresh temporary folder for each row.
        QTest::addColumn<QString>("folder");   // below the temporary folder
        QTest::addColumn<bool>("copyFails");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("project") << "projects" << false << true;
        // A deep path in non-ASCII letters, checking that the request carries the project's path
        // byte for byte.
        QTest::newRow("long utf-8 path") << LongFolder() << false << true;
        QTest::newRow("cancelled") << "projects" << false << false;
        QTest::newRow("copy fails") << "projects" << true << true;
    }

    // The request names the project and the screen touches no file: the
    // window puts the project in the working database's place on a
    // worker. There the working database becomes a byte copy of the
    // project; when the copy cannot be made, the working database of the
    // interrupted run is still there, unchanged, journal and all.
    void loadSavedResult()
    {
        QFETCH(QString, folder);
        QFETCH(bool, copyFails);
        QFETCH(bool, chosen);
        CConfig::instance();
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(folder)));
        const QString project = root.filePath(folder) + QStringLiteral("/Sommer ä.zorvadata");
        // The explicit length of 29 keeps the embedded NUL and the bytes after it: 15 for the
        // SQLite header, 1 for the NUL, 13 for the rest. Without it the array would end at the
        // NUL.
        const QByteArray bytes("SQLite format 3\0project bytes", 29);
        QVERIFY(testenv::writeAll(project, bytes));
        // A folder where the copy goes first: no copy can be made, not even by root.
        const QString staging = g_strDBName + QStringLiteral(".loading");
        // A non-empty directory at the staging path leaves no place for the copy, so PlaceProject
        // must fail whatever the user's rights.
        if (copyFails)
            QVERIFY(QDir().mkpath(staging + QStringLiteral("/blocked")));
        QVERIFY(testenv::writeAll(g_strDBName, "interrupted run"));
        // A crash of that run left its journal: it belongs to that database
        // and must never be replayed into the project.
        const QString journal = g_strDBName + QStringLiteral("-journal");
        QVERIFY(testenv::writeAll(journal, "journal of the interrupted run"));

        // The question about the interrupted run is not this test's: refuse it.
        int questions = 0;
        // The first modal is the question about the interrupted run, answered with Cancel and
        // counted; the comma expression returns false, so that box does not count in handled. Only
        // the file dialog does.
        ModalWatch watch([&](QWidget* modal) {
            if (PressMessageButton(modal, QStringLiteral("Cancel"), nullptr))
                return ++questions, false;
            auto* files = qobject_cast<QFileDialog*>(modal);
            if (!files)
                return false;
            if (chosen) {
                files->selectFile(project);
                // A file the panel's model has not listed yet (a busy
                // machine) is not selected by name: the name field takes it.
                if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(project);
                // The accept slot is called by name through the meta-object system, as a click on
                // the dialog's button would call it.
                QMetaObject::invokeMethod(files, "accept");
            } else {
                files->reject();
            }
            return true;
        });
        CStartUI screen(nullptr);
        // The start screen asks its question while it is being built; waiting for it first keeps
        // it from mixing with the file dialog.
        QTRY_COMPARE(questions, 1);
        QSignalSpy requests(&screen, &CStartUI::Complete);
        screen.LoadSaveResult();
        // LoadSaveResult returns only after the file dialog has been answered, so exactly one
        // dialog has been handled by now.
        QCOMPARE(watch.handled, 1);
        QCOMPARE(requests.size(), chosen ? 1 : 0);
        // Chosen or not, the start screen leaves the working database untouched; only PlaceProject
        // replaces it.
        QCOMPARE(testenv::readAll(g_strDBName), QByteArray("interrupted run"));
        if (!chosen)
            return;
        const Request request = Requests(requests).first();
        QCOMPARE(request.path, project);
        QCOMPARE(request.mode, int(RUN_PROJECT));
        QVERIFY(request.paths.isEmpty());

        // Called here directly, on the test's thread. On success the working database holds the
        // project's bytes and the staging folder and journal are gone; on failure both are still
        // there and the working database is unchanged.
        QCOMPARE(PlaceProject(project, g_strDBName), !copyFails);
        QCOMPARE(testenv::readAll(g_strDBName), copyFails ? QByteArray("interrupted run") : bytes);
        QCOMPARE(testenv::readAll(project), bytes);
        QCOMPARE(QFileInfo::exists(staging), copyFails);
        QCOMPARE(QFile::exists(journal), copyFails);
        // Removes what a failed copy left, so the next row starts without a journal or staging
        // folder.
        QFile::remove(journal);
        QDir(staging).removeRecursively();
    }

    // Only plain files directly in the application's own folders go; the
    // trash, hidden files and any folder that is not the application's own
    // stay.
    void clearCacheKeepsTrashAndRefusesForeignFolders()
    {
        CMainUI window;
        const QString artwork = CConfig::instance()->GetDowndImgPath();
        const QString music = CConfig::instance()->GetMusicPath();
        const QString trashed = CConfig::instance()->GetTrashPath() + QStringLiteral("/kept.mp3");
        // One plain file and one hidden file in the artwork folder, one plain file in the music
        // folder and one file in the trash.
        for (const QString& path : {artwork + "/cover.jpg", artwork + "/.hidden", music + "/track.wav", trashed})
            QVERIFY(testenv::writeAll(path, "x"));
        window.ClearCache();
        QVERIFY(!QFile::exists(artwork + "/cover.jpg"));
        QVERIFY(!QFile::exists(music + "/track.wav"));
        QVERIFY(QFile::exists(artwork + "/.hidden"));
        QVERIFY(QFile::exists(trashed));

        // The music folder turned into a link to the user's own files.
        QTemporaryDir elsewhere;
        QVERIFY(testenv::writeAll(elsewhere.filePath("mine.wav"), "user's"));
        QVERIFY(QDir(music).removeRecursively());
        // The music folder is now a link to a folder of the user's; ClearCache must notice that
        // and log that it refused the folder.
        QVERIFY(QFile::link(elsewhere.path(), music));
        window.ClearCache();
        QVERIFY(QFile::exists(elsewhere.filePath("mine.wav")));
        QVERIFY(LogTexts().contains(
            QStringLiteral("ClearCache refused a folder that is not the application's own: %1").arg(music)));
        // Puts the music folder back as a real directory, so later tests find it as before.
        QFile::remove(music);
        QVERIFY(QDir().mkpath(music));

        // An empty identifier would make the folder the user's whole Pictures folder.
        const QString identifier = g_strBundleId;
        // Clears the identifier and points the artwork folder at the user's Pictures folder; the
        // picture there must survive. Both values are restored right after the call, before the
        // check, so a failed check leaves no changed global behind.
        g_strBundleId.clear();
        CConfig::instance()->SetDowndImgPath(QDir::homePath() + QStringLiteral("/Pictures"));
        QVERIFY(testenv::writeAll(QDir::homePath() + QStringLiteral("/Pictures/holiday.jpg"), "user's"));
        window.ClearCache();
        g_strBundleId = identifier;
        CConfig::instance()->SetDowndImgPath(artwork);
        QVERIFY(QFile::exists(QDir::homePath() + QStringLiteral("/Pictures/holiday.jpg")));
    }

    void preferencesAndAboutOpenFromTheMenu_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("about") << "About";
        QTest::newRow("preferences") << "Preferences";
    }

    void preferencesAndAboutOpenFromTheMenu()
    {
        QFETCH(QString, entry);
        CMainUI window;
        window.show();
        QString opened;
        QWidget* parent = nullptr;
        // Records the class name and the parent of the About or Option dialog and closes it; other
        // modals are not taken.
        ModalWatch watch([&](QWidget* modal) {
            if (qobject_cast<CAbout*>(modal) || qobject_cast<COption*>(modal)) {
                opened = QString::fromLatin1(modal->metaObject()->className());
                parent = modal->parentWidget();
                modal->close();
                return true;
            }
            return false;
        });
        MenuAction(window, entry)->trigger();
        QCOMPARE(watch.handled, 1);
        // The dialog must be a child of the main window, not a window of its own.
        QCOMPARE(parent, static_cast<QWidget*>(&window));
        QCOMPARE(opened, entry == QLatin1String("About") ? QStringLiteral("CAbout") : QStringLiteral("COption"));
    }

    void supportLinks_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("url");
        // When false, no scheme is listened for while the entry runs, so nothing can take the
        // link.
        QTest::addColumn<bool>("browser");  // a program takes the link
        QTest::newRow("homepage") << "Homepage" << HomeLink() << true;
        QTest::newRow("support page") << "Support" << SupportLink() << true;
        QTest::newRow("eula") << "EULA" << EulaLink() << true;
        QTest::newRow("help") << "Help" << HelpLink() << true;
        // g_strTranslate is read when the row is built; the other rows read their links through
        // the helpers below.
        QTest::newRow("translate") << "Translate Vessolin Mac for us" << g_strTranslate << true;
        // The link went nowhere, and the window said nothing.
        QTest::newRow("help without a browser") << "Help" << HelpLink() << false;
    }

    // A link nothing could open is said in a box that nothing waits for.
    void supportLinks()
    {
        QFETCH(QString, entry);
        QFETCH(QString, url);
        QFETCH(bool, browser);
        CMainUI window;
        m_urls.opened.clear();
        if (!browser)
            m_urls.stopListening();
        // Listening is restored right after the trigger, so later rows and tests record their
        // links again.
        MenuAction(window, entry)->trigger();
        if (!browser)
            m_urls.listen({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")});
        QCOMPARE(m_urls.opened, browser ? QList<QUrl>{QUrl(url)} : QList<QUrl>());
        auto* box = window.findChild<QMessageBox*>();
        // A link nothing opened leaves a message box with this text in the window; a link that
        // opened leaves no box.
        QCOMPARE(box ? box->text() : QString(),
                 browser ? QString() : QStringLiteral("No program could open \"%1\".").arg(url));
        // trigger has returned while the box is visible, so the box does not block the caller.
        QVERIFY(!box || box->isVisible());
    }

    void updateIsDueByTheSchedule_data()
    {
        // The rows expect schedule 1 to count days, 2 to be daily, 3 to be weekly on a Monday, 4
        // to be monthly, 0 to be off; any other value is never due.
        QTest::addColumn<int>("schedule");
        QTest::addColumn<int>("days");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("due");
        const QDate first(2024, 3, 1);
        // From 1 March, 2 March is one day on and 3 March two days, both short of 3; 4 March is
        // three days on and is due.
        QTest::newRow("3 days: day 2") << 1 << 3 << first << QDate(2024, 3, 2) << false;
        QTest::newRow("3 days: day 3") << 1 << 3 << first << QDate(2024, 3, 3) << false;
        QTest::newRow("3 days: day 4") << 1 << 3 << first << QDate(2024, 3, 4) << true;
        QTest::newRow("daily: same day") << 2 << 7 << first << first << false;
        QTest::newRow("daily: next day") << 2 << 7 << first << QDate(2024, 3, 2) << true;
        // 4 March 2024 is a Monday: due after a Saturday check, not again after a check that same
        // Monday, and a Tuesday is not a check day.
        QTest::newRow("weekly: a monday") << 3 << 7 << QDate(2024, 3, 2) << QDate(2024, 3, 4) << true;
        QTest::newRow("weekly: monday again") << 3 << 7 << QDate(2024, 3, 4) << QDate(2024, 3, 4) << false;
        QTest::newRow("weekly: a tuesday") << 3 << 7 << QDate(2024, 3, 2) << QDate(2024, 3, 5) << false;
        // Monthly goes by the calendar month: 31 January to 1 February is a new month and due,
        // while 1 to 28 February is not.
        QTest::newRow("monthly: 31 jan to 1 feb") << 4 << 7 << QDate(2024, 1, 31) << QDate(2024, 2, 1) << true;
        QTest::newRow("monthly: 1 to 28 feb") << 4 << 7 << QDate(2024, 2, 1) << QDate(2024, 2, 28) << false;
        QTest::newRow("monthly: into a new year") << 4 << 7 << QDate(2023, 12, 5) << QDate(2024, 1, 2) << true;
        QTest::newRow("off") << 0 << 7 << QDate() << first << false;
        QTest::newRow("unknown schedule") << 5 << 7 << QDate() << first << false;
        // 30 February is an invalid date, and a missing last check makes the update due.
        QTest::newRow("no valid last date") << 1 << 7 << QDate(2024, 2, 30) << first << true;
        // A last check after today counts as not due, whatever the schedule.
        QTest::newRow("last check in the future") << 2 << 7 << QDate(2025, 1, 1) << first << false;
    }

    void updateIsDueByTheSchedule()
    {
        QFETCH(int, schedule);
        QFETCH(int, days);
        QFETCH(QDate, last);
        QFETCH(QDate, today);
        QFETCH(bool, due);
        QCOMPARE(IsUpdateDue(schedule, days, last, today), due);
    }

    // Against a server of the test's own: the first start never asks, a
    // due check asks exactly once, and a second start that day not again.
    void scheduledUpdateAsksOncePerDueDay()
    {
        HttpReplay server;
        QVERIFY(server.listen());
        // The reply the test server gives to every request; the check turns it into an outcome
        // shown in a WhatsNew dialog.
        server.reply.body = "<upd:Info><upd:ProductCode>VSL</upd:ProductCode>"
                            "<upd:ProductVer>0.1</upd:ProductVer></upd:Info>";
        // The update check uses the address from this variable, so it talks to the test's server.
        qputenv("VESSOLIN_UPDATE_URL", server.base());
        // With no settings file and the config object destroyed, the window starts with default
        // settings, as on a first start.
        QFile::remove(DataFolder() + QStringLiteral("/vessolin.plist"));
        CConfig::Destroy();
        int outcomes = 0;
        // Counts each WhatsNew dialog and closes it, so a check's outcome does not block.
        ModalWatch watch([&](QWidget* modal) {
            if (!qobject_cast<WhatsNew*>(modal))
                return false;
            ++outcomes;
            modal->close();
            return true;
        });
        const QDate today = QDate::currentDate();
        {
            CMainUI window;
            // The first start on any day asks nothing.
            QVERIFY(!RunScheduledUpdate(window, today));
            // The defaults: every 7 days, counted from the first start.
            const QDate due = today.addDays(7);
            // Six days on is one day short of the default seven.
            QVERIFY(!RunScheduledUpdate(window, today.addDays(6)));
            QVERIFY(RunScheduledUpdate(window, due));
            QTRY_COMPARE(outcomes, 1);
            // A second check on the same due day sends nothing and shows nothing.
            QVERIFY(!RunScheduledUpdate(window, due));
            // Gives events still pending a moment to run before the window is destroyed and the
            // request count is read.
            QTest::qWait(50);
        }
        // Of all the checks above, only the one on the due day reached the server.
        QCOMPARE(server.requestLines.size(), 1);
        QVERIFY(server.requestLines.first().startsWith("GET /update-product-info/update.php?action=getinfo"));
        qunsetenv("VESSOLIN_UPDATE_URL");
    }

    // Quitting saves every settings key in the file's order and leaves the
    // window's log lines in the order of its life.
    void quitWritesSettingsAndLog()
    {
        QFile::remove(DataFolder() + QStringLiteral("/vessolin.plist"));
        CConfig::Destroy();
        // Counts the log's lines before the window lives, so that only this window's lines are
        // checked.
        const int before = LogLines().size();
        {
            CMainUI window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.close();
        }
        QVariant root;
        QFile file(DataFolder() + QStringLiteral("/vessolin.plist"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // PLIST_DICT_ORDERED keeps the keys in the order they stand in the file, so the comparison
        // checks the written order, not a sorted one.
        QCOMPARE(PlistRead(&file, &root, nullptr, PLIST_DICT_ORDERED), int(PLIST_OK));
        QStringList keys;
        for (const auto& entry : root.value<PlistOrderedDict>())
            keys << entry.first;
        QCOMPARE(keys, (QStringList{"b_proxy", "Proxy_type", "Proxy_host", "Proxy_prot", "Proxy_name", "Proxy_pass",
                                    "Msg_Dshow", "Auto_update", "Update_Days", "Update_year", "Update_month",
                                    "Update_day", "Open_url", "Genernal", "Duplicate", "Replace", "HistoryOpt",
                                    "ClearDays", "ClearDate"}));
        QStringList texts = LogTexts().mid(before);
        const QStringList expected{QStringLiteral("Complete CMainUI::CMainUI! AppName:Ossival Vessolin"),
                                   QStringLiteral("Enter CMainUI::closeEvent!"),
                                   QStringLiteral("Enter CMainUI::~CMainUI!"),
                                   QStringLiteral("End DEL_OBJ(m_pMusicLink)")};
        // Walks the new lines once and moves on in the expected list at each match, so the four
        // texts must appear in this order while other lines may stand between them.
        int at = 0;
        for (const QString& text : texts) {
            if (at < expected.size() && text == expected.at(at))
                ++at;
        }
        QVERIFY2(at == expected.size(), qPrintable(texts.join(QLatin1Char('\n'))));
        // After quitting, the trash folder exists on disk.
        QVERIFY(QDir(CConfig::instance()->GetTrashPath()).exists());
        // Destroys the config again, so later tests do not inherit the settings this one wrote.
        CConfig::Destroy();
    }

private:
    static QString LongFolder()
    {
        // About 3,800 bytes of UTF-8, in components the file system allows.
        QString folder;
        // Sixty copies of a two-byte letter make 120 bytes per component, under the usual 255-byte
        // name limit; thirty components with their slashes, 121 bytes each, plus "end" give 3,633
        // bytes.
        const QString part = QString(60, QChar(0x00e4));  // 120 bytes each
        for (int i = 0; i < 30; ++i)
            folder += part + QLatin1Char('/');
        return folder + QStringLiteral("end");
    }
    // Each helper runs CreateLinkAndName before reading the link, so the value is read after that
    // call even when the row is built first.
    static QString HomeLink() { CreateLinkAndName(); return HOME; }
    static QString SupportLink() { CreateLinkAndName(); return SUPPORT; }
    static QString EulaLink() { CreateLinkAndName(); return EULA; }
    static QString HelpLink() { CreateLinkAndName(); return HELP; }

    // Shared by all test functions; initTestCase starts its listening and cleanup empties its
    // record after each test.
    UrlRecorder m_urls;
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

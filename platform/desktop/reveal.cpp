#include "desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <utility>

namespace desktop {

namespace {

// A file manager that is not running yet is started by the bus; give it
// a few seconds before its folder is opened instead.
constexpr int kShowItemsTimeoutMs = 5000;
// xdg-open ends once the program it chose took the folder; one it runs in
// the foreground keeps it running, and after this long the folder counts
// as opened.
constexpr int kOpenSettleMs = 10000;

// Told once whether the file manager accepted, maybe later.
using Answer = std::function<void(bool accepted)>;
using ShowItems = std::function<void(const QStringList& uris, const Answer& answered)>;

// Asks without waiting: the GUI thread goes on while the file manager
// starts or hangs; the answer, an error or the timeout comes back through
// the calling thread's event loop.
void dbusShowItems(const QStringList& uris, const Answer& answered)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        answered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Owned by the application, so a call still open at exit goes with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs),
                                                QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, answered] {
        watcher->deleteLater();
        answered(!watcher->isError());
    });
}

// The desktop's own opener, asked without waiting: a desktop without a file
// manager ("no method available") makes it end with a failure, which
// starting it alone would not show. The answer comes back through the
// calling thread's event loop.
void openWithDesktop(const QUrl& folder, const Answer& answered)
{
    // Owned by the application, so an opener still running at exit goes with it.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    auto told = std::make_shared<bool>(false);
    auto tell = [told, answered](bool opened) {
        if (!std::exchange(*told, true))
            answered(opened);
    };
    QObject::connect(opener, &QProcess::finished, opener, [opener, tell](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        tell(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        tell(false);
    });
    QTimer::singleShot(kOpenSettleMs, opener, [tell] { tell(true); });
    opener->start(QStringLiteral("xdg-open"), {folder.toString(QUrl::FullyEncoded)});
}

RevealBackend& backend()
{
    static RevealBackend current;
    return current;
}

ShowItems showItemsNow()
{
    if (!backend().showItems)
        return dbusShowItems;
    return [replacement = backend().showItems](const QStringList& uris, const Answer& answered) {
        answered(replacement(uris));
    };
}

} // namespace

void setRevealBackend(const RevealBackend& replacement)
{
    backend() = replacement;
}

int revealFile(const QString& path, const std::function<void(int)>& done)
{
    if (path.isEmpty())
        return -1;
    const QFileInfo info(path);
    const QUrl file = QUrl::fromLocalFile(info.absoluteFilePath());
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    // The fall-back is the one in place when the reveal was asked for.
    std::function<void(const QUrl&, const Answer&)> openFolder = openWithDesktop;
    if (backend().openFolder)
        openFolder = [replacement = backend().openFolder](const QUrl& url, const Answer& answered) {
            answered(replacement(url));
        };
    // Known before the return when both answered at once.
    auto outcome = std::make_shared<int>(1);
    auto end = [outcome, done](bool shown) {
        *outcome = shown ? 0 : -1;
        if (done)
            done(*outcome);
    };
    showItemsNow()({file.toString(QUrl::FullyEncoded)}, [=](bool accepted) {
        if (accepted)
            end(true);
        else
            openFolder(folder, end);
    });
    return *outcome < 0 ? -1 : 0;
}

} // namespace desktop

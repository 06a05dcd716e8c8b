#include "vessolin/projectcopy.h"

#include "common.h"
#include "platformbase.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole file, or false when it cannot be read completely.
bool ReadWhole(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    bytes = file.readAll();
    return bytes.size() == size && file.error() == QFileDevice::NoError;
}

// SQLite keeps a journal beside the database while it changes it (and a
// crashed writer leaves one that the next open rolls back): the main file
// alone is then no consistent database.
bool IsBeingWritten(const QString& database)
{
    return QFile::exists(database + QStringLiteral("-journal"))
        || QFile::exists(database + QStringLiteral("-wal"));
}

int WriteSynced(QTemporaryFile& file, const QByteArray& bytes)
{
    if (file.write(bytes) != bytes.size() || !file.flush())
        return PC_WRITE_FAILED;
    if (::fsync(file.handle()) != 0)
        return PC_WRITE_FAILED;
    if (!file.seek(0))
        return PC_VERIFY_FAILED;
    const QByteArray back = file.readAll();
    return back == bytes && file.size() == bytes.size() ? PC_OK : PC_VERIFY_FAILED;
}

// The new file takes what the project it replaces carries, as every
// rewrite of a user's file does: its owner and group as far as this user
// may give them (logged where not), its mode, extended attributes and ACL.
// A new project gets the usual mode (and so does one whose place holds no
// file, which the rename then refuses). Synced again: the file's metadata
// changed since its bytes were.
int TakeWhatTargetCarries(QTemporaryFile& staged, const QString& to)
{
    struct stat old;
    if (::stat(QFile::encodeName(to).constData(), &old) != 0 || !S_ISREG(old.st_mode)) {
        staged.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther);
        return PC_OK;
    }
    const QString who = QStringLiteral("Project copy");
    QString refused;
    if (!TakeOwnerAndMode(staged.handle(), old.st_uid, old.st_gid, old.st_mode & 07777, to, who, &refused)
        || !TakeAttributes(to, staged.handle(), who, &refused)) {
        PlatformLog(refused);
        return PC_NOT_KEPT;
    }
    return ::fsync(staged.handle()) == 0 ? PC_OK : PC_WRITE_FAILED;
}

// The new name itself must reach the disk too, or a power cut after the
// rename could bring back the old project, or none.
void SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

int CopyProjectFile(const QString& from, const QString& chosen)
{
    // A project chosen through a symbolic link is the file it points to:
    // that file is replaced, and the link stays a link.
    const QString to = chosen.isEmpty() ? QString() : ResolvedPath(chosen);
    if (to.isEmpty() || ResolvedPath(from) == to)
        return PC_NO_TARGET;
    if (IsBeingWritten(from))
        return PC_SOURCE_BUSY;
    QByteArray bytes;
    if (!ReadWhole(from, bytes))
        return PC_NO_SOURCE;

    const QFileInfo target(to);
    QTemporaryFile staged(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                          + QStringLiteral(".XXXXXX"));
    if (!staged.open())
        return PC_NO_TARGET;
    const int written = WriteSynced(staged, bytes);
    if (written != PC_OK)
        return written;
    QByteArray again;
    if (IsBeingWritten(from) || !ReadWhole(from, again) || again != bytes)
        return PC_SOURCE_CHANGED;
    const int kept = TakeWhatTargetCarries(staged, to);
    if (kept != PC_OK)
        return kept;
    staged.close();
    // rename() replaces the old target in one step: a reader sees the old
    // project or the new one, never a mix.
    if (std::rename(QFile::encodeName(staged.fileName()).constData(), QFile::encodeName(to).constData()) != 0)
        return PC_RENAME_FAILED;
    staged.setAutoRemove(false);
    SyncFolder(target.absolutePath());
    return PC_OK;
}

// The project goes to a file beside the working database first and takes
// its place only when complete, so a failed copy (a full disk, an
// unreadable project) leaves the interrupted run's database as it was.
bool PlaceProject(const QString& project, const QString& database)
{
    const QString staged = database + QStringLiteral(".loading");
    QFile::remove(staged);
    const bool copied = QFile::copy(project, staged) && QFileInfo(staged).size() == QFileInfo(project).size();
    // rename() replaces the old database in one step: there is no moment
    // with neither the old run nor the project in place.
    if (!copied
        || std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(database).constData()) != 0) {
        QFile::remove(staged);
        return false;
    }
    // A journal a crash left beside the old database belongs to it; the
    // engine opens a project without clearing side files (an interrupted
    // run needs its journal), and would replay this one into the project.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(database + QLatin1String(suffix));
    return true;
}

// Not a name SQLite gives its side files ("-journal", "-wal", "-shm").
QString KeptRunClosedMark(const QString& database)
{
    return database + QStringLiteral("-closed");
}

bool KeptRunWasClosed(const QString& database)
{
    return QFile::exists(KeptRunClosedMark(database));
}

int MarkKeptRunClosed(const QString& database)
{
    const QByteArray mark = QFile::encodeName(KeptRunClosedMark(database));
    const int fd = ::open(mark.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    const int error = errno;
    WriteUILog(QStringLiteral("The kept run's end could not be marked:%1").arg(QString::fromLocal8Bit(std::strerror(error))));
    return error;
}

void ForgetKeptRunClosed(const QString& database)
{
    QFile::remove(KeptRunClosedMark(database));
}

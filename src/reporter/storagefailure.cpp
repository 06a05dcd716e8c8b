#include "reporter/storagefailure.h"

#include "cadenzo.h"

#include <QDir>
#include <QMap>

#include <cerrno>

namespace {

// Why the library's file could not be written, to follow "as".
QString LibraryWriteReason(int why)
{
    switch (why) {
    case LW_DENIED:
        return CStorageFailure::tr("you may not write it or its folder");
    case LW_NO_SPACE:
        return CStorageFailure::Reason(MM_ERR_NO_SPACE);
    case LW_READ_ONLY_DISK:
        return CStorageFailure::tr("its disk is read-only");
    case LW_READ_ONLY_FILE:
        return CStorageFailure::tr("it is read-only");
    default:
        return CStorageFailure::Reason(MM_ERR_WRITE);
    }
}

QString Quoted(const QString& file)
{
    return QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(file));
}

// The changes wait in the library file's journal, which the next opening
// of the library (at the latest the next start) writes into the file.
QString LibraryFileNotUpdated(const QString& file, int why)
{
    if (file.isEmpty())
        return CStorageFailure::tr(
            "The library file could not be updated. The changes are kept and will be written at the next start.");
    return CStorageFailure::tr("The library file %1 could not be updated, as %2. The changes are kept and will be "
                               "written at the next start.")
        .arg(Quoted(file), LibraryWriteReason(why));
}

// The lock file as the words name it. The engine keeps the library one
// process's through this file beside it.
QString LockFileText(const QString& lockFile)
{
    return lockFile.isEmpty() ? CStorageFailure::tr("beside the library file") : Quoted(lockFile);
}

} // namespace

QString CStorageFailure::Reason(int code)
{
    switch (code) {
    case MM_ERR_NO_SPACE:
    case MM_DB_FULL:
        return tr("there is not enough free disk space");
    case MM_ERR_DATABASE:
        // The engine does not tell a full disk from a failing one here.
        return tr("the disk is full or cannot be written");
    default:
        return tr("the disk cannot be written");
    }
}

CStorageFailure::SongCause CStorageFailure::SongCauseOf(int code)
{
    switch (code) {
    case MM_ERR_NO_SPACE:
    case MM_DB_FULL:
        return SONG_NO_SPACE;
    case MM_ERR_SONG_READ_ONLY:
        return SONG_READ_ONLY;
    case MM_ERR_SONG_GONE:
        return SONG_GONE;
    case MM_ERR_SONG_NO_COPY:
        return SONG_NO_COPY;
    case MM_ERR_SONG_MODE:
        return SONG_MODE;
    case MM_ERR_SONG_ATTRIBUTES:
        return SONG_ATTRIBUTES;
    case MM_ERR_SONG_CHANGED:
        return SONG_CHANGED;
    case MM_ERR_LIBRARY_IN_USE:
        return SONG_LIBRARY_IN_USE;
    case MM_ERR_LIBRARY_LOCK_DENIED:
        return SONG_LOCK_DENIED;
    case MM_ERR_LIBRARY_LOCK_NOT_FILE:
        return SONG_LOCK_NOT_FILE;
    case MM_ERR_LIBRARY_LOCK:
        return SONG_LOCK;
    case MM_ERR_LIBRARY_WRITE:
        return SONG_LIBRARY_WRITE;
    default:
        // The working database answers with SQLite's codes, all above 0.
        return code > 0 || code == MM_ERR_DATABASE ? SONG_DATABASE : SONG_OTHER;
    }
}

QString CStorageFailure::SongsNotWritten(SongCause cause, int count, const QString& file, int why)
{
    switch (cause) {
    case SONG_NO_SPACE:
        return tr("%1 song(s) could not be written: %2. Please free some space and apply again.")
            .arg(count)
            .arg(Reason(MM_ERR_NO_SPACE));
    case SONG_READ_ONLY:
        return tr("%1 song(s) could not be written. Please check that the files are writable.").arg(count);
    case SONG_GONE:
        return tr("%1 song(s) could not be written: the files are no longer where they were.").arg(count);
    case SONG_NO_COPY:
        return tr("%1 song(s) could not be written: no working copy could be made beside them. "
                  "Please check that their folders are writable.")
            .arg(count);
    case SONG_MODE:
        return tr("%1 song(s) could not be written: they would lose their permissions, as their group is not "
                  "one of yours.")
            .arg(count);
    case SONG_ATTRIBUTES:
        return tr("%1 song(s) could not be written: they would lose their extended attributes or their access "
                  "control list.")
            .arg(count);
    case SONG_CHANGED:
        return tr("%1 song(s) could not be written: another program changed them while they were being written. "
                  "Please apply again.")
            .arg(count);
    case SONG_LIBRARY_IN_USE:
        return tr("%1 song(s) could not be written: the iTunes library is in use by another Vessolin, on this or "
                  "another computer. Please close it there and apply again.")
            .arg(count);
    // Also where the lock file can be read but only a writer locks it for
    // itself (NFS): the library was opened for reading.
    case SONG_LOCK_DENIED:
        return tr("%1 song(s) could not be written: you may not write the iTunes library's lock file %2. "
                  "Please ask its owner to remove it and apply again.")
            .arg(count)
            .arg(LockFileText(file));
    case SONG_LOCK_NOT_FILE:
        return tr("%1 song(s) could not be written: what is in the place of the iTunes library's lock file %2 is "
                  "not a file. Please move it away and apply again.")
            .arg(count)
            .arg(LockFileText(file));
    case SONG_LOCK:
        return tr("%1 song(s) could not be written: the iTunes library's lock file %2 cannot be opened or locked. "
                  "Please apply again.")
            .arg(count)
            .arg(LockFileText(file));
    case SONG_LIBRARY_WRITE:
        return tr("%1 song(s) could not be written into the iTunes library: %2 cannot be written, as %3. "
                  "Please apply again once it can be written.")
            .arg(count)
            .arg(file.isEmpty() ? tr("a file beside the library file") : Quoted(file), LibraryWriteReason(why));
    case SONG_DATABASE:
        return tr("%1 song(s) could not be recorded in the working database: %2.")
            .arg(count)
            .arg(Reason(MM_ERR_DATABASE));
    default:
        return tr("%1 song(s) could not be written.").arg(count);
    }
}

QString CStorageFailure::LoadFailed(int code, const QString& lockFile)
{
    if (code == MM_ERR_LIBRARY_IN_USE)
        return tr("The iTunes library is in use by another Vessolin, on this or another computer. "
                  "Please close it there, then go back and try again.");
    const QString lock = LockFileText(lockFile);
    switch (code) {
    case MM_ERR_LIBRARY_LOCK_DENIED:
        return tr("The iTunes library cannot be opened: you may not open its lock file %1. Please ask its owner "
                  "to remove it, then go back and try again.")
            .arg(lock);
    case MM_ERR_LIBRARY_LOCK_NOT_FILE:
        return tr("The iTunes library cannot be opened: what is in the place of its lock file %1 is not a file. "
                  "Please move it away, then go back and try again.")
            .arg(lock);
    case MM_ERR_LIBRARY_LOCK:
        return tr("The iTunes library cannot be opened: its lock file %1 cannot be opened or locked. "
                  "Please go back and try again.")
            .arg(lock);
    default:
        return tr("The songs could not be stored: %1. Please go back and try again.").arg(Reason(code));
    }
}

bool CStorageFailure::IsLibraryRefusal(int code)
{
    return code == MM_ERR_LIBRARY_IN_USE || code == MM_ERR_LIBRARY_LOCK_DENIED || code == MM_ERR_LIBRARY_LOCK_NOT_FILE
        || code == MM_ERR_LIBRARY_LOCK;
}

QString CStorageFailure::ClosedMarkNotLeft(const QString& mark, int error)
{
    const int why = error == EACCES || error == EPERM                      ? LW_DENIED
                    : error == ENOSPC || error == EDQUOT || error == EFBIG ? LW_NO_SPACE
                    : error == EROFS                                       ? LW_READ_ONLY_DISK
                                                                           : LW_OTHER;
    return tr("The fixing project is kept for the next start, but %1, which marks it as closed, could not be "
              "written, as %2. The next start will say that it was interrupted unexpectedly.")
        .arg(Quoted(mark), LibraryWriteReason(why));
}

QString CStorageFailure::SaveFailed(int code)
{
    return tr("The analysis results could not be stored: %1.").arg(Reason(code));
}

QString CStorageFailure::FilesNotRead(int cause, int count)
{
    switch (cause) {
    case UC_GONE:
        return tr("%1 file(s) could not be read: they are no longer where they were.").arg(count);
    case UC_DENIED:
        return tr("%1 file(s) could not be read: you may not read them.").arg(count);
    case UC_EMPTY:
        return tr("%1 file(s) could not be read: they are empty.").arg(count);
    case UC_NOT_MUSIC:
        return tr("%1 file(s) could not be read: they are not music files, or damaged ones.").arg(count);
    case UC_FORMAT:
        return tr("%1 file(s) could not be read: their music is in a format Vessolin does not read.").arg(count);
    case UC_LINK_NOWHERE:
        return tr("%1 file(s) could not be read: they are links that lead nowhere.").arg(count);
    default:
        return tr("%1 file(s) could not be read.").arg(count);
    }
}

QList<tagFailedFiles> CStorageFailure::UnreadGroups(const QStringList& files, const QList<int>& causes)
{
    QMap<int, QStringList> byCause;
    for (int i = 0; i < files.size(); ++i)
        byCause[causes.value(i)] << files.at(i);
    QList<tagFailedFiles> groups;
    for (auto group = byCause.cbegin(); group != byCause.cend(); ++group)
        groups << tagFailedFiles{FilesNotRead(group.key(), int(group.value().size())), group.value()};
    return groups;
}

QString CStorageFailure::ListText(const QList<tagFailedFiles>& groups)
{
    QStringList lines;
    for (const tagFailedFiles& group : groups) {
        if (!lines.isEmpty())
            lines << QString();
        lines << group.strSaid;
        for (const QString& file : group.listFiles)
            lines << QStringLiteral("    ") + QDir::toNativeSeparators(file);
    }
    return lines.join(QLatin1Char('\n'));
}

QString CStorageFailure::ApplyEndFailed(int code, const QString& libraryFile, int why)
{
    if (code == MM_ERR_LIBRARY_FILE)
        return LibraryFileNotUpdated(libraryFile, why);
    // The songs or the library took the results; the record of them was
    // rolled back.
    return tr("The results were applied, but the working database could not record them: %1.").arg(Reason(code));
}

QString CStorageFailure::RemovalEndFailed(int code, const QString& libraryFile, int why)
{
    if (code == MM_ERR_LIBRARY_FILE)
        return LibraryFileNotUpdated(libraryFile, why);
    return tr("The working database could not record the removal: %1.").arg(Reason(code));
}

QString CStorageFailure::RemovalSongsStayed(int count, int code, const QString& file, int why)
{
    // The library's own files kept the entries, as they refuse an apply.
    if (code == MM_ERR_LIBRARY_WRITE)
        return tr("%1 marked song(s) could not be removed from the iTunes library and stayed where they were: "
                  "%2 cannot be written, as %3. Please press Remove again once it can be written.")
            .arg(count)
            .arg(file.isEmpty() ? tr("a file beside the library file") : Quoted(file), LibraryWriteReason(why));
    if (IsLibraryRefusal(code))
        return tr("%1 marked song(s) could not be removed from the iTunes library and stayed where they were: "
                  "its lock file %2 cannot be written or locked. Please press Remove again once it can be.")
            .arg(count)
            .arg(LockFileText(file));
    return tr("%1 marked song(s) could not be removed and stayed where they were: %2. "
              "Please check that the trash folder can be written and press Remove again.")
        .arg(count)
        .arg(Reason(code));
}

QString CStorageFailure::UndoEndFailed(int code, const QString& libraryFile, int why)
{
    if (code == MM_ERR_LIBRARY_FILE)
        return LibraryFileNotUpdated(libraryFile, why);
    return tr("The working database could not record the undo: %1.").arg(Reason(code));
}

QString CStorageFailure::EditNotStored(const QString& title, int code)
{
    return tr("Your changes to \"%1\" could not be stored: %2. They are still in the track editor; "
              "please try again.")
        .arg(title, Reason(code));
}

QString CStorageFailure::EditNotStoredAtClose(const QString& title, int code)
{
    return tr("Your changes to \"%1\" could not be stored: %2. Discard them and close the window? Cancel keeps "
              "them in the track editor.")
        .arg(title, Reason(code));
}

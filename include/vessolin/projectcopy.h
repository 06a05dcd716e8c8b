// Copying the working track database to a project file and back. A copy
// never leaves a half-written target: the bytes go to a temporary file
// beside it, which takes the target's place only once its size and bytes
// equal the source's, and it keeps what the file it replaces carries
// (owner and group as far as allowed, mode, extended attributes, ACL).
// Any thread; the window calls them on a worker.
#pragma once

#include <QString>

enum EProjectCopy {
    PC_OK = 0,
    PC_NO_SOURCE = -1,       // the source cannot be read
    PC_NO_TARGET = -2,       // no file can be made beside the target
    PC_WRITE_FAILED = -3,    // writing or syncing the temporary file failed
    PC_VERIFY_FAILED = -4,   // the temporary file reads back different
    PC_SOURCE_CHANGED = -5,  // the source changed while it was copied
    PC_SOURCE_BUSY = -6,     // a database write is under way (its journal exists)
    PC_RENAME_FAILED = -7,
    PC_NOT_KEPT = -8,        // the new file cannot have the mode, an extended attribute or the ACL of
                             // the file it is to replace
};

// A target that is a symbolic link has the file it points to replaced,
// the link kept. from and to the same file (also through a link) is
// refused as PC_NO_TARGET, as are links in a loop. On any failure the
// target is as it was before the call.
int CopyProjectFile(const QString& from, const QString& to);

// Puts the project file in the working database's place and removes the
// side files (journal, write-ahead log) of the database it replaces. False
// when the copy could not be made: the database is then as it was.
bool PlaceProject(const QString& project, const QString& database);

// How the run the working database holds ended. A run the user ended
// (the close, Home, Try Again or Return kept its database) leaves a mark
// beside the database; a run that opens it takes the mark away, so that a
// crash or a kill finds none.
bool KeptRunWasClosed(const QString& database);
// 0, or the errno of the failure (logged) when the mark cannot be made:
// the run then reads as interrupted, as it did before the mark existed.
int MarkKeptRunClosed(const QString& database);
// The mark's file, for the words that name it.
QString KeptRunClosedMark(const QString& database);
void ForgetKeptRunClosed(const QString& database);

// What the user is told when work did not reach the disk: the working
// database, the library file or a song. The engine hands back codes; these
// put them into words the window and the pages show. Any thread.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Files a step could not read or write, under the words that say why.
struct tagFailedFiles
{
    QString strSaid;
    QStringList listFiles;
};

class CStorageFailure
{
    Q_DECLARE_TR_FUNCTIONS(CStorageFailure)

public:
    // Why an apply could not write a song, as far as the engine tells.
    enum SongCause {
        SONG_NO_SPACE,  // the disk has no room
        SONG_READ_ONLY, // the user may not write the file
        SONG_GONE,      // the file is no longer there
        SONG_NO_COPY,   // no working copy can be made beside it
        SONG_MODE,      // it cannot keep its permission bits
        SONG_ATTRIBUTES, // it cannot keep an extended attribute or its ACL
        SONG_CHANGED,   // another program changed it while it was written
        SONG_LIBRARY_IN_USE, // another Vessolin has the library open
        SONG_LOCK_DENIED,    // the user may not write (or open) the library's lock file
        SONG_LOCK_NOT_FILE,  // something that is no file is in the lock file's place
        SONG_LOCK,           // the library's lock file cannot be opened or locked otherwise
        SONG_LIBRARY_WRITE,  // the library's backup or journal cannot be written
        SONG_DATABASE,  // the working database could not record the write
        SONG_OTHER,     // a failure without a cause of its own to tell
        SONG_CAUSES
    };
    // code: what MMApplyMusicInfo returned, neither 0 nor "nothing to write".
    static SongCause SongCauseOf(int code);
    // count songs an apply could not write for cause, in words. file: the
    // library's lock file for the lock causes, as LoadFailed names it, or
    // the library's file for SONG_LIBRARY_WRITE, which why
    // (tagLibraryWriteCause) says why; empty: told only as beside the
    // library file.
    static QString SongsNotWritten(SongCause cause, int count, const QString& file = QString(), int why = 0);
    // count files a load could not read for cause (tagUnreadCause), in words.
    static QString FilesNotRead(int cause, int count);
    // files under the words of their causes (tagUnreadCause), in the order
    // of the causes' values.
    static QList<tagFailedFiles> UnreadGroups(const QStringList& files, const QList<int>& causes);
    // groups as lines: each group's words, then its files one a line.
    static QString ListText(const QList<tagFailedFiles>& groups);

    // Why a write failed, to follow a colon: no room left, or a disk that
    // took no writes. code: what the engine returned, not 0.
    static QString Reason(int code);
    // A load whose songs the working database could not store, whose
    // library another Vessolin has open (MM_ERR_LIBRARY_IN_USE), or whose
    // library's lock file cannot be had (the MM_ERR_LIBRARY_LOCK codes),
    // named lockFile (empty: told only as beside the library file).
    static QString LoadFailed(int code, const QString& lockFile = QString());
    // Whether the engine's refusal of a library (MMLoadMusicLibrary's
    // answer) has words of its own in LoadFailed: another Vessolin has it,
    // or its lock file cannot be had.
    static bool IsLibraryRefusal(int code);
    // A run the user ended was kept, but mark, the file that tells the next
    // start it was closed, could not be made; error: the errno why.
    static QString ClosedMarkNotLeft(const QString& mark, int error);
    // The save of the analysis results failed; nothing of it was kept.
    static QString SaveFailed(int code);
    // The end of an apply, a removal or an undo did not land: its commit
    // failed (rolled back), or the library file could not be rewritten.
    // libraryFile: the library file whose rewrite was refused (empty: not
    // named), why: a tagLibraryWriteCause.
    static QString ApplyEndFailed(int code, const QString& libraryFile = QString(), int why = 0);
    static QString RemovalEndFailed(int code, const QString& libraryFile = QString(), int why = 0);
    // count marked duplicates that a removal could neither move into the
    // trash nor take out of the library; code: the engine's answer for one.
    // file: for MM_ERR_LIBRARY_WRITE the library's file that refused it,
    // which why (tagLibraryWriteCause) says why; for a lock's refusal the
    // lock file.
    static QString RemovalSongsStayed(int count, int code, const QString& file = QString(), int why = 0);
    static QString UndoEndFailed(int code, const QString& libraryFile = QString(), int why = 0);
    // A hand edit of the song titled title could not be stored in the
    // working database; it is still in the track editor.
    static QString EditNotStored(const QString& title, int code);
    // The same, asked at the close: whether to close without the edit.
    static QString EditNotStoredAtClose(const QString& title, int code);
};

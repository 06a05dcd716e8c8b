// Another program that saves a song while this one writes it: the moment
// this program's working copy beside the song is synced before its rename
// (seen through the stand-in for fsync), or at the very call that puts the
// copy in the song's place (the stand-in for rename), the other program
// saves a comment into the song, as another tagger does (in place), or as
// another Vessolin does (a new file renamed over it). For tests of the engine,
// which link syncfaults.cpp and TagLib.
#pragma once

#include "syncfaults.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace meanwhile {

// What the other program writes into the song's comment (with padding
// after it at every further save, so that each save also changes the
// song's size).
const char kComment[] = "Saved by another program";
// The genre it gives the song where it is said to.
const char kGenre[] = "Their Genre";

inline bool saveComment(const QString& path, const std::string& comment, bool genre = false)
{
    TagLib::FileRef file(QFile::encodeName(path).constData());
    if (file.isNull() || !file.tag())
        return false;
    file.tag()->setComment(TagLib::String(comment, TagLib::String::UTF8));
    if (genre)
        file.tag()->setGenre(TagLib::String(kGenre, TagLib::String::UTF8));
    return file.save();
}

inline bool saveComment(const QString& path, int save, bool genre = false)
{
    return saveComment(path, std::string(kComment) + std::string(size_t(save) * 3000, ' '), genre);
}

// Another Vessolin's way: a copy of the song with the comment, renamed over it.
inline bool replaceWithComment(const QString& song, int save)
{
    const QString theirs = QFileInfo(song).absolutePath() + QStringLiteral("/theirs.") + QFileInfo(song).suffix();
    struct stat st;
    return ::stat(QFile::encodeName(song).constData(), &st) == 0 && QFile::copy(song, theirs)
        && ::chmod(QFile::encodeName(theirs).constData(), st.st_mode & 07777) == 0 && saveComment(theirs, save)
        && ::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(song).constData()) == 0;
}

// A save into the tag's padding, the song's modification time put back:
// false unless the song kept its size, so that only its bytes differ.
inline bool saveKeepingTime(const QString& song)
{
    const QByteArray name = QFile::encodeName(song);
    struct stat before, after;
    if (::stat(name.constData(), &before) != 0 || !saveComment(song, 0))
        return false;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    return ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0 && ::stat(name.constData(), &after) == 0
        && after.st_size == before.st_size;
}

// Whether path, as the system names an open file, is a working copy beside
// song: any other file of its folder (a copy made unnamed is named by its
// inode there until it has a name).
inline bool isCopyBeside(const QString& path, const QString& song)
{
    const QFileInfo file(path), original(song);
    return file.absolutePath() == original.canonicalPath() && file.fileName() != original.fileName();
}

// Whether a rename from -> to puts a working copy in the song's place.
inline bool isCopyOver(const QString& from, const QString& to, const QString& song)
{
    return isCopyBeside(from, song) && QFileInfo(to).canonicalFilePath() == QFileInfo(song).canonicalFilePath();
}

// how: "saved meanwhile" (in place, at the first write of the song only),
// "genre saved meanwhile" (the same with the genre kGenre too), "saved at
// every try" (in place, at every write), "replaced meanwhile" (renamed over
// it, at the first write only), "saved at the rename" and "replaced at the
// rename" (in place or renamed over it, inside the first call that puts a
// copy in the song's place, after the writer's last look), "saved at the
// rename, its time kept" (in place there, over a comment as long, and the
// modification time put back, as taggers that keep a file's time do: only
// the song's bytes tell); anything else does nothing.
inline void install(const QString& song, const QString& how)
{
    static std::atomic<int> saves{0};
    const bool timeKept = how == QLatin1String("saved at the rename, its time kept");
    const bool atRename = how == QLatin1String("saved at the rename") || how == QLatin1String("replaced at the rename")
        || timeKept;
    if (atRename) {
        const bool replace = how.startsWith(QLatin1String("replaced"));
        if (timeKept) {
            // A comment of the song's own before the run, as long as the
            // other program's, which then takes its place byte for byte.
            if (!saveComment(song, std::string(sizeof kComment - 1, '-')))
                std::fprintf(stderr, "could not give %s its own comment\n", qPrintable(song));
            syncfaults::setRenameHook([=](const QString& from, const QString& to) {
                if (isCopyOver(from, to, song) && saves++ == 0 && !saveKeepingTime(song))
                    std::fprintf(stderr, "the other program could not save %s keeping its time\n", qPrintable(song));
            });
            return;
        }
        // The other program's own rename comes through here too: by then
        // it has saved once.
        syncfaults::setRenameHook([=](const QString& from, const QString& to) {
            if (isCopyOver(from, to, song) && saves++ == 0
                && !(replace ? replaceWithComment(song, 0) : saveComment(song, 0)))
                std::fprintf(stderr, "the other program could not save %s\n", qPrintable(song));
        });
        return;
    }
    const bool every = how == QLatin1String("saved at every try");
    const bool replace = how == QLatin1String("replaced meanwhile");
    const bool genre = how == QLatin1String("genre saved meanwhile");
    if (!every && !replace && !genre && how != QLatin1String("saved meanwhile"))
        return;
    syncfaults::setHook([=](const QString& path) {
        if (isCopyBeside(path, song) && (every || saves == 0)) {
            const int save = saves++;
            if (!(replace ? replaceWithComment(song, save) : saveComment(song, save, genre)))
                std::fprintf(stderr, "the other program could not save %s\n", qPrintable(song));
        }
        return true;
    });
}

} // namespace meanwhile

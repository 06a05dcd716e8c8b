// What the analysis thread hands the report page of one track: the row's
// texts copied from the engine, and where the row goes. Plain data; any
// thread.
#pragma once

#include <QString>

class CMusicLink;

// What the report shows of one track, copied from the engine so that a row
// never reads a track while it is painted. Every view of a song reads it
// here, or from the same engine call: the values an apply under the
// settings writes, and after an apply those the song holds.
struct CReportRow
{
    void* track = nullptr;
    int absence = 0;
    bool hasInfo = false;  // false: the engine had no working copy
    QString name;
    QString time;          // formatted duration
    QString artist;
    QString album;
    QString path;
    QString persistentId;

    // Reads what an apply under the settings leaves in track through link
    // (CMusicLink::GetAppliedMusicInfo); any thread. While a lookup of the
    // track runs it may not hold all the lookup found yet.
    static CReportRow Read(CMusicLink* link, void* track, int absence);
    // The same with the title, artist and album alone: what a row shows
    // anew after a tick or an edit.
    static CReportRow ReadValues(CMusicLink* link, void* track);
};

// One AddReportItem call, prepared on the analysis thread.
struct CReportDelivery
{
    // A track, or the end of the analysis asking for the page and its score
    // once every track before it is in.
    enum EKind { TRACK, SHOW, SHOW_SELECT, SCORE };
    EKind kind = TRACK;
    int run = 0;  // the inbox's run when the track was read
    CReportRow row;
    int state = 0;
    bool unwritable = false;
    bool artist = false;
    bool album = false;
    bool artwork = false;
    QString artworkPath;  // the tile's picture, saved; empty: not fixed
};

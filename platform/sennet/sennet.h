// sennet.h - the music-information service client.
//
// Identifies a track from a WAV file by its audio fingerprint, fetches the
// cover of the identified album, and searches artwork by title, artist and
// album. Every call blocks, may be made from any thread, and delivers its
// result through the request's callback on the calling thread before it
// returns. A service that answers busy (HTTP 503 or 429) is asked once more
// after the pause it names, or one second. All texts are UTF-8; records are
// plain and zero-filled by the caller before use.
#ifndef SENNET_H
#define SENNET_H

#include <stddef.h>
#include <stdint.h>

// Results of the calls (the callback's status is separate, below).
enum { MP_OK = 0, MP_ERR_BAD_ARGS = -1, MP_ERR_WRONG_REQUEST = -2 };

// Status handed to the callback.
enum {
    MP_STATUS_DONE = 3,     // the record holds the result
    MP_STATUS_FAILED = -1,  // nothing usable came back (logged); no record
    MP_STATUS_STOPPED = -2  // MusicParserStopPerform ended the call; no record
};

// Why the last call on a request failed when no service could be reached
// for it, a service did not answer in time or was still busy when asked
// again, or the lookup service would not take its key
// (MusicParserGetFailureCause); MP_CAUSE_NONE for any other end. The cause
// is that of the call's last exchange with a service.
enum {
    MP_CAUSE_NONE = 0,
    MP_CAUSE_NO_CONNECTION = 1,   // refused, no route, no network
    MP_CAUSE_HOST_NOT_FOUND = 2,  // a service's host name was not resolved
    MP_CAUSE_NO_CLIENT_KEY = 3,   // identification without a lookup service key
    MP_CAUSE_KEY_REFUSED = 4,     // the lookup service answered that the key is invalid
    MP_CAUSE_PROXY_REFUSED = 5,   // a proxy refused to carry a request (407)
    MP_CAUSE_TIMED_OUT = 6,       // a service did not answer within the time limit, or
                                  // a gateway said it did not answer (502, 504)
    MP_CAUSE_BUSY = 7,            // a service answered busy (503, 429) when asked again too
    MP_CAUSE_ARCHIVE_UNREACHED = 8 // the cover archive (or its image host): no connection,
                                   // host name not resolved or no answer in time
};

// Result kind (offset 1736) and, for kind 1, sub-kind (offset 1740).
enum { MI_KIND_INFO = 1, MI_KIND_ARTWORK = 2 };
enum { MI_SUB_INFO = 1, MI_SUB_ARTWORK = 2 };

// Which of an identification's year and genre are its album's (offset
// 1744): the recording has none of its own.
enum { MI_FROM_ALBUM_YEAR = 1, MI_FROM_ALBUM_GENRE = 2 };

#define MI_MAX_ARTWORK 10
#define MI_PATH_SIZE 512

// Start record of MusicParserInit, 1028 bytes.
typedef struct tagParserInitParam {
    int32_t iReserved;                 // 0
    char szDownloadPath[MI_PATH_SIZE]; // folder that receives downloaded images
    char szLogPath[MI_PATH_SIZE];      // folder of "MusicParser.log"
} tagParserInitParam;

// Proxy record, 120 bytes.
typedef struct tagParserProxyParam {
    int32_t iKind;       // 0: HTTP proxy below, -1: none
    int32_t iPort;       // 1..65535 with a host
    char szHost[64];
    char szUser[32];
    char szPassword[16];
} tagParserProxyParam;

typedef struct tagArtworkEntry {
    char szPath[MI_PATH_SIZE]; // a downloaded image file in the download folder
    char reserved[656];
} tagArtworkEntry;

// Result record; texts are zero-terminated, an empty text means absent.
typedef struct tagMusicInfo {
    char reserved0[36];
    char szAlbumID[128];  // release-group ID
    char szTitle[128];
    char szArtist[128];
    char szAlbum[128];
    char szYear[32];
    char szGenre[128];
    // The identified artists' MusicBrainz IDs, sorted, each once, joined by
    // spaces; empty when the answer did not give one for each of them.
    char szArtistIDs[512];
    char reserved1[512];
    int32_t iArtworkCount;
    int32_t iKind;        // MI_KIND_*
    int32_t iSubKind;     // MI_SUB_* for kind 1, else 0
    int32_t iFromAlbum;   // MI_FROM_ALBUM_* bits of kind 1, sub-kind 1, else 0
    char reserved2[132];
    tagArtworkEntry artwork[MI_MAX_ARTWORK];
} tagMusicInfo;

// Receives each call's one result. The record is the layer's and valid only
// during the call; it is null unless status is MP_STATUS_DONE.
typedef int (*MusicInfoCallBack)(void* slot, void* track, int status, tagMusicInfo* record);

// Identification request; the texts are copied at creation.
typedef struct tagInfoRequest {
    void* pMusic;               // handed back as the callback's track
    const char* pPersistentID;  // names the downloaded files
    const char* pAudioPath;     // 16-bit PCM WAV file
    void* pSlot;                // handed back as the callback's slot
    MusicInfoCallBack pCallBack;
} tagInfoRequest;

// Image-search request; the texts are copied at creation.
typedef struct tagImageSearchRequest {
    void* pMusic;
    const char* pPersistentID;
    const char* pName;
    const char* pArtist;  // may be null
    const char* pAlbum;   // may be null
    void* pSlot;
    MusicInfoCallBack pCallBack;
    // May be null: the artist's IDs as an identification gave them
    // (szArtistIDs). With them the search takes the albums of those very
    // artists, whatever others bear their name.
    const char* pArtistIDs;
} tagImageSearchRequest;

typedef struct tagMusicRequest* MusicRequestHandle;

#ifdef __cplusplus
static_assert(sizeof(tagParserInitParam) == 1028, "start record size");
static_assert(offsetof(tagParserInitParam, szDownloadPath) == 4, "start record download folder");
static_assert(offsetof(tagParserInitParam, szLogPath) == 516, "start record log folder");
static_assert(sizeof(tagParserProxyParam) == 120, "proxy record size");
static_assert(offsetof(tagParserProxyParam, iPort) == 4, "proxy record port");
static_assert(offsetof(tagParserProxyParam, szHost) == 8, "proxy record host");
static_assert(offsetof(tagParserProxyParam, szUser) == 72, "proxy record user");
static_assert(offsetof(tagParserProxyParam, szPassword) == 104, "proxy record password");
static_assert(sizeof(tagArtworkEntry) == 1168, "artwork entry size");
static_assert(offsetof(tagMusicInfo, szAlbumID) == 36, "record album ID");
static_assert(offsetof(tagMusicInfo, szTitle) == 164, "record title");
static_assert(offsetof(tagMusicInfo, szArtist) == 292, "record artist");
static_assert(offsetof(tagMusicInfo, szAlbum) == 420, "record album");
static_assert(offsetof(tagMusicInfo, szYear) == 548, "record year");
static_assert(offsetof(tagMusicInfo, szGenre) == 580, "record genre");
static_assert(offsetof(tagMusicInfo, szArtistIDs) == 708, "record artist IDs");
static_assert(offsetof(tagMusicInfo, iArtworkCount) == 1732, "record artwork count");
static_assert(offsetof(tagMusicInfo, iKind) == 1736, "record kind");
static_assert(offsetof(tagMusicInfo, iSubKind) == 1740, "record sub-kind");
static_assert(offsetof(tagMusicInfo, iFromAlbum) == 1744, "record fields from the album");
static_assert(offsetof(tagMusicInfo, artwork) == 1880, "record first artwork entry");

extern "C" {
#endif

// Keeps the folders and opens the log; proxy may be null (no proxy).
// MP_ERR_BAD_ARGS for a null start record or an unusable proxy record (then
// no proxy is used).
int MusicParserInit(const tagParserInitParam* param, const tagParserProxyParam* proxy);
// Replaces the proxy for every later call. MP_ERR_BAD_ARGS for a null or
// unusable record (kind 0 without host or with a bad port, unknown kind).
int MusicParserSetProxyParam(const tagParserProxyParam* proxy);
// Forgets the folders and the proxy and closes the log. Requests must be
// destroyed first.
void MusicParserCleanup(void);

// A new identification request, or null for a null record or callback.
MusicRequestHandle MusicParserCreateGnRequest(const tagInfoRequest* request);
// Identifies the request's WAV file: title, artist, album, album ID, year,
// genre (kind 1, sub-kind 1); the year and genre are the recording's, or
// its album's when it has none (iFromAlbum says which). A match scoring below 0.5 is none, and a
// metadata service that could not answer for the recording, or for the
// album it was asked about, fails the identification; only its own word
// that it has no such entry stands for an answer. MP_OK after exactly one
// callback; a negative result (null handle, image-search handle) means no
// callback.
int MusicParserGetTrackData(MusicRequestHandle request);
// A new image-search request, or null for a null record, name or callback.
MusicRequestHandle MusicParserCreateGoogleRequest(const tagImageSearchRequest* request);
// On an identification request: the identified album's cover (kind 1,
// sub-kind 2, one entry). On an image-search request: the front images of
// the best matching albums (kind 2), searched by album and artist, or
// without an album by name and artist; without an artist nothing is asked
// and the call fails. An album searched by its title is one of that title
// (MusicParserIsSameTitle) by that artist: by the artist's IDs when the
// request has them, else by name, and none when albums of the title are
// credited to two artists of that name. MP_OK after exactly one callback; MP_ERR_BAD_ARGS
// (null handle) means no callback.
int MusicParserGetAlbumCoverData(MusicRequestHandle request);
// The cause of the last call on the request, for a failure handed to its
// callback: read from the callback on, until the next call on the request.
// MP_CAUSE_NONE for a null handle.
int MusicParserGetFailureCause(MusicRequestHandle request);
// 1 when two album titles, or two artists' names, are the same once
// Unicode form, letter case, quote marks and runs of spaces are set aside,
// else 0: the one comparison by which an album's cover, year and genre are
// told to be the song's. Null reads as empty.
int MusicParserIsSameTitle(const char* title, const char* otherTitle);
// Makes a running call on the request return promptly with
// MP_STATUS_STOPPED, and every later call too. Any thread.
int MusicParserStopPerform(MusicRequestHandle request);
// Frees the request. A call still running on it on another thread is
// stopped and the request freed when that call returns. The handle must not
// be used again. MP_ERR_BAD_ARGS for null.
int MusicParserDestroyRequest(MusicRequestHandle request);

#ifdef __cplusplus
}
#endif

#endif // SENNET_H

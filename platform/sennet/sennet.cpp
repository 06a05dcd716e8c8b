// The exported calls: argument checks, then the lookups of src/.
#include "sennet.h"

#include "src/jsonfields.h"
#include "src/layerstate.h"
#include "src/musicbrainz.h"
#include "src/musicrequest.h"
#include "src/parserlog.h"
#include "src/services.h"
#include "src/textfield.h"

#include <QNetworkProxy>

#include <memory>

using namespace sennet;

namespace {

QString describeProxy(const QNetworkProxy& proxy)
{
    if (proxy.type() == QNetworkProxy::NoProxy)
        return QStringLiteral("none");
    return QStringLiteral("%1:%2%3").arg(proxy.hostName()).arg(proxy.port())
        .arg(proxy.user().isEmpty() ? QString() : QStringLiteral(" with user name"));
}

void release(tagMusicRequest* request)
{
    if (request->holders.fetch_sub(1) == 1)
        delete request;
}

// Keeps the request alive while a call runs on it: a destroy from another
// thread in the meantime stops the call and leaves the freeing to it.
class CallHold
{
public:
    explicit CallHold(tagMusicRequest* request) : m_request(request) { m_request->holders.fetch_add(1); }
    ~CallHold() { release(m_request); }
    CallHold(const CallHold&) = delete;
    CallHold& operator=(const CallHold&) = delete;

private:
    tagMusicRequest* m_request;
};

// The fields both kinds of request record share.
template <typename Record>
std::unique_ptr<tagMusicRequest> newRequest(tagMusicRequest::Kind kind, const Record& record)
{
    auto handle = std::make_unique<tagMusicRequest>();
    handle->kind = kind;
    handle->track = record.pMusic;
    handle->slot = record.pSlot;
    handle->callBack = record.pCallBack;
    handle->persistentId = cText(record.pPersistentID);
    return handle;
}

// The IDs as the identification wrote them; a list with anything but IDs
// in it names no one for sure, and is taken as none.
QStringList artistIdsOf(const QString& text)
{
    QStringList ids = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& id : ids) {
        id = id.toLower();
        if (!isMbid(id))
            return QStringList();
    }
    ids.sort();
    ids.removeDuplicates();
    return ids;
}

} // namespace

int MusicParserInit(const tagParserInitParam* param, const tagParserProxyParam* proxy)
{
    if (!param)
        return MP_ERR_BAD_ARGS;
    const QString logFolder = fieldText(param->szLogPath);
    if (!openLog(logFolder))
        qWarning("MusicParser: no log in \"%s\"", qPrintable(logFolder));
    setDownloadFolder(fieldText(param->szDownloadPath));
    setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    logLine(QStringLiteral("MusicParserInit: download folder \"%1\"").arg(downloadFolder()));
    return proxy ? MusicParserSetProxyParam(proxy) : MP_OK;
}

int MusicParserSetProxyParam(const tagParserProxyParam* proxy)
{
    QNetworkProxy settings;
    if (!proxy || !proxyFromRecord(*proxy, &settings)) {
        logLine(QStringLiteral("MusicParserSetProxyParam: unusable proxy record (kind %1, port %2); proxy unchanged")
                    .arg(proxy ? proxy->iKind : 0).arg(proxy ? proxy->iPort : 0));
        return MP_ERR_BAD_ARGS;
    }
    setProxy(settings);
    logLine(QStringLiteral("MusicParserSetProxyParam: proxy %1").arg(describeProxy(settings)));
    return MP_OK;
}

void MusicParserCleanup(void)
{
    logLine(QStringLiteral("MusicParserCleanup"));
    resetLayerState();
    closeLog();
}

MusicRequestHandle MusicParserCreateGnRequest(const tagInfoRequest* request)
{
    if (!request || !request->pCallBack)
        return nullptr;
    auto handle = newRequest(tagMusicRequest::Kind::Identification, *request);
    handle->audioPath = cText(request->pAudioPath);
    return handle.release();
}

int MusicParserGetTrackData(MusicRequestHandle request)
{
    if (!request)
        return MP_ERR_BAD_ARGS;
    if (request->kind != tagMusicRequest::Kind::Identification)
        return MP_ERR_WRONG_REQUEST;
    CallHold hold(request);
    // Without a key the identification asks no service: that is its cause.
    request->failureCause = currentEndpoints().acoustIdKey.isEmpty() ? MP_CAUSE_NO_CLIENT_KEY : MP_CAUSE_NONE;
    return identifyTrack(*request);
}

MusicRequestHandle MusicParserCreateGoogleRequest(const tagImageSearchRequest* request)
{
    if (!request || !request->pCallBack || cText(request->pName).trimmed().isEmpty())
        return nullptr;
    auto handle = newRequest(tagMusicRequest::Kind::ImageSearch, *request);
    handle->name = cText(request->pName);
    handle->artist = cText(request->pArtist);
    handle->album = cText(request->pAlbum);
    handle->artistIds = artistIdsOf(cText(request->pArtistIDs));
    return handle.release();
}

int MusicParserGetAlbumCoverData(MusicRequestHandle request)
{
    if (!request)
        return MP_ERR_BAD_ARGS;
    CallHold hold(request);
    request->failureCause = MP_CAUSE_NONE;
    if (request->kind == tagMusicRequest::Kind::ImageSearch)
        return searchImages(*request);
    return fetchAlbumCover(*request);
}

int MusicParserGetFailureCause(MusicRequestHandle request)
{
    return request ? request->failureCause.load() : MP_CAUSE_NONE;
}

int MusicParserIsSameTitle(const char* title, const char* otherTitle)
{
    return isSameTitle(cText(title), cText(otherTitle)) ? 1 : 0;
}

int MusicParserStopPerform(MusicRequestHandle request)
{
    if (!request)
        return MP_ERR_BAD_ARGS;
    request->gate.stop();
    return MP_OK;
}

int MusicParserDestroyRequest(MusicRequestHandle request)
{
    if (!request)
        return MP_ERR_BAD_ARGS;
    request->gate.stop();
    release(request);
    return MP_OK;
}

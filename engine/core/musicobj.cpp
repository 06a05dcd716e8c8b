#include "core/musicobj.h"

#include "core/trackfields.h"

#include <QFileInfo>
#include <QImage>

#include <utility>

namespace {

constexpr qint64 kMinCandidateBytes = 1001;
constexpr int kMaxCandidates = 10;

bool isUsableImage(const QString& path)
{
    return !QImage(path).isNull();
}

static_assert((kEngineStateBits & (MF_ARTIST | MF_ALBUM | MF_FILE | MF_TITLE | MF_GENRE | MF_YEAR | MF_ARTWORK
                                   | MS_REMOVED | MS_REMOVE | MS_SCAN_REMOVE)) == 0,
              "the engine's own state bits are no field or state bit");
static_assert((kTypedStateBits & kFromAlbumStateBits) == 0, "typed and found values have bits of their own");

// The state bit of each field a lookup may take from the identified album.
constexpr std::pair<int, int> kFromAlbumBits[] = {{MF_YEAR, 0x20}, {MF_GENRE, 0x40}, {MF_ARTWORK, 0x80}};

// The state bit of each editable field, in the field table's order.
template <typename Visit>
void forTypedBits(Visit visit)
{
    int bit = 1;
    for (const tagTrackField& field : kTrackFields) {
        if (!isEditable(field))
            continue;
        visit(field.bit, bit);
        bit <<= 1;
    }
}

} // namespace

int TypedFieldsOf(int state)
{
    int fields = 0;
    forTypedBits([&](int field, int bit) {
        if (state & bit)
            fields |= field;
    });
    return fields;
}

int TypedStateOf(int fields)
{
    int state = 0;
    forTypedBits([&](int field, int bit) {
        if (fields & field)
            state |= bit;
    });
    return state & kTypedStateBits;
}

int FromAlbumFieldsOf(int state)
{
    int fields = 0;
    for (const auto& [field, bit] : kFromAlbumBits)
        fields |= (state & bit) ? field : 0;
    return fields;
}

int FromAlbumStateOf(int fields)
{
    int state = 0;
    for (const auto& [field, bit] : kFromAlbumBits)
        state |= (fields & field) ? bit : 0;
    return state;
}

void CMusicObj::SetTypedFields(int fields)
{
    const int typed = TypedStateOf(fields);
    int state = m_iState;
    // The user's choices may change beside it: only these bits move.
    while (!m_iState.compare_exchange_weak(state, (state & ~kTypedStateBits) | typed)) {
    }
}

CMusicObj::CMusicObj(const tagMMusicInfo& working, const tagMMusicInfo& iTunes)
    : m_iTunesInfo(iTunes), m_libraryInfo(iTunes), m_info(working)
{
    // The album ID comes only from an online lookup of this track.
    m_info.strAlbumID.clear();
}

int CMusicObj::GetiTunesMusicInfo(const tagMMusicInfo** out) const
{
    *out = &m_iTunesInfo;
    return 0;
}

tagMMusicInfo CMusicObj::LibraryCopy() const
{
    QMutexLocker lock(&m_mutex);
    return m_libraryInfo;
}

void CMusicObj::TakeWrittenFields(const tagMMusicInfo& written, int bits)
{
    QMutexLocker lock(&m_mutex);
    for (const tagTrackField& field : kTrackFields) {
        if (isEditable(field) && (bits & field.bit))
            m_libraryInfo.*field.member = written.*field.member;
    }
}

int CMusicObj::GetMusicInfo(const tagMMusicInfo** out) const
{
    *out = &m_info;
    return 0;
}

tagMMusicInfo CMusicObj::WorkingCopy() const
{
    QMutexLocker lock(&m_mutex);
    return m_info;
}

QString CMusicObj::PersistentID() const
{
    QMutexLocker lock(&m_mutex);
    return m_info.strPersistentID;
}

int CMusicObj::GetPixCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_pixPaths.size();
}

QString CMusicObj::GetNetPixPathList(int i) const
{
    QMutexLocker lock(&m_mutex);
    return m_pixPaths.value(i);
}

QStringList CMusicObj::GetPixPaths() const
{
    QMutexLocker lock(&m_mutex);
    return m_pixPaths;
}

void CMusicObj::SetAWSMusicInfo(const tagMMusicInfo* info)
{
    QMutexLocker lock(&m_mutex);
    CopyFoundFields(*info, m_info);
}

void CMusicObj::SetNetPixPathList(const char* path)
{
    const QString candidate = QString::fromUtf8(path);
    // The file checks run before the lock: decoding an image takes a while
    // and the application's readers wait for the lock.
    if (!isUsableImage(candidate))
        return;
    if (QFileInfo(candidate).size() < kMinCandidateBytes)
        return;
    QMutexLocker lock(&m_mutex);
    if (m_pixPaths.size() >= kMaxCandidates)
        return;
    m_pixPaths.append(candidate);
}

void CMusicObj::SetCurPixPath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    if (!m_pixPaths.contains(path))
        m_pixPaths.append(path);
    m_strCurPixPath = path;
}

QString CMusicObj::GetCurPixPath()
{
    QMutexLocker lock(&m_mutex);
    if (m_strCurPixPath.isEmpty() && !m_pixPaths.isEmpty())
        m_strCurPixPath = m_pixPaths.first();
    return m_strCurPixPath;
}

void CMusicObj::DropPixPaths()
{
    QMutexLocker lock(&m_mutex);
    m_pixPaths.clear();
    m_strCurPixPath.clear();
}

CMusicObj* CreateMuisicObj(const tagMMusicInfo* working, const tagMMusicInfo& iTunes)
{
    return new CMusicObj(*working, iTunes);
}

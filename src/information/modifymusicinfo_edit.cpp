// The editor's data side: a track's two copies and pictures on screen, the
// commit of the hand edits, and the artwork dropped or picked.
#include "information/modifymusicinfo.h"

#include "common.h"
#include "config.h"
#include "information/labelartwork.h"
#include "information/lineedit.h"
#include "musiclink.h"
#include "reporter/storagefailure.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QStringList>

#include <vector>

namespace {

constexpr int kPictureSide = 110;
constexpr int kEditSignalMask = MF_TITLE | MF_ARTIST | MF_ALBUM | MF_ARTWORK;
// The years a tag holds: it takes 0 as none.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
// Enough names for any burst of drops within one second.
constexpr int kMaxNameTries = 1000;

const QString kNoArtwork = QStringLiteral(":/res/res/mac/label/noartwork.png");
const QString kFailedArtwork = QStringLiteral(":/res/res/mac/label/Failed_load_artwork_en.png");
const QString kDragArtwork = QStringLiteral(":/res/res/mac/label/drag_artwork_here_en.png");

QPixmap pictureSized(const QPixmap& picture)
{
    return picture.scaled(kPictureSide, kPictureSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Only U+0020 counts: a text of tabs is a text.
bool isBlank(const QString& text)
{
    return QString(text).remove(QLatin1Char(' ')).isEmpty();
}

void addEdit(tagEditCommit& edit, int bit, const QString& value)
{
    edit.mask |= bit;
    edit.values.push_back(value.toUtf8());
}

// A new text, or an emptied field: the engine then drops what was found or
// typed for it.
void addText(tagEditCommit& edit, int bit, const QString& typed, const QString& current)
{
    if (isBlank(typed)) {
        if (isBlank(current))
            return;
        addEdit(edit, bit, QString());
        edit.emptied |= bit;
    } else if (typed != current) {
        addEdit(edit, bit, typed);
    }
}

// A year a tag can hold; 0 where the text is none.
int yearOf(const QString& text)
{
    bool ok = false;
    const int year = text.toInt(&ok);
    return ok && year >= kFirstYear && year <= kLastYear ? year : 0;
}

bool readWholeFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return !bytes.isEmpty();
}

// A new file of the artwork folder named for this second, numbered when
// an earlier drop of the same second took the name; never replaced.
QString saveNewPicture(const QString& folder, const QImage& image)
{
    if (!CreateFolder(folder))
        return QString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    for (int i = 0; i < kMaxNameTries; ++i) {
        const QString name = i == 0 ? stamp : QStringLiteral("%1_%2").arg(stamp).arg(i);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".jpg");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            return QString();
        }
        if (image.save(&file, "JPG"))
            return path;
        file.remove();
        return QString();
    }
    return QString();
}

} // namespace

bool CModifyMusicInfo::isLookupRunning(void* track) const
{
    return m_pMusicLink && m_pMusicLink->IsLookupRunning(track);
}

void CModifyMusicInfo::GetMusicInfoInID(int absence, void* track)
{
    if (!m_pMusicLink)
        return;
    const tagMMusicInfo* original = nullptr;
    m_pMusicLink->GetMusicInfo(track, &original, INFO_ORIGINAL);
    if (original)
        showOriginal(original);
    if (isLookupRunning(track)) {
        // The lookup writes the working copy now: it is shown, and editable,
        // once the lookup's record has arrived.
        m_pWaitingTrack = track;
        showWorking(nullptr);
        if (original)
            m_pNewArtwork->SetCurrentFilename(original->strLocation);
        showPictures(absence, track);
        m_bLoaded = true;
        return;
    }
    m_pWaitingTrack = nullptr;
    const tagMMusicInfo* working = nullptr;
    m_pMusicLink->GetMusicInfo(track, &working, INFO_NEW);
    if (!working) {
        HideModify();
        return;
    }
    // A found value that the settings or an untick keep out of the song is
    // not shown as its new one: New Tag holds what an apply writes, and a
    // value the user typed and an untick holds back, to be ticked again.
    tagMMusicInfo applied = *working;
    m_pMusicLink->GetAppliedMusicInfo(track, applied, AV_HELD_BACK);
    showWorking(&applied);
    m_pNewArtwork->SetCurrentFilename(working->strLocation);
    showPictures(absence, track);
    m_bLoaded = true;
}

void CModifyMusicInfo::ShowAppliedAgain()
{
    if (m_pItem && m_bOpen && m_bLoaded && m_pItem != m_pWaitingTrack && !HasEdit())
        GetMusicInfoInID(m_iAbsence, m_pItem);
}

void CModifyMusicInfo::lookupEnded(void* track, int absence)
{
    if (!track || track != m_pWaitingTrack)
        return;
    m_pWaitingTrack = nullptr;
    if (m_pItem == track && m_bOpen)
        GetMusicInfoInID(absence, track);
}

void CModifyMusicInfo::showOriginal(const tagMMusicInfo* info)
{
    const QString texts[] = {info->strName, info->strArtist, info->strAlbum, info->strYear, info->strGenre};
    CLineEdit* const fields[] = {m_pOrgName, m_pOrgArtist, m_pOrgAlbum, m_pOrgYear, m_pOrgGenre};
    for (int i = 0; i < 5; ++i) {
        fields[i]->setText(texts[i]);
        fields[i]->setToolTip(texts[i]);
    }
}

// Null: the working copy may not be read; the fields stay empty and locked.
void CModifyMusicInfo::showWorking(const tagMMusicInfo* info)
{
    CLineEdit* const fields[] = {m_pNewName, m_pNewArtist, m_pNewAlbum, m_pNewYear, m_pNewGenre};
    const tagMMusicInfo none;
    const tagMMusicInfo& shown = info ? *info : none;
    const QString texts[] = {shown.strName, shown.strArtist, shown.strAlbum, shown.strYear, shown.strGenre};
    for (int i = 0; i < 5; ++i) {
        m_shown[i] = texts[i];
        fields[i]->setText(texts[i]);
    }
    setWorkingEditable(info != nullptr);
    ChangeFontColor();
}

void CModifyMusicInfo::setWorkingEditable(bool editable)
{
    for (CLineEdit* field : {m_pNewName, m_pNewArtist, m_pNewAlbum, m_pNewYear, m_pNewGenre})
        field->setEnabled(editable);
    m_pNewArtwork->setAcceptDrops(editable);
}

void CModifyMusicInfo::showPictures(int absence, void* track)
{
    void* bytes = nullptr;
    int length = 0;
    m_pMusicLink->GetiTunesArtwork(track, &bytes, length);
    QPixmap artwork;
    if (bytes && length > 0)
        artwork.loadFromData(static_cast<const uchar*>(bytes), uint(length));
    if (bytes)
        m_pMusicLink->ReleaseiTunesArtwork(&bytes);
    // Bytes that do not decode are artwork that cannot be read.
    const bool present = !artwork.isNull();
    const bool lacking = (absence & MF_ARTWORK) != 0;
    const QPixmap left = present && !lacking ? artwork : QPixmap(lacking ? kNoArtwork : kFailedArtwork);
    const QPixmap right = present ? artwork : QPixmap(lacking ? kDragArtwork : kFailedArtwork);
    m_pOrgArtwork->setPixmap(pictureSized(left));
    m_pNewArtwork->setPixmap(pictureSized(right));
}

void CModifyMusicInfo::ChangeFontColor()
{
    const QPalette plain = palette();
    QPalette red = plain;
    red.setBrush(QPalette::All, QPalette::Text, QBrush(QColor(238, 21, 21, 255)));
    const std::pair<CLineEdit*, CLineEdit*> rows[] = {{m_pNewName, m_pOrgName},
                                                      {m_pNewArtist, m_pOrgArtist},
                                                      {m_pNewAlbum, m_pOrgAlbum},
                                                      {m_pNewYear, m_pOrgYear},
                                                      {m_pNewGenre, m_pOrgGenre}};
    for (const auto& row : rows)
        row.first->setPalette(row.first->text() == row.second->text() ? plain : red);
}

// Neither column shows a song the editor does not hold.
void CModifyMusicInfo::showNothing()
{
    for (CLineEdit* field : {m_pOrgName, m_pOrgArtist, m_pOrgAlbum, m_pOrgYear, m_pOrgGenre}) {
        field->setText(QString());
        field->setToolTip(QString());
    }
    showWorking(nullptr);
    m_pOrgArtwork->setPixmap(QPixmap());
    m_pNewArtwork->setPixmap(QPixmap());
}

bool CModifyMusicInfo::HasEdit() const
{
    if (!m_pItem || !m_bLoaded || !m_bOpen)
        return false;
    const CLineEdit* const fields[] = {m_pNewName, m_pNewArtist, m_pNewAlbum, m_pNewYear, m_pNewGenre};
    for (int i = 0; i < 5; ++i)
        if (fields[i]->text() != m_shown[i])
            return true;
    return !m_strArtworkPath.isEmpty();
}

bool CModifyMusicInfo::ModifyMusic()
{
    const EEditTake taken = commitHere();
    return taken != EDIT_REFUSED && taken != EDIT_FAILED;
}

CModifyMusicInfo::EEditTake CModifyMusicInfo::commitHere()
{
    tagEditCommit edit;
    const EEditTake taken = takeEdit(edit);
    if (taken != EDIT_TAKEN)
        return taken;
    if (const int result = CommitEdit(m_pMusicLink, edit); result != 0) {
        QMessageBox::warning(this, QString(), CStorageFailure::EditNotStored(m_shown[0], result), QMessageBox::Ok);
        return EDIT_FAILED;
    }
    committed(edit);
    return EDIT_TAKEN;
}

CModifyMusicInfo::EEditTake CModifyMusicInfo::takeEdit(tagEditCommit& edit, QString* refused)
{
    edit = tagEditCommit();
    if (!m_pMusicLink || !m_pItem || !m_bLoaded || m_pItem == m_pWaitingTrack)
        return EDIT_NONE;
    if (isLookupRunning(m_pItem)) {
        // The lookup writes the same working copy on its own thread; the
        // user's texts would race it, and the lookup's would win anyway.
        QMessageBox::information(this, QString(),
                                 tr("This song is being looked up online; your changes were not saved."),
                                 QMessageBox::Ok);
        return EDIT_DROPPED;
    }
    const tagMMusicInfo* working = nullptr;
    m_pMusicLink->GetMusicInfo(m_pItem, &working, INFO_NEW);
    if (!working)
        return EDIT_NONE;
    if (refuse(refused))
        return EDIT_REFUSED;
    if (m_pNewName->text() != m_shown[0])
        addEdit(edit, MF_TITLE, m_pNewName->text());
    addText(edit, MF_ARTIST, m_pNewArtist->text(), m_shown[1]);
    addText(edit, MF_ALBUM, m_pNewAlbum->text(), m_shown[2]);
    // The year as the tag will read it back: "0999" is 999.
    const int year = yearOf(m_pNewYear->text());
    addText(edit, MF_YEAR, year > 0 ? QString::number(year) : m_pNewYear->text(), m_shown[3]);
    addText(edit, MF_GENRE, m_pNewGenre->text(), m_shown[4]);
    if (!m_strArtworkPath.isEmpty() && isFileExtist(m_strArtworkPath))
        addEdit(edit, MF_ARTWORK, m_strArtworkPath);
    edit.track = m_pItem;
    return edit.mask != 0 ? EDIT_TAKEN : EDIT_NONE;
}

int CModifyMusicInfo::CommitEdit(CMusicLink* link, const tagEditCommit& edit)
{
    std::vector<const char*> values;
    for (const QByteArray& value : edit.values)
        values.push_back(value.constData());
    return link->SetUserMusicInfo(edit.track, edit.mask, values.data());
}

void CModifyMusicInfo::EditCommitted(const tagEditCommit& edit)
{
    collapse();
    committed(edit);
}

// The fields no longer differ from the engine's copy; whatever shows the
// track next reads it again.
void CModifyMusicInfo::committed(const tagEditCommit& edit)
{
    m_bLoaded = false;
    m_strArtworkPath.clear();
    // Said before the report hears of the edit, whose refresh of the rows
    // would otherwise run under the box.
    const int unchanged = sayWhatStays(edit);
    if (edit.track && (edit.mask & ~unchanged & kEditSignalMask))
        emit SendEditItem(edit.track);
}

// A field the user emptied stays empty, unless the song has a value of its
// own there: a tag is never emptied, so the song keeps it, and the user is
// told rather than finding it back in the field. The emptied fields that
// hold what New Tag showed before: nothing of the song changed there.
int CModifyMusicInfo::sayWhatStays(const tagEditCommit& edit)
{
    tagMMusicInfo applied;
    if (!edit.emptied || !edit.track || !m_pMusicLink || m_pMusicLink->GetAppliedMusicInfo(edit.track, applied) != 0)
        return 0;
    struct Field {
        int bit;
        QString name;
        const QString& value;
        const QString& shown;
    };
    const Field fields[] = {{MF_ARTIST, tr("artist"), applied.strArtist, m_shown[1]},
                            {MF_ALBUM, tr("album"), applied.strAlbum, m_shown[2]},
                            {MF_YEAR, tr("year"), applied.strYear, m_shown[3]},
                            {MF_GENRE, tr("genre"), applied.strGenre, m_shown[4]}};
    QStringList kept;
    int unchanged = 0;
    for (const Field& field : fields) {
        if (!(edit.emptied & field.bit) || field.value.isEmpty())
            continue;
        kept << tr("The %1 of \"%2\" cannot be emptied: the song keeps its own, \"%3\".")
                    .arg(field.name, applied.strName, field.value);
        if (field.value == field.shown)
            unchanged |= field.bit;
    }
    if (!kept.isEmpty())
        QMessageBox::information(this, QString(), kept.join(QLatin1Char('\n')), QMessageBox::Ok);
    return unchanged;
}

// The words that refuse the fields as typed, empty where they may be
// stored: an emptied title (a title that was blank when loaded is nobody's
// typing), or a year no tag can hold. field: the one to mend.
QString CModifyMusicInfo::refusal(CLineEdit*& field) const
{
    const QString title = m_pNewName->text();
    if (isBlank(title) && title != m_shown[0]) {
        field = m_pNewName;
        return tr("Please, music title cannot be empty.");
    }
    const QString year = m_pNewYear->text();
    if (year != m_shown[3] && !isBlank(year) && yearOf(year) == 0) {
        field = m_pNewYear;
        return tr("Please, the year must be a number from %1 to %2.").arg(kFirstYear).arg(kLastYear);
    }
    return QString();
}

// What was typed stays, selected, for the user to mend.
bool CModifyMusicInfo::refuse(QString* said)
{
    CLineEdit* field = nullptr;
    const QString why = refusal(field);
    if (why.isEmpty())
        return false;
    if (said)
        *said = why;
    else
        QMessageBox::warning(this, QString(), why, QMessageBox::Ok);
    field->ShowFullText();
    field->selectAll();
    field->setFocus(Qt::OtherFocusReason);
    return true;
}

void CModifyMusicInfo::OpenFileImg(const QString& path, bool bDrop)
{
    if (!m_bOpen)
        return;
    m_strArtworkPath.clear();
    QByteArray bytes;
    if (!readWholeFile(path, bytes))
        return;
    const QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        if (bDrop)
            QMessageBox::information(this, QString(),
                                     tr("Sorry, the file you dragged-in is not a valid image file."),
                                     QMessageBox::Ok);
        return;
    }
    m_pNewArtwork->setPixmap(pictureSized(QPixmap::fromImage(image)));
    // A picked candidate is recorded with the engine by the chooser.
    if (!bDrop)
        return;
    m_strArtworkPath = keepDroppedPicture(path, image);
}

// The engine re-encodes the picture it takes, so a user's own file is
// copied first; only a file already inside the artwork folder is used in
// place. Inside means below the folder itself, not a name that merely
// begins like it ("Artwork2/x.jpg") or holds it somewhere ("/tmp/Artwork/").
QString CModifyMusicInfo::keepDroppedPicture(const QString& path, const QImage& image)
{
    const QString folder = QDir::cleanPath(QFileInfo(CConfig::instance()->GetDowndImgPath()).absoluteFilePath());
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (file.startsWith(folder + QLatin1Char('/')))
        return file;
    return saveNewPicture(folder, image);
}

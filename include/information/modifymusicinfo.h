// The track information editor at the foot of the report page: the
// track's iTunes tags beside its working tags, both artwork pictures, and
// the hand edits that go to the engine when the user moves on or collapses
// the panel. GUI thread only, except isHidden.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <atomic>
#include <vector>

class CLabelArtwork;
class CLineEdit;
class CMusicLink;
class QImage;
class QLabel;
class QPushButton;
struct tagMMusicInfo;

// One commit of hand edits as read from the editor's fields: the values in
// UTF-8, one per bit of mask in the engine's field order. No track: nothing
// to commit.
struct tagEditCommit
{
    void* track = nullptr;
    int mask = 0;
    std::vector<QByteArray> values;
    // The fields of mask the user emptied (their values are empty).
    int emptied = 0;
};

class CModifyMusicInfo : public QWidget
{
    Q_OBJECT
public:
    // What became of the open edit when a step asked for it.
    enum EEditTake {
        EDIT_NONE,     // nothing typed or dropped: nothing to commit
        EDIT_TAKEN,    // the edit is handed over (committed, where made here)
        EDIT_REFUSED,  // an emptied title, a year no tag holds: the edit stays on screen
        EDIT_DROPPED,  // the song is being looked up: the user was told
        EDIT_FAILED,   // committed here, but not stored: the edit stays
    };

    // Built collapsed (12 pixels, the show button alone), without a track.
    explicit CModifyMusicInfo(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CModifyMusicInfo() override;

    // The bridge every read and commit goes through; set once, not owned.
    void SetMusicLink(CMusicLink* link);
    // Makes track the editor's track: remembered while collapsed, loaded at
    // once while open, after committing the previous track's edits. A
    // refused or failed commit keeps the previous track, and what was typed.
    void SetItem(int absence, void* track);
    // The track the editor holds: the one it shows, or shows when opened.
    void* Track() const { return m_pItem; }
    // Something typed or dropped waits on screen for the track held.
    bool HasEdit() const;
    // True while the detail area is collapsed. Safe from any thread; hides
    // QWidget::isHidden, so call it through a CModifyMusicInfo pointer.
    bool isHidden() const { return !m_bOpen; }
    // true commits pending edits, forgets the track and hides the editor;
    // false shows it, the detail area as it was. Hides QWidget::setHidden.
    void setHidden(bool hide);
    // Commits the current track's edits to the engine on this thread, the
    // track kept. False when the commit was refused (an emptied title) or
    // could not be stored: the edit stays on screen, and the user was told.
    bool ModifyMusic();
    // For the main window before it starts an apply thread (GUI thread):
    // commits an open edit and collapses the panel, so the apply reads the
    // edited working copy and finds nothing left to collapse. True when no
    // edit waits any more; false when the commit was refused or not stored
    // (the panel stays open) or the song's lookup dropped it.
    bool CommitPendingEdit();
    // CommitPendingEdit without the engine's write, which takes a disk
    // commit: the edit is handed over in edit, for CommitEdit on a worker
    // and EditCommitted after it; the panel stays open with it meanwhile.
    // Never EDIT_FAILED. refused: where given, a refusal's words go there
    // for the caller to say, rather than into a box of the editor's.
    EEditTake TakePendingEdit(tagEditCommit& edit, QString* refused = nullptr);
    // Writes edit to the track's working copy and its row; any thread. The
    // engine's result.
    static int CommitEdit(CMusicLink* link, const tagEditCommit& edit);
    // Back on the GUI thread after CommitEdit stored it: the panel
    // collapses, the report hears of it.
    void EditCommitted(const tagEditCommit& edit);
    // Fills both columns and pictures for track; New Tag shows what an
    // apply under the settings writes.
    void GetMusicInfoInID(int absence, void* track);
    // New Tag read again for the song shown, after what an apply writes
    // changed (the settings, an apply); what the user typed there stays.
    void ShowAppliedAgain();
    // Draws in red the working fields that differ from the iTunes ones.
    void ChangeFontColor();

signals:
    // After a commit that changed the title, artist, album or artwork.
    void SendEditItem(void* track);

public slots:
    // Stops the preview and forgets the track without committing; the
    // fields then show nothing either.
    void HideModify();
    // Shows an image file as the new artwork: a dropped one (bDrop true)
    // also waits for the commit, copied into the artwork folder first when
    // it lies outside it; a picked candidate only shows.
    void OpenFileImg(const QString& path, bool bDrop);
    // Opens the detail area on the track held, or commits and collapses it;
    // a refused or failed commit keeps it open, the edit on screen.
    void EditHide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWidgets();
    void buildLayout();
    void setHideButLook(bool open);
    void open();
    void collapse();
    // The current track's edits into edit; the track stays.
    EEditTake takeEdit(tagEditCommit& edit, QString* refused = nullptr);
    EEditTake commitHere();
    void committed(const tagEditCommit& edit);
    void forget();
    void showNothing();
    bool isLookupRunning(void* track) const;
    void lookupEnded(void* track, int absence);
    void showOriginal(const tagMMusicInfo* info);
    void showWorking(const tagMMusicInfo* info);
    void showPictures(int absence, void* track);
    void setWorkingEditable(bool editable);
    QString refusal(CLineEdit*& field) const;
    // True when the fields are refused, said into said or, where null, a box.
    bool refuse(QString* said);
    int sayWhatStays(const tagEditCommit& edit);
    QString keepDroppedPicture(const QString& path, const QImage& image);

    CMusicLink* m_pMusicLink = nullptr;
    QPushButton* m_pHideBut = nullptr;
    QWidget* m_pInfoWidget = nullptr;
    QLabel* m_pOrgNameLabel = nullptr;
    QLabel* m_pOrgArtistLabel = nullptr;
    QLabel* m_pOrgAlbumLabel = nullptr;
    QLabel* m_pOrgYearLabel = nullptr;
    QLabel* m_pOrgGenreLabel = nullptr;
    CLineEdit* m_pOrgName = nullptr;
    CLineEdit* m_pOrgArtist = nullptr;
    CLineEdit* m_pOrgAlbum = nullptr;
    CLineEdit* m_pOrgYear = nullptr;
    CLineEdit* m_pOrgGenre = nullptr;
    QLabel* m_pNewNameLabel = nullptr;
    QLabel* m_pNewArtistLabel = nullptr;
    QLabel* m_pNewAlbumLabel = nullptr;
    QLabel* m_pNewYearLabel = nullptr;
    QLabel* m_pNewGenreLabel = nullptr;
    CLineEdit* m_pNewName = nullptr;
    CLineEdit* m_pNewArtist = nullptr;
    CLineEdit* m_pNewAlbum = nullptr;
    CLineEdit* m_pNewYear = nullptr;
    CLineEdit* m_pNewGenre = nullptr;
    void* m_pItem = nullptr;
    int m_iAbsence = 0;
    QLabel* m_pOrgArtwork = nullptr;
    CLabelArtwork* m_pNewArtwork = nullptr;
    QString m_strArtworkPath;
    // The detail area's state, kept by EditHide for the apply thread.
    std::atomic<bool> m_bOpen{false};
    // The fields show m_pItem's values and what was typed over them since;
    // false when the track was only remembered, or its edit committed.
    bool m_bLoaded = false;
    // New Tag's texts as loaded (name, artist, album, year, genre): a field
    // the user left as it was is no edit.
    QString m_shown[5];
    // The track shown while its online lookup runs (read-only until the
    // lookup's record); null otherwise.
    void* m_pWaitingTrack = nullptr;
};

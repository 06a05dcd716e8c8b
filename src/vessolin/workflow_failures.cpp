// The files a load could not read and the songs an apply could not write:
// the button beside the status line counts them, and its press lists them
// by name under the words that say why, for the user to act on each.
#include "vessolin/mainui.h"

#include "customcontrols/customcontrols.h"
#include "reporter/analyreport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QVBoxLayout>

namespace {

int FileCount(const QList<tagFailedFiles>& groups)
{
    int count = 0;
    for (const tagFailedFiles& group : groups)
        count += int(group.listFiles.size());
    return count;
}

} // namespace

void CMainUI::TakeUnreadFiles()
{
    QStringList files;
    QList<int> causes;
    for (const tagFileFailure& unread : m_pMusicLink->UnreadFiles()) {
        files << unread.strPath;
        causes << unread.iCause;
    }
    m_unreadFiles = CStorageFailure::UnreadGroups(files, causes);
    ShowFailedFilesCount();
}

void CMainUI::TakeApplyFailedFiles()
{
    m_notWrittenFiles = m_pAnalyReport->ApplyFailedFiles();
    ShowFailedFilesCount();
}

// Each kind the list holds is counted, the last apply's songs first: the
// status line speaks of them.
void CMainUI::ShowFailedFilesCount()
{
    const int notWritten = FileCount(m_notWrittenFiles);
    const int unread = FileCount(m_unreadFiles);
    QStringList counts;
    if (notWritten > 0)
        counts << tr("%1 song(s) not written").arg(notWritten);
    if (unread > 0)
        counts << tr("%1 file(s) not read").arg(unread);
    // Hidden when nothing is listed; named all the same.
    const QString text = counts.isEmpty() ? tr("Files not read or written") : counts.join(QStringLiteral(", "));
    // The button keeps the width of its first text otherwise.
    m_pFailedFilesBut->setMinimumWidth(0);
    m_pFailedFilesBut->setMaximumWidth(QWIDGETSIZE_MAX);
    m_pFailedFilesBut->setText(text);
    m_pFailedFilesBut->setAccessibleName(text);
    Advance(EV_FILES_LISTED, notWritten + unread > 0 ? 1 : 0);
}

void CMainUI::ShowFailedFiles()
{
    QDialog list(this);
    list.setObjectName(QStringLiteral("FailedFilesList"));
    list.setWindowTitle(tr("Files not read or written"));
    list.setAccessibleName(list.windowTitle());
    auto* text = new QPlainTextEdit(CStorageFailure::ListText(m_notWrittenFiles + m_unreadFiles), &list);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setAccessibleName(tr("Files not read or written"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &list);
    connect(buttons, &QDialogButtonBox::rejected, &list, &QDialog::reject);
    auto* layout = new QVBoxLayout(&list);
    layout->addWidget(text);
    layout->addWidget(buttons);
    list.resize(640, 360);
    list.exec();
}

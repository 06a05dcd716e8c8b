// The Help menu's way to the vendor: web pages, the support address and
// the bug report.
#include "vessolin/mainui.h"

#include "about/about.h"
#include "common.h"
#include "pellan.h"
#include "vessolin/bugreport.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QUrl>

void CMainUI::Home()
{
    OpenLink(QUrl(HOME));
}

void CMainUI::Help()
{
    OpenLink(QUrl(HELP));
}

void CMainUI::Eula()
{
    OpenLink(QUrl(EULA));
}

void CMainUI::Translate()
{
    OpenLink(QUrl(g_strTranslate));
}

// Secure pages count as web pages, the same test as the About box's link.
void CMainUI::Support()
{
    OpenLink(QUrl(SupportLinkAddress(SUPPORT)));
}

void CMainUI::OpenLink(const QUrl& link)
{
    if (!QDesktopServices::openUrl(link))
        SayHandOverFailed(tr("No program could open \"%1\".").arg(link.toString()));
}

// Not waited for: the menu's request may come while the window's own
// work asks something of its own.
void CMainUI::SayHandOverFailed(const QString& words)
{
    WriteUILog(QStringLiteral("Hand-over to the desktop failed: %1").arg(words));
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), words, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void CMainUI::BugReport()
{
    connect(m_pBugReport, &CBugReport::Finished, this, &CMainUI::BugReportEnded, Qt::UniqueConnection);
    if (!m_pBugReport->Start())
        WriteUILog(QStringLiteral("Bug report already in progress"));
}

void CMainUI::BugReportEnded(int mailResult)
{
    if (mailResult >= 0)
        return;
    const QString archive = QDir::toNativeSeparators(m_pBugReport->Archive());
    if (!m_pBugReport->LinkOpened())
        SayHandOverFailed(mailResult == MAIL_ERR_NO_ATTACHMENT
                              ? tr("No mail program could be opened, and the report could not be packed. "
                                   "Please write to %1.").arg(EMAIL)
                              : tr("No mail program could be opened. Please send \"%1\" to %2.").arg(archive, EMAIL));
    else if (mailResult != MAIL_ERR_NO_ATTACHMENT)
        SayHandOverFailed(tr("The mail program could not take the report; a new mail to %1 is opened instead. "
                             "Please attach \"%2\" to it.").arg(EMAIL, archive));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharesummary.h"

#include "config/configuration.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Decides whether a share needs a warning, words it and asks. isRisky() picks the shares, text()
// builds the sentence for ask() to show, and key() gives the string by which a confirmed share is
// recognised. Wherever the profile's authMode is read here, 0 counts as no password.
bool holdsHome(const QFileInfo &content)
{
    if (content.isFile())
        return false;
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString path = QDir::cleanPath(content.absoluteFilePath());
    // The slash stops partial names from matching: for the home /home/user, /home passes as
    // "/home/", while /home/us becomes "/home/us/" and fails. The root already ends in a slash.
    return home == path || home.startsWith(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
}

bool writable(const Configuration &profile)
{
    return profile.isUpload() || profile.isDelete();
}

}

bool ShareSummary::isRisky(const QFileInfo &content, const Configuration &profile)
{
    return holdsHome(content) || (writable(profile) && profile.authMode == 0);
}

QString ShareSummary::key(const QFileInfo &content, const Configuration &profile)
{
    // Upload on, delete off and no password on /srv/pub give "/srv/pub|1|0|0", so changing a right
    // changes the key.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(content.absoluteFilePath())
        .arg(profile.isUpload())
        .arg(profile.isDelete())
        .arg(profile.authMode != 0);
}

QString ShareSummary::text(const QFileInfo &content, const QStringList &urls, const Configuration &profile)
{
    QString rights;
    if (profile.isUpload() && profile.isDelete())
        rights = tr("upload and delete on");
    else if (profile.isUpload())
        rights = tr("upload on");
    else if (profile.isDelete())
        rights = tr("delete on");
    else
        rights = tr("read-only");
    const QString password = profile.authMode == 0 ? tr("no password") : tr("password required");
    QString shown = content.absoluteFilePath();
    if (content.isDir() && !shown.endsWith(QLatin1Char('/')))
        shown += QLatin1Char('/');
    // One arg() call fills all four places in a single pass, so a %2 inside the path is not
    // replaced.
    return tr("You are about to share %1 with everyone who can reach %2 \u2014 %3, %4")
        .arg(shown, urls.join(QLatin1String(", ")), rights, password);
}

ShareSummary::Choice ShareSummary::ask(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, tr("Before sharing"), text, QMessageBox::Cancel, parent);
    QPushButton *readOnly = box.addButton(tr("Share read-only"), QMessageBox::AcceptRole);
    QPushButton *password = box.addButton(tr("Set a password"), QMessageBox::ActionRole);
    QPushButton *asItIs = box.addButton(tr("Share as it is"), QMessageBox::DestructiveRole);
    box.setDefaultButton(readOnly);
    box.exec();
    // Closing the box or pressing Escape counts as Cancel, which matches none of the three and
    // ends in Cancelled.
    if (box.clickedButton() == readOnly)
        return ReadOnly;
    if (box.clickedButton() == password)
        return SetPassword;
    if (box.clickedButton() == asItIs)
        return AsItIs;
    return Cancelled;
}

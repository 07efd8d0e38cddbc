// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SHARESUMMARY_H
#define SHARESUMMARY_H

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

class Configuration;
class QWidget;

// What a person is told before a share that could cost them starts: their whole home folder
// (where the keys and documents live), or a folder anyone may write to and delete from without a
// password. One summary says what goes out to whom with which rights, and offers the safer forms.
class ShareSummary
{
    Q_DECLARE_TR_FUNCTIONS(ShareSummary)
public:
    enum Choice { ReadOnly, SetPassword, AsItIs, Cancelled };

    // The home folder itself or a folder above it, or writable without a password.
    static bool isRisky(const QFileInfo &content, const Configuration &profile);
    // What was confirmed: the same content with the same rights is not asked about again.
    static QString key(const QFileInfo &content, const Configuration &profile);
    // "You are about to share FOLDER with everyone who can reach ADDRESS — RIGHTS, PASSWORD".
    static QString text(const QFileInfo &content, const QStringList &urls, const Configuration &profile);
    // The summary as a modal box; the safe answer, read-only, is the default.
    static Choice ask(QWidget *parent, const QString &text);
};

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SHAREADDRESSPANEL_H
#define SHAREADDRESSPANEL_H

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The running share's address for others to take: a QR code to scan, a button that copies
// the URL, and, when the connection is encrypted, the certificate's fingerprint to compare.
// Hidden while nothing is shared.
class ShareAddressPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ShareAddressPanel(QWidget *parent = nullptr);

    // An empty `url` hides the panel; an empty `fingerprint` hides its line.
    void setShare(const QString &url, const QString &fingerprint);
    QString url() const { return shownUrl; }

private:
    void copy();

    QLabel *code;
    QPushButton *copyButton;
    QLabel *fingerprintLabel;
    QString shownUrl;
};

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGPAGESERVER_H
#define CONFIGPAGESERVER_H

#include "profilepage.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Port, SSL mode and warnings; in expert mode also the key pair of the SSL mode.
class ConfigPageServer : public ProfilePage
{
    Q_OBJECT
public:
    ConfigPageServer(Configuration *conf, QWidget *parent);

    // Key paths are kept absolute; a relative one is taken from the home folder, since the
    // program's working folder is nothing a user chooses.
    static QString absoluteKeyPath(const QString &path);

private slots:
    void warningModeChanged(int state);
    void sslChanged(int state);
    void portChanged(int value);
    void privateChanged(const QString &text);
    void passwdChanged(const QString &text);
    void publicChanged(const QString &text);
    void browsePrivate();
    void browsePublic();
    void restore();

private:
    void enableKeys(bool on);
    void addExpertRows(QGridLayout *grid);
    // Lets the user pick a key file; the edit's own change handler stores it.
    void browseKey(QLineEdit *edit, const QString &title, const QString &current,
                   const QString &filter);
    // Warns under the key row while the private key file can be read by others.
    void checkPrivateKey();

    QSpinBox *portSpin;
    QLineEdit *privateKeyEdit = nullptr;
    QLineEdit *keyPasswordEdit = nullptr;
    QLineEdit *publicKeyEdit = nullptr;
    QPushButton *privateBrowseButton = nullptr;
    QPushButton *publicBrowseButton = nullptr;
    QPushButton *restoreButton = nullptr;
    QLabel *keyWarning = nullptr;
};

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#include "configpageserver.h"

#include "window/widgets/helptopiclabel.h"
#include "config/configuration.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Edits port, SSL mode and warnings, plus the key files when the profile is in expert mode. Slots
// store a value in conf and then emit configChanged; file choices and restored defaults are put
// into the line edits, whose own handlers store them. The key widgets exist in expert mode alone
// and are null otherwise, so code that touches them must be reached through an expertMode test or
// one of their own signals.
constexpr int HttpPort = 80;
constexpr int HttpsPort = 443;

}

ConfigPageServer::ConfigPageServer(Configuration *conf, QWidget *parent)
    : ProfilePage(conf, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Server Settings")));

    auto *switches = new QHBoxLayout;
    auto *warningBox = new QCheckBox(tr("Show warning messages"));
    // Any nonzero mode counts as on; ticking the box stores 2 (Qt::Checked).
    warningBox->setChecked(conf->warningMode != 0);
    connect(warningBox, &QCheckBox::stateChanged, this, &ConfigPageServer::warningModeChanged);
    switches->addWidget(warningBox);
    auto *sslBox = new QCheckBox(tr("SSL/Secure Mode"));
    sslBox->setChecked(conf->isSSLmode());
    connect(sslBox, &QCheckBox::stateChanged, this, &ConfigPageServer::sslChanged);
    switches->addWidget(sslBox);
    layout->addLayout(switches);

    auto *grid = new QGridLayout;
    grid->addWidget(helpLink(tr("Port [1 - 65535]:"), QStringLiteral("port")), 0, 0);
    portSpin = new QSpinBox;
    // The range comes before the value: a new spin box ends at 99 and would cut a port such as
    // 8080 down to that.
    portSpin->setRange(1, 65535);
    portSpin->setValue(conf->port);
    connect(portSpin, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &ConfigPageServer::portChanged);
    grid->addWidget(portSpin, 0, 1);
    // Fills grid rows 1 to 4; row 0 holds the port.
    if (conf->expertMode)
        addExpertRows(grid);
    layout->addLayout(grid);

    if (conf->expertMode) {
        restoreButton = new QPushButton(tr("Restore default keys"));
        connect(restoreButton, &QPushButton::pressed, this, &ConfigPageServer::restore);
        layout->addWidget(restoreButton);
        // Has to come after restoreButton is created, since enableKeys uses it as well as the
        // widgets from addExpertRows.
        enableKeys(conf->isSSLmode());
    }
    layout->addStretch(1);
}

void ConfigPageServer::addExpertRows(QGridLayout *grid)
{
    const QIcon findIcon(QStringLiteral(":/icons/find.png"));

    grid->addWidget(helpLink(tr("Private key:"), QStringLiteral("privkey")), 1, 0);
    privateKeyEdit = new QLineEdit(conf->privateKey);
    connect(privateKeyEdit, &QLineEdit::textChanged, this, &ConfigPageServer::privateChanged);
    grid->addWidget(privateKeyEdit, 1, 1);
    privateBrowseButton = new QPushButton(findIcon, QString());
    privateBrowseButton->setToolTip(tr("Choose the private key file"));
    connect(privateBrowseButton, &QPushButton::pressed, this, &ConfigPageServer::browsePrivate);
    grid->addWidget(privateBrowseButton, 1, 2);
    keyWarning = new QLabel;
    keyWarning->setWordWrap(true);
    keyWarning->setStyleSheet(QStringLiteral("color: #b00000"));
    // Spans the edit and the button column, directly below the key it refers to.
    grid->addWidget(keyWarning, 2, 1, 1, 2);
    checkPrivateKey();

    grid->addWidget(helpLink(tr("Password:"), QStringLiteral("passwd")), 3, 0);
    keyPasswordEdit = new QLineEdit(conf->keyPassword);
    keyPasswordEdit->setEchoMode(QLineEdit::Password);
    connect(keyPasswordEdit, &QLineEdit::textChanged, this, &ConfigPageServer::passwdChanged);
    grid->addWidget(keyPasswordEdit, 3, 1);

    grid->addWidget(helpLink(tr("Public key:"), QStringLiteral("pubkey")), 4, 0);
    publicKeyEdit = new QLineEdit(conf->publicKey);
    connect(publicKeyEdit, &QLineEdit::textChanged, this, &ConfigPageServer::publicChanged);
    grid->addWidget(publicKeyEdit, 4, 1);
    publicBrowseButton = new QPushButton(findIcon, QString());
    publicBrowseButton->setToolTip(tr("Choose the public key file"));
    connect(publicBrowseButton, &QPushButton::pressed, this, &ConfigPageServer::browsePublic);
    grid->addWidget(publicBrowseButton, 4, 2);
}

QString ConfigPageServer::absoluteKeyPath(const QString &path)
{
    // An empty path means no key file and must stay empty; resolved, it would become the home
    // folder itself.
    if (path.isEmpty())
        return path;
    // An absolute path keeps its place, a relative one starts at home, and cleanPath removes the
    // detours: with the home folder /home/u, "ssl/../srv.key" becomes /home/u/srv.key.
    return QDir::cleanPath(QDir::home().absoluteFilePath(path));
}

void ConfigPageServer::warningModeChanged(int state)
{
    conf->warningMode = state;
    emit configChanged();
}

void ConfigPageServer::sslChanged(int state)
{
    if (Configuration::RootMode) {
        // Root may take the privileged ports, so the scheme's own port is the natural one.
        const int port = state == Qt::Checked ? HttpsPort : HttpPort;
        // If the number differs, this runs portChanged, which emits configChanged while sslMode
        // still has its old value. The emit at the end of this method reports the finished state.
        portSpin->setValue(port);
        conf->port = port;
    }
    // Without expert mode the key widgets are null and enableKeys would crash.
    if (conf->expertMode)
        enableKeys(state == Qt::Checked);
    conf->sslMode = state;
    emit configChanged();
}

void ConfigPageServer::portChanged(int value)
{
    conf->port = value;
    emit configChanged();
}

void ConfigPageServer::privateChanged(const QString &text)
{
    // Only conf gets the absolute path; the field keeps what was typed, so the text does not
    // change under the cursor. checkPrivateKey reads conf and therefore comes after this.
    conf->privateKey = absoluteKeyPath(text);
    checkPrivateKey();
    emit configChanged();
}

void ConfigPageServer::passwdChanged(const QString &text)
{
    conf->keyPassword = text;
    emit configChanged();
}

void ConfigPageServer::publicChanged(const QString &text)
{
    conf->publicKey = absoluteKeyPath(text);
    emit configChanged();
}

void ConfigPageServer::browsePrivate()
{
    // The dialog opens at the stored absolute path, not at the text in the field.
    browseKey(privateKeyEdit, tr("Open Private Key File"), conf->privateKey,
              tr("Private Key") + QLatin1String(" (*.key *.csr)"));
}

void ConfigPageServer::browsePublic()
{
    browseKey(publicKeyEdit, tr("Open Public Key File"), conf->publicKey,
              tr("Public Key") + QLatin1String(" (*.pub *.crx *.crt *.cer)"));
}

void ConfigPageServer::browseKey(QLineEdit *edit, const QString &title, const QString &current,
                                 const QString &filter)
{
    const QString chosen = QFileDialog::getOpenFileName(this, title, current, filter);
    // A cancelled dialog returns an empty string, and the old key stays. Otherwise setText
    // triggers textChanged, and with it privateChanged or publicChanged.
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

void ConfigPageServer::restore()
{
    // Resets conf first, as the fields are then filled from it. The setText calls pass through the
    // change handlers, so a new private key path is also checked again.
    conf->resetKeys();
    // Runs passwdChanged if the field had text, which leaves conf->keyPassword empty.
    keyPasswordEdit->clear();
    privateKeyEdit->setText(conf->privateKey);
    publicKeyEdit->setText(conf->publicKey);
    // Needed even though the handlers emit too: a field that already shows the default text sends
    // no signal.
    emit configChanged();
}

// Requires the expert widgets, restoreButton included.
void ConfigPageServer::enableKeys(bool on)
{
    privateKeyEdit->setEnabled(on);
    publicKeyEdit->setEnabled(on);
    privateBrowseButton->setEnabled(on);
    publicBrowseButton->setEnabled(on);
    restoreButton->setEnabled(on);
}

void ConfigPageServer::checkPrivateKey()
{
    const QFileInfo key(conf->privateKey);
    // isFile() is false for an empty path, a missing file or a folder, so none of these warns.
    // Only the read bit for others counts: mode 0644 warns, while 0640 and 0600 do not.
    const bool readableByOthers = key.isFile() && (key.permissions() & QFileDevice::ReadOther);
    keyWarning->setText(readableByOthers
                            ? tr("Anyone on this computer can read this private key file. Make "
                                 "it readable by you only (chmod 600 %1).")
                                  .arg(key.absoluteFilePath())
                            : QString());
    // Hidden as well as emptied, so a warning disappears once the path names another file without
    // that bit.
    keyWarning->setVisible(readableByOthers);
}

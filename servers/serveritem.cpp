// SPDX-License-Identifier: GPL-3.0-or-later
#include "serveritem.h"

#include "app/eventhandler.h"
#include "app/keypair.h"
#include "config/configuration.h"
#include "server/webserver.h"

#include <QDir>
#include <QIcon>
#include <QSettings>
#include <QSslCertificate>

// Ties one WebServer to a table row: this item shows the address, and two further cells show the
// profile name and the state with its traffic. The server reports back through signals that set
// the running flag and the byte counts, and update() rewrites the cell texts from the current
// state. A changed profile or port goes to the server first, and a running server is restarted
// when its port changes. The row's port, shared path and profile name are kept in a numbered
// settings group and read back from it.
QString ServerItem::toStart = QStringLiteral("Start");
QString ServerItem::toStop = QStringLiteral("Stop");
QIcon *ServerItem::playIcon = nullptr;
QIcon *ServerItem::stopIcon = nullptr;
QIcon *ServerItem::confIcon = nullptr;

namespace {

// The shared icon pointers start as null, so a row built before they are set gets an empty icon
// and no null pointer is followed.
QIcon iconOf(const QIcon *icon)
{
    return icon ? *icon : QIcon();
}

}

ServerItem::ServerItem(QNetworkAddressEntry *entry)
    : server(new WebServer(entry))
    , profileItem(new QTableWidgetItem)
    , statusItem(new QTableWidgetItem)
{
    init();
}

// The row constructs a WebServer of its own from `model`; init() takes only the new one as a
// child.
ServerItem::ServerItem(WebServer *model)
    : server(new WebServer(model))
    , profileItem(new QTableWidgetItem)
    , statusItem(new QTableWidgetItem)
{
    init();
}

ServerItem::~ServerItem()
{
    if (running) {
        server->stop();
        emit changed(this);
    }
    // A cell placed in a table belongs to it and goes with the row.
    for (QTableWidgetItem *cell : {profileItem, statusItem}) {
        if (!cell->tableWidget())
            delete cell;
    }
}

void ServerItem::init()
{
    // As a QObject child the server is deleted along with the row, which is why the destructor
    // stops it but has no delete for it.
    server->setParent(this);
    // start() and stop() do not set `running` themselves: it follows what the server reports, so a
    // failed start leaves it as it was.
    connect(server, &WebServer::listeningChanged, this, [this](bool listening) { running = listening; });
    connect(server, &WebServer::trafficChanged, this, [this](qint64 sentBytes, qint64 receivedBytes) {
        sent = sentBytes;
        received = receivedBytes;
        update();
    });
    connect(server, QOverload<WebServer *>::of(&WebServer::dataLimit), this, &ServerItem::dataLimit);
    // The handler is looked up once, while the row is built: without one at that moment these two
    // signals stay unconnected for this row.
    if (EventHandler *status = EventHandler::eventHandler) {
        connect(server, &WebServer::newConnectionFrom, status, &EventHandler::newConnection);
        connect(server, &WebServer::error, status, &EventHandler::msg);
    }
    // Needed for expert mode, where configurationModifyed() leaves the port alone and the row
    // would miss the port of its profile.
    server->setPort(server->profile()->port);
    // Called with the server's own profile, so nothing is copied or saved.
    configurationModifyed(server->profile());

    styleCell(this, QSize(260, 50), Qt::ItemIsSelectable | Qt::ItemIsEnabled, Qt::black);
    setTextAlignment(Qt::AlignCenter);
    styleCell(profileItem, QSize(180, 50), Qt::ItemIsEnabled, Qt::blue);
    profileItem->setIcon(iconOf(confIcon));
    styleCell(statusItem, QSize(180, 50), Qt::ItemIsEnabled, Qt::blue);
    update();
}

void ServerItem::styleCell(QTableWidgetItem *cell, const QSize &size, Qt::ItemFlags flags, Qt::GlobalColor foreground)
{
    cell->setSizeHint(size);
    cell->setFlags(flags);
    cell->setForeground(QBrush(foreground));
    cell->setBackground(QBrush(Qt::lightGray));
}

void ServerItem::update()
{
    // Reads the server and profile afresh, so call it after a change to either. The traffic figure
    // counts 1000 bytes to a KB, not 1024.
    setText(QStringLiteral("%1:%2").arg(ip().toString()).arg(server->port()));
    profileItem->setText(server->profile()->name);
    // The status cell names what a press does.
    statusItem->setText(QStringLiteral("%1 %2KB").arg(running ? toStop : toStart).arg(trafficTotal() / 1000));
    statusItem->setIcon(iconOf(running ? stopIcon : playIcon));
}

void ServerItem::start()
{
    // Refused ahead of key making and listening, so nothing is opened to the network with those
    // defaults.
    if (profile()->unreadable) {
        if (EventHandler *status = EventHandler::eventHandler)
            status->msg(tr("Unable to start the server"),
                        tr("The profile %1 could not be read. Its settings would now be the defaults, which share "
                           "with everyone, uploads and deleting on; choose them again in its Settings first.")
                            .arg(profile()->name));
        return;
    }
    // The user's own pair is made on the first start that needs it, then read as any other.
    const QString keysNotMade = KeyPair::makeOwnWhenMissing(*server->profile(), {ip()});
    // The server was configured before the pair existed, so it gets the same profile again to pick
    // up the new files. A server that is already encrypted is left as it is.
    if (keysNotMade.isEmpty() && server->profile()->isSSLmode() && !server->isEncrypted())
        server->configurationModifyed(server->profile());
    // After a failure neither the status timer nor changed() follows.
    if (!server->start()) {
        if (EventHandler *status = EventHandler::eventHandler)
            status->msg(tr("Unable to start the server"), server->errorString() + QLatin1Char('\n')
                            + ip().toString() + QLatin1Char(':') + QString::number(server->port()));
        return;
    }
    if (EventHandler *status = EventHandler::eventHandler)
        status->startTimer();
    emit changed(this);
    update();
}

void ServerItem::stop()
{
    // The transfers under way end first, within the server's grace.
    server->finish();
    update();
    emit changed(this);
}

void ServerItem::stopAll()
{
    server->stopAll();
}

void ServerItem::setPort(int port)
{
    // An unchanged port must not reach restart(), which would cut the connections of a running
    // server for nothing.
    if (port == server->port())
        return;
    server->setPort(port);
    restart();
}

void ServerItem::restart()
{
    // A stopped row only shows its new port; it is not started by a port change.
    if (!running) {
        update();
        return;
    }
    // Goes to the server directly, since stop() of this class uses finish() with its grace for
    // transfers, while here start() follows at once.
    server->stop();
    update();
    emit changed(this);
    start();
}

QString ServerItem::getUrl() const
{
    const bool secure = server->isEncrypted();
    QString url = QLatin1String(secure ? "https://" : "http://") + ip().toString();
    // The port is left out only when it is the default of the scheme in use: plain on 80 or
    // encrypted on 443. Plain on 443 still gets ":443".
    if (server->port() != (secure ? 443 : 80))
        url += QLatin1Char(':') + QString::number(server->port());
    return url;
}

QString ServerItem::certificateFingerprint() const
{
    if (!server->isEncrypted())
        return QString();
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(server->profile()->publicKey, QSsl::Pem);
    if (chain.isEmpty())
        return QString();
    // The first certificate in the file is the one digested. SHA-256 gives 32 bytes, shown as 32
    // upper-case hex pairs with 31 colons, 95 characters in all.
    return QString::fromLatin1(chain.constFirst().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

// Moves the row to another profile: the server takes the settings of `conf` and is then given
// `conf` as its profile. The port is not touched here, unlike in configurationModifyed().
void ServerItem::configurationChanged(Configuration *conf)
{
    server->configurationModifyed(conf);
    server->setProfile(conf);
    update();
}

void ServerItem::configurationModifyed(Configuration *conf)
{
    server->configurationModifyed(conf);
    // In expert mode every row has a port of its own, whatever its profile says.
    if (!Configuration::getGlobalConfig()->expertMode) {
        // A running server has to go through setPort(), which restarts it on the new port; a
        // stopped one only needs the number.
        if (running)
            setPort(conf->port);
        else
            server->setPort(conf->port);
    }
    // Settings from another object are copied into the row's own profile and saved there, so the
    // row keeps its profile object.
    if (server->profile() != conf) {
        server->profile()->apply(conf);
        server->profile()->save();
    }
    update();
}

void ServerItem::save(QSettings *settings, int index) const
{
    settings->beginGroup(QString::number(index));
    settings->setValue(QStringLiteral("port"), server->port());
    settings->setValue(QStringLiteral("file"), server->content().absoluteFilePath());
    // The profile is stored by name only, so restore() finds it again just as long as a profile of
    // that name is in confList.
    settings->setValue(QStringLiteral("cnf"), server->profile()->name);
    settings->endGroup();
}

void ServerItem::restore(QSettings *settings, int index, int skipPort)
{
    Configuration *global = Configuration::getGlobalConfig();
    settings->beginGroup(QString::number(index));

    // The first profile of that name wins. When none matches, the row keeps the profile it has.
    const QString name = settings->value(QStringLiteral("cnf"), global->name).toString();
    for (Configuration *conf : qAsConst(Configuration::confList)) {
        if (conf->name == name) {
            configurationChanged(conf);
            break;
        }
    }

    QString path = settings->value(QStringLiteral("file"), QDir::homePath()).toString();
    // A path that has gone or cannot be read falls back to the home folder. The file flag is
    // worked out after that, so the fallback is shared as a folder.
    if (!QFileInfo(path).isReadable())
        path = QDir::homePath();
    setContent(path, !QFileInfo(path).isDir());

    // Comes last because setPort() may restart a running server, which then comes up with the
    // restored profile and content. A `skipPort` of 1 keeps the present port.
    if (skipPort != 1)
        setPort(settings->value(QStringLiteral("port"), global->port).toInt());
    settings->endGroup();
}

void ServerItem::setContent(const QString &path, bool isFile)
{
    server->setContent(QFileInfo(path), isFile);
}

QFileInfo ServerItem::content() const
{
    return server->content();
}

bool ServerItem::isSingleFile() const
{
    return server->isSingleFile();
}

Configuration *ServerItem::profile() const
{
    return server->profile();
}

QHostAddress ServerItem::ip() const
{
    return server->address().ip();
}

QNetworkAddressEntry ServerItem::addressEntry() const
{
    return server->address();
}

int ServerItem::port() const
{
    return server->port();
}

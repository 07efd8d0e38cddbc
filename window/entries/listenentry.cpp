// SPDX-License-Identifier: GPL-3.0-or-later
#include "listenentry.h"

#include "app/keypair.h"
#include "config/configuration.h"
#include "config/profilestore.h"
#include "server/webserver.h"

#include <QDir>
#include <QIcon>
#include <QSettings>
#include <QSslCertificate>

// Ties one web server to the table cells that show it and to the profile it serves with. Both
// constructors end in init(), which subscribes to the server's signals, so running, sent and
// received repeat what the server last reported and are assigned nowhere else. Settings go the
// other way: port, content and profile live in the server object, and the cell texts, getUrl() and
// save() read them from there. A new port on a running server goes through restart(), a new or
// edited profile through configurationModifyed().
ListenEntry::ListenEntry(ProfileStore *store, QNetworkAddressEntry *entry)
    : store(store)
    , server(new WebServer(entry))
    , profileItem(new QTableWidgetItem)
    , statusItem(new QTableWidgetItem)
{
    init();
}

ListenEntry::ListenEntry(ProfileStore *store, WebServer *model)
    : store(store)
    , server(new WebServer(model))
    , profileItem(new QTableWidgetItem)
    , statusItem(new QTableWidgetItem)
{
    init();
}

ListenEntry::~ListenEntry()
{
    // changed() goes out here, while the object is still a whole ListenEntry, so a receiver can
    // still call its methods. In the base class destructors that would be too late.
    if (running) {
        server->stop();
        emit changed(this);
    }
    // A cell placed in a table belongs to it and goes with the row.
    for (QTableWidgetItem *cell : {profileItem, statusItem}) {
        // A cell without a table was never placed, as in the one-column form, where only the
        // address cell is; nothing else would free it.
        if (!cell->tableWidget())
            delete cell;
    }
}

void ListenEntry::init()
{
    server->setParent(this);
    connect(server, &WebServer::listeningChanged, this, [this](bool listening) { running = listening; });
    connect(server, &WebServer::trafficChanged, this, [this](qint64 sentBytes, qint64 receivedBytes) {
        sent = sentBytes;
        received = receivedBytes;
        update();
    });
    connect(server, QOverload<WebServer *>::of(&WebServer::dataLimit), this, &ListenEntry::dataLimit);
    connect(server, &WebServer::newConnectionFrom, this, &ListenEntry::connectionFrom);
    connect(server, &WebServer::error, this, &ListenEntry::failed);
    // Set before profileEdited(), which leaves the port alone in expert mode. An entry modelled on
    // another server thus also begins at its profile's port, until setPort() gives it one of its
    // own.
    server->port = server->conf->port;
    profileEdited(server->conf);

    styleCell(this, QSize(260, 50), Qt::ItemIsSelectable | Qt::ItemIsEnabled, Qt::black);
    setTextAlignment(Qt::AlignCenter);
    styleCell(profileItem, QSize(180, 50), Qt::ItemIsEnabled, Qt::blue);
    profileItem->setIcon(QIcon(QStringLiteral(":/icons/preferences-system.png")));
    styleCell(statusItem, QSize(180, 50), Qt::ItemIsEnabled, Qt::blue);
    update();
}

void ListenEntry::styleCell(QTableWidgetItem *cell, const QSize &size, Qt::ItemFlags flags, Qt::GlobalColor foreground)
{
    cell->setSizeHint(size);
    cell->setFlags(flags);
    cell->setForeground(QBrush(foreground));
    cell->setBackground(QBrush(Qt::lightGray));
}

// The traffic is divided as an integer by 1000, so it is rounded down: 1999 bytes show as 1KB.
void ListenEntry::update()
{
    setText(QStringLiteral("%1:%2").arg(ip().toString()).arg(server->port));
    profileItem->setText(server->conf->name);
    // The status cell names what a press does.
    statusItem->setText(QStringLiteral("%1 %2KB").arg(running ? tr("Stop") : tr("Start")).arg(trafficTotal() / 1000));
    statusItem->setIcon(actionIcon(running));
}

QIcon ListenEntry::actionIcon(bool running)
{
    return QIcon(running ? QStringLiteral(":/icons/stop.png") : QStringLiteral(":/icons/play.png"));
}

// Both failures emit failed() and return before changed(), so listeners of changed() are not told
// of a start that did not happen.
void ListenEntry::start()
{
    if (profile()->unreadable) {
        emit failed(tr("Unable to start the server"),
                    tr("The profile %1 could not be read. Its settings would now be the defaults, which share "
                       "with everyone, uploads and deleting on; choose them again in its Settings first.")
                        .arg(profile()->name));
        return;
    }
    // The user's own pair is made on the first start that needs it, then read as any other.
    const QString keysNotMade = KeyPair::makeOwnWhenMissing(*server->conf, {ip()});
    // A pair made just above did not exist when the profile was last applied, so the profile is
    // handed to the server again. A server that already encrypts is left as it is.
    if (keysNotMade.isEmpty() && server->conf->isSSLmode() && !server->isEncrypted())
        server->configurationModifyed(server->conf);
    if (!server->start()) {
        emit failed(tr("Unable to start the server"),
                    server->errorString() + QLatin1Char('\n') + ip().toString() + QLatin1Char(':')
                        + QString::number(server->port));
        return;
    }
    emit changed(this);
    update();
}

// changed() is emitted even if the server was not running, so a receiver has to look at
// isRunning() rather than take the signal for a change of state.
void ListenEntry::stop()
{
    // The transfers under way end first, within the server's grace.
    server->finish();
    update();
    emit changed(this);
}

void ListenEntry::stopAll()
{
    server->stopAll();
}

// The port is stored before restart(), because start() and getUrl() read it from the server. An
// unchanged port returns early and spares a running server the interruption.
void ListenEntry::setPort(int port)
{
    if (port == server->port)
        return;
    server->port = port;
    restart();
}

// A running server is cut off with stop(), not the gentler finish(). Listeners hear changed()
// twice for a successful move: once for the stop and once from start().
void ListenEntry::restart()
{
    if (!running) {
        update();
        return;
    }
    server->stop();
    update();
    emit changed(this);
    start();
}

QString ListenEntry::getUrl() const
{
    const bool secure = server->isEncrypted();
    QString url = QLatin1String(secure ? "https://" : "http://") + ip().toString();
    // Only the default port of the scheme in use is left out: 443 is dropped after https but
    // written out after http, and 80 the other way round.
    if (server->port != (secure ? 443 : 80))
        url += QLatin1Char(':') + QString::number(server->port);
    return url;
}

QString ListenEntry::certificateFingerprint() const
{
    if (!server->isEncrypted())
        return QString();
    // Only the first certificate of the PEM file counts. A file that yields none gives an empty
    // string, as an unencrypted server does. The bytes 0x0a 0xff would read 0A:FF.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(server->conf->publicKey, QSsl::Pem);
    if (chain.isEmpty())
        return QString();
    return QString::fromLatin1(chain.constFirst().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

void ListenEntry::useProfile(Configuration *conf)
{
    server->configurationModifyed(conf);
    // The old profile's count must drop before conf is replaced, or the new one would be charged.
    // Choosing the profile already in use leaves its count unchanged.
    --server->conf->useCount;
    server->conf = conf;
    ++conf->useCount;
    update();
}

void ListenEntry::profileEdited(Configuration *profile)
{
    if (profile != server->conf)
        return;
    server->configurationModifyed(profile);
    // In expert mode every row has a port of its own, whatever its profile says.
    if (!store->global()->expertMode) {
        if (running)
            setPort(profile->port);
        else
            server->port = profile->port;
    }
    update();
}

// The profile is stored by name, and restore() finds it again by that name alone.
void ListenEntry::save(QSettings *settings, int index) const
{
    settings->beginGroup(QString::number(index));
    settings->setValue(QStringLiteral("port"), server->port);
    settings->setValue(QStringLiteral("file"), server->content.absoluteFilePath());
    settings->setValue(QStringLiteral("cnf"), server->conf->name);
    settings->endGroup();
}

// Missing keys fall back to the global profile's name, the home folder and the global port. When
// no profile has the stored name, the entry keeps the one it was made with.
void ListenEntry::restore(QSettings *settings, int index, int skipPort)
{
    Configuration *global = store->global();
    settings->beginGroup(QString::number(index));

    const QString name = settings->value(QStringLiteral("cnf"), global->name).toString();
    for (Configuration *conf : store->profiles()) {
        if (conf->name == name) {
            useProfile(conf);
            break;
        }
    }

    QString path = settings->value(QStringLiteral("file"), QDir::homePath()).toString();
    if (!QFileInfo(path).isReadable())
        path = QDir::homePath();
    setContent(path, !QFileInfo(path).isDir());

    // With skipPort at 1 the port set before this call stays, which addNewPort() relies on.
    if (skipPort != 1)
        setPort(settings->value(QStringLiteral("port"), global->port).toInt());
    settings->endGroup();
}

void ListenEntry::setContent(const QString &path, bool isFile)
{
    server->content = QFileInfo(path);
    server->singleFile = isFile ? 1 : 0;
}

QFileInfo ListenEntry::content() const
{
    return server->content;
}

bool ListenEntry::isSingleFile() const
{
    return server->singleFile == 1;
}

Configuration *ListenEntry::profile() const
{
    return server->conf;
}

QHostAddress ListenEntry::ip() const
{
    return server->address->ip();
}

QNetworkAddressEntry ListenEntry::addressEntry() const
{
    return *server->address;
}

int ListenEntry::port() const
{
    return server->port;
}

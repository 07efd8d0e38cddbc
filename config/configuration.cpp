#include "configuration.h"

#include "passwordhash.h"

#include <QDataStream>
#include <QDir>
#include <QLocale>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

QList<Configuration *> Configuration::confList;
QString Configuration::ResDir;
QString Configuration::LangPath;
QString Configuration::ConfigDir;
QByteArray Configuration::IconDir;
bool Configuration::FirstRun = false;
bool Configuration::RootMode = false;

namespace {

// The last item of every profile file; a file that does not end its items with it is no profile.
constexpr qint32 EndMarker = 314;
constexpr int MaxRecentFiles = 4;

// Qt's own list reader reserves room for the count before reading, so a foreign file claiming
// billions of entries would exhaust memory; reading entry by entry stops at the file's end.
void readList(QDataStream &in, QStringList &list)
{
    list.clear();
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString entry;
        in >> entry;
        list.append(entry);
    }
}

// A users entry is "name:password", split at the first colon; only the password part is hashed.
QString hashedUser(const QString &entry)
{
    const int colon = entry.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return entry;
    return entry.left(colon + 1) + PasswordHash::hashed(entry.mid(colon + 1));
}

}

Configuration::Configuration()
{
    initValues();
}

Configuration::Configuration(const QString &fileName)
    : Configuration()
{
    load(ConfigDir + fileName);
}

void Configuration::initValues()
{
    port = 8080;
    sslMode = 0;
    folderEnabled = 2;
    viewMode = 2;
    deleteEnabled = 2;
    uploadEnabled = 2;
    authMode = 0;
    warningMode = 2;
    dnsEnabled = 0;
    maxConnections = 4;
    dataLimit = 0;
    lifetime = 600;
    name.clear();
    password.clear();
    dnsUser.clear();
    dnsPassword.clear();
    configPage = 0;
    expertMode = false;
    cleanExit = true;
    recentFiles.clear();
    users.clear();
    useCount = 0;
    resetKeys();
}

void Configuration::resetKeys()
{
    privateKey = ResDir + QLatin1String("server.key");
    publicKey = ResDir + QLatin1String("server.crt");
    keyPassword.clear();
}

bool Configuration::save()
{
    const QString path = file.fileName();
    if (path.isEmpty())
        return false;
    QStringList writtenUsers;
    writtenUsers.reserve(users.size());
    for (const QString &entry : qAsConst(users))
        writtenUsers.append(hashedUser(entry));
    const QString writtenPassword = PasswordHash::hashed(password);

    // A temporary file is created owner-only, so the passwords are never readable by anyone else,
    // even through a descriptor opened early; renaming it over the profile replaces the old file
    // whole or not at all.
    QTemporaryFile temp(path + QLatin1String(".XXXXXX"));
    if (!temp.open())
        return false;
    QDataStream out(&temp);
    out << writtenUsers << recentFiles << qint32(port) << qint32(sslMode) << expertMode
        << qint32(folderEnabled) << qint32(viewMode) << qint32(deleteEnabled)
        << qint32(uploadEnabled) << qint32(authMode) << qint32(warningMode) << qint32(dnsEnabled)
        << qint32(maxConnections) << qint32(dataLimit) << qint32(lifetime) << name
        << writtenPassword << dnsUser << dnsPassword << privateKey << publicKey << keyPassword
        << cleanExit << EndMarker;
    // Flushed to the disk before the rename, so a crash cannot leave an empty profile in place.
    if (out.status() != QDataStream::Ok || !temp.flush() || ::fsync(temp.handle()) != 0
        || std::rename(QFile::encodeName(temp.fileName()).constData(),
                       QFile::encodeName(path).constData()) != 0)
        return false;
    temp.setAutoRemove(false);

    users = writtenUsers;
    password = writtenPassword;
    return true;
}

bool Configuration::load()
{
    return load(file.fileName());
}

bool Configuration::load(const QString &path)
{
    file.setFileName(path);
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream in(&file);
        readList(in, users);
        readList(in, recentFiles);
        qint32 marker = 0;
        in >> port >> sslMode >> expertMode >> folderEnabled >> viewMode >> deleteEnabled
            >> uploadEnabled >> authMode >> warningMode >> dnsEnabled >> maxConnections
            >> dataLimit >> lifetime >> name >> password >> dnsUser >> dnsPassword >> privateKey
            >> publicKey >> keyPassword >> cleanExit >> marker;
        file.close();
        if (in.status() == QDataStream::Ok && marker == EndMarker) {
            // A file of an older program holds typed passwords: it keeps them only until now.
            if (holdsPlainPasswords())
                save();
            return true;
        }
    }
    initValues();
    FirstRun = true;
    return false;
}

bool Configuration::holdsPlainPasswords() const
{
    const auto plain = [](const QString &value) { return !value.isEmpty() && !PasswordHash::isHashed(value); };
    return plain(password) || std::any_of(users.cbegin(), users.cend(), [&](const QString &entry) {
               const int colon = entry.indexOf(QLatin1Char(':'));
               return colon >= 0 && plain(entry.mid(colon + 1));
           });
}

void Configuration::setFileName(const QString &name)
{
    file.setFileName(ConfigDir + name + QLatin1String(".cnf"));
}

bool Configuration::remove()
{
    return file.remove();
}

bool Configuration::equals(const Configuration *other) const
{
    return name == other->name && users == other->users && recentFiles == other->recentFiles
           && port == other->port && sslMode == other->sslMode
           && expertMode == other->expertMode && folderEnabled == other->folderEnabled
           && viewMode == other->viewMode && deleteEnabled == other->deleteEnabled
           && uploadEnabled == other->uploadEnabled && authMode == other->authMode
           && warningMode == other->warningMode && dnsEnabled == other->dnsEnabled
           && maxConnections == other->maxConnections && dataLimit == other->dataLimit
           && lifetime == other->lifetime && password == other->password
           && dnsUser == other->dnsUser && dnsPassword == other->dnsPassword
           && privateKey == other->privateKey && publicKey == other->publicKey
           && keyPassword == other->keyPassword;
}

void Configuration::apply(const Configuration *other)
{
    users = other->users;
    recentFiles = other->recentFiles;
    file.setFileName(other->file.fileName());
    name = other->name;
    port = other->port;
    sslMode = other->sslMode;
    folderEnabled = other->folderEnabled;
    viewMode = other->viewMode;
    deleteEnabled = other->deleteEnabled;
    uploadEnabled = other->uploadEnabled;
    authMode = other->authMode;
    warningMode = other->warningMode;
    dnsEnabled = other->dnsEnabled;
    maxConnections = other->maxConnections;
    dataLimit = other->dataLimit;
    lifetime = other->lifetime;
    expertMode = other->expertMode;
    password = other->password;
    dnsUser = other->dnsUser;
    dnsPassword = other->dnsPassword;
    privateKey = other->privateKey;
    publicKey = other->publicKey;
    keyPassword = other->keyPassword;
}

Configuration *Configuration::clone() const
{
    auto *copy = new Configuration();
    copy->apply(this);
    return copy;
}

void Configuration::addRecentFile(const QString &path)
{
    recentFiles.removeAll(path);
    recentFiles.prepend(path);
    while (recentFiles.size() > MaxRecentFiles)
        recentFiles.removeLast();
}

void Configuration::hashPasswords()
{
    for (QString &entry : users)
        entry = hashedUser(entry);
    password = PasswordHash::hashed(password);
}

Configuration *Configuration::getGlobalConfig()
{
    return confList.value(0);
}

void Configuration::setupDirectories(const QString &installDir)
{
    ConfigDir = QDir::homePath() + QLatin1String("/.tarvolin/");
    QDir().mkpath(ConfigDir);

    ResDir = installDir;
    if (!ResDir.endsWith(QLatin1Char('/')))
        ResDir += QLatin1Char('/');
    IconDir = (ResDir + QLatin1String("img/")).toUtf8();

    const QString localeLang =
        ResDir + QLatin1String("lang/") + QLocale::system().name() + QLatin1Char('/');
    LangPath = QDir(localeLang).exists() ? localeLang : ResDir + QLatin1String("lang/C/");
}

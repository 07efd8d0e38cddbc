// SPDX-License-Identifier: GPL-3.0-or-later
#include "configuration.h"

#include "passwordhash.h"

#include <QDataStream>
#include <QDir>
#include <QLocale>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <variant>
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

// One persisted field of a profile. An option is compared by equals() and copied by apply();
// the clean-exit flag records the last run, so two profiles differing only there are the same.
enum class Role { Option, RunRecord };

template<typename T>
struct Field
{
    T Configuration::*member;
    T defaultValue;
    Role role = Role::Option;
};

using ProfileField = std::variant<Field<int>, Field<bool>, Field<QString>, Field<QStringList>>;

// The persisted fields in the order of the profile file, with the defaults of a fresh profile
// (the key paths follow the install directory: resetKeys() sets them). A new field is added
// here and nowhere else; the file's byte layout is this order, item by item.
const ProfileField ProfileFields[] = {
    Field<QStringList>{&Configuration::users, {}},
    Field<QStringList>{&Configuration::recentFiles, {}},
    Field<int>{&Configuration::port, 8080},
    Field<int>{&Configuration::sslMode, 0},
    Field<bool>{&Configuration::expertMode, false},
    Field<int>{&Configuration::folderEnabled, 2},
    Field<int>{&Configuration::viewMode, 2},
    Field<int>{&Configuration::deleteEnabled, 2},
    Field<int>{&Configuration::uploadEnabled, 2},
    Field<int>{&Configuration::authMode, 0},
    Field<int>{&Configuration::warningMode, 2},
    Field<int>{&Configuration::dnsEnabled, 0},
    Field<int>{&Configuration::maxConnections, 4},
    Field<int>{&Configuration::dataLimit, 0},
    Field<int>{&Configuration::lifetime, 600},
    Field<QString>{&Configuration::name, {}},
    Field<QString>{&Configuration::password, {}},
    Field<QString>{&Configuration::dnsUser, {}},
    Field<QString>{&Configuration::dnsPassword, {}},
    Field<QString>{&Configuration::privateKey, {}},
    Field<QString>{&Configuration::publicKey, {}},
    Field<QString>{&Configuration::keyPassword, {}},
    Field<bool>{&Configuration::cleanExit, true, Role::RunRecord},
};

template<typename Visit>
void forEachField(Visit &&visit)
{
    for (const ProfileField &field : ProfileFields)
        std::visit(visit, field);
}

// The encoding of the profile files, whichever Qt writes or reads them (a newer one's default
// may encode sizes differently).
constexpr QDataStream::Version ProfileStreamVersion = QDataStream::Qt_5_15;

// Integers are 32 bits in the file whatever `int` is here.
void writeItem(QDataStream &out, int value) { out << qint32(value); }
void writeItem(QDataStream &out, bool value) { out << value; }
void writeItem(QDataStream &out, const QString &value) { out << value; }
void writeItem(QDataStream &out, const QStringList &value) { out << value; }

void readItem(QDataStream &in, int &value)
{
    qint32 read = 0;
    in >> read;
    value = read;
}
void readItem(QDataStream &in, bool &value) { in >> value; }
void readItem(QDataStream &in, QString &value) { in >> value; }

// Qt's own list reader reserves room for the count before reading, so a foreign file claiming
// billions of entries would exhaust memory; reading entry by entry stops at the file's end.
void readItem(QDataStream &in, QStringList &list)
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

// A temporary file is created owner-only, so the passwords are never readable by anyone else,
// even through a descriptor opened early; renaming it over the profile replaces the old file
// whole or not at all.
bool writeProfile(const Configuration &profile, const QString &path)
{
    QTemporaryFile temp(path + QLatin1String(".XXXXXX"));
    if (!temp.open())
        return false;
    QDataStream out(&temp);
    out.setVersion(ProfileStreamVersion);
    forEachField([&](const auto &field) { writeItem(out, profile.*field.member); });
    out << EndMarker;
    // Flushed to the disk before the rename, so a crash cannot leave an empty profile in place.
    if (out.status() != QDataStream::Ok || !temp.flush() || ::fsync(temp.handle()) != 0
        || std::rename(QFile::encodeName(temp.fileName()).constData(),
                       QFile::encodeName(path).constData()) != 0)
        return false;
    temp.setAutoRemove(false);
    return true;
}

// The form a saved profile keeps of a password: hashed when typed, and of today's rounds when a
// weaker form was verified in this run.
QString savedPassword(const QString &value)
{
    return PasswordHash::renewed(PasswordHash::hashed(value));
}

// A users entry is "name:password", split at the first colon; only the password part is hashed.
QString hashedUser(const QString &entry)
{
    const int colon = entry.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return entry;
    return entry.left(colon + 1) + savedPassword(entry.mid(colon + 1));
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
    forEachField([this](const auto &field) { this->*field.member = field.defaultValue; });
    configPage = 0;
    useCount = 0;
    resetKeys();
}

void Configuration::resetKeys()
{
    privateKey = ConfigDir + QLatin1String("server.key");
    publicKey = ConfigDir + QLatin1String("server.crt");
    keyPassword.clear();
}

bool Configuration::save()
{
    const QString path = file.fileName();
    if (path.isEmpty())
        return false;
    const QStringList typedUsers = users;
    const QString typedPassword = password;
    hashPasswords();
    if (!writeProfile(*this, path)) {
        users = typedUsers;
        password = typedPassword;
        return false;
    }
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
        in.setVersion(ProfileStreamVersion);
        forEachField([&](const auto &field) { readItem(in, this->*field.member); });
        qint32 marker = 0;
        in >> marker;
        file.close();
        if (in.status() == QDataStream::Ok && marker == EndMarker) {
            // A file of an older program holds typed passwords: it keeps them only until now.
            if (holdsPlainPasswords())
                save();
            return true;
        }
    }
    initValues();
    unreadable = file.exists();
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
    bool equal = true;
    forEachField([&](const auto &field) {
        if (field.role == Role::Option)
            equal = equal && this->*field.member == other->*field.member;
    });
    return equal;
}

void Configuration::apply(const Configuration *other)
{
    unreadable = false;
    file.setFileName(other->file.fileName());
    forEachField([&](const auto &field) {
        if (field.role == Role::Option)
            this->*field.member = other->*field.member;
    });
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
    password = savedPassword(password);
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

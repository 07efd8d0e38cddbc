#include "windowfixture.h"

#include "config/configuration.h"

#include <QTcpServer>

Profiles::Profiles()
{
    Configuration::ConfigDir = dir();
    auto *global = new Configuration;
    global->name = QStringLiteral("Default");
    global->file.setFileName(dir() + QLatin1String("Global.conf"));
    Configuration::confList = {global};
}

Profiles::~Profiles()
{
    qDeleteAll(Configuration::confList);
    Configuration::confList.clear();
}

Configuration *Profiles::global() const
{
    return Configuration::getGlobalConfig();
}

Configuration *Profiles::add(const QString &name)
{
    Configuration *profile = global()->clone();
    profile->setFileName(name);
    profile->name = name;
    profile->save();
    Configuration::confList.append(profile);
    return profile;
}

QNetworkAddressEntry loopbackEntry(const QString &ip)
{
    QNetworkAddressEntry entry;
    entry.setIp(QHostAddress(ip));
    entry.setPrefixLength(8);
    entry.setBroadcast(QHostAddress(QStringLiteral("127.255.255.255")));
    return entry;
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

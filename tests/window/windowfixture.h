#ifndef WINDOWFIXTURE_H
#define WINDOWFIXTURE_H

#include <QNetworkAddressEntry>
#include <QString>
#include <QTemporaryDir>

class Configuration;

// A data directory of the test's own with a global profile "Default" (and any further
// profiles the test adds), as the program has them once started.
class Profiles
{
public:
    Profiles();
    ~Profiles();

    Configuration *global() const;
    // A further profile, saved as NAME.cnf and appended to the profile list.
    Configuration *add(const QString &name);
    QString dir() const { return data.path() + QLatin1Char('/'); }

private:
    QTemporaryDir data;
};

// A loopback address entry as the interface list reports one of a broadcast-capable interface.
QNetworkAddressEntry loopbackEntry(const QString &ip);

// A port of 127.0.0.1 that nothing listens on right now.
int freePort();

#endif

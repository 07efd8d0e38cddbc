// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGURATION_H
#define CONFIGURATION_H

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// One named profile of server options, stored whole in its own file of the data
// directory; also the home of the process-wide directories and flags.
// Option switches hold the integer value of a check box state: 0 off, 2 on.
class Configuration
{
public:
    Configuration();
    explicit Configuration(const QString &fileName);

    // The persisted fields, their defaults and their order in the file are one table in
    // configuration.cpp, which serves initValues, load, save, equals and apply.
    int port;
    int sslMode;
    int folderEnabled;
    int viewMode;
    int deleteEnabled;
    int uploadEnabled;
    int authMode;
    int warningMode;
    int dnsEnabled;
    int maxConnections;
    int dataLimit;      // KB, 0 = no limit
    int lifetime;       // seconds
    QString name;
    QString password;   // plain, or the marked hash form (PasswordHash)
    QString dnsUser;
    QString dnsPassword;
    QString privateKey;
    QString publicKey;
    QString keyPassword;
    int configPage;     // memory only
    bool expertMode;
    bool cleanExit;
    QStringList recentFiles;
    QStringList users;  // "name:password", password plain or in the marked hash form
    int useCount;       // memory only
    // Memory only: the file exists but held no whole profile, so these are the defaults, which
    // share openly; the owner's settings (perhaps a password) are lost. Cleared when edited
    // settings are applied to the profile.
    bool unreadable = false;
    QFile file;

    bool isSSLmode() const { return sslMode == 2; }
    bool isFolder() const { return folderEnabled == 2; }
    bool isThumbnail() const { return viewMode == 2; }
    bool isDelete() const { return deleteEnabled == 2; }
    bool isUpload() const { return uploadEnabled == 2; }
    bool useDNS() const { return dnsEnabled == 2; }

    // The traffic limit in bytes; 0 = none.
    qint64 dataLimitBytes() const { return qint64(dataLimit) * 1024; }

    void initValues();
    void resetKeys();
    // Writes the profile owner-only and whole: a failed save leaves the old file as it was.
    // The verified passwords are written in the hash form, which the profile then holds.
    bool save();
    bool load();
    // False, with the defaults and FirstRun raised, when the file is missing or no whole profile.
    // A profile that still holds typed passwords is saved at once in the hash form.
    bool load(const QString &path);
    void setFileName(const QString &name);
    bool remove();
    bool equals(const Configuration *other) const;
    void apply(const Configuration *other);
    Configuration *clone() const;
    // Newest first, each path once, at most four.
    void addRecentFile(const QString &path);
    // Puts the verified passwords into the hash form that save() writes, so a copy handed on
    // holds the same values as the profile after it was saved.
    void hashPasswords();

    static Configuration *getGlobalConfig();

    // Fixes ConfigDir (created when missing), ResDir (`installDir`, ending with "/"), IconDir
    // and LangPath, as every start of the program does (app/startup finds the install directory).
    static void setupDirectories(const QString &installDir);

    static QList<Configuration *> confList;
    static QString ResDir;
    static QString LangPath;
    static QString ConfigDir;
    static QByteArray IconDir;
    static bool FirstRun;
    static bool RootMode;

private:
    // Whether a verified password is still in the form it was typed in.
    bool holdsPlainPasswords() const;

    Q_DISABLE_COPY(Configuration)
};

#endif

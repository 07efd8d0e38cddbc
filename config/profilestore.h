// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PROFILESTORE_H
#define PROFILESTORE_H

#include "configurable.h"

#include <QList>
#include <QObject>
#include <QString>

class Configuration;

// The profiles of a run (Configuration::confList, the global one first) and the one way they
// reach their files: an applied edit, a new name, a new or a removed profile is written here at
// once, and an edit is announced, so whoever serves with the profile takes it over.
class ProfileStore : public QObject, public Configurable
{
    Q_OBJECT
public:
    explicit ProfileStore(QObject *parent = nullptr);

    Configuration *global() const;
    const QList<Configuration *> &profiles() const;
    // The profile whose file `copy` was cloned from, or null.
    Configuration *original(const Configuration *copy) const;

    // Takes the edited values over into `profile`, writes it and announces it; false when the
    // file could not be written (the run goes on with the values all the same).
    bool apply(Configuration *profile, const Configuration *edited);
    // The configuration dialog's Apply: `copy` goes to the profile it was cloned from.
    void configChanged(Configuration *copy) override;

    // The server list names an entry's profile by its name: the file carries the new one at once.
    bool rename(Configuration *profile, const QString &name);
    // A copy of the global profile under `name`, written as name + ".cnf" and listed last.
    Configuration *create(const QString &name);
    // Deletes the file and the profile; false, with both kept, when the file stays.
    bool remove(Configuration *profile);
    // Writes what a run records in a profile besides its options (the clean exit, the recent
    // files, expert mode).
    bool save(Configuration *profile);

signals:
    // The options of `profile` changed.
    void edited(Configuration *profile);
};

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#include "profilestore.h"

#include "configuration.h"

ProfileStore::ProfileStore(QObject *parent)
    : QObject(parent)
{
}

Configuration *ProfileStore::global() const
{
    return Configuration::getGlobalConfig();
}

const QList<Configuration *> &ProfileStore::profiles() const
{
    return Configuration::confList;
}

Configuration *ProfileStore::original(const Configuration *copy) const
{
    for (Configuration *profile : qAsConst(Configuration::confList)) {
        if (profile->file.fileName() == copy->file.fileName())
            return profile;
    }
    return nullptr;
}

bool ProfileStore::apply(Configuration *profile, const Configuration *edited)
{
    if (profile != edited)
        profile->apply(edited);
    const bool saved = profile->save();
    emit this->edited(profile);
    return saved;
}

void ProfileStore::configChanged(Configuration *copy)
{
    if (Configuration *profile = original(copy))
        apply(profile, copy);
}

bool ProfileStore::rename(Configuration *profile, const QString &name)
{
    profile->name = name;
    return profile->save();
}

Configuration *ProfileStore::create(const QString &name)
{
    Configuration *profile = global()->clone();
    profile->setFileName(name);
    profile->name = name;
    profile->save();
    Configuration::confList.append(profile);
    return profile;
}

bool ProfileStore::remove(Configuration *profile)
{
    if (!profile->remove())
        return false;
    Configuration::confList.removeOne(profile);
    delete profile;
    return true;
}

bool ProfileStore::save(Configuration *profile)
{
    return profile->save();
}

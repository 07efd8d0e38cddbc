// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PROFILETEXT_H
#define PROFILETEXT_H

#include <QStringList>

class Configuration;

// A profile in plain words, for people: never a password or its hash, only whether one is set.
namespace ProfileText {

// The protection of the share, e.g. "password page (a password is set)".
QString protection(const Configuration &profile);
// What clients may do, e.g. "upload: forbidden, delete: forbidden, folders: shown, thumbnails: shown".
QString rights(const Configuration &profile);
// Every setting, one "Name: value" line each.
QStringList settings(const Configuration &profile);

}

#endif

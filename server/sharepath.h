// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SHAREPATH_H
#define SHAREPATH_H

#include <QString>

// Request paths meet the device's file system only through here, so none climbs out of the share.
namespace SharePath {

// A decoded request path freed of dot segments (RFC 3986, 5.2.4), always starting with "/".
QString clean(const QString &path);

// The local path of a request path below the shared folder `root`.
QString local(const QString &root, const QString &path);

// The local path `path` as QDir::cleanPath() gives it, without the copy for a path that is clean
// already: absolute, without an empty segment, one that starts with a dot, or a slash at its end.
QString cleanLocal(const QString &path);

// Whether the clean request path `path` reaches below the files at the top of the shared folder
// `root`: into a subfolder, or at one. A profile without folders shares nothing there. Only a
// name at the top is looked up in the file system.
bool belowTop(const QString &root, QStringView path);

}

#endif

#ifndef SHAREPATH_H
#define SHAREPATH_H

#include <QString>

// Request paths meet the device's file system only through here, so none climbs out of the share.
namespace SharePath {

// A decoded request path freed of dot segments (RFC 3986, 5.2.4), always starting with "/".
QString clean(const QString &path);

// The local path of a request path below the shared folder `root`.
QString local(const QString &root, const QString &path);

}

#endif

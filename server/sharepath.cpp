// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharepath.h"

#include <QDir>
#include <QFileInfo>

namespace SharePath {

QString clean(const QString &path)
{
    // Without a segment that starts with a dot there is nothing to remove: most paths are kept
    // as they are.
    bool plain = path.startsWith(QLatin1Char('/'));
    // A dot after a slash is enough to leave the short way: "/a.b" stays plain, while "/.x" goes
    // through the loop below and comes out unchanged.
    for (int dot = path.indexOf(QLatin1Char('.')); plain && dot > 0; dot = path.indexOf(QLatin1Char('.'), dot + 1))
        plain = path.at(dot - 1) != QLatin1Char('/');
    if (plain)
        return path;
    // remove_dot_segments of RFC 3986, 5.2.4, step by step on the input buffer.
    QString in = path;
    QString out;
    // With no slash left in `out`, lastIndexOf() gives -1 and qMax() makes it 0, so surplus ".."
    // segments stop at the root: "/../../a" gives "/a".
    const auto dropLastSegment = [&out] { out.truncate(qMax(0, out.lastIndexOf(QLatin1Char('/')))); };
    while (!in.isEmpty()) {
        if (in.startsWith(QLatin1String("../"))) {
            in.remove(0, 3);
        } else if (in.startsWith(QLatin1String("./"))) {
            in.remove(0, 2);
        } else if (in.startsWith(QLatin1String("/./"))) {
            // The second slash stays, as it begins the next segment: "/./a" becomes "/a".
            in.remove(0, 2);
        } else if (in == QLatin1String("/.")) {
            in = QStringLiteral("/");
        } else if (in.startsWith(QLatin1String("/../"))) {
            in.remove(0, 3);
            dropLastSegment();
        } else if (in == QLatin1String("/..")) {
            in = QStringLiteral("/");
            dropLastSegment();
        } else if (in == QLatin1String(".") || in == QLatin1String("..")) {
            in.clear();
        } else {
            // Searching from 1 skips the segment's own slash, so at least one character moves each
            // round and the loop ends; "/a/b" moves "/a" and leaves "/b".
            int next = in.indexOf(QLatin1Char('/'), 1);
            if (next < 0)
                next = in.size();
            out += in.left(next);
            in.remove(0, next);
        }
    }
    return out.startsWith(QLatin1Char('/')) ? out : QLatin1Char('/') + out;
}

QString local(const QString &root, const QString &path)
{
    const QString p = clean(path);
    return p == QLatin1String("/") ? root : root + p;
}

QString cleanLocal(const QString &path)
{
    const int last = path.size() - 1;
    // An empty path fails the first test, so at() is not reached with -1.
    bool isClean = path.startsWith(QLatin1Char('/')) && (last == 0 || path.at(last) != QLatin1Char('/'));
    for (int slash = 0; isClean && slash >= 0 && slash < last; slash = path.indexOf(QLatin1Char('/'), slash + 1))
        isClean = path.at(slash + 1) != QLatin1Char('/') && path.at(slash + 1) != QLatin1Char('.');
    return isClean ? path : QDir::cleanPath(path);
}

bool belowTop(const QString &root, QStringView path)
{
    if (path.indexOf(QLatin1Char('/'), 1) >= 0)
        return true;
    // "/" is the share itself and gives false; isDir() follows links, so a link to a folder
    // counts.
    return path.size() > 1 && QFileInfo(local(root, path.toString())).isDir();
}

}

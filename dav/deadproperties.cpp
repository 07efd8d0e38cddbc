// SPDX-License-Identifier: GPL-3.0-or-later
#include "deadproperties.h"

#include <QByteArrayList>
#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <sys/xattr.h>

namespace DeadProperties {

namespace {

const QByteArray prefix = QByteArrayLiteral("user.dav.");

// A digest keeps every attribute name short, whatever the namespace and name.
QByteArray attributeOf(const QString &space, const QString &name)
{
    return prefix + QCryptographicHash::hash((space + QLatin1Char('\n') + name).toUtf8(), QCryptographicHash::Sha1).toHex();
}

bool isNameStart(uint c)
{
    // XML 1.0's NameStartChar, without the colon a namespace-aware name cannot hold.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6)
        || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D)
        || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
        || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
        || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
        || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isControl(uint c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

Result failure()
{
    return errno == ENOTSUP ? Result::Unsupported : errno == ENOSPC || errno == E2BIG ? Result::TooLarge : Result::Failed;
}

// What `read` (a system call's form: buffer and size, the length or -1) gives, asked first for its size.
template <class Read>
QByteArray readAll(Read read, bool *ok = nullptr)
{
    // The size may grow between the two calls: one more try then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            break;
        QByteArray buffer(int(size), '\0');
        const ssize_t got = read(buffer.data(), size_t(buffer.size()));
        if (got >= 0) {
            if (ok)
                *ok = true;
            return buffer.left(int(got));
        }
        if (errno != ERANGE)
            break;
    }
    if (ok)
        *ok = false;
    return QByteArray();
}

// The names of this kind in a system list of attribute names, each ending in NUL.
QByteArrayList ours(const QByteArray &list)
{
    QByteArrayList names;
    for (const QByteArray &name : list.split('\0')) {
        if (name.startsWith(prefix))
            names.append(name);
    }
    return names;
}

QByteArrayList namesOf(int descriptor)
{
    return ours(readAll([descriptor](char *buffer, size_t size) { return ::flistxattr(descriptor, buffer, size); }));
}

QByteArray valueOf(int descriptor, const QByteArray &attribute)
{
    return readAll([&](char *buffer, size_t size) { return ::fgetxattr(descriptor, attribute.constData(), buffer, size); });
}

}

bool isStorable(const QString &space, const QString &name)
{
    const QVector<uint> spaceChars = space.toUcs4();
    if (std::any_of(spaceChars.cbegin(), spaceChars.cend(), isControl))
        return false;
    const QVector<uint> nameChars = name.toUcs4();
    return !nameChars.isEmpty() && isNameStart(nameChars.first())
        && std::all_of(nameChars.cbegin() + 1, nameChars.cend(), isNameChar);
}

QVector<DeadProperty> read(const QByteArray &nativePath)
{
    const char *path = nativePath.constData();
    QVector<DeadProperty> properties;
    const QByteArrayList names = ours(readAll([path](char *buffer, size_t size) { return ::llistxattr(path, buffer, size); }));
    for (const QByteArray &attribute : names) {
        bool ok = false;
        const QByteArray stored = readAll(
            [&](char *buffer, size_t size) { return ::lgetxattr(path, attribute.constData(), buffer, size); }, &ok);
        // Namespace, name and value, each of the first two ending in a line feed.
        const int afterSpace = stored.indexOf('\n');
        const int afterName = stored.indexOf('\n', afterSpace + 1);
        if (!ok || afterSpace < 0 || afterName <= afterSpace)
            continue;
        const DeadProperty property{QString::fromUtf8(stored.left(afterSpace)),
                                    QString::fromUtf8(stored.mid(afterSpace + 1, afterName - afterSpace - 1)),
                                    stored.mid(afterName + 1)};
        // A record split anywhere but where it was written, or not written here, goes unread:
        // its name is printed as an element's.
        if (attribute == attributeOf(property.space, property.name) && isStorable(property.space, property.name))
            properties.append(property);
    }
    // In one order, whatever order the file system lists them in.
    std::sort(properties.begin(), properties.end(), [](const DeadProperty &a, const DeadProperty &b) {
        return a.space != b.space ? a.space < b.space : a.name < b.name;
    });
    return properties;
}

Result set(int descriptor, const DeadProperty &property)
{
    const QByteArray attribute = attributeOf(property.space, property.name);
    const QByteArray stored = property.space.toUtf8() + '\n' + property.name.toUtf8() + '\n' + property.value;
    qint64 total = stored.size();
    for (const QByteArray &other : namesOf(descriptor)) {
        if (other != attribute)
            total += valueOf(descriptor, other).size();
    }
    if (total > MaxBytes)
        return Result::TooLarge;
    if (::fsetxattr(descriptor, attribute.constData(), stored.constData(), size_t(stored.size()), 0) == 0)
        return Result::Done;
    return failure();
}

Result remove(int descriptor, const QString &space, const QString &name)
{
    if (::fremovexattr(descriptor, attributeOf(space, name).constData()) == 0 || errno == ENODATA)
        return Result::Done;
    return failure();
}

bool copy(int from, int to)
{
    bool all = true;
    for (const QByteArray &attribute : namesOf(from)) {
        const QByteArray stored = valueOf(from, attribute);
        all = ::fsetxattr(to, attribute.constData(), stored.constData(), size_t(stored.size()), 0) == 0 && all;
    }
    return all;
}

}

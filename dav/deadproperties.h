// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DEADPROPERTIES_H
#define DEADPROPERTIES_H

#include <QByteArray>
#include <QString>
#include <QVector>

// One property a client set that this server only keeps (RFC 4918, section 4.2).
struct DeadProperty
{
    QString space; // the namespace, empty for none
    QString name;
    QByteArray value; // the element's content as XML of its own (XmlContent::inner)
};

// The dead properties of one file or folder, kept in its user extended attributes ("user.dav."
// and a digest of the property's name), so they move, are deleted and are copied with it. A
// file system without user attributes keeps none.
namespace DeadProperties {

// The most one resource keeps, names included: a client cannot fill a disk through them.
constexpr int MaxBytes = 64 * 1024;

enum class Result { Done, Unsupported, TooLarge, Failed };

// Whether a property of this namespace and local name can be kept and printed again: a name
// valid in XML, a namespace without control characters.
bool isStorable(const QString &space, const QString &name);
// The properties of the entry at `nativePath`, not following a link there.
QVector<DeadProperty> read(const QByteArray &nativePath);
// Sets or replaces `property` on the open file or folder `descriptor`.
Result set(int descriptor, const DeadProperty &property);
// Removes a property; removing one that is not there is done too.
Result remove(int descriptor, const QString &space, const QString &name);
// Gives the entry `to` every property of the entry `from`; whether all arrived.
bool copy(int from, int to);

}

#endif

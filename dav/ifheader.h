// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef IFHEADER_H
#define IFHEADER_H

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QVector>

#include <functional>

// The "If" header of a WebDAV request (RFC 4918, section 10.4): lists of state tokens and entity
// tags, each list for the request's resource or for the one its tag names. The header holds
// when one of its lists does; every state token in it counts as submitted, whatever list it is in.
class IfHeader
{
public:
    // Whether `token` is the token of a live lock that covers the request path `path`.
    using LockTest = std::function<bool(const QString &path, const QByteArray &token)>;
    // Whether `tag` (quotes included) is the current entity tag of the request path `path`.
    using TagTest = std::function<bool(const QString &path, const QByteArray &tag)>;

    explicit IfHeader(const QByteArray &value);

    bool isEmpty() const { return lists.isEmpty() && valid; }
    // False when the value does not follow the header's grammar.
    bool isValid() const { return valid; }
    // Every state token the header names.
    QByteArrayList tokens() const;
    // Whether a list holds; untagged lists are about `requestPath`.
    bool holds(const QString &requestPath, const LockTest &isLock, const TagTest &isTag) const;

private:
    struct Condition
    {
        bool negated = false;
        bool entityTag = false;
        QByteArray value;
    };
    struct List
    {
        QString resource; // the tagged resource's request path; null for the request's own
        QVector<Condition> conditions;
    };

    QVector<List> lists;
    bool valid = true;
};

#endif

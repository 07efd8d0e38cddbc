// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SESSION_H
#define SESSION_H

#include <QByteArray>
#include <QString>

// The state a browser keeps on the server between requests, found by its "ID" cookie.
class Session
{
public:
    // The longest session number: the table's own have this many digits.
    static constexpr int MaxIdSize = 38;

    Session() = default;
    // `id` longer than MaxIdSize is cut: no number the table hands out is.
    explicit Session(const QByteArray &id) : Session(id.constData(), id.size()) {}
    Session(const char *id, int size);

    // Milliseconds of a monotonic clock: idle times are durations, whatever the time of day does.
    static qint64 now();
    // What a session keeps of a stored password or users entry it was let in by: a digest, so
    // neither the typed password nor the stored form sits in the session, and a changed profile
    // no longer matches.
    static QByteArray grantFor(const QString &stored);

    // The session number, in decimal: the value of the "ID" cookie. Held in the record itself,
    // so a session costs no allocation of its own.
    QByteArray id() const { return QByteArray(idText, idSize); }
    const char *idData() const { return idText; }
    int idLength() const { return idSize; }
    bool hasId(const char *text, int size) const;

    // One request stops using the session; when it was the last, the session becomes idle.
    void end();
    // Whether the session keeps nothing but its number: all a new one starts with.
    bool holdsNothing() const;
    bool operator==(const Session *other) const { return other && other->hasId(idText, idSize); }

    bool isLoggedIn(const QString &storedPassword) const;
    bool isLoggedIn() const { return !loginGrant.isEmpty(); }
    void logOut();
    // The token the Java client sends back in place of the Basic credentials `grant` stands for.
    // A token in use is kept: pages opened one after another start clients that all work.
    QByteArray clientToken(const QByteArray &grant);
    // Whether `token` is this session's token and still alive; a use keeps it alive.
    bool takesToken(const QByteArray &token);

    bool active = true;
    bool showHidden = true;
    QByteArray loginGrant; // grantFor() of the profile password the login matched; empty: not logged in
    int sortMode = 0;
    int page = 0;
    int itemsPerPage = 24;
    qint64 lastTime = 0; // now() when the session last became idle
    QByteArray message;
    // Requests using the session (several connections of a browser at once): it may expire or
    // give way to another only when none is left, or a request would keep a deleted session.
    int connections = 1;
    // A browser returned the number: the session is more than a number handed to a client that
    // keeps no cookies.
    bool returned = false;

    QByteArray token;
    QByteArray tokenGrant; // grantFor() of the users entry the page that got the token was let in by
    qint64 tokenUsed = 0;

private:
    char idText[MaxIdSize] = {};
    quint8 idSize = 0;
};

#endif

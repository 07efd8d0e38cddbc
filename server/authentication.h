// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef AUTHENTICATION_H
#define AUTHENTICATION_H

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class Configuration;
class QObject;
class Request;

// Whether a request gets in, by its profile's authentication mode: 0 open, 1 the password page
// with its session login (or the page's password by Basic), 2 HTTP Basic against the users
// table or the Java client's token. Passwords are checked off the event loop, throttled by the
// session table's login guard.
namespace Authentication {

// Checking: a password is being checked, and the outcome comes to the caller later.
enum class Access { Granted, Refused, Checking };

struct Credentials
{
    QString user;
    QString password;
};
// The credentials of an "Authorization: Basic" value (what follows "Basic "), as UTF-8; none for
// a value that is not base64. A NUL ends them, and without a colon all is the user name.
std::optional<Credentials> parseBasic(const QByteArray &value);

// The decision on `request` by `profile`. Checking: `checked` gets the outcome once the password
// is checked, unless `context` has gone by then; a granted check has made its changes to the
// request (its grant, or a renewed session after a login) before.
Access decide(Request &request, const Configuration *profile, QObject *context,
              const std::function<void(bool granted)> &checked);

// Whether the request carries "Authorization: Basic".
bool hasBasicCredentials(const Request &request);

}

#endif

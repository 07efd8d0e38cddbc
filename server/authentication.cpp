// SPDX-License-Identifier: GPL-3.0-or-later
#include "authentication.h"

#include "loginguard.h"
#include "request.h"
#include "session.h"
#include "sessiontable.h"
#include "config/configuration.h"
#include "config/passwordhash.h"

#include <algorithm>

namespace Authentication {

namespace {

const QString clientArchivePath = QStringLiteral("/_i/TarvolinClient.jar");

// The most rounds among the stored passwords of a users table ("name:password" entries): a name
// nobody has is checked against that many, as costly as the dearest real user's check.
int highestRounds(const QStringList &users)
{
    int highest = 0;
    for (const QString &entry : users)
        highest = std::max(highest, PasswordHash::rounds(entry.mid(entry.indexOf(QLatin1Char(':')) + 1)));
    return highest;
}

// One decision: the request, its profile, and where the outcome of a password check goes.
struct Decision
{
    Request &request;
    const Configuration *profile;
    QObject *context;
    const std::function<void(bool)> &checked;

    // Checks a presented password of the user `user` (empty without a name) off the event loop;
    // `granted` runs when it matched.
    Access check(const QString &user, const QString &stored, const QString &presented,
                 const std::function<void()> &granted) const
    {
        request.clients->loginGuard().verify(request.clientAddress(), user, stored, presented, context,
                                             [granted, checked = checked](bool ok) {
                                                 if (ok && granted)
                                                     granted();
                                                 checked(ok && granted);
                                             });
        return Access::Checking;
    }

    Access basic() const
    {
        if (!request.bearerToken.isEmpty()) {
            Session *session = request.getClientData();
            const bool known = std::any_of(profile->users.cbegin(), profile->users.cend(), [&](const QString &entry) {
                return Session::grantFor(entry) == session->tokenGrant;
            });
            if (!known || !session->takesToken(request.bearerToken))
                return Access::Refused;
            request.accessGrant = session->tokenGrant;
            return Access::Granted;
        }
        const QString user = request.url.userName(QUrl::FullyDecoded);
        const QString password = request.url.password(QUrl::FullyDecoded);
        if (user.isEmpty() && password.isEmpty())
            return Access::Refused; // a first request, before the browser asks its user
        const auto entry = std::find_if(profile->users.cbegin(), profile->users.cend(), [&](const QString &candidate) {
            const int colon = candidate.indexOf(QLatin1Char(':'));
            return colon >= 0 && QStringView(candidate).left(colon) == user;
        });
        // An unknown name costs a check like a wrong password, so answers tell no names.
        const bool listed = entry != profile->users.cend();
        const QString stored = listed ? entry->mid(entry->indexOf(QLatin1Char(':')) + 1)
                                      : PasswordHash::unmatchable(highestRounds(profile->users));
        const QByteArray grant = listed ? Session::grantFor(*entry) : QByteArray();
        // Every request of a Basic client carries the password: one verified before is let in at
        // once, unless its peer's checks wait (then a quick answer would tell a right guess).
        LoginGuard &guard = request.clients->loginGuard();
        const QHostAddress client = request.clientAddress();
        if (listed && !guard.isThrottled(client) && PasswordHash::quickMatch(stored, password) == std::optional<bool>(true)) {
            guard.succeeded(client, user);
            request.accessGrant = grant;
            return Access::Granted;
        }
        if (!listed)
            return check(user, stored, password, nullptr);
        Request *in = &request;
        return check(user, stored, password, [in, grant] { in->accessGrant = grant; });
    }

    Access passwordPage() const
    {
        // An empty profile password lets everybody in.
        if (profile->password.isEmpty())
            return Access::Granted;
        Session *session = request.getClientData();
        // Only a form body logs in or out: a password in a URL ends up in histories and logs, and
        // a link or an image of another page must not log anybody out.
        const QString action = request.method == Request::Post ? request.queryItem(QStringLiteral("a")) : QString();
        if (action == QLatin1String("logout")) {
            session->logOut();
            return Access::Refused;
        }
        if (action == QLatin1String("log")) {
            const QString stored = profile->password;
            Request *in = &request;
            return check(QString(), stored, request.queryItem(QStringLiteral("password")), [in, stored] {
                // A fresh number for the logged-in browser: one planted or seen before stays outside.
                in->changeSession(in->clients->renewed(in->getClientData(), Session::grantFor(stored)));
            });
        }
        // Only the download of the client archive is open; any other method on that path
        // (a POST there would answer with the shared file) still needs the login.
        if (request.method == Request::Get && request.path() == clientArchivePath)
            return Access::Granted;
        if (session->isLoggedIn(profile->password))
            return Access::Granted;
        // The page's password by Basic, with any user name, through the same throttled check.
        if (hasBasicCredentials(request))
            return check(QString(), profile->password, request.url.password(QUrl::FullyDecoded), [] {});
        return Access::Refused;
    }
};

}

std::optional<Credentials> parseBasic(const QByteArray &value)
{
    const auto decoded = QByteArray::fromBase64Encoding(value.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QByteArray text = *decoded;
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const int colon = text.indexOf(':');
    if (colon < 0)
        return Credentials{QString::fromUtf8(text), QString()};
    return Credentials{QString::fromUtf8(text.left(colon)), QString::fromUtf8(text.mid(colon + 1))};
}

Access decide(Request &request, const Configuration *profile, QObject *context,
              const std::function<void(bool granted)> &checked)
{
    const Decision decision{request, profile, context, checked};
    switch (profile->authMode) {
    case 0:
        return Access::Granted;
    case 1:
        return decision.passwordPage();
    case 2:
        return decision.basic();
    default:
        return Access::Refused;
    }
}

bool hasBasicCredentials(const Request &request)
{
    return !request.url.userName().isEmpty() || !request.url.password().isEmpty();
}

}

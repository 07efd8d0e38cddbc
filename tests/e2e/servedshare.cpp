// SPDX-License-Identifier: GPL-3.0-or-later
#include "servedshare.h"

#include "testsupport.h"
#include "config/configuration.h"

#include <QDir>
#include <QFile>

// Sets up a share in a temporary folder, starts a server on it and fetches from it with curl. The
// constructor writes shared.bin and picks that file or its folder as the shared path; start()
// saves the profile first and launches the server only if that worked.
ServedShare::ServedShare(Kind kind, qint64 fileSize)
    : serve(temp.path() + QStringLiteral("/home"))
    , data(TestSupport::pattern(fileSize))
{
    const QString files = temp.path() + QStringLiteral("/share");
    QDir().mkpath(files);
    TestSupport::writeFile(files + QStringLiteral("/shared.bin"), data);
    shared = kind == File ? files + QStringLiteral("/shared.bin") : files;
}

bool ServedShare::start(Configuration &profile, const QStringList &arguments)
{
    return serve.writeProfile(profile) && serve.start(shared, arguments);
}

RawAnswer fetch(const QStringList &arguments)
{
    const CurlResult r = curl(QStringList{QStringLiteral("-i")} + arguments, 20000);
    RawAnswer a;
    const int headEnd = r.out.indexOf("\r\n\r\n");
    if (r.exitCode != 0 || headEnd < 0)
        return a;
    const int firstEnd = r.out.indexOf("\r\n");
    a.statusLine = r.out.left(firstEnd);
    // Keeps the CRLF of the last header line: with firstEnd 15 and headEnd 21, six bytes from 17.
    a.head = r.out.mid(firstEnd + 2, headEnd + 2 - firstEnd - 2);
    a.body = r.out.mid(headEnd + 4);
    return a;
}

QByteArray loginPage()
{
    QFile page(TestSupport::resDir() + QStringLiteral("lang/C/login.html"));
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "browsershare.h"

#include "testsupport.h"
#include "config/configuration.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

// Plays the browser towards a server process over plain sockets and splits each reply into status,
// header lines and body. The request methods all go through exchange(), which opens a new
// connection each time, sends the cookie last received and stores a newer one. start() must come
// first, as it brings up the server and fetches that cookie. Header names are matched with their
// exact case, and the first matching line counts.
QByteArray Answer::header(const QByteArray &name) const
{
    const QByteArray prefix = name + ": ";
    for (const QByteArray &line : headers) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QByteArray();
}

// `temp` is declared ahead of `serve`, so its path exists when the home path is built from it.
// share() and outside() are siblings, which puts outside() beyond the shared tree.
BrowserShare::BrowserShare()
    : serve(temp.path() + QStringLiteral("/home"))
{
    QDir().mkpath(share());
    QDir().mkpath(outside());
}

void BrowserShare::setSwitches(Configuration &profile, bool thumbnails, bool deleting, bool upload, bool folders)
{
    profile.viewMode = thumbnails ? 2 : 0;
    profile.deleteEnabled = deleting ? 2 : 0;
    profile.uploadEnabled = upload ? 2 : 0;
    profile.folderEnabled = folders ? 2 : 0;
}

bool BrowserShare::start(Configuration &profile)
{
    // A browser's first request gets its cookie; the session holds state from the second on.
    return serve.writeProfile(profile) && serve.start(share()) && !get("/").status.isEmpty();
}

Answer BrowserShare::get(const QByteArray &target)
{
    return exchange("GET", target, QByteArray(), QByteArray());
}

Answer BrowserShare::post(const QByteArray &target, const QByteArray &form)
{
    return exchange("POST", target, "Content-Type: application/x-www-form-urlencoded\r\n", form);
}

Answer BrowserShare::upload(const QByteArray &target, const QByteArray &fileName, const QByteArray &data)
{
    // Delimiter lines in the body carry two dashes more than the boundary named in the
    // Content-Type header, and the closing one ends in two as well. `data` must not contain the
    // delimiter, or the part would end early.
    const QByteArray boundary = "----TarvolinTestBoundary7MA4YWxkTrZu0gW";
    const QByteArray body = "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"f\"; filename=\"" + fileName + "\"\r\n"
        + "Content-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"submit\"\r\n\r\nSend\r\n--" + boundary + "--\r\n";
    return exchange("POST", target, "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n", body);
}

Answer BrowserShare::getWhenReady(const QByteArray &target)
{
    QDeadlineTimer deadline(60000);
    Answer answer = get(target);
    // Only "202 Accepted" is asked again; another status, such as a 404, is returned at once.
    // After the deadline the last 202 comes back, so callers still check the status.
    while (answer.status == "202 Accepted" && !deadline.hasExpired()) {
        QThread::msleep(50);
        answer = get(target);
    }
    return answer;
}

Answer BrowserShare::exchange(const QByteArray &method, const QByteArray &target, const QByteArray &extra,
                              const QByteArray &body)
{
    Answer answer;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), serve.port());
    if (!socket.waitForConnected(10000))
        return answer;
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n";
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    request += extra;
    // Sent for an empty form too, as a length of 0.
    if (method == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    socket.write(request);

    QByteArray received;
    int headerEnd = -1;
    qint64 length = -1;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (headerEnd < 0 && (headerEnd = received.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = received.left(headerEnd).split('\n');
            // Skips the nine characters of "HTTP/1.1 ", which leaves "200 OK".
            answer.status = lines.first().trimmed().mid(9);
            for (int i = 1; i < lines.size(); ++i)
                answer.headers.append(lines.at(i).trimmed());
            // Without a Content-Length this becomes 0, and the answer counts as complete once its
            // head is in.
            length = answer.header("Content-Length").toLongLong();
        }
        // The connection is kept alive, so the length marks the end and not a close. With the head
        // ending at 100 and a length of 10, the loop stops at 114 bytes.
        if (headerEnd >= 0 && received.size() - headerEnd - 4 >= length)
            break;
        // Waits no longer than what is left of the 30 seconds. A closed or silent connection ends
        // the loop with the bytes received so far.
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        received += socket.readAll();
    }
    // A head that never became complete counts as no answer, while a body cut short is returned as
    // far as it came.
    if (headerEnd < 0)
        return Answer();
    answer.body = received.mid(headerEnd + 4);
    const QByteArray setCookie = answer.header("Set-Cookie");
    if (!setCookie.isEmpty())
        cookie = setCookie;
    return answer;
}

// Missing parent folders are made on the way. The first failure ends the run and leaves the
// entries already made in place.
bool makeFiles(const QString &base, const QStringList &paths, int size)
{
    for (const QString &p : paths) {
        const QString path = base + QLatin1Char('/') + p;
        if (p.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return false;
        } else if (!QDir().mkpath(QFileInfo(path).path()) || !TestSupport::writeFile(path, QByteArray(size, 'x'))) {
            return false;
        }
    }
    return true;
}

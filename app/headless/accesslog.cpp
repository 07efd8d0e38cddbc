/*
 * Formats each answered request as one text line and appends it to a file or to standard output.
 * open() has to succeed before write() is connected to a server; its failure names the option, the
 * path and the system's reason. The lines depend only on the request passed in, so nothing is kept
 * between calls but the open file.
 */
#include "accesslog.h"

#include "server/answeredrequest.h"
#include "server/webtext.h"

#include <QLocale>

#include <cstdio>

namespace {

// The line of one request, without its line end.
QByteArray line(const AnsweredRequest &request)
{
    // The month names of the format are English whatever the locale.
    const QString time = QLocale::c().toString(request.received, QStringLiteral("dd/MMM/yyyy:HH:mm:ss "));
    // The sign is split off and the rest computed from the absolute value: -12600 seconds gives
    // "-", 3 hours and 30 minutes, so "-0330".
    const int offset = request.received.offsetFromUtc();
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    // An empty path becomes "-", which keeps the number of fields the same for programs that split
    // the line.
    const QByteArray target = request.path.isEmpty() ? QByteArray("-") : WebText::percentEncoded(request.path);
    return request.peer.toLatin1() + " - - [" + time.toLatin1() + zone.toLatin1() + "] \"" + request.method + ' '
        + target + "\" " + QByteArray::number(request.status) + ' '
        + (request.length > 0 ? QByteArray::number(request.length) : QByteArray("-"));
}

}

AccessLog::AccessLog(QObject *parent)
    : QObject(parent)
{
}

CommandFailure AccessLog::open(const QString &path)
{
    bool opened = false;
    if (path == QLatin1String("-")) {
        opened = file.open(stdout, QIODevice::WriteOnly);
    } else {
        // Append mode keeps the lines of earlier runs.
        file.setFileName(path);
        opened = file.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    if (!opened)
        return CommandFailure::cannotServe(QStringLiteral("--log %1: cannot write the file: %2.").arg(path, file.errorString()));
    return {};
}

void AccessLog::write(const AnsweredRequest &request)
{
    file.write(line(request) + '\n');
    // Flushed per line, so that the log can be followed live and a killed process loses no
    // finished line.
    file.flush();
}

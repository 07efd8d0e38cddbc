// SPDX-License-Identifier: GPL-3.0-or-later
#include "accesslog.h"

#include "server/answeredrequest.h"
#include "server/webtext.h"

#include <QLocale>

#include <cstdio>

namespace {

// A header value as a quoted field of the line: a quote, a backslash or a control character
// in it, sent by anybody, could end the field or forge a line, so those go as \xHH.
QByteArray quoted(const QByteArray &value)
{
    if (value.isEmpty())
        return QByteArrayLiteral("\"-\"");
    QByteArray field = "\"";
    for (const char c : value) {
        if (uchar(c) < 0x20 || uchar(c) >= 0x7f || c == '"' || c == '\\')
            field.append("\\x").append(QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0'));
        else
            field.append(c);
    }
    return field.append('"');
}

// The line of one request in the common log format, without its line end.
QByteArray line(const AnsweredRequest &request)
{
    // The month names of the format are English whatever the locale.
    const QString time = QLocale::c().toString(request.received, QStringLiteral("dd/MMM/yyyy:HH:mm:ss "));
    const int offset = request.received.offsetFromUtc();
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    const QByteArray target = request.path.isEmpty() ? QByteArray("-") : WebText::percentEncoded(request.path);
    const QByteArray protocol = request.protocol.isEmpty() ? QByteArray() : ' ' + request.protocol;
    return request.peer.toLatin1() + " - - [" + time.toLatin1() + zone.toLatin1() + "] \"" + request.method + ' '
        + target + protocol + "\" " + QByteArray::number(request.status) + ' '
        + (request.length > 0 ? QByteArray::number(request.length) : QByteArray("-"));
}

}

AccessLog::AccessLog(Format format, QObject *parent)
    : QObject(parent)
    , format(format)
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
    QByteArray text = line(request);
    if (format == Combined)
        text += ' ' + quoted(request.referer) + ' ' + quoted(request.userAgent);
    file.write(text + '\n');
    file.flush();
}

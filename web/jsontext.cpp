// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsontext.h"

#include "server/reply.h"

#include <ctime>

namespace JsonText {

void appendString(QByteArray *out, const QByteArray &utf8)
{
    static const char hex[] = "0123456789abcdef";
    out->append('"');
    const char *from = utf8.constData();
    const char *const end = from + utf8.size();
    // Runs without a character to escape go in one piece; most names are one such run.
    for (const char *p = from; p != end; ++p) {
        const uchar c = uchar(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out->append(from, int(p - from));
        from = p + 1;
        if (c == '"' || c == '\\') {
            out->append('\\').append(char(c));
        } else {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            out->append(escape, int(sizeof escape));
        }
    }
    out->append(from, int(end - from));
    out->append('"');
}

void appendString(QByteArray *out, const QString &text)
{
    appendString(out, text.toUtf8());
}

void appendTime(QByteArray *out, qint64 secondsSinceEpoch)
{
    // Entries of a folder often share their second: the text of the last one is kept.
    thread_local qint64 lastSeconds = -1;
    thread_local char text[32];
    thread_local int length = 0;
    if (secondsSinceEpoch != lastSeconds) {
        const std::time_t seconds = std::time_t(secondsSinceEpoch);
        std::tm utc = {};
        gmtime_r(&seconds, &utc);
        length = int(std::strftime(text, sizeof text, "\"%Y-%m-%dT%H:%M:%SZ\"", &utc));
        lastSeconds = secondsSinceEpoch;
    }
    out->append(text, length);
}

void appendBool(QByteArray *out, bool value)
{
    if (value)
        Reply::addText(out, "true");
    else
        Reply::addText(out, "false");
}

}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "webtext.h"

namespace WebText {

namespace {

// The bytes that stand in a link as they are: the unreserved characters of URIs, and "/".
bool keptInLink(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~' || c == '/';
}

}

QByteArray escaped(const QString &text)
{
    QByteArray out;
    appendEscaped(&out, text.toUtf8());
    return out;
}

QByteArray percentEncoded(const QString &path)
{
    QByteArray out;
    appendPercentEncoded(&out, path.toUtf8());
    return out;
}

void appendEscaped(QByteArray *out, const QByteArray &utf8)
{
    const char *from = utf8.constData();
    const char *const end = from + utf8.size();
    // Runs without a special character go in one piece; most names are one such run.
    for (const char *p = from; p != end; ++p) {
        const char *reference;
        switch (*p) {
        case '&':
            reference = "&amp;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '>':
            reference = "&gt;";
            break;
        case '"':
            reference = "&quot;";
            break;
        default:
            continue;
        }
        out->append(from, int(p - from)).append(reference);
        from = p + 1;
    }
    out->append(from, int(end - from));
}

void appendPercentEncoded(QByteArray *out, const QByteArray &utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    const int size = utf8.size();
    const int start = out->size();
    // At most three bytes for each; the unused end is cut off after.
    out->resize(start + 3 * size);
    char *to = out->data() + start;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (keptInLink(byte)) {
            *to++ = c;
        } else {
            *to++ = '%';
            *to++ = hex[byte >> 4];
            *to++ = hex[byte & 0xf];
        }
    }
    out->resize(int(to - out->constData()));
}

}

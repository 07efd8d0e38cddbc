// SPDX-License-Identifier: GPL-3.0-or-later
#include "formfields.h"

#include <QUrl>
#include <QUrlQuery>

namespace FormFields {

namespace {

QString decoded(QString encoded)
{
    // The order matters: with "+" replaced first, "a%2Bb+c" becomes "a+b c"; decoding first would
    // turn the typed plus into a blank too.
    return QUrl::fromPercentEncoding(encoded.replace(QLatin1Char('+'), QLatin1Char(' ')).toLatin1());
}

}

QList<Field> all(const QUrl &url)
{
    QList<Field> fields;
    for (const Field &raw : QUrlQuery(url).queryItems(QUrl::FullyEncoded))
        fields.append({decoded(raw.first), decoded(raw.second)});
    return fields;
}

QString value(const QUrl &url, const QString &name)
{
    for (const Field &field : all(url)) {
        if (field.first == name)
            return field.second;
    }
    return QString();
}

}

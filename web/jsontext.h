// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef JSONTEXT_H
#define JSONTEXT_H

#include <QByteArray>
#include <QString>

// JSON (RFC 8259) written straight into an answer's bytes: a listing of many entries makes no
// document object on its way.
namespace JsonText {

// `utf8` as a JSON string, quotes included: the quote, the backslash and the control
// characters escaped.
void appendString(QByteArray *out, const QByteArray &utf8);
void appendString(QByteArray *out, const QString &text);
// The time `secondsSinceEpoch` as an ISO 8601 string in UTC, quotes included: "2024-05-01T12:00:00Z".
void appendTime(QByteArray *out, qint64 secondsSinceEpoch);
void appendBool(QByteArray *out, bool value);

}

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef WEBTEXT_H
#define WEBTEXT_H

#include <QByteArray>
#include <QString>

// Text that goes into pages and XML answers.
namespace WebText {

// `text` with &, <, > and " replaced by their character references, as UTF-8.
QByteArray escaped(const QString &text);

// A path percent-encoded for a link or href; "/" stays as it is.
QByteArray percentEncoded(const QString &path);

// The same two, appended to `out` from text already in UTF-8: a page of many entries builds
// them in place, with no string made per entry.
void appendEscaped(QByteArray *out, const QByteArray &utf8);
void appendPercentEncoded(QByteArray *out, const QByteArray &utf8);

}

#endif

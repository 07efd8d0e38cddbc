// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef FORMFIELDS_H
#define FORMFIELDS_H

#include <QList>
#include <QPair>
#include <QString>

class QUrl;

// The fields of a form posted as application/x-www-form-urlencoded, which the connection worker
// has made the URL's query: "+" stands for a blank (a name typed as "a+b" arrives as "a%2Bb").
namespace FormFields {

using Field = QPair<QString, QString>;

// All fields in the order of the form, names and values decoded.
QList<Field> all(const QUrl &url);
// The value of the first field called `name`; empty when there is none.
QString value(const QUrl &url, const QString &name);

}

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef XMLCONTENT_H
#define XMLCONTENT_H

#include <QByteArray>

class QXmlStreamReader;

namespace XmlContent {

// The content of the element the reader has just opened, up to its end (which it reads), as XML
// of its own: every element carries its namespace declaration (an empty one for none), so the
// text reads the same inside another document whatever default namespace that has.
QByteArray inner(QXmlStreamReader *xml);

}

#endif

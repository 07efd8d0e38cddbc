// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmlcontent.h"

#include "server/webtext.h"

#include <QXmlStreamReader>

namespace XmlContent {

// Turns the reader's events back into text, counting depth to stop at the end of the element
// already open, or at a read error.
QByteArray inner(QXmlStreamReader *xml)
{
    QByteArray content;
    for (int depth = 1; depth > 0 && !xml->atEnd();) {
        switch (xml->readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            content.append('<').append(xml->name().toUtf8());
            content.append(" xmlns=\"").append(WebText::escaped(xml->namespaceUri().toString())).append("\">");
            break;
        case QXmlStreamReader::EndElement:
            // At depth 1 this is the outer element's own end tag: it ends the loop unwritten.
            if (--depth > 0)
                content.append("</").append(xml->name().toUtf8()).append('>');
            break;
        case QXmlStreamReader::Characters:
            // The reader has already decoded entities, so the text must be escaped again.
            content.append(WebText::escaped(xml->text().toString()));
            break;
        default:
            break;
        }
    }
    return content.trimmed();
}

}

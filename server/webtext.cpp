#include "webtext.h"

#include <QUrl>

namespace WebText {

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray percentEncoded(const QString &path)
{
    return QUrl::toPercentEncoding(path, "/");
}

}

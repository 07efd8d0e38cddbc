#include "entrycell.h"

#include "server/webtext.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

void addSize(QByteArray *buffer, long long size)
{
    struct Unit
    {
        int shift;
        const char *name;
    };
    static const Unit units[] = {{30, "GB"}, {20, "MB"}, {10, "KB"}};
    for (const Unit &unit : units) {
        if (size > (1LL << unit.shift)) {
            buffer->append(QByteArray::number(size >> unit.shift)).append(unit.name);
            return;
        }
    }
    buffer->append(QByteArray::number(size)).append("Byte");
}

namespace EntryCell {

QByteArray link(const QString &linkBase, const QFileInfo &entry)
{
    return WebText::percentEncoded(linkBase + entry.fileName());
}

void begin(QByteArray *page, const QFileInfo &entry, const QString &linkBase, bool checkBox)
{
    page->append("<td align=\"center\" width=\"200\">");
    if (checkBox) {
        page->append("<input type=\"checkbox\" name=\"")
            .append(entry.isDir() ? "d" : "f")
            .append("\" value=\"")
            .append(WebText::escaped(entry.fileName()))
            .append("\"> ");
    }
    page->append("<a href=\"").append(link(linkBase, entry)).append("\">");
}

void endFile(QByteArray *page, const QFileInfo &entry)
{
    page->append("</a>");
    addSize(page, entry.size());
    // The default locale's short date and time, as Qt::DefaultLocaleShortDate gives it.
    page->append("<br>").append(QLocale().toString(entry.lastModified(), QLocale::ShortFormat).toUtf8());
}

}

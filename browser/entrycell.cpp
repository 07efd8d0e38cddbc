#include "entrycell.h"

#include "server/webtext.h"

#include <QDateTime>
#include <QFileInfo>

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

Entry entryOf(const QFileInfo &info)
{
    return {info.fileName(), info.isDir(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

const QByteArray &DateTexts::text(qint64 modifiedMs)
{
    // Whole seconds, rounded down also before the epoch: no short format shows less.
    const qint64 second = modifiedMs >= 0 ? modifiedMs / 1000 : -((999 - modifiedMs) / 1000);
    auto known = bySecond.find(second);
    if (known == bySecond.end()) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(second * 1000);
        known = bySecond.insert(second, locale.toString(time, QLocale::ShortFormat).toUtf8());
    }
    return *known;
}

QByteArray link(const QString &linkBase, const QString &name)
{
    return WebText::percentEncoded(linkBase + name);
}

void begin(QByteArray *page, const Entry &entry, const QString &linkBase, bool checkBox)
{
    page->append("<td align=\"center\" width=\"200\">");
    if (checkBox) {
        page->append("<input type=\"checkbox\" name=\"")
            .append(entry.dir ? "d" : "f")
            .append("\" value=\"")
            .append(WebText::escaped(entry.name))
            .append("\"> ");
    }
    page->append("<a href=\"").append(link(linkBase, entry.name)).append("\">");
}

void endFile(QByteArray *page, const Entry &entry, DateTexts *dates)
{
    page->append("</a>");
    addSize(page, entry.size);
    page->append("<br>").append(dates->text(entry.modifiedMs));
}

}

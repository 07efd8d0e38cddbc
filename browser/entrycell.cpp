// SPDX-License-Identifier: GPL-3.0-or-later
#include "entrycell.h"

#include "server/webtext.h"

#include <QDateTime>
#include <QFileInfo>

#include <charconv>

void addSize(QByteArray *buffer, long long size)
{
    struct Unit
    {
        int shift;
        const char *name;
    };
    static const Unit units[] = {{30, "GB"}, {20, "MB"}, {10, "KB"}, {0, "Byte"}};
    for (const Unit &unit : units) {
        // The comparison is strict: 1024 stays "1024Byte", 1025 becomes "1KB", and 5000000 becomes
        // "4MB", as the shift drops the rest. Bytes take whatever is left, zero included.
        if (size > (1LL << unit.shift) || unit.shift == 0) {
            char digits[24];
            const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, size >> unit.shift);
            buffer->append(digits, int(end.ptr - digits)).append(unit.name);
            return;
        }
    }
}

namespace EntryCell {

Entry entryOf(const QFileInfo &info)
{
    const QString name = info.fileName();
    return {name, name.toUtf8(), info.isDir(), info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// The reference is to lastText, so use it before asking for another time. Before the epoch, -1 ms
// belongs to second -1, where plain division would give 0.
const QByteArray &DateTexts::text(qint64 modifiedMs)
{
    // Whole seconds, rounded down also before the epoch: no short format shows less.
    const qint64 second = modifiedMs >= 0 ? modifiedMs / 1000 : -((999 - modifiedMs) / 1000);
    // The null test matters at the start, when lastSecond is 0 but no text exists yet.
    if (second == lastSecond && !lastText.isNull())
        return lastText;
    auto known = bySecond.find(second);
    if (known == bySecond.end()) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(second * 1000);
        known = bySecond.insert(second, locale.toString(time, QLocale::ShortFormat).toUtf8());
    }
    lastSecond = second;
    lastText = *known;
    return lastText;
}

QByteArray link(const QByteArray &href, const QByteArray &name)
{
    QByteArray linked = href;
    WebText::appendPercentEncoded(&linked, name);
    return linked;
}

void begin(QByteArray *page, const Entry &entry, const QByteArray &href, bool checkBox)
{
    append(page, "<td align=\"center\" width=\"200\">");
    if (checkBox) {
        if (entry.dir)
            append(page, "<input type=\"checkbox\" name=\"d\" value=\"");
        else
            append(page, "<input type=\"checkbox\" name=\"f\" value=\"");
        // The form value is escaped text while the link below is percent-encoded: one name in two
        // notations.
        WebText::appendEscaped(page, entry.text);
        append(page, "\"> ");
    }
    append(page, "<a href=\"");
    page->append(href);
    WebText::appendPercentEncoded(page, entry.text);
    append(page, "\">");
}

void endFile(QByteArray *page, const Entry &entry, DateTexts *dates)
{
    append(page, "</a>");
    addSize(page, entry.size);
    append(page, "<br>");
    page->append(dates->text(entry.modifiedMs));
}

}

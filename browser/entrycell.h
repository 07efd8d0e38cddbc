// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ENTRYCELL_H
#define ENTRYCELL_H

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QString>

class QFileInfo;

// The size text of a byte count in whole units: "1024Byte", "1KB", "4MB", "1GB".
void addSize(QByteArray *buffer, long long size);

// The pieces that the text cell and the picture cell of a listing entry have in common.
namespace EntryCell {

// What a cell shows of an entry, as one look at the file system gave it.
struct Entry
{
    QString name;
    QByteArray text; // the name in UTF-8, as the page shows it
    bool dir = false;
    qint64 size = 0;
    qint64 modifiedMs = 0; // since the epoch
};
Entry entryOf(const QFileInfo &info);

// The modification times of one page in the default locale's short date and time, as
// Qt::DefaultLocaleShortDate gives them. Entries of a folder often share their second, and the
// locale's formatting costs more than the rest of a cell: each second is formatted once.
class DateTexts
{
public:
    const QByteArray &text(qint64 modifiedMs);

private:
    QLocale locale;
    QHash<qint64, QByteArray> bySecond;
    // Entries side by side most often share it: the last one asked for needs no lookup.
    qint64 lastSecond = 0;
    QByteArray lastText;
};

// A literal appended without measuring it: a page of many cells appends thousands of them.
template <int N>
void append(QByteArray *page, const char (&literal)[N])
{
    page->append(literal, N - 1);
}

// The cell's start up to the open link: the check box of the delete form when asked for, then
// the link to `href` + the entry's name; `href` is the listed folder's, percent-encoded and
// ending with "/".
void begin(QByteArray *page, const Entry &entry, const QByteArray &href, bool checkBox);

// The link's end for a file, with its size and modification time below it.
void endFile(QByteArray *page, const Entry &entry, DateTexts *dates);

// `href` + `name` (UTF-8) as it stands in an href.
QByteArray link(const QByteArray &href, const QByteArray &name);

}

#endif

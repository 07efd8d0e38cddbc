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
};

// The cell's start up to the open link: the check box of the delete form when asked for, then
// the link to `linkBase` + the entry's name.
void begin(QByteArray *page, const Entry &entry, const QString &linkBase, bool checkBox);

// The link's end for a file, with its size and modification time below it.
void endFile(QByteArray *page, const Entry &entry, DateTexts *dates);

// `linkBase` + name as it stands in an href.
QByteArray link(const QString &linkBase, const QString &name);

}

#endif

#ifndef ENTRYCELL_H
#define ENTRYCELL_H

#include <QByteArray>
#include <QString>

class QFileInfo;

// The size text of a byte count in whole units: "1024Byte", "1KB", "4MB", "1GB".
void addSize(QByteArray *buffer, long long size);

// The pieces that the text cell and the picture cell of a listing entry have in common.
namespace EntryCell {

// The cell's start up to the open link: the check box of the delete form when asked for, then
// the link to `linkBase` + the entry's name.
void begin(QByteArray *page, const QFileInfo &entry, const QString &linkBase, bool checkBox);

// The link's end for a file, with its size and modification time below it.
void endFile(QByteArray *page, const QFileInfo &entry);

// `linkBase` + name as it stands in an href.
QByteArray link(const QString &linkBase, const QFileInfo &entry);

}

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef THUMBNAIL_H
#define THUMBNAIL_H

#include "entrycell.h"

#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QTemporaryFile>

#include <memory>

class QImage;

// One entry of a picture listing with its picture: none, the file itself, a type icon, or a
// thumbnail that the manager's worker makes. The manager's lock guards `ready` and `thumbnail`.
class Thumbnail : public QObject
{
    Q_OBJECT
public:
    explicit Thumbnail(const QFileInfo &entry, QObject *parent = nullptr);
    ~Thumbnail() override;

    // Worker thread, without the lock: writes the thumbnail file; false when none can be made.
    // Reads nothing that the page builders change.
    bool init();
    // Under the lock: the outcome of init() becomes the element's state.
    void publish(bool made);

    bool isReady() const { return ready; }
    // Under the lock: the entry as the latest listing saw it (size and time change).
    void setEntry(const QFileInfo &entry) { file = entry; }
    QString thumbnailName() const { return thumbnail ? thumbnail->fileName() : QString(); }

    // The entry's cell of the listing page; `linkBase` is the listed folder's path ending with "/".
    void toHTML(QByteArray *page, const QString &linkBase, bool checkBox) const;
    // The same with what the listing saw of the entry, and the page's date texts; `href` is the
    // listed folder's link, percent-encoded and ending with "/".
    void toHTML(QByteArray *page, const QByteArray &href, const EntryCell::Entry &entry, bool checkBox,
                EntryCell::DateTexts *dates) const;
    // Whether an entry of this name gets a picture of its own (then its element is kept).
    static bool isPicture(const QString &name);
    static bool isPicture(const EntryCell::Entry &entry);
    // The cell of an entry that is no picture: its type's icon, if any; it needs no element.
    static void iconCell(QByteArray *page, const QByteArray &href, const EntryCell::Entry &entry, bool checkBox,
                         EntryCell::DateTexts *dates);
    // The entry's picture reference for the Java client; `prefix` addresses the entry's folder.
    void toMC(QByteArray *out, const QByteArray &prefix) const;

    // The entry's picture for a page that loads pictures itself: the file's own link (under
    // `href`, its folder's, percent-encoded and ending with "/") for a small picture, the
    // thumbnail once it is ready, until then the type's icon; null for no picture.
    QByteArray pictureSource(const QByteArray &href) const;

    void scaleFailed();
    void deleteTmpFile();

private:
    // `picture`: the img source, null for none.
    static void writeCell(QByteArray *page, const QByteArray &href, const EntryCell::Entry &entry, bool checkBox,
                          const char *picture, EntryCell::DateTexts *dates);
    QImage thumbnailImage() const;

    std::unique_ptr<QTemporaryFile> thumbnail;
    QFileInfo file;
    // The picture's path for the worker, fixed at creation: `file` belongs to the page builders.
    const QString picturePath;
    bool ready = true;
    QByteArray icon; // null: no picture; empty: the file itself; else the source of an image of the icon folder
    QString suffix;
};

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#include "thumbnail.h"

#include "entrycell.h"
#include "server/webtext.h"

#include <QDir>
#include <QImage>
#include <QImageReader>

namespace {

// Pictures under this size are sent as they are; larger ones get a thumbnail.
constexpr qint64 thumbnailFrom = 20000;
constexpr int thumbnailSide = 124;
// A JPEG that cannot be decoded at reduced size is only read when it is this small.
constexpr int fullDecodeSide = 128;
// No picture is decoded that declares more pixels than this, whatever its format: a few bytes of
// file can declare gigapixels, and decoding takes memory in proportion to the declared size even
// at reduced size (a progressive JPEG keeps every coefficient, a PNG is decoded whole). 50
// megapixels covers the photos of today's cameras; decoding one takes at most about 300 MB.
constexpr qint64 maxDecodedPixels = 50LL * 1000 * 1000;
constexpr int readerQuality = 25;

struct IconRow
{
    const char *source;
    std::initializer_list<const char *> suffixes;
};

const IconRow iconTable[] = {
    {"/_i/html.png", {"html"}},
    {"/_i/doc.png", {"doc", "rtf", "pdf", "pps"}},
    {"/_i/music.png", {"mp3", "wav", "ogg", "aac"}},
    {"/_i/media.png", {"avi", "mov", "mp4", "3gp", "flv", "vob", "wmv", "m4a"}},
    {"/_i/folder_tar.png", {"zip", "rar", "gz"}},
    {"/_i/txt.png", {"txt"}},
    {"/_i/sheet.png", {"xls"}},
    {"/_i/application.png", {"exe", "bat", "cmd", "sh"}},
};
// No suffix of the table, nor "jpg" or "png", is longer.
constexpr int longestSuffix = 4;

// The source of the icon of a suffix in lower case, UTF-8; null for none.
const char *iconOf(const char *suffix)
{
    for (const IconRow &row : iconTable) {
        for (const char *s : row.suffixes) {
            if (s[0] == suffix[0] && qstrcmp(suffix, s) == 0)
                return row.source;
        }
    }
    return nullptr;
}

// The text after the last dot, in lower case; null when there is none or the name starts with it.
QString suffixOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

bool isPng(const QString &suffix)
{
    return suffix == QLatin1String("png");
}

// A name's suffix as suffixOf() gives it, when it is one the table may hold: short and ASCII;
// otherwise empty. Found without making strings for the common ASCII suffix.
struct ShortSuffix
{
    explicit ShortSuffix(const QString &name)
    {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0)
            return;
        const QChar *from = name.constData() + dot + 1;
        int length = name.size() - dot - 1;
        QString lowered;
        for (int i = 0; i < length; ++i) {
            // Lower-casing beyond ASCII can end in ASCII (the Kelvin sign becomes "k").
            if (from[i].unicode() >= 0x80) {
                lowered = suffixOf(name);
                from = lowered.constData();
                length = lowered.size();
                break;
            }
        }
        if (length > longestSuffix)
            return;
        for (int i = 0; i < length; ++i) {
            const ushort c = from[i].unicode();
            if (c >= 0x80) {
                text[0] = '\0';
                return;
            }
            text[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
        }
    }
    bool isPicture() const { return qstrcmp(text, "jpg") == 0 || qstrcmp(text, "png") == 0; }

    char text[longestSuffix + 1] = {};
};

}

Thumbnail::Thumbnail(const QFileInfo &entry, QObject *parent)
    : QObject(parent)
    , file(entry)
    , picturePath(entry.absoluteFilePath())
{
    const QString name = entry.fileName();
    suffix = suffixOf(name);
    if (suffix.isNull())
        return;
    if (isPicture(name)) {
        if (entry.size() >= thumbnailFrom) {
            thumbnail = std::make_unique<QTemporaryFile>(QDir::homePath() + QStringLiteral("/.thumbnails/") + name);
            thumbnail->setAutoRemove(false);
            icon = "/_i/image.png";
            ready = false;
        } else {
            icon = "";
        }
    } else {
        icon = iconOf(suffix.toUtf8().constData());
    }
}

bool Thumbnail::isPicture(const QString &name)
{
    return ShortSuffix(name).isPicture();
}

bool Thumbnail::isPicture(const EntryCell::Entry &entry)
{
    return ShortSuffix(entry.name).isPicture();
}

Thumbnail::~Thumbnail()
{
    deleteTmpFile();
}

QImage Thumbnail::thumbnailImage() const
{
    // The reader follows the content, not the name: every format is measured before it is decoded,
    // and one that does not declare its size is not decoded at all.
    QImageReader reader(picturePath);
    QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > maxDecodedPixels)
        return QImage();
    if (isPng(suffix)) {
        const QImage image = reader.read();
        return image.isNull() ? image : image.scaledToWidth(thumbnailSide, Qt::FastTransformation);
    }
    reader.setQuality(readerQuality);
    if (!reader.supportsOption(QImageIOHandler::ScaledSize)
        && (size.width() > fullDecodeSide || size.height() > fullDecodeSide))
        return QImage();
    size.scale(thumbnailSide, thumbnailSide, Qt::KeepAspectRatio);
    reader.setScaledSize(size);
    return reader.read();
}

bool Thumbnail::init()
{
    const QImage image = thumbnailImage();
    if (image.isNull() || !thumbnail->open())
        return false;
    // A photo stays a JPEG; a PNG keeps its transparency.
    const bool written = image.save(thumbnail.get(), isPng(suffix) ? "PNG" : "JPG");
    // Qt may open the file unnamed (O_TMPFILE); asking for its name links it into the folder,
    // where "/_t/" requests find it.
    const bool named = !thumbnail->fileName().isEmpty();
    thumbnail->close();
    return written && named;
}

void Thumbnail::publish(bool made)
{
    if (made)
        ready = true;
    else
        scaleFailed();
}

void Thumbnail::scaleFailed()
{
    deleteTmpFile();
    ready = true;
}

void Thumbnail::deleteTmpFile()
{
    if (!thumbnail)
        return;
    thumbnail->close();
    // Before open() the object names no file of its own, only its template.
    if (!thumbnail->fileName().isEmpty())
        thumbnail->remove();
    thumbnail.reset();
}

QByteArray Thumbnail::pictureSource(const QByteArray &href) const
{
    if (icon.isNull())
        return QByteArray();
    if (icon.isEmpty())
        return EntryCell::link(href, file.fileName().toUtf8());
    if (!ready || !thumbnail)
        return icon;
    // Named by its place in the share, as its link is: no path of the device shows.
    return "/_t" + EntryCell::link(href, file.fileName().toUtf8());
}

void Thumbnail::toHTML(QByteArray *page, const QString &linkBase, bool checkBox) const
{
    EntryCell::DateTexts dates;
    toHTML(page, WebText::percentEncoded(linkBase), EntryCell::entryOf(file), checkBox, &dates);
}

void Thumbnail::toHTML(QByteArray *page, const QByteArray &href, const EntryCell::Entry &entry, bool checkBox,
                          EntryCell::DateTexts *dates) const
{
    const QByteArray picture = pictureSource(href);
    writeCell(page, href, entry, checkBox, picture.isNull() ? nullptr : picture.constData(), dates);
}

void Thumbnail::iconCell(QByteArray *page, const QByteArray &href, const EntryCell::Entry &entry, bool checkBox,
                            EntryCell::DateTexts *dates)
{
    writeCell(page, href, entry, checkBox, iconOf(ShortSuffix(entry.name).text), dates);
}

void Thumbnail::writeCell(QByteArray *page, const QByteArray &href, const EntryCell::Entry &entry, bool checkBox,
                             const char *picture, EntryCell::DateTexts *dates)
{
    EntryCell::begin(page, entry, href, checkBox);
    if (picture) {
        EntryCell::append(page, "<img src=\"");
        page->append(picture);
        EntryCell::append(page, "\" vspace=\"8\" align=\"center\" border=\"0\">");
    }
    EntryCell::append(page, "<br>");
    WebText::appendEscaped(page, entry.text);
    EntryCell::append(page, "<br>");
    if (entry.dir)
        EntryCell::append(page, "<img src=\"/_i/folder.png\" vspace=\"8\" align=\"center\" border=\"0\"></a>");
    else
        EntryCell::endFile(page, entry, dates);
    EntryCell::append(page, "</td>");
}

void Thumbnail::toMC(QByteArray *out, const QByteArray &prefix) const
{
    if (icon.isNull())
        return;
    if (icon.isEmpty()) {
        out->append(prefix).append(file.fileName().toUtf8());
    } else if (thumbnail) {
        out->append("/_t");
        if (ready)
            out->append(prefix).append(file.fileName().toUtf8());
        else
            out->append('/');
    }
}

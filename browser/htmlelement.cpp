#include "htmlelement.h"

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
    const char *icon;
    std::initializer_list<const char *> suffixes;
};

const IconRow iconTable[] = {
    {"html.png", {"html"}},
    {"doc.png", {"doc", "rtf", "pdf", "pps"}},
    {"music.png", {"mp3", "wav", "ogg", "aac"}},
    {"media.png", {"avi", "mov", "mp4", "3gp", "flv", "vob", "wmv", "m4a"}},
    {"folder_tar.png", {"zip", "rar", "gz"}},
    {"txt.png", {"txt"}},
    {"sheet.png", {"xls"}},
    {"application.png", {"exe", "bat", "cmd", "sh"}},
};

bool isPng(const QString &suffix)
{
    return suffix == QLatin1String("png");
}

}

HTML_Element::HTML_Element(const QFileInfo &entry, QObject *parent)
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
            icon = "image.png";
            ready = false;
        } else {
            icon = "";
        }
    } else {
        icon = getIcon(suffix);
    }
}

QString HTML_Element::suffixOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

bool HTML_Element::isPicture(const QString &name)
{
    const QString suffix = suffixOf(name);
    return suffix == QLatin1String("jpg") || isPng(suffix);
}

HTML_Element::~HTML_Element()
{
    deleteTmpFile();
}

QByteArray HTML_Element::getIcon(const QString &suffix)
{
    const QByteArray key = suffix.toLower().toUtf8();
    for (const IconRow &row : iconTable) {
        for (const char *s : row.suffixes) {
            if (key == s)
                return row.icon;
        }
    }
    return QByteArray();
}

QImage HTML_Element::thumbnailImage() const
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

bool HTML_Element::init()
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

void HTML_Element::publish(bool made)
{
    if (made)
        ready = true;
    else
        scaleFailed();
}

void HTML_Element::scaleFailed()
{
    deleteTmpFile();
    ready = true;
}

void HTML_Element::deleteTmpFile()
{
    if (!thumbnail)
        return;
    thumbnail->close();
    // Before open() the object names no file of its own, only its template.
    if (!thumbnail->fileName().isEmpty())
        thumbnail->remove();
    thumbnail.reset();
}

QByteArray HTML_Element::pictureSource(const QString &linkBase) const
{
    if (icon.isNull())
        return QByteArray();
    if (icon.isEmpty())
        return EntryCell::link(linkBase, file.fileName());
    if (!ready || !thumbnail)
        return "/_i/" + icon;
    return "/_t/" + WebText::percentEncoded(file.absoluteFilePath());
}

void HTML_Element::toHTML(QByteArray *page, const QString &linkBase, bool checkBox) const
{
    EntryCell::DateTexts dates;
    toHTML(page, linkBase, EntryCell::entryOf(file), checkBox, &dates);
}

void HTML_Element::toHTML(QByteArray *page, const QString &linkBase, const EntryCell::Entry &entry, bool checkBox,
                          EntryCell::DateTexts *dates) const
{
    writeCell(page, linkBase, entry, checkBox, pictureSource(linkBase), dates);
}

void HTML_Element::iconCell(QByteArray *page, const QString &linkBase, const EntryCell::Entry &entry, bool checkBox,
                            EntryCell::DateTexts *dates)
{
    const QByteArray icon = getIcon(suffixOf(entry.name));
    writeCell(page, linkBase, entry, checkBox, icon.isNull() ? QByteArray() : "/_i/" + icon, dates);
}

void HTML_Element::writeCell(QByteArray *page, const QString &linkBase, const EntryCell::Entry &entry, bool checkBox,
                             const QByteArray &picture, EntryCell::DateTexts *dates)
{
    EntryCell::begin(page, entry, linkBase, checkBox);
    if (!picture.isNull())
        page->append("<img src=\"").append(picture).append("\" vspace=\"8\" align=\"center\" border=\"0\">");
    page->append("<br>").append(WebText::escaped(entry.name)).append("<br>");
    if (entry.dir)
        page->append("<img src=\"/_i/folder.png\" vspace=\"8\" align=\"center\" border=\"0\"></a>");
    else
        EntryCell::endFile(page, entry, dates);
    page->append("</td>");
}

void HTML_Element::toMC(QByteArray *out, const QByteArray &prefix) const
{
    if (icon.isNull())
        return;
    if (icon.isEmpty()) {
        out->append(prefix).append(file.fileName().toUtf8());
    } else if (thumbnail) {
        out->append("/_t/");
        if (ready)
            out->append(file.absoluteFilePath().toUtf8());
    }
}

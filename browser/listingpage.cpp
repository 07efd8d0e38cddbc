// SPDX-License-Identifier: GPL-3.0-or-later
#include "listingpage.h"

#include "entrycell.h"
#include "thumbnail.h"
#include "thumbnails.h"
#include "sharedir.h"
#include "server/sessiontable.h"
#include "server/webtext.h"

#include <QCoreApplication>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every ticked folder asks before it goes; answering no unticks it and stops the submission.
const char deleteScript[] =
    "function checkFolder(item){if(item.checked){if(!confirm('Delete all files in folder ' + item.value + '?'))"
    "{item.checked = false;return false;}}return true;}function read_value(){if(document.fl.d[0] == null) "
    "return checkFolder(document.fl.d);for(var i=0; i < document.fl.d.length; i++){if(!checkFolder(document.fl.d[i]))"
    "return false;}return true;}";

const char refresh[] = "<meta http-equiv=\"refresh\" content=\"2\"/>";
// Right after "<html><head>": the browser reloads and picks up the thumbnails made meanwhile.
constexpr int refreshAt = 12;
constexpr int cellsPerRow = 3;
// A page is made in slices of this many entries, whole rows; a smaller one on one thread.
constexpr std::ptrdiff_t entriesPerSlice = 170 * cellsPerRow;
// The threads a page takes besides its own: enough for a page of 100,000 entries.
constexpr int maxHelpers = 7;
// A cell's bytes besides its name, which it holds three times (check box, link and text).
constexpr qint64 reservedPerCell = 112;
constexpr qint64 reservedPerPicture = 96;
constexpr qint64 reservedPerCheckBox = 48;
constexpr qint64 reservedPerPage = 512;
constexpr qint64 reservedPerLink = 32;
constexpr qint64 reserveLimit = 256 * 1024 * 1024;

// One entry of a folder, with what the listing's order and its cell need.
struct Listed
{
    EntryCell::Entry entry;
    QByteArray local; // the name as the file system takes it; made for the entries of the page
    QByteArray cell;  // a picture's cell, made beforehand in the page's order
    unsigned char type = DT_UNKNOWN; // as the folder tells it, until looked at
    bool ascii = false; // the name is ASCII
    bool gone = false; // not listed after all: its look found it gone, or of a kind never listed
    bool looked = false; // its size and time are known
    bool shown = false; // readable and still there when its page was built
};

bool isAscii(const char *text)
{
    for (; *text; ++text) {
        if (uchar(*text) >= 0x80)
            return false;
    }
    return true;
}

void takeStatus(Listed *listed, const struct stat &status)
{
    listed->entry.dir = S_ISDIR(status.st_mode);
    listed->entry.size = qint64(status.st_size);
    listed->entry.modifiedMs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    listed->looked = true;
}

// A folder opened once: its entries are read and looked at relative to it, not by their paths.
class OpenFolder
{
public:
    explicit OpenFolder(const QString &path)
        : OpenFolder(AT_FDCWD, QFile::encodeName(path))
    {
    }
    // The folder at `path` relative to the folder open as `at`.
    OpenFolder(int at, const QByteArray &path)
        : descriptor(::openat(at, path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~OpenFolder()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    bool isOpen() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    bool look(const QByteArray &name, struct stat *status) const
    {
        return ::fstatat(descriptor, name.constData(), status, 0) == 0;
    }
    bool isReadable(const QByteArray &name) const
    {
        return ::faccessat(descriptor, name.constData(), R_OK, 0) == 0;
    }

private:
    const int descriptor;
};

// Whole rows of a page's entries, and their part of the page. Two path system calls for each
// entry and the text of its cell are most of the time of a large page: its slices are made side
// by side, each on a descriptor of the folder of its own (threads that share one contend for it
// in every call).
struct Slice
{
    Listed *const *begin;
    Listed *const *end;
    QByteArray rows;
    bool pictures = false; // it shows a picture, whose cell is made before the rows
};

QVector<Slice> slicesOf(const std::vector<Listed *> &page)
{
    QVector<Slice> slices;
    Listed *const *const end = page.data() + page.size();
    for (Listed *const *from = page.data(); from != end;) {
        Listed *const *const to = from + qMin<std::ptrdiff_t>(entriesPerSlice, end - from);
        slices.append({from, to, QByteArray(), false});
        from = to;
    }
    return slices;
}

// Runs `work` on every slice: a page of one slice on this thread alone, a larger one with a
// few threads of its own, each taking the next slice not yet taken. Threads that cannot be
// made leave their share to the others.
template <typename Work>
void inSlices(QVector<Slice> *slices, Work work)
{
    Slice *const items = slices->data();
    const int count = slices->size();
    std::atomic_int next{0};
    const auto take = [&] {
        for (int i = next++; i < count; i = next++)
            work(items[i]);
    };
    const int helpers = qMin(qMin(count - 1, QThread::idealThreadCount() - 1), maxHelpers);
    std::vector<std::thread> threads;
    for (int i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(take);
        } catch (const std::system_error &) {
            break;
        }
    }
    take();
    for (std::thread &thread : threads)
        thread.join();
}

// What reading a folder leaves to a look at an entry: its type where the folder does not tell
// it (links, some file systems), its size and time when the order needs them (`all`), and
// whether a folder is readable. False when the entry is not listed.
bool lookWhileListing(const OpenFolder &folder, Listed *listed, bool folders, bool all)
{
    const char *const name = listed->local.constData();
    unsigned char type = listed->type;
    if ((type != DT_DIR && type != DT_REG) || all) {
        struct stat status {};
        if (!folder.look(listed->local, &status))
            return false; // a broken link, or gone meanwhile
        type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
        takeStatus(listed, status);
    }
    if (type == DT_UNKNOWN || (type == DT_DIR && !folders)) // devices, pipes and sockets are never listed
        return false;
    // A file's readability is asked when it is shown: a page shows a few of many.
    if (type == DT_DIR && ::faccessat(folder.fd(), name, R_OK, 0) != 0)
        return false;
    listed->entry.dir = type == DT_DIR;
    return true;
}

// The entries of `folder` (at `path`) that `view` shows, in no order: files, and with folders
// the readable subfolders. That is what QDir gives for the listing's filter, read here straight
// from the directory, each entry looked at once at most and only when its type or the order
// needs it: for a large folder QDir's sorting, which compares whole QFileInfo objects, costs more
// than all the rest of the page. The looks go side by side, as a page's do.
std::vector<Listed> listFolder(const OpenFolder &folder, const QString &path, const ShareView &view, int sortMode)
{
    const bool folders = view.showsFolders();
    std::vector<Listed> listed;
    const int reading = folder.isOpen() ? ::dup(folder.fd()) : -1;
    DIR *dir = reading >= 0 ? ::fdopendir(reading) : nullptr;
    if (!dir) {
        if (reading >= 0)
            ::close(reading);
        return listed;
    }
    std::size_t looks = 0;
    while (const dirent *found = ::readdir(dir)) {
        const char *name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (name[0] == '.' && !view.showsHidden())
            continue;
        const unsigned char type = found->d_type;
        if (type == DT_DIR && !folders)
            continue;
        Listed entry;
        entry.entry.name = QFile::decodeName(name);
        if (view.privateFiles().hides(path, entry.entry.name, type == DT_LNK || type == DT_UNKNOWN))
            continue;
        entry.ascii = isAscii(name);
        entry.type = type;
        entry.entry.dir = type == DT_DIR;
        // The name as the folder gave it, for the look below.
        if (type != DT_REG || sortMode != 0) {
            entry.local = QByteArray(name);
            ++looks;
        }
        listed.push_back(std::move(entry));
    }
    ::closedir(dir);

    std::vector<Listed *> looked;
    looked.reserve(looks);
    for (Listed &entry : listed) {
        if (!entry.local.isNull())
            looked.push_back(&entry);
    }
    QVector<Slice> slices = slicesOf(looked);
    inSlices(&slices, [&folder, folders, sortMode](Slice &slice) {
        const OpenFolder own(folder.fd(), ".");
        const OpenFolder &at = own.isOpen() ? own : folder;
        for (Listed *const *entry = slice.begin; entry != slice.end; ++entry)
            (*entry)->gone = !lookWhileListing(at, *entry, folders, sortMode != 0);
    });
    listed.erase(std::remove_if(listed.begin(), listed.end(), [](const Listed &entry) { return entry.gone; }),
                 listed.end());
    return listed;
}

// What the listing's order compares of an entry, made once for each: folders first, then the
// newest or the largest (the time or the size as `value`, 0 in name order), then the name.
struct OrderKey
{
    explicit OrderKey(Listed *listed, int sortMode)
        : listed(listed)
        , value(sortMode == 1 ? listed->entry.modifiedMs : sortMode == 2 ? listed->entry.size : 0)
        , dir(listed->entry.dir)
        , ascii(listed->ascii)
    {
        // Most names differ within their first bytes, which compare here without following
        // the name: an ASCII name's bytes are in the order of its characters.
        if (!ascii)
            return;
        const QString &name = listed->entry.name;
        uchar bytes[2 * sizeof(quint64)] = {};
        const int length = qMin(name.size(), int(sizeof bytes));
        for (int i = 0; i < length; ++i)
            bytes[i] = uchar(name.at(i).unicode());
        // As big-endian numbers, the first sixteen bytes compare as they stand.
        prefix[0] = qFromBigEndian<quint64>(bytes);
        prefix[1] = qFromBigEndian<quint64>(bytes + sizeof(quint64));
        whole = name.size() < int(sizeof bytes);
    }

    bool operator<(const OrderKey &other) const
    {
        if (dir != other.dir)
            return dir;
        if (value != other.value)
            return value > other.value;
        if (ascii && other.ascii) {
            if (prefix[0] != other.prefix[0])
                return prefix[0] < other.prefix[0];
            if (prefix[1] != other.prefix[1] || whole || other.whole)
                return prefix[1] < other.prefix[1];
        }
        return listed->entry.name.compare(other.listed->entry.name) < 0;
    }

    Listed *listed;
    qint64 value;
    bool dir;
    bool ascii;
    bool whole = false; // the prefix holds all of an ASCII name, zeros after it
    quint64 prefix[2] = {};
};

// The entries from `first` to `end` of the listing's order. The others are only put on their
// side of them: a page of a large folder needs no order among the entries of other pages.
std::vector<Listed *> orderPage(std::vector<Listed> *entries, qint64 first, qint64 end, int sortMode)
{
    std::vector<OrderKey> keys;
    keys.reserve(entries->size());
    for (Listed &listed : *entries)
        keys.emplace_back(&listed, sortMode);
    const auto begin = keys.begin();
    if (first > 0)
        std::nth_element(begin, begin + first, keys.end());
    if (end - first < qint64(keys.size()) / 2)
        std::partial_sort(begin + first, begin + end, keys.end());
    else
        std::sort(begin + first, keys.end());
    std::vector<Listed *> page;
    page.reserve(size_t(end - first));
    for (qint64 i = first; i < end; ++i)
        page.push_back(keys[size_t(i)].listed);
    return page;
}

void lookAt(const OpenFolder &folder, Listed *listed)
{
    // An ASCII name is the same bytes in every encoding, and most names are: only others are
    // converted, as the file system and the page take them.
    if (!listed->ascii || listed->local.isNull())
        listed->local = listed->ascii ? listed->entry.name.toLatin1() : QFile::encodeName(listed->entry.name);
    listed->entry.text = listed->ascii ? listed->local : listed->entry.name.toUtf8();
    listed->shown = folder.isReadable(listed->local);
    if (listed->shown && !listed->looked) {
        struct stat status {};
        listed->shown = folder.look(listed->local, &status); // false when gone meanwhile
        if (listed->shown)
            takeStatus(listed, status);
    }
}

// The cells of the pictures of a page, made in the page's order: the thumbnail producer takes
// the pictures in the order they are listed, one at a time. True when none waits for its
// thumbnail.
bool addPictures(Thumbnails &producer, const QVector<Slice> &slices, const QString &folder,
                 const QByteArray &href, bool checkBox)
{
    bool ready = true;
    EntryCell::DateTexts dates;
    // A picture that the folder tells is a file, no link, is named by its folder's canonical
    // path, found once: the producer need not resolve each picture's path.
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty() && !canonical.endsWith(QLatin1Char('/')))
        canonical += QLatin1Char('/');
    for (const Slice &slice : slices) {
        for (Listed *const *listed = slice.begin; slice.pictures && listed != slice.end; ++listed) {
            const EntryCell::Entry &entry = (*listed)->entry;
            if (!(*listed)->shown || !Thumbnail::isPicture(entry))
                continue;
            const QFileInfo picture(folder + entry.name);
            const QString id = (*listed)->type == DT_REG && !canonical.isEmpty() ? canonical + entry.name : QString();
            const std::lock_guard<std::mutex> locked(producer.lock);
            const Thumbnail *element = producer.toHTML(&picture, id);
            element->toHTML(&(*listed)->cell, href, entry, checkBox, &dates);
            ready = ready && element->isReady();
        }
    }
    return ready;
}

// The rows of a page's slices: three cells to a row, text cells or picture cells, the pictures'
// own made beforehand. `href` is the folder's link ending with "/".
class RowWriter
{
public:
    RowWriter(const ListingOptions &options, const QByteArray &href)
        : options(options)
        , href(href)
        , folderText(QCoreApplication::translate("Channel", "Folder").toUtf8())
    {
    }

    void write(Slice *slice) const
    {
        const qint64 perCell = reservedPerCell + 3 * href.size() + (options.thumbnails ? reservedPerPicture : 0)
            + (options.deleteAllowed ? reservedPerCheckBox : 0);
        qint64 reserved = perCell * (slice->end - slice->begin);
        for (Listed *const *listed = slice->begin; listed != slice->end; ++listed)
            reserved += 3 * (*listed)->entry.text.size();
        QByteArray &rows = slice->rows;
        rows.reserve(int(qMin(reserved, reserveLimit)));
        EntryCell::DateTexts dates;
        for (Listed *const *listed = slice->begin; listed != slice->end;) {
            EntryCell::append(&rows, "<tr>");
            // Unreadable entries take their place in the row and the page without a cell.
            for (int k = 0; k < cellsPerRow && listed != slice->end; ++k, ++listed) {
                const Listed &shown = **listed;
                if (!shown.shown)
                    continue;
                if (!options.thumbnails)
                    textCell(shown.entry, &rows, &dates);
                else if (!shown.cell.isNull())
                    rows.append(shown.cell);
                else
                    Thumbnail::iconCell(&rows, href, shown.entry, options.deleteAllowed, &dates);
            }
            EntryCell::append(&rows, "</tr>");
        }
    }

private:
    void textCell(const EntryCell::Entry &entry, QByteArray *rows, EntryCell::DateTexts *dates) const
    {
        EntryCell::begin(rows, entry, href, options.deleteAllowed);
        WebText::appendEscaped(rows, entry.text);
        EntryCell::append(rows, "<br>");
        if (entry.dir)
            rows->append(folderText).append("</a>");
        else
            EntryCell::endFile(rows, entry, dates);
        EntryCell::append(rows, "</td>");
    }

    const ListingOptions &options;
    const QByteArray &href;
    const QByteArray folderText;
};

}

ListingPage::ListingPage(const ListingOptions &options, Session *session)
    : options(options)
    , session(session)
{
}

QByteArray ListingPage::build(const QString &dirPath, const QString &urlPath)
{
    const OpenFolder opened(dirPath);
    std::vector<Listed> entries = listFolder(opened, dirPath, options.view, session->sortMode);
    const qint64 count = qint64(entries.size());
    qint64 first = qint64(session->page) * session->itemsPerPage;
    if (first > 0 && first >= count) {
        first = 0;
        session->page = 0;
    }

    const qint64 end = qMin(count, first + session->itemsPerPage);
    const std::vector<Listed *> shown = orderPage(&entries, first, end, session->sortMode);

    const QString folder = dirPath.endsWith(QLatin1Char('/')) ? dirPath : dirPath + QLatin1Char('/');
    // Every entry's cell is linked below the folder's path.
    const QByteArray href =
        WebText::percentEncoded(urlPath.endsWith(QLatin1Char('/')) ? urlPath : urlPath + QLatin1Char('/'));

    // The cells of pictures are made between the looks and the rows: most slices show none and
    // are made in one pass.
    const RowWriter writer(options, href);
    QVector<Slice> slices = slicesOf(shown);
    bool pictures = false;
    inSlices(&slices, [this, &opened, &writer](Slice &slice) {
        const OpenFolder own(opened.fd(), ".");
        const OpenFolder &at = own.isOpen() ? own : opened;
        for (Listed *const *listed = slice.begin; listed != slice.end; ++listed) {
            lookAt(at, *listed);
            slice.pictures = slice.pictures || (options.thumbnails && Thumbnail::isPicture((*listed)->entry));
        }
        if (!slice.pictures)
            writer.write(&slice);
    });
    for (const Slice &slice : qAsConst(slices))
        pictures = pictures || slice.pictures;
    ready = !pictures || addPictures(*options.thumbnails, slices, folder, href, options.deleteAllowed);
    if (pictures) {
        inSlices(&slices, [&writer](Slice &slice) {
            if (slice.pictures)
                writer.write(&slice);
        });
    }

    QByteArray page;
    const qint64 pages = (count + session->itemsPerPage - 1) / session->itemsPerPage;
    qint64 reserved = reservedPerLink * pages + reservedPerPage + session->message.size();
    for (const Slice &slice : qAsConst(slices))
        reserved += slice.rows.size();
    page.reserve(int(qMin(reserved, reserveLimit)));
    ShareDir::addHead(&page);
    if (options.deleteAllowed)
        page.append("<script type=\"text/javascript\">").append(deleteScript).append("</script>");
    page.append("</head>");
    ShareDir::addBodyStart(&page, options.thumbnails != nullptr);
    page.append("<table><tr>");
    addToolBar(&page, urlPath);
    page.append("</tr></table>");
    if (!session->message.isEmpty()) {
        page.append(session->message);
        session->message.clear();
    }

    page.append("<table border=\"1\" frame=\"border\">");
    if (entries.empty()) {
        page.append("<tr><td><h2>")
            .append(QCoreApplication::translate("Channel", "Empty").toUtf8())
            .append("</h2></td></tr>");
    }
    for (const Slice &slice : qAsConst(slices))
        page.append(slice.rows);
    page.append("</table>");
    if (options.deleteAllowed)
        page.append("</form>");
    if (!ready)
        page.insert(refreshAt, refresh);

    page.append("<table><tr>");
    addInputP(&page);
    addPageLinks(&page, count);
    page.append("</tr></table></body></html>");
    return page;
}

void ListingPage::addToolBar(QByteArray *page, const QString &urlPath) const
{
    // A path ending with "/" (the root among them) gets no link to its parent.
    if (!urlPath.endsWith(QLatin1Char('/'))) {
        const int slash = urlPath.lastIndexOf(QLatin1Char('/'));
        const QString parent = slash <= 0 ? QStringLiteral("/") : urlPath.left(slash);
        page->append("<td><b><a href=\"")
            .append(WebText::percentEncoded(parent))
            .append("\">..")
            .append(WebText::escaped(urlPath))
            .append("</a></b></td>");
    }

    page->append("<form method=\"POST\" name=\"s\"><td>Sorted by:<select name=\"a\" onchange=\"s.submit();\">");
    ShareDir::addOption(page, QT_TRANSLATE_NOOP("Reply", "Name"), "n", session->sortMode == 0);
    ShareDir::addOption(page, QT_TRANSLATE_NOOP("Reply", "Size"), "s", session->sortMode == 2);
    ShareDir::addOption(page, QT_TRANSLATE_NOOP("Reply", "Time"), "t", session->sortMode == 1);
    page->append("</select></td></form>");

    if (options.uploadAllowed) {
        // Choosing a line posts it at once and puts the list back on its first line.
        page->append("<form method=\"POST\" name=\"af\"><td><select name=\"a\" "
                     "onchange=\"if(af.a.selectedIndex>0){af.submit();af.a.selectedIndex=0;}\">");
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Reply", "Select Action"), "", true);
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Reply", "Add File"), "up", false);
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Reply", "Create Folder"), "cf", false);
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Reply", "File Manager in window"), "upfm", false);
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Reply", "File Manager in browser"), "upm", false);
        page->append("</select></td></form>");
    }

    if (options.logout) {
        ShareDir::addForm(page, "logout", "lo");
        page->append("<td><input type=\"submit\" value=\"")
            .append(QCoreApplication::translate("Reply", "Log out").toUtf8())
            .append("\"></td></form>");
    }

    if (options.deleteAllowed) {
        // Left open: it encloses the entries, whose check boxes are its fields.
        page->append("<form method=\"POST\" name=\"fl\" onsubmit=\"return read_value()\">"
                     "<input type=\"hidden\" name=\"a\" value=\"del\">"
                     "<td><input type=\"submit\" value=\"Delete selected items\"></td>");
    }
}

void ListingPage::addInputP(QByteArray *page) const
{
    ShareDir::addForm(page, "c", nullptr);
    // The missing blank before "value" is part of the page as browsers have always received it.
    page->append("<td style=\"white-space: nowrap\"><input type=\"submit\"value=\"Set Item/Page:\">"
                 "<input type=\"text\" size=\"2\" name=\"cv\" value=\"")
        .append(QByteArray::number(session->itemsPerPage))
        .append("\"></td></form>");
}

void ListingPage::addPageLinks(QByteArray *page, qint64 count) const
{
    const qint64 pages = (count + session->itemsPerPage - 1) / session->itemsPerPage;
    if (pages < 2)
        return;
    page->append("<td>Pages: ");
    for (qint64 n = 1; n <= pages; ++n) {
        const QByteArray number = QByteArray::number(n);
        if (n - 1 == session->page)
            page->append("<b>").append(number).append("</b> ");
        else
            page->append("<a href=\"?a=p&p=").append(QByteArray::number(n - 1)).append("\">").append(number).append("</a> ");
    }
    page->append("</td>");
}

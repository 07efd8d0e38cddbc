#include "listingpage.h"

#include "entrycell.h"
#include "htmlelement.h"
#include "htmlelementmanager.h"
#include "sharedir.h"
#include "server/clientmanager.h"
#include "server/webtext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstring>
#include <utility>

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
// Below this many entries a page is looked at on one thread.
constexpr std::ptrdiff_t entriesPerSlice = 512;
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
    QByteArray local; // the name as the file system takes it
    bool ascii = false; // the name is ASCII: its bytes compare as its characters do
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
        : descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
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

// The entries of `folder` (at `path`) that `view` shows, in no order: files, and with folders
// the readable subfolders. That is what QDir gives for the listing's filter, read here straight
// from the directory, each entry looked at once at most and only when its type or the order
// needs it: for a large folder QDir's sorting, which compares whole QFileInfo objects, costs more
// than all the rest of the page.
QVector<Listed> listFolder(const OpenFolder &folder, const QString &path, const ShareView &view, int sortMode)
{
    const bool folders = view.showsFolders();
    QVector<Listed> listed;
    const int reading = folder.isOpen() ? ::dup(folder.fd()) : -1;
    DIR *dir = reading >= 0 ? ::fdopendir(reading) : nullptr;
    if (!dir) {
        if (reading >= 0)
            ::close(reading);
        return listed;
    }
    while (const dirent *found = ::readdir(dir)) {
        const char *name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (name[0] == '.' && !view.showsHidden())
            continue;
        unsigned char type = found->d_type;
        Listed entry;
        // A link, or a file system that does not tell the type, is looked at; so is every entry
        // when the order needs times or sizes.
        if ((type != DT_DIR && type != DT_REG) || sortMode != 0) {
            struct stat status {};
            if (::fstatat(folder.fd(), name, &status, 0) != 0)
                continue; // a broken link, or gone meanwhile
            type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
            takeStatus(&entry, status);
        }
        if (type == DT_UNKNOWN || (type == DT_DIR && !folders)) // devices, pipes and sockets are never listed
            continue;
        // A file's readability is asked when it is shown: a page shows a few of many.
        if (type == DT_DIR && ::faccessat(folder.fd(), name, R_OK, 0) != 0)
            continue;
        const QByteArray local(name);
        entry.entry.name = QFile::decodeName(local);
        entry.entry.dir = type == DT_DIR;
        if (view.privateFiles().hides(path, entry.entry.name, found->d_type == DT_LNK || found->d_type == DT_UNKNOWN))
            continue;
        // An ASCII name is the same bytes in every encoding, and most names are: only others are
        // converted, as the file system and the page take them.
        entry.ascii = isAscii(name);
        entry.local = entry.ascii ? local : QFile::encodeName(entry.entry.name);
        entry.entry.text = entry.ascii ? local : entry.entry.name.toUtf8();
        listed.append(std::move(entry));
    }
    ::closedir(dir);
    return listed;
}

// Puts the entries from `first` to `end` in their places of the listing's order, all others on
// their side of them: a page of a large folder needs no order among the entries of other pages.
void orderPage(QVector<Listed> *entries, qint64 first, qint64 end, int sortMode)
{
    const auto before = [sortMode](const Listed &x, const Listed &y) {
        const EntryCell::Entry &a = x.entry;
        const EntryCell::Entry &b = y.entry;
        if (a.dir != b.dir)
            return a.dir;
        if (sortMode == 1 && a.modifiedMs != b.modifiedMs)
            return a.modifiedMs > b.modifiedMs;
        if (sortMode == 2 && a.size != b.size)
            return a.size > b.size;
        if (x.ascii && y.ascii) {
            const int common = qMin(a.text.size(), b.text.size());
            const int order = std::memcmp(a.text.constData(), b.text.constData(), size_t(common));
            return order < 0 || (order == 0 && a.text.size() < b.text.size());
        }
        return a.name.compare(b.name) < 0;
    };
    const auto begin = entries->begin();
    if (first > 0)
        std::nth_element(begin, begin + first, entries->end(), before);
    if (end - first < entries->size() / 2)
        std::partial_sort(begin + first, begin + end, entries->end(), before);
    else
        std::sort(begin + first, entries->end(), before);
}

void lookAt(const OpenFolder &folder, Listed *listed)
{
    listed->shown = folder.isReadable(listed->local);
    if (listed->shown && !listed->looked) {
        struct stat status {};
        listed->shown = folder.look(listed->local, &status); // false when gone meanwhile
        if (listed->shown)
            takeStatus(listed, status);
    }
}

// Tells of each entry from `begin` to `end` whether it is shown, and its size and time. Two path
// system calls for each entry are most of the time of a large page: its entries are looked at
// in slices side by side on the program's thread pool, this thread taking its share.
void lookAtPage(const OpenFolder &folder, Listed *begin, Listed *end)
{
    using Slice = std::pair<Listed *, Listed *>;
    QVector<Slice> slices;
    for (Listed *from = begin; from != end;) {
        Listed *const to = from + qMin<std::ptrdiff_t>(entriesPerSlice, end - from);
        slices.append(Slice(from, to));
        from = to;
    }
    const auto look = [&folder](const Slice &slice) {
        for (Listed *listed = slice.first; listed != slice.second; ++listed)
            lookAt(folder, listed);
    };
    if (slices.size() > 1)
        QtConcurrent::blockingMap(slices, look);
    else if (!slices.isEmpty())
        look(slices.first());
}

}

ListingPage::ListingPage(const ListingOptions &options, ClientData *session)
    : options(options)
    , session(session)
{
}

QByteArray ListingPage::build(const QString &dirPath, const QString &urlPath)
{
    const OpenFolder opened(dirPath);
    QVector<Listed> entries = listFolder(opened, dirPath, options.view, session->sortMode);
    const qint64 count = entries.size();
    qint64 first = qint64(session->page) * session->itemsPerPage;
    if (first > 0 && first >= count) {
        first = 0;
        session->page = 0;
    }

    const qint64 end = qMin(count, first + session->itemsPerPage);
    orderPage(&entries, first, end, session->sortMode);

    const QString folder = dirPath.endsWith(QLatin1Char('/')) ? dirPath : dirPath + QLatin1Char('/');
    // Every entry's cell is linked below the folder's path.
    const QByteArray href =
        WebText::percentEncoded(urlPath.endsWith(QLatin1Char('/')) ? urlPath : urlPath + QLatin1Char('/'));

    // One allocation for the page: its size is known well enough from the names it shows.
    const qint64 pages = (count + session->itemsPerPage - 1) / session->itemsPerPage;
    const qint64 perCell = reservedPerCell + 3 * href.size() + (options.thumbnails ? reservedPerPicture : 0)
        + (options.deleteAllowed ? reservedPerCheckBox : 0);
    qint64 reserved = reservedPerLink * pages + reservedPerPage + perCell * (end - first);
    for (qint64 i = first; i < end; ++i)
        reserved += 3 * entries.at(int(i)).entry.text.size();
    QByteArray page;
    page.reserve(int(qMin(reserved, reserveLimit)));
    ShareDir::addHead(&page);
    if (options.deleteAllowed)
        page.append("<script type=\"text/javascript\">").append(deleteScript).append("</script>");
    page.append("</head>");
    ShareDir::addBodyStart(&page, options.thumbnails);
    page.append("<table><tr>");
    addToolBar(&page, urlPath);
    page.append("</tr></table>");
    if (!session->message.isEmpty()) {
        page.append(session->message);
        session->message.clear();
    }

    page.append("<table border=\"1\" frame=\"border\">");
    ready = true;
    if (entries.isEmpty()) {
        page.append("<tr><td><h2>")
            .append(QCoreApplication::translate("MobileSocket", "Empty").toUtf8())
            .append("</h2></td></tr>");
    }
    lookAtPage(opened, entries.data() + first, entries.data() + end);
    EntryCell::DateTexts dates;
    const QByteArray folderText = QCoreApplication::translate("MobileSocket", "Folder").toUtf8();
    for (qint64 i = first; i < end;) {
        EntryCell::append(&page, "<tr>");
        // Unreadable entries take their place in the row and the page without a cell.
        for (int k = 0; k < cellsPerRow && i < end; ++k, ++i) {
            const Listed &listed = entries.at(int(i));
            const EntryCell::Entry &entry = listed.entry;
            if (!listed.shown)
                continue;
            if (!options.thumbnails) {
                writeDirFile(entry, href, folderText, &page, &dates);
                continue;
            }
            if (!HTML_Element::isPicture(entry)) {
                HTML_Element::iconCell(&page, href, entry, options.deleteAllowed, &dates);
                continue;
            }
            const QFileInfo picture(folder + entry.name);
            const std::lock_guard<std::mutex> locked(ShareDir::HTML_Manager().lock);
            const HTML_Element *element = ShareDir::HTML_Manager().toHTML(&picture);
            element->toHTML(&page, href, entry, options.deleteAllowed, &dates);
            ready = ready && element->isReady();
        }
        EntryCell::append(&page, "</tr>");
    }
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
    ShareDir::addOption(page, QT_TRANSLATE_NOOP("Response", "Name"), "n", session->sortMode == 0);
    ShareDir::addOption(page, QT_TRANSLATE_NOOP("Response", "Size"), "s", session->sortMode == 2);
    ShareDir::addOption(page, QT_TRANSLATE_NOOP("Response", "Time"), "t", session->sortMode == 1);
    page->append("</select></td></form>");

    if (options.uploadAllowed) {
        // Choosing a line posts it at once and puts the list back on its first line.
        page->append("<form method=\"POST\" name=\"af\"><td><select name=\"a\" "
                     "onchange=\"if(af.a.selectedIndex>0){af.submit();af.a.selectedIndex=0;}\">");
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Response", "Select Action"), "", true);
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Response", "Add File"), "up", false);
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Response", "Create Folder"), "cf", false);
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Response", "File Manager in window"), "upfm", false);
        ShareDir::addOption(page, QT_TRANSLATE_NOOP("Response", "File Manager in browser"), "upm", false);
        page->append("</select></td></form>");
    }

    if (options.logout) {
        ShareDir::addForm(page, "logout", "lo");
        page->append("<td><input type=\"submit\" value=\"")
            .append(QCoreApplication::translate("Response", "Log out").toUtf8())
            .append("\"></td></form>");
    }

    if (options.deleteAllowed) {
        // Left open: it encloses the entries, whose check boxes are its fields.
        page->append("<form method=\"POST\" name=\"fl\" onsubmit=\"return read_value()\">"
                     "<input type=\"hidden\" name=\"a\" value=\"del\">"
                     "<td><input type=\"submit\" value=\"Delete selected items\"></td>");
    }
}

void ListingPage::writeDirFile(const EntryCell::Entry &entry, const QByteArray &href, const QByteArray &folderText,
                               QByteArray *page, EntryCell::DateTexts *dates) const
{
    EntryCell::begin(page, entry, href, options.deleteAllowed);
    WebText::appendEscaped(page, entry.text);
    EntryCell::append(page, "<br>");
    if (entry.dir)
        page->append(folderText).append("</a>");
    else
        EntryCell::endFile(page, entry, dates);
    EntryCell::append(page, "</td>");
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

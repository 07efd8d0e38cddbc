#include "listingpage.h"

#include "entrycell.h"
#include "htmlelement.h"
#include "sharedir.h"
#include "server/clientmanager.h"
#include "server/webtext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
constexpr qint64 reservedPerEntry = 80;
constexpr qint64 reservedPerPage = 512;
constexpr qint64 reserveLimit = 256 * 1024 * 1024;

}

ListingPage::ListingPage(const ListingOptions &options, ClientData *session)
    : options(options)
    , session(session)
{
}

QByteArray ListingPage::build(const QString &dirPath, const QString &urlPath)
{
    QDir dir(dirPath);
    dir.setFilter(options.showFolders
                      ? QDir::Files | QDir::AllDirs | QDir::Readable | QDir::Hidden | QDir::NoDotAndDotDot
                      : QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::SortFlags(session->sortMode) | QDir::DirsFirst);
    const QFileInfoList entries = dir.entryInfoList();
    const qint64 count = entries.size();
    qint64 first = qint64(session->page) * session->itemsPerPage;
    if (first > 0 && first >= count) {
        first = 0;
        session->page = 0;
    }

    // Every entry's cell is linked below the folder's path.
    const QString linkBase = urlPath.endsWith(QLatin1Char('/')) ? urlPath : urlPath + QLatin1Char('/');

    QByteArray page;
    page.reserve(int(qMin(reservedPerEntry * count + reservedPerPage, reserveLimit)));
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
    const qint64 end = qMin(count, first + session->itemsPerPage);
    for (qint64 i = first; i < end;) {
        page.append("<tr>");
        // Unreadable entries take their place in the row and the page without a cell.
        for (int k = 0; k < cellsPerRow && i < end; ++k, ++i) {
            const QFileInfo &entry = entries.at(int(i));
            if (!entry.isReadable())
                continue;
            if (!options.thumbnails) {
                writeDirFile(&entry, linkBase, &page);
                continue;
            }
            const std::lock_guard<std::mutex> locked(ShareDir::HTML_Manager.lock);
            const HTML_Element *element = ShareDir::HTML_Manager.toHTML(&entry);
            element->toHTML(&page, linkBase, options.deleteAllowed);
            ready = ready && element->isReady();
        }
        page.append("</tr>");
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

    if (options.deleteAllowed) {
        // Left open: it encloses the entries, whose check boxes are its fields.
        page->append("<form method=\"POST\" name=\"fl\" onsubmit=\"return read_value()\">"
                     "<input type=\"hidden\" name=\"a\" value=\"del\">"
                     "<td><input type=\"submit\" value=\"Delete selected items\"></td>");
    }
}

void ListingPage::writeDirFile(const QFileInfo *entry, const QString &linkBase, QByteArray *page) const
{
    EntryCell::begin(page, *entry, linkBase, options.deleteAllowed);
    page->append(WebText::escaped(entry->fileName())).append("<br>");
    if (entry->isDir())
        page->append(QCoreApplication::translate("MobileSocket", "Folder").toUtf8()).append("</a>");
    else
        EntryCell::endFile(page, *entry);
    page->append("</td>");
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

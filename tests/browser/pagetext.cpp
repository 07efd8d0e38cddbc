// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagetext.h"

#include <QDateTime>
#include <QLocale>

namespace PageText {

// Builds the expected HTML as byte strings, so each space, quote and attribute order is part of
// the comparison. listing() joins the fixed pieces with the cells, parent link, message and page
// links its caller has prepared. Some pieces leave elements open for others to close: the delete
// form is closed by listing(), body and html by bottomBar(). File names are escaped here, but
// links and picture addresses are inserted as given.
const QByteArray head = "<html><head><title>Tarvolin</title>";
// With a single folder box document.fl.d is that element and has no [0]; with several it is a
// collection. read_value() handles both. It looks at the "d" boxes of folders, not at the "f"
// boxes of files.
const QByteArray deleteScript =
    "<script type=\"text/javascript\">"
    "function checkFolder(item){if(item.checked){if(!confirm('Delete all files in folder ' + item.value + '?'))"
    "{item.checked = false;return false;}}return true;}"
    "function read_value(){if(document.fl.d[0] == null) return checkFolder(document.fl.d);"
    "for(var i=0; i < document.fl.d.length; i++){if(!checkFolder(document.fl.d[i]))return false;}return true;}"
    "</script>";
const QByteArray refresh = "<meta http-equiv=\"refresh\" content=\"2\"/>";

QByteArray bodyStart(bool thumbnails)
{
    return thumbnails ? "<body background=\"/_i/sand-light.jpg\">" : "<body>";
}

QByteArray sortForm(int sortMode)
{
    const auto option = [](const char *value, const char *label, bool selected) {
        return QByteArray("<option value=\"") + value + "\"" + (selected ? " SELECTED" : "") + ">" + label + "</option>";
    };
    // The entries stand in the order Name, Size, Time, but their modes are 0, 2 and 1: a sortMode
    // of 1 marks Time, the last entry.
    return "<form method=\"POST\" name=\"s\"><td>Sorted by:<select name=\"a\" onchange=\"s.submit();\">"
        + option("n", "Name", sortMode == 0) + option("s", "Size", sortMode == 2) + option("t", "Time", sortMode == 1)
        + "</select></td></form>";
}

QByteArray actionForm()
{
    // The handler submits only for an index above 0 and then goes back to the first entry, so that
    // choosing the same action again counts as a change.
    return "<form method=\"POST\" name=\"af\"><td><select name=\"a\" "
           "onchange=\"if(af.a.selectedIndex>0){af.submit();af.a.selectedIndex=0;}\">"
           "<option value=\"\" SELECTED>Select Action</option>"
           "<option value=\"up\">Add File</option>"
           "<option value=\"cf\">Create Folder</option>"
           "<option value=\"upfm\">File Manager in window</option>"
           "<option value=\"upm\">File Manager in browser</option>"
           "</select></td></form>";
}

// Leaves the form open: the check boxes in the table of cells must lie inside it to be sent with
// the button.
QByteArray deleteFormStart()
{
    return "<form method=\"POST\" name=\"fl\" onsubmit=\"return read_value()\">"
           "<input type=\"hidden\" name=\"a\" value=\"del\">"
           "<td><input type=\"submit\" value=\"Delete selected items\"></td>";
}

QByteArray parentLink(const QByteArray &href, const QByteArray &text)
{
    // The two dots stand directly before `text`, so "/Music" is shown as "../Music".
    return "<td><b><a href=\"" + href + "\">.." + text + "</a></b></td>";
}

QByteArray bottomBar(int itemsPerPage, const QByteArray &links)
{
    // No space stands between the submit type and its value; the text is compared byte for byte,
    // so keep it that way.
    return "<table><tr><form method=\"post\"><input type=\"hidden\" name=\"a\" value=\"c\">"
           "<td style=\"white-space: nowrap\"><input type=\"submit\"value=\"Set Item/Page:\">"
           "<input type=\"text\" size=\"2\" name=\"cv\" value=\""
        + QByteArray::number(itemsPerPage) + "\"></td></form>" + links + "</tr></table></body></html>";
}

QByteArray pageLinks(int pages, int current)
{
    if (pages < 2)
        return QByteArray();
    QByteArray links = "<td>Pages: ";
    for (int n = 1; n <= pages; ++n) {
        // Pages are shown from 1 but counted from 0 in `current` and in the link. With 3 pages and
        // current 1, "1" links to p=0, "2" is bold and "3" links to p=2.
        if (n - 1 == current)
            links += "<b>" + QByteArray::number(n) + "</b> ";
        else
            links += "<a href=\"?a=p&p=" + QByteArray::number(n - 1) + "\">" + QByteArray::number(n) + "</a> ";
    }
    return links + "</td>";
}

namespace {

// Leaves the link open for the caller to put the name or picture in. The box is called "d" for a
// folder and "f" for a file, the names the delete script goes by.
QByteArray cellStart(const QFileInfo &entry, const QByteArray &href, bool checkBox)
{
    QByteArray cell = "<td align=\"center\" width=\"200\">";
    if (checkBox)
        cell += "<input type=\"checkbox\" name=\"" + QByteArray(entry.isDir() ? "d" : "f") + "\" value=\""
            + entry.fileName().toHtmlEscaped().toUtf8() + "\"> ";
    return cell + "<a href=\"" + href + "\">";
}

QByteArray fileEnd(const QFileInfo &entry, const QByteArray &size)
{
    // QLocale() is the default locale of the test process, so the expected date text depends on
    // the locale the test runs under.
    return "</a>" + size + "<br>" + QLocale().toString(entry.lastModified(), QLocale::ShortFormat).toUtf8();
}

}

QByteArray textCell(const QFileInfo &entry, const QByteArray &href, const QByteArray &size, bool checkBox)
{
    QByteArray cell = cellStart(entry, href, checkBox) + entry.fileName().toHtmlEscaped().toUtf8() + "<br>";
    // A folder gets neither size nor date, so `size` is ignored for it.
    cell += entry.isDir() ? QByteArray("Folder</a>") : fileEnd(entry, size);
    return cell + "</td>";
}

QByteArray pictureCell(const QFileInfo &entry, const QByteArray &href, const QByteArray &picture,
                       const QByteArray &size, bool checkBox)
{
    QByteArray cell = cellStart(entry, href, checkBox);
    // Without a picture only the image is left out; the line break before the name stays.
    if (!picture.isEmpty())
        cell += "<img src=\"" + picture + "\" vspace=\"8\" align=\"center\" border=\"0\">";
    cell += "<br>" + entry.fileName().toHtmlEscaped().toUtf8() + "<br>";
    // Either branch has to close the link from cellStart(): the folder text does it after its
    // icon, fileEnd() before the size.
    cell += entry.isDir() ? QByteArray("<img src=\"/_i/folder.png\" vspace=\"8\" align=\"center\" border=\"0\"></a>")
                          : fileEnd(entry, size);
    return cell + "</td>";
}

QByteArray listing(const Listing &l)
{
    // The reload element stands right after "<html><head>", before the title.
    QByteArray page = l.refresh ? "<html><head>" + refresh + "<title>Tarvolin</title>" : head;
    if (l.deleteAllowed)
        page += deleteScript;
    page += "</head>" + bodyStart(l.thumbnails) + "<table><tr>" + l.parent + sortForm(l.sortMode);
    if (l.uploadAllowed)
        page += actionForm();
    if (l.deleteAllowed)
        page += deleteFormStart();
    page += "</tr></table>" + l.message + "<table border=\"1\" frame=\"border\">";
    // `empty` is set by the caller and not derived from `cells`.
    if (l.empty)
        page += "<tr><td><h2>Empty</h2></td></tr>";
    // Seven cells give rows of 3, 3 and 1: mid() stops at the end of the list, and a short row is
    // not filled up.
    for (int i = 0; i < l.cells.size(); i += 3)
        page += "<tr>" + l.cells.mid(i, 3).join() + "</tr>";
    page += "</table>";
    // Must keep the same condition as the call of deleteFormStart(), which opened this form.
    if (l.deleteAllowed)
        page += "</form>";
    return page + bottomBar(l.itemsPerPage, l.pageLinks);
}

}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "formpages.h"

#include "sharedir.h"
#include "server/webtext.h"

namespace FormPages {

namespace {

// Closes the head that ShareDir::addHead() leaves open, so it must come between that call and
// addBodyStart(). A false result from checkVal() keeps the browser from submitting the form.
const char checkScript[] =
    "<script type=\"text/javascript\">"
    "function checkVal(val, msg){if(val == ''){alert(msg);return false;}return true;}"
    "</script></head>";

const char backButton[] = "<input type=\"button\" value=\"Back\" onclick=\"javascript: history.go(-1);\"/>";

// Head, script and body start, then the heading `title` with " `joint` path" when the path is
// more than the root.
QByteArray start(int reserve, const char *title, const char *joint, QByteArray path, bool thumbnails)
{
    QByteArray page;
    page.reserve(reserve);
    ShareDir::addHead(&page);
    page.append(checkScript);
    ShareDir::addBodyStart(&page, thumbnails);
    page.append("<center><h2>").append(title);
    // A path of one character is the root and adds nothing to the heading. For upload, "/a+b" adds
    // " to /a b"; the path is a by-value copy because replace() changes it in place.
    if (path.size() > 1)
        page.append(joint).append(WebText::escaped(QString::fromUtf8(path.replace('+', ' '))));
    page.append("</h2>");
    return page;
}

}

QByteArray upload(const QByteArray &path, bool thumbnails)
{
    QByteArray page = start(800, "Send file", " to ", path, thumbnails);
    // The script reaches the field as up.f, so the form's and the field's names must change
    // together with the onclick text.
    page.append("<form method=\"POST\" name=\"up\" enctype=\"multipart/form-data\">"
                "<table border=\"0\" cellspacing=\"5\"><tr><th align=\"right\">File:</th><td align=\"left\">"
                "<input type=\"file\" name=\"f\" size=\"40\">"
                "</td></tr></table>"
                "<input type=\"submit\" name=\"submit\" value=\"Send\" "
                "onclick=\"return checkVal(up.f.value, 'No selected file');\">&nbsp;&nbsp;&nbsp;")
        .append(backButton)
        .append("</form></center></body></html>");
    return page;
}

QByteArray createFolder(const QByteArray &path, bool thumbnails)
{
    QByteArray page = start(1024, "Create new folder", " in ", path, thumbnails);
    // The check hangs on the form's submit event, so pressing Enter in the text field runs it as
    // well as the button does.
    page.append("<form method=\"POST\" name=\"cf\" onsubmit=\"return checkVal(cf.f.value, 'No folder name')\">"
                "<table border=\"0\" cellspacing=\"5\"><tr><th align=\"right\">New folder name:</th>"
                "<td align=\"left\">"
                "<input type=\"text\" name=\"f\" size=\"40\">"
                "</td></tr></table>"
                "<input type=\"submit\" name=\"submit\" value=\"Create\">&nbsp;&nbsp;&nbsp;"
                "<input type=\"hidden\" name=\"a\" value=\"cfd\">")
        .append(backButton)
        .append("</form></center></body></html>");
    return page;
}

}

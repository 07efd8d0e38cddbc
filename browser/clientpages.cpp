// SPDX-License-Identifier: GPL-3.0-or-later
// The two ways the listing starts the Java file manager: as an applet in a page, and as a
// separate program through a launch descriptor. Both hand it the session, the folder and, for a
// share of Basic users, a token of the session in place of the user's credentials.
#include "sharedir.h"

#include "config/configuration.h"
#include "server/sessiontable.h"
#include "server/request.h"
#include "server/webtext.h"
#include "server/status.h"

#include <QSettings>

namespace {

// The size is capped at 1600 x 1200, the size the applet is declared with, before 40 is taken off
// the height: a window of 1920 x 1080 gives 1600 x 1040, and one 1400 high gives a height of 1160.
// document.mc is the applet, by the name sendFileBrowser() gives it.
const char resizeScript[] =
    "function resize(){var w,h;var mw=1600,mh=1200;if (navigator.appName.indexOf(\"Microsoft\") != -1)"
    "{w=document.body.clientWidth;h=document.body.clientHeight;}else{w=window.innerWidth;h=window.innerHeight;}"
    "if(w>mw)w=mw;if(h>mh)h=mh;h=h-40;document.mc.setSize(w,h);window.scroll(0,0);}"
    "window.onResize=resize;window.onLoad=resize;document.body.style.overflow='hidden';";

// Where the descriptor points for the maker and for a Java runtime: settings of the program,
// whose defaults name no real host.
QByteArray launchSetting(const char *key, const char *fallback)
{
    // The fallback serves only when the key is absent: a setting stored as empty gives empty text.
    // QSettings finds its store by the organisation and application names, so those must be set
    // first.
    return QSettings().value(QLatin1String("client/") + QLatin1String(key), QLatin1String(fallback)).toString().toUtf8();
}

}

// The value passes through WebText::escaped() as a QString, hence the decoding; the name is
// written as it stands and must be a plain literal.
void ShareDir::addParam(QByteArray *page, const char *name, const QByteArray &value)
{
    page->append("<param name=").append(name).append(" value=\"").append(WebText::escaped(QString::fromUtf8(value)))
        .append("\">");
}

// A started program takes plain strings, so name and value travel as one argument, such as
// Path=/docs/.
void ShareDir::addArg(QByteArray *document, const char *name, const QByteArray &value)
{
    document->append("<argument>").append(name).append('=').append(WebText::escaped(QString::fromUtf8(value)))
        .append("</argument>");
}

// Uses the host of the request itself, so the client comes back to the address this request named.
QByteArray ShareDir::baseAddress() const
{
    return QByteArray(conf->isSSLmode() ? "https://" : "http://") + request->host + '/';
}

// An empty result, as when the request carries no grant, makes both senders leave the Token entry
// out.
QByteArray ShareDir::clientToken() const
{
    // The client gets a token of this session, never the password the browser sent.
    if (request->accessGrant.isEmpty())
        return QByteArray();
    return request->getClientData()->clientToken(request->accessGrant);
}

void ShareDir::sendFileBrowser(QByteArray path)
{
    path.replace('+', ' ');
    QByteArray page;
    page.reserve(800);
    page.append("<html><head><title>Tarvolin</title>"
                "</head><body onResize=\"resize()\" onLoad=\"resize()\" topmargin=\"0\" leftmargin=\"0\" "
                "marginwidth=\"0\" marginheight=\"0\"><script type=\"text/javascript\">")
        .append(resizeScript)
        .append("</script><a href=\"")
        .append(WebText::escaped(QString::fromUtf8(path)))
        .append("\"><-Back</a>&nbsp;&nbsp;&nbsp;File manager for copy selected files and folders<br>"
                "<APPLET name=\"mc\" archive=\"/_i/TarvolinClient.jar\" code=\"tarvolinclient/TarvolinApplet.class\" "
                "width=1600 height=1200>");
    addParam(&page, "Cookie", request->getClientData()->id());
    if (path.size() > 1)
        addParam(&page, "Path", path.endsWith('/') ? path : path + '/');
    const QByteArray token = clientToken();
    if (!token.isEmpty())
        addParam(&page, "Token", token);
    page.append("Applet not supported in this browser.</APPLET></body></html>");
    sendPage(Status::Ok, page);
}

void ShareDir::sendJNLP(const QByteArray &path)
{
    const QByteArray base = baseAddress();
    QByteArray document;
    document.reserve(800);
    document.append("<?xml version=\"1.0\" encoding=\"utf-8\"?><jnlp spec=\"1.0+\" codebase=\"")
        .append(WebText::escaped(QString::fromUtf8(base)))
        .append("\"><information><title>Tarvolin</title><vendor>Quenmark, Inc.</vendor><homepage href=\"")
        .append(WebText::escaped(QString::fromUtf8(launchSetting("homePage", "https://www.example.com/"))))
        .append("\" /><description>Tarvolin client filemanager</description></information>"
                "<security><all-permissions/></security><resources><j2se version=\"1.5+\" href=\"")
        .append(WebText::escaped(
            QString::fromUtf8(launchSetting("javaRuntime", "https://java.example.com/products/autodl/j2se"))))
        .append("\" java-vm-args=\"-client\"><property name=\"http.keepAlive\" value=\"true\"/>"
                "</j2se><jar href=\"/_i/TarvolinClient.jar\" main=\"true\" download=\"eager\" /></resources>"
                "<application-desc name=\"Tarvolin\" main-class=\"tarvolinclient.TarvolinApplet\">");
    addArg(&document, "URL", base);
    addArg(&document, "Cookie", request->getClientData()->id());
    if (path.size() > 1)
        addArg(&document, "Path", path + '/');
    const QByteArray token = clientToken();
    if (!token.isEmpty())
        addArg(&document, "Token", token);
    document.append("</application-desc></jnlp>");

    contentType = "application/x-java-jnlp-file; charset=UTF-8";
    const QByteArray disposition = "Content-Disposition: attachment; filename=\"filemanager.jnlp\"\r\n";
    sendHeader(Status::Ok, document.size(), &disposition);
    request->socket.write(document, true);
}

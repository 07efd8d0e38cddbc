// SPDX-License-Identifier: GPL-3.0-or-later
#include "lockdiscovery.h"

#include "server/webtext.h"

namespace LockDiscovery {

namespace {

// Builds the XML that describes locks, by appending to one byte array. Writer puts the client's
// prefix on each element name and returns itself, so that calls chain in document order. It keeps
// no record of open elements: whoever opens one must close it by the same name. lockDiscovery()
// describes the locks it is given, while supportedLock() gives the same fixed content for a prefix
// each time.
class Writer
{
public:
    Writer(QByteArray *document, const QByteArray &prefix)
        : document(document)
        , prefix(prefix)
    {
    }
    Writer &open(const char *name)
    {
        document->append('<').append(prefix).append(name).append('>');
        return *this;
    }
    Writer &close(const char *name)
    {
        document->append("</").append(prefix).append(name).append('>');
        return *this;
    }
    Writer &empty(const char *name)
    {
        document->append('<').append(prefix).append(name).append("/>");
        return *this;
    }
    Writer &text(const QByteArray &text)
    {
        // Nothing is escaped here: the content must already be valid XML, as the owner's is, which
        // is kept as markup.
        document->append(text);
        return *this;
    }
    Writer &element(const char *name, const QByteArray &content) { return open(name).text(content).close(name); }
    // For example, wrapped("locktype", "write") with the prefix "D:" gives
    // "<D:locktype><D:write/></D:locktype>".
    Writer &wrapped(const char *outer, const char *inner) { return open(outer).empty(inner).close(outer); }

private:
    QByteArray *document;
    // A reference, not a copy: the prefix must outlive the Writer.
    const QByteArray &prefix;
};

}

QByteArray lockDiscovery(const QVector<DavLock> &locks, const QByteArray &prefix, const QByteArray &server)
{
    QByteArray xml;
    Writer w(&xml, prefix);
    // Without locks the element is still written, with nothing in it.
    w.open("lockdiscovery");
    for (const DavLock &lock : locks) {
        // Rounded up: a lock just taken for 600 seconds reads as such.
        const qint64 left = qMax<qint64>(0, (lock.expiry.remainingTime() + 999) / 1000);
        w.open("activelock");
        w.wrapped("locktype", "write");
        w.wrapped("lockscope", lock.exclusive ? "exclusive" : "shared");
        w.element("depth", lock.infinite ? "infinity" : "0");
        if (!lock.owner.isEmpty())
            w.element("owner", lock.owner);
        // With 599400 ms left, (599400 + 999) / 1000 gives 600; a lock past its expiry shows 0.
        w.element("timeout", "Second-" + QByteArray::number(left));
        w.open("locktoken").element("href", lock.token).close("locktoken");
        // The path is percent-encoded because it becomes part of a URL.
        w.open("lockroot").element("href", server + WebText::percentEncoded(lock.path)).close("lockroot");
        w.close("activelock");
    }
    w.close("lockdiscovery");
    return xml;
}

QByteArray supportedLock(const QByteArray &prefix)
{
    QByteArray xml;
    Writer w(&xml, prefix);
    w.open("supportedlock");
    for (const char *scope : {"exclusive", "shared"}) {
        w.open("lockentry");
        w.wrapped("lockscope", scope);
        w.wrapped("locktype", "write");
        w.close("lockentry");
    }
    w.close("supportedlock");
    return xml;
}

}

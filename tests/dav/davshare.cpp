// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

// Gives WebDAV tests a served folder, raw HTTP requests against it and a parser for multistatus
// answers. The constructor lays out a temporary directory with "home" for the server and "share"
// for the served files, and start() writes the profile before it launches the server. After that,
// tests change files directly on the disk or through request(), and pass answer bodies to
// parseMultistatus(). The member temp has to be initialised before serve, which takes its path.
DavShare::DavShare()
    : serve(temp.path() + QStringLiteral("/home"))
{
    QDir().mkpath(local());
}

bool DavShare::start(Configuration &profile, const QProcessEnvironment &environment, const QStringList &arguments)
{
    // The caller's variables are merged into the environment already set for the process. They win
    // where a name occurs in both.
    QProcessEnvironment env = serve.process().processEnvironment();
    env.insert(environment);
    serve.process().setProcessEnvironment(env);
    return serve.writeProfile(profile) && serve.start(local(), arguments);
}

QString DavShare::local(const QString &relative) const
{
    // An empty path gives the share itself without a trailing slash, while "a/b" gives share/a/b.
    return temp.path() + QStringLiteral("/share") + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
}

bool DavShare::write(const QString &relative, const QByteArray &data) const
{
    // Opening for writing empties an existing file but creates no folders, so makeDir() has to
    // come first for a nested path.
    QFile f(local(relative));
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray DavShare::read(const QString &relative) const
{
    QFile f(local(relative));
    // A file that cannot be opened reads as empty, just like one without content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool DavShare::makeDir(const QString &relative) const
{
    return QDir().mkpath(local(relative));
}

QByteArray DavShare::requestBytes(const QByteArray &method, const QByteArray &target, const QByteArrayList &headers,
                                  const QByteArray &body) const
{
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port()) + "\r\n";
    for (const QByteArray &h : headers)
        bytes += h + "\r\n";
    // A null body sends no Content-Length at all, whereas an empty but non-null one sends
    // "Content-Length: 0". Tests can thus choose between the two.
    if (!body.isNull())
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

RawAnswer DavShare::request(const QByteArray &method, const QByteArray &target, const QByteArrayList &headers,
                            const QByteArray &body)
{
    RawConnection c;
    if (!c.open(port()))
        return RawAnswer();
    c.send(requestBytes(method, target, headers, body));
    // An answer to HEAD may announce a length but carries no body, so it is read differently from
    // the others.
    return method == "HEAD" ? c.headAnswer() : c.answer();
}

QByteArrayList Multistatus::hrefs() const
{
    QByteArrayList all;
    for (const DavEntry &e : entries)
        all << e.href;
    return all;
}

Multistatus parseMultistatus(const QByteArray &document)
{
    Multistatus m;
    QXmlStreamReader xml(document);
    DavEntry entry;
    // Points to the field of entry that collects the current text, or is null when the text is of
    // no interest.
    QByteArray *text = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (m.rootName.isEmpty()) {
                m.rootName = xml.qualifiedName().toString();
                m.rootNamespace = xml.namespaceUri().toString();
            }
            // Elements are recognised by local name, so the prefix a server chooses, such as "D:",
            // makes no difference.
            const QStringView name = xml.name();
            if (name == QLatin1String("response"))
                entry = DavEntry();
            else if (name == QLatin1String("collection"))
                entry.collection = true;
            // The address stays valid when a new response begins, because entry is overwritten in
            // place and not replaced by another object. Text is appended, as the reader may
            // deliver it in several pieces.
            text = name == QLatin1String("href")               ? &entry.href
                 : name == QLatin1String("getcontentlength") ? &entry.length
                 : name == QLatin1String("getlastmodified")  ? &entry.modified
                 : name == QLatin1String("status")           ? &entry.status
                                                              : nullptr;
        } else if (xml.isCharacters() && text) {
            *text += xml.text().toUtf8();
        } else if (xml.isEndElement()) {
            // Without this, the line breaks and indentation after a closing tag would be added to
            // the last field.
            text = nullptr;
            if (xml.name() == QLatin1String("response"))
                m.entries << entry;
        }
    }
    // The loop also ends at the first XML error, so entries read up to that point are kept even
    // when this is false.
    m.wellFormed = !xml.hasError() && !m.rootName.isEmpty();
    return m;
}

QStringList partFilesIn(const QString &folder)
{
    // Names starting with a dot count as hidden on Unix and would be left out without the Hidden
    // flag. Subfolders are not searched.
    return QDir(folder).entryList({QStringLiteral(".part-*")}, QDir::Files | QDir::Hidden);
}

void removeAllIn(const QString &folder)
{
    QDir dir(folder);
    // The System flag also lists broken links on Unix. The folder itself stays, and leaving out
    // "." and ".." keeps the deletion inside it.
    for (const QFileInfo &e : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // isDir() follows links, so a link to a folder needs the second test: the link is removed
        // and its target keeps its content.
        if (e.isDir() && !e.isSymLink())
            QDir(e.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(e.absoluteFilePath());
    }
}

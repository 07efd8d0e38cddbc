// SPDX-License-Identifier: GPL-3.0-or-later
#include "proppatch.h"

#include "deadproperties.h"
#include "xmlcontent.h"
#include "config/configuration.h"

#include "server/request.h"
#include "server/sharepath.h"
#include "server/webtext.h"
#include "server/status.h"

#include <QDateTime>
#include <QLocale>
#include <QVector>
#include <QXmlStreamReader>

namespace {

struct Property
{
    DeadProperty property; // the value as XML
    bool set = false;
};

// The properties a propertyupdate body sets or removes, in its order; false when it is no such body.
bool readUpdate(const QByteArray &body, QVector<Property> *properties)
{
    const QLatin1String dav("DAV:");
    QXmlStreamReader xml(body);
    bool update = false;
    bool set = false;
    int depth = 0;
    int propDepth = -1; // the depth of the prop element being read, -1 outside one
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                update = xml.namespaceUri() == dav && xml.name() == QLatin1String("propertyupdate");
            } else if (propDepth < 0 && xml.namespaceUri() == dav && xml.name() == QLatin1String("prop")) {
                propDepth = depth;
            } else if (propDepth < 0 && xml.namespaceUri() == dav) {
                set = xml.name() == QLatin1String("set") ? true : xml.name() == QLatin1String("remove") ? false : set;
            } else if (depth == propDepth + 1) {
                const QString space = xml.namespaceUri().toString();
                const QString name = xml.name().toString();
                // Read to its end here: the depth stays that of the prop element.
                properties->append({{space, name, XmlContent::inner(&xml)}, set});
                --depth;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == propDepth)
                propDepth = -1;
            --depth;
            break;
        default:
            break;
        }
    }
    return update && !xml.hasError();
}

// An HTTP date ("Fri, 01 Feb 2013 09:03:04 GMT"), or the ISO form some clients use.
QDateTime httpDate(const QString &text)
{
    const QString t = text.trimmed();
    for (const char *format : {"ddd, d MMM yyyy HH:mm:ss 'GMT'", "ddd, dd MMM yyyy HH:mm:ss 'GMT'"}) {
        QDateTime parsed = QLocale::c().toDateTime(t, QLatin1String(format));
        if (parsed.isValid()) {
            // The quoted 'GMT' is matched as plain text and the result counts as local time.
            // Changing the time spec keeps the clock digits, so 09:03:04 becomes 09:03:04 UTC.
            parsed.setTimeSpec(Qt::UTC);
            return parsed;
        }
    }
    return QDateTime::fromString(t, Qt::ISODate);
}

bool isModificationTime(const DeadProperty &p)
{
    return (p.space == QLatin1String("DAV:") && p.name == QLatin1String("getlastmodified"))
        || (p.space == QLatin1String("urn:schemas-microsoft-com:") && p.name == QLatin1String("Win32LastModifiedTime"));
}

}

PropPatch::PropPatch(Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("PP"));
}

void PropPatch::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload))
        return;
    const ShareRoot files = share(root, profile);
    const QString path = SharePath::clean(request->path());
    if (!changeable(files, path, Status::NotFound))
        return;
    if (preconditionFailed(files.local(path)))
        return;
    QByteArray name;
    const ShareRoot::Folder folder = files.parent(path, &name);
    using Kind = ShareRoot::Folder::Kind;
    const bool isShare = name.isEmpty() && files.isOpen();
    if (!isShare && (!folder.isOpen() || folder.kind(name) == Kind::Missing)) {
        sendHeader(Status::NotFound, 0);
        return;
    }
    if (!unlocked(path, false, false))
        return;
    QVector<Property> properties;
    const QByteArray body = request->socket.read(request->contentLength);
    // The channel holds a small body whole; a cut one would read as no XML.
    if (body.size() < request->contentLength) {
        sendHeader(Status::PayloadTooLarge, 0);
        return;
    }
    if (!readUpdate(body, &properties)) {
        sendHeader(Status::BadRequest, 0);
        return;
    }
    QByteArray document;
    init(&document);
    document.append("D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>")
        .append(serverUrl() + WebText::percentEncoded(path))
        .append("</D:href>");
    // Opened for the first dead property: the share's own folder is the one it names.
    FileDescriptor entry;
    const auto dead = [&](const Property &p) {
        if (!entry.isOpen())
            entry = isShare ? files.folder(QStringLiteral("/")).openEntry(".") : folder.openEntry(name);
        if (!entry.isOpen())
            return DeadProperties::Result::Failed;
        return p.set ? DeadProperties::set(entry.get(), p.property)
                     : DeadProperties::remove(entry.get(), p.property.space, p.property.name);
    };
    for (const Property &p : qAsConst(properties)) {
        const char *status = Status::Forbidden;
        if (p.set && isModificationTime(p.property)) {
            // The share's own folder has no parent here to set it in.
            using TimeChange = ShareRoot::Folder::TimeChange;
            const QDateTime time = httpDate(QString::fromUtf8(p.property.value));
            // Giving an existing file another time is a change of it, as replacing it is.
            const TimeChange change = time.isValid() && !isShare && profile->isDelete()
                ? folder.setModified(name, time.toMSecsSinceEpoch())
                : TimeChange::Failed;
            status = !time.isValid() || change == TimeChange::Unstorable ? Status::Conflict
                : change == TimeChange::Done                            ? Status::Ok
                                                                        : Status::Forbidden;
        } else if (p.property.space != QLatin1String("DAV:") && DeadProperties::isStorable(p.property.space, p.property.name)) {
            // Without user attributes, or with the resource's share of them taken, none is kept.
            switch (dead(p)) {
            case DeadProperties::Result::Done:
                status = Status::Ok;
                break;
            case DeadProperties::Result::Unsupported:
            case DeadProperties::Result::TooLarge:
                status = Status::InsufficientStorage;
                break;
            case DeadProperties::Result::Failed:
                break;
            }
        }
        document.append("<D:propstat><D:prop><").append(p.property.name.toUtf8());
        document.append(" xmlns=\"").append(WebText::escaped(p.property.space)).append('"');
        document.append("/></D:prop><D:status>HTTP/1.1 ").append(status).append("</D:status></D:propstat>");
    }
    document.append("</D:response></D:multistatus>");
    sendMultiStatus(document);
}

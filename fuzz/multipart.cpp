// SPDX-License-Identifier: GPL-3.0-or-later
// The form upload parser: the part header read from the connection's buffer, the file name taken
// from it, and the channel's multipart save cut at the closing boundary. The input is the boundary,
// a line feed, then the body. The file may only ever appear in the upload folder.
#include "fuzzsupport.h"

#include "config/configuration.h"
#include "server/request.h"
#include "server/filereply.h"

#include <QDir>
#include <QFile>

namespace {

// Names in `folder` besides the `allowed` one.
bool onlyHolds(const QString &folder, const QString &allowed)
{
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return names == QStringList{allowed};
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    QDir().mkpath(FuzzSupport::workFolder() + QStringLiteral("/a/b/uploads"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const int newline = input.indexOf('\n');
    if (newline < 0)
        return 0;
    const QByteArray boundary = input.left(newline);
    const QByteArray body = input.mid(newline + 1);
    const QByteArray header = "POST /?a=up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary="
        + boundary + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";

    const QString work = FuzzSupport::workFolder();
    const QString uploads = work + QStringLiteral("/a/b/uploads");
    Configuration profile;
    {
        Request request;
        request.socket.setReceived(header + body);
        if (request.start()) {
            auto *reply = new FileReply(&profile, &request); // owned by the channel
            reply->saveFileTo(ShareRoot(work + QStringLiteral("/a/b")), QStringLiteral("/uploads"));
        }
    }
    if (!onlyHolds(work, QStringLiteral("a")) || !onlyHolds(work + QStringLiteral("/a"), QStringLiteral("b"))
        || !onlyHolds(work + QStringLiteral("/a/b"), QStringLiteral("uploads")))
        FuzzSupport::fail("upload stored outside its folder");
    QDir(uploads).removeRecursively();
    QDir().mkpath(uploads);
    return 0;
}

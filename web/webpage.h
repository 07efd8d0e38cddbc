// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef WEBPAGE_H
#define WEBPAGE_H

#include "server/reply.h"

// The web app's page and its files under "/_/" (compiled in from resources/web/), and the QR code
// of a folder's address as SVG ("/_/qr.svg?path=/sub/"). The page is one document whose folder is
// its fragment ("/_/#/sub/"); the password page's login posts to it and gets it back.
class WebPage : public Reply
{
    Q_OBJECT
public:
    explicit WebPage(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;

private:
    void send(const char *type, const QByteArray &body, bool page);
};

// "/" as the web app's start: "303 See Other" to "/_/".
class WebAppStart : public Reply
{
    Q_OBJECT
public:
    explicit WebAppStart(Request *request);

    using Reply::reply;
    void reply() override;
};

#endif

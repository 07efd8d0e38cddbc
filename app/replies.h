// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef REPLIES_H
#define REPLIES_H

// The replies of the program: the browser's pages, the Java client's listing and the WebDAV
// methods, entered in the server's reply table. Every program that serves calls it at its start,
// before any server listens.
namespace Replies {

void registerAll();
// The share's address "/" leads a browser on to the web app ("303 See Other" to "/_/") instead of
// answering with the classic listing page.
void startAtWebApp();

}

#endif

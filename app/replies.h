#ifndef REPLIES_H
#define REPLIES_H

// The replies of the program: the browser's pages, the Java client's listing and the WebDAV
// methods, entered in the server's reply table. Every program that serves calls it at its start,
// before any server listens.
namespace Replies {

void registerAll();

}

#endif

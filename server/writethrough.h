#ifndef WRITETHROUGH_H
#define WRITETHROUGH_H

#include <QtGlobal>

#include <initializer_list>

class QTcpSocket;

// Writes that skip the socket's own buffer while nothing waits in it: the bytes go to the
// connection in one system call, with no copy kept and no wake-up of the socket's write
// notifier. What the connection does not take now, and what a broken connection refuses, goes
// through the socket's queue, which keeps the order and finds the failure as a plain write would.
namespace WriteThrough {

struct Part
{
    const char *data;
    qint64 size;
};

// Hands all `parts` on, in order; false when the socket refused the rest.
bool write(QTcpSocket *socket, std::initializer_list<Part> parts);

}

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ZEROCOPYSENDER_H
#define ZEROCOPYSENDER_H

#include <QObject>

class QSocketNotifier;

// Moves file bytes from the page cache straight into a plain connection (sendfile(2)), so they
// never pass through the process. It works on a duplicate of the connection's descriptor: the
// socket's own notifiers stay untouched, and watching for room here cannot take theirs.
class ZeroCopySender : public QObject
{
    Q_OBJECT
public:
    enum { Full = -1, Failed = -2, Gone = -3 };

    ZeroCopySender(qintptr socketDescriptor, QObject *parent);
    ~ZeroCopySender() override;
    bool isValid() const { return descriptor >= 0; }
    // Sends at most `max` bytes of the file `fileDescriptor` from `offset`: the count sent, 0 at
    // the end of the file, Full when the connection takes no more now (writable() follows), Gone
    // when the peer has gone (EPIPE, ECONNRESET: the end of this connection, nothing more), Failed
    // when the file cannot be sent this way.
    qint64 send(int fileDescriptor, qint64 offset, qint64 max);
    void notifyWhenWritable();
    // Lets the connection go: a duplicate left open would keep it from closing.
    void release();

signals:
    void writable();

private:
    int descriptor = -1;
    QSocketNotifier *notifier = nullptr;
};

#endif

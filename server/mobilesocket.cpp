#include "mobilesocket.h"

#include "zerocopysender.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <cstring>

namespace {

// A file transfer keeps at most this much queued in the socket, and refills once the socket has
// drained to the low-water mark, so memory stays bounded and the transfer never waits on a timer.
constexpr qint64 HighWater = 1000000;
constexpr qint64 LowWater = HighWater / 4;

// Chunk of file and body transfers. With a traffic limit, chunks stay small so the limit
// stops a transfer close to where it is crossed.
constexpr qint64 LargeChunk = 64 * 1024;

// The closing boundary of a multipart body is searched for in this many bytes at its end.
constexpr qint64 TailSize = 512;

// An unread request body larger than this is not skipped to keep the connection: closing is cheaper.
constexpr qint64 MaxSkippedBody = 1024 * 1024;

// A peer that has not taken the last answer this long after the close started is dropped.
constexpr int LingerMs = 30000;

// Header names are case-insensitive: a body announced as "content-length" must still be framed,
// or its bytes would be read as the next request. `header` is in lower case.
qint64 contentLengthIn(const QByteArray &header)
{
    static const QByteArray name("content-length:");
    const int at = header.indexOf(name);
    if (at < 0)
        return 0;
    const int cr = header.indexOf('\r', at);
    bool ok = false;
    const qint64 value = header.mid(at + name.size(), cr - at - name.size()).trimmed().toLongLong(&ok);
    // Far beyond any body, and far enough from the top that sums with buffer positions stay exact.
    constexpr qint64 Largest = qint64(1) << 62;
    return ok && value > 0 ? std::min(value, Largest) : 0;
}

}

// Every connection holds a descriptor and a buffer until it closes, so one that never completes
// a request would hold them for good, and enough of them would lock everybody out. A browser keeps
// idle connections between clicks for a minute or two; a header is one small write, but a slow
// link or a person typing may send it in pieces: a gap of 30 s means the peer has stopped, and
// three minutes cover even a header of a hundred bytes sent one byte a second.
const MobileSocket::RequestTimeouts MobileSocket::DefaultTimeouts = {120000, 30000, 180000};

MobileSocket::MobileSocket()
{
    connect(&socket, &QSslSocket::readyRead, this, &MobileSocket::readyRead);
    connect(&socket, &QSslSocket::readChannelFinished, this, &MobileSocket::readChannelFinished);
    connect(&socket, &QSslSocket::disconnected, this, &MobileSocket::socketDisconnected);
    const auto drained = [this] {
        if (sendSource && queuedBytes() <= LowWater)
            sendFile();
    };
    connect(&socket, &QSslSocket::bytesWritten, this, drained);
    connect(&socket, &QSslSocket::encryptedBytesWritten, this, drained);

    lingerTimer.setSingleShot(true);
    lingerTimer.setInterval(LingerMs);
    connect(&lingerTimer, &QTimer::timeout, &socket, &QSslSocket::abort);

    requestTimer.setSingleShot(true);
    connect(&requestTimer, &QTimer::timeout, &socket, &QSslSocket::abort);
    requestTimer.start(timeouts.idleMs);
}

void MobileSocket::setRequestTimeouts(const RequestTimeouts &limits)
{
    timeouts = limits;
    if (!headerComplete)
        watchRequest(true);
}

void MobileSocket::watchBody()
{
    // A body that stops coming holds the connection and its partly stored file: after the idle
    // time without a byte the connection goes, which ends the save as a read failure.
    if (saveTarget)
        requestTimer.start(timeouts.idleMs);
}

void MobileSocket::watchRequest(bool progressed)
{
    if (fill == 0) {
        headerClock.invalidate();
        requestTimer.start(timeouts.idleMs);
        return;
    }
    if (!progressed)
        return;
    if (!headerClock.isValid())
        headerClock.start();
    const qint64 left = timeouts.headerMs - headerClock.elapsed();
    requestTimer.start(int(std::clamp<qint64>(left, 0, timeouts.stallMs)));
}

MobileSocket::~MobileSocket()
{
    // The socket member outlives this destructor's body and aborts itself on destruction;
    // nothing of that may reach a half-destroyed channel or its worker.
    socket.blockSignals(true);
}

void MobileSocket::setKeepAlive(bool on)
{
    if (keepAlive == on)
        return;
    keepAlive = on;
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, on ? 1 : 0);
}

void MobileSocket::count(qint64 TrafficCounters::*counter, qint64 n)
{
    if (!traffic)
        return;
    traffic->*counter += n;
    if (traffic->limitBytes > 0 && !traffic->stopped
        && traffic->sentTotal + traffic->receivedTotal >= traffic->limitBytes) {
        traffic->stopped = true;
        emit dataLimit();
    }
}

bool MobileSocket::isStopped() const
{
    return traffic && traffic->stopped;
}

qint64 MobileSocket::queuedBytes() const
{
    return socket.bytesToWrite() + socket.encryptedBytesToWrite();
}

qint64 MobileSocket::chunkSize(qint64 large) const
{
    return traffic && traffic->limitBytes > 0 ? qint64(BufferSize) : large;
}

qint64 MobileSocket::readSocket(char *data, qint64 max)
{
    const qint64 n = socket.read(data, max);
    if (n > 0)
        count(&TrafficCounters::receivedTotal, n);
    return n;
}

void MobileSocket::readyRead()
{
    if (saveTarget) {
        continueSave();
        watchBody();
    } else if (!headerComplete) {
        skipUnreadBody();
        if (skipFromSocket == 0) {
            qint64 n = 0;
            if (fill < BufferSize)
                n = readSocket(buffer + fill, BufferSize - fill);
            if (n < 0)
                socket.close();
            else
                fill += int(n);
            if (fill > 0 && headerIsComplete()) {
                headerComplete = true;
                requestTimer.stop();
                emit headerReady();
            } else {
                watchRequest(n > 0);
            }
        }
    }
    if (isStopped())
        socket.close();
}

bool MobileSocket::headerIsComplete()
{
    if (!headerFound) {
        const QByteArray received = QByteArray::fromRawData(buffer, fill);
        const int blank = received.indexOf("\r\n\r\n");
        if (blank >= 0) {
            headerFound = true;
            headerEnd = blank + 4;
            const QByteArray header = received.left(headerEnd).toLower();
            bodyLength = contentLengthIn(header);
            chunkedBody = header.contains("\r\ntransfer-encoding:") && header.contains("chunked");
            // A client that waits for leave to send its body would otherwise wait until it gives up.
            if (bodyLength > fill - headerEnd && header.contains("\r\nexpect: 100-continue"))
                write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"), false);
        }
    }
    if (fill == BufferSize)
        return true; // a header that fills the buffer is served with what it holds
    if (!headerFound)
        return false;
    // POST, PUT, PROPFIND, PROPPATCH and LOCK are served once their body is here too, as far as
    // the buffer holds it.
    return (buffer[0] != 'P' && buffer[0] != 'L') || fill - headerEnd >= bodyLength;
}

void MobileSocket::skipUnreadBody()
{
    char scratch[BufferSize];
    while (skipFromSocket > 0) {
        const qint64 n = readSocket(scratch, std::min<qint64>(skipFromSocket, BufferSize));
        if (n <= 0)
            return;
        skipFromSocket -= n;
    }
}

void MobileSocket::readChannelFinished()
{
    if (socket.bytesAvailable() > 0)
        readyRead();
    // The peer sends nothing more, so a body still missing bytes can never be whole.
    if (saveTarget) {
        finishSave(ReadFailed);
    } else if (!headerComplete) {
        headerComplete = true;
        requestTimer.stop();
        emit headerReady();
    }
}

QByteArray MobileSocket::readLine()
{
    if (readPos >= fill)
        return QByteArray();
    if (buffer[readPos] == '\r') {
        readPos = std::min(readPos + 2, fill);
        return QByteArray();
    }
    const void *cr = std::memchr(buffer + readPos, '\r', size_t(fill - readPos));
    if (!cr)
        return QByteArray();
    const int p = int(static_cast<const char *>(cr) - buffer);
    QByteArray line(buffer + readPos, p - readPos);
    readPos = std::min(p + 2, fill);
    return line;
}

bool MobileSocket::lineAvailable()
{
    const auto complete = [this] {
        const void *cr = std::memchr(buffer + readPos, '\r', size_t(fill - readPos));
        return cr && static_cast<const char *>(cr) + 1 < buffer + fill;
    };
    if (complete())
        return true;
    // Make room before the unread bytes and take what the socket already holds. The header's
    // position moves along, so the request's extent is still known at end().
    const int shift = readPos;
    std::memmove(buffer, buffer + shift, size_t(fill - shift));
    fill -= shift;
    readPos = 0;
    headerEnd -= shift;
    const qint64 n = readSocket(buffer + fill, BufferSize - fill);
    if (n > 0)
        fill += int(n);
    return complete();
}

void MobileSocket::setReceived(const QByteArray &bytes)
{
    fill = int(std::min<qint64>(bytes.size(), BufferSize));
    std::memcpy(buffer, bytes.constData(), size_t(fill));
    readPos = 0;
    headerComplete = fill > 0 && headerIsComplete();
}

QByteArray MobileSocket::read(qint64 n)
{
    const int k = int(std::min<qint64>(n, fill - readPos));
    if (k <= 0)
        return QByteArray();
    QByteArray data(buffer + readPos, k);
    readPos += k;
    return data;
}

void MobileSocket::write(const QByteArray &data, bool end)
{
    if (!isStopped()) {
        const qint64 written = socket.write(data);
        if (written > 0)
            count(&TrafficCounters::sentTotal, written);
    }
    if (end)
        this->end();
}

void MobileSocket::sendFile(QFile *file, qint64 start, qint64 length)
{
    if (start > 0)
        file->seek(start);
    sendSource = file;
    sendStart = start;
    sendAllowed = length;
    sendCount = 0;
    const qint64 toSend = length > 0 ? length : file->size() - start;
    // Beyond one chunk, leaving the copies out pays; a smaller file goes with its header in one write.
    if (toSend > LargeChunk && socket.mode() == QSslSocket::UnencryptedMode && file->handle() >= 0) {
        zeroCopy = new ZeroCopySender(socket.socketDescriptor(), this);
        connect(zeroCopy, &ZeroCopySender::writable, this, qOverload<>(&MobileSocket::sendFile));
        if (!zeroCopy->isValid())
            stopZeroCopy();
    }
    sendFile();
}

void MobileSocket::sendFile()
{
    // Flushing emits bytesWritten, which calls back here; the pass that runs goes on by itself.
    if (sending || !sendSource)
        return;
    bool complete = false;
    {
        const QScopedValueRollback<bool> guard(sending, true);
        complete = zeroCopy ? sendWithoutCopy() : sendCopies();
    }
    if (complete)
        finishSend();
}

bool MobileSocket::sendCopies()
{
    while (queuedBytes() <= HighWater) {
        qint64 want = chunkSize(LargeChunk);
        if (sendAllowed > 0)
            want = std::min(want, sendAllowed - sendCount);
        if (want <= 0 || isStopped())
            return true;
        chunk.resize(int(want));
        const qint64 n = sendSource->read(chunk.data(), want);
        if (n <= 0)
            return true;
        const qint64 written = socket.write(chunk.constData(), n);
        if (written <= 0)
            return true;
        count(&TrafficCounters::sentTotal, written);
        sendCount += written;
        // Encrypted and handed to the system right away, while the chunk is still in the cache.
        socket.flush();
        if (!sendSource)
            return false; // the flush found the peer gone
        if (written < n)
            return true;
    }
    return false; // it goes on when the socket has drained
}

bool MobileSocket::sendWithoutCopy()
{
    // What was written before the file, its header, leaves through the socket's own buffer first;
    // the socket's bytesWritten brings the transfer back here.
    if (socket.bytesToWrite() > 0) {
        socket.flush();
        if (!sendSource || socket.bytesToWrite() > 0)
            return false; // the flush found the peer gone, or the header still waits
    }
    // A pass moves about what the copying path keeps queued, then other connections come first.
    for (qint64 pass = 0; pass < HighWater;) {
        qint64 want = chunkSize(HighWater - pass);
        if (sendAllowed > 0)
            want = std::min(want, sendAllowed - sendCount);
        if (want <= 0 || isStopped())
            return true;
        const qint64 n = zeroCopy->send(sendSource->handle(), sendStart + sendCount, want);
        if (n == ZeroCopySender::Full) {
            zeroCopy->notifyWhenWritable();
            return false;
        }
        if (n == ZeroCopySender::Failed && sendCount == 0) {
            // A file that sendfile(2) cannot read (some special file systems) is copied instead.
            stopZeroCopy();
            return sendCopies();
        }
        if (n == ZeroCopySender::Failed) {
            // The peer is gone; the socket has not noticed, as nothing of this went through it.
            stopSending();
            socket.abort();
            return false;
        }
        if (n == 0)
            return true; // the file ended before the length its header announced
        count(&TrafficCounters::sentTotal, n);
        sendCount += n;
        pass += n;
    }
    zeroCopy->notifyWhenWritable();
    return false;
}

void MobileSocket::finishSend()
{
    // A file cut short while it was sent ends before the length its header announced: only
    // closing tells the client, and whatever came next on the connection would pass for the rest.
    if (sendAllowed > 0 && sendCount < sendAllowed)
        setKeepAlive(false);
    stopSending();
    end();
}

void MobileSocket::stopSending()
{
    if (sendSource)
        sendSource->close();
    sendSource = nullptr;
    stopZeroCopy();
}

void MobileSocket::stopZeroCopy()
{
    if (!zeroCopy)
        return;
    zeroCopy->release();
    zeroCopy->deleteLater();
    zeroCopy = nullptr;
}

void MobileSocket::saveFile(QFile *file, qint64 length)
{
    saveFile(file, QByteArray(), length);
}

void MobileSocket::saveFile(QFile *file, const QByteArray &closing, qint64 length)
{
    saveTarget = file;
    remaining = length;
    boundary = closing;
    tail.clear();
    bodyReadFromSocket = 0;
    const int k = int(std::min<qint64>(remaining, fill - readPos));
    if (k > 0) {
        remaining -= k;
        const bool stored = storeBodyBytes(buffer + readPos, k);
        readPos += k;
        if (!stored) {
            finishSave(WriteFailed);
            return;
        }
    }
    continueSave();
    watchBody();
}

bool MobileSocket::storeBodyBytes(const char *data, qint64 n)
{
    // `remaining` already excludes these n bytes. A multipart body keeps its last bytes in
    // memory, where the closing boundary is searched for; all before them go to the file.
    qint64 toFile = n;
    if (!boundary.isEmpty()) {
        const qint64 keep = TailSize + boundary.size();
        toFile = n - std::clamp<qint64>(keep - remaining, 0, n);
        tail.append(data + toFile, int(n - toFile));
    }
    return toFile == 0 || saveTarget->write(data, toFile) == toFile;
}

void MobileSocket::continueSave()
{
    while (remaining > 0) {
        chunk.resize(int(std::min(chunkSize(LargeChunk), remaining)));
        const qint64 n = readSocket(chunk.data(), chunk.size());
        if (n < 0) {
            finishSave(ReadFailed);
            return;
        }
        if (n == 0)
            return; // the rest comes with a later notification
        remaining -= n;
        bodyReadFromSocket += n;
        if (!storeBodyBytes(chunk.constData(), n)) {
            finishSave(WriteFailed);
            return;
        }
    }
    if (!boundary.isEmpty()) {
        const int p = tail.indexOf(boundary);
        if (p < 0) {
            finishSave(NoClosingBoundary);
            return;
        }
        if (saveTarget->write(tail.constData(), p) != p) {
            finishSave(WriteFailed);
            return;
        }
    }
    finishSave(saveTarget->flush() ? Saved : WriteFailed);
}

void MobileSocket::finishSave(int code)
{
    saveTarget = nullptr;
    tail.clear();
    emit startReply(code);
}

void MobileSocket::socketDisconnected()
{
    lingerTimer.stop();
    if (saveTarget) {
        continueSave(); // what the peer sent before it went may complete the body
        if (saveTarget)
            finishSave(ReadFailed);
    }
    stopSending();
}

void MobileSocket::end()
{
    // Where the request ends in the buffer; a reply that read beyond it leaves no known place
    // where the next request starts, and the connection closes.
    const qint64 requestEnd = qint64(headerEnd) + bodyLength;
    const bool keep = keepAlive && headerFound && requestEnd >= readPos
        && socket.state() == QAbstractSocket::ConnectedState;
    qint64 unreadBody = 0;
    int next = 0; // bytes of the next request already in the buffer
    if (keep) {
        const qint64 afterHeader = fill - headerEnd;
        if (afterHeader > bodyLength) {
            const int from = int(requestEnd);
            next = fill - from;
            std::memmove(buffer, buffer + from, size_t(next));
        } else {
            unreadBody = std::max<qint64>(0, bodyLength - afterHeader - bodyReadFromSocket);
        }
    }
    fill = next;
    readPos = 0;
    remaining = 0;
    boundary.clear();
    tail.clear();
    headerFound = false;
    headerEnd = 0;
    bodyLength = 0;
    chunkedBody = false;
    bodyReadFromSocket = 0;
    headerClock.invalidate();

    if (keep && unreadBody <= MaxSkippedBody) {
        skipFromSocket = unreadBody;
        headerComplete = false;
        watchRequest(true);
        // Collected from the event loop, so a reply never runs inside the one that just ended.
        // Bytes not received yet announce themselves through the socket's readyRead.
        if (fill > 0 || socket.bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &MobileSocket::readyRead, Qt::QueuedConnection);
        return;
    }
    headerComplete = true; // nothing more is collected on this connection
    requestTimer.stop();
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        lingerTimer.start();
}

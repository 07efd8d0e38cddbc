// SPDX-License-Identifier: GPL-3.0-or-later
#include "channel.h"

#include "tlssession.h"
#include "zerocopysender.h"

#include <QScopedValueRollback>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// A file transfer keeps at most this much queued in the socket, and refills once the socket has
// drained to the low-water mark, so memory stays bounded and the transfer never waits on a timer.
constexpr qint64 HighWater = 1000000;
constexpr qint64 LowWater = HighWater / 4;

// Chunk of file and body transfers. With a traffic limit, chunks stay small so the limit
// stops a transfer close to where it is crossed. Transfers run on the event loop's thread one at a
// time, so the chunk lives on the stack while one runs: an idle connection keeps none.
constexpr qint64 LargeChunk = 64 * 1024;

// The closing boundary of a multipart body is searched for in this many bytes at its end.
constexpr qint64 TailSize = 512;

// An unread request body larger than this is not skipped to keep the connection: closing is cheaper.
constexpr qint64 MaxSkippedBody = 1024 * 1024;

// A peer that has not taken the last answer this long after the close started is dropped.
constexpr int LingerMs = 30000;
}

// Every connection holds a descriptor and a buffer until it closes, so one that never completes
// a request would hold them for good, and enough of them would lock everybody out. A browser keeps
// idle connections between clicks for a minute or two; a header is one small write, but a slow
// link or a person typing may send it in pieces: a gap of 30 s means the peer has stopped, and
// three minutes cover even a header of a hundred bytes sent one byte a second.
const Channel::RequestTimeouts Channel::DefaultTimeouts = {120000, 30000, 10000};

Channel::Channel()
{
    connect(&socket, &StreamSocket::readChannelFinished, this, &Channel::readChannelFinished);
    connect(&socket, &StreamSocket::disconnected, this, &Channel::socketDisconnected);
    const auto queueShrank = [this] {
        if (queuedBytes() > LowWater)
            return;
        if (sendSource.isOpen()) {
            sendFile();
        } else if (readingHeld) {
            readingHeld = false;
            if (peerFinished)
                readChannelFinished();
            else
                readyRead();
        } else {
            emit drained();
        }
    };
    connect(&socket, &StreamSocket::bytesWritten, this, queueShrank);

    watchFor(timeouts.idleMs);
}

void Channel::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != requestTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    requestTimer.stop();
    if (requestDeadline.isForever())
        return;
    if (requestDeadline.hasExpired())
        socket.abort();
    else
        watchFor(requestDeadline.remainingTime());
}

void Channel::watchFor(qint64 ms)
{
    requestDeadline.setRemainingTime(ms);
    if (requestTimer.isActive() && requestTimerDue.deadline() <= requestDeadline.deadline())
        return;
    requestTimer.start(int(ms), this);
    requestTimerDue = requestDeadline;
}

void Channel::stopWatching()
{
    requestDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
}

void Channel::setRequestTimeouts(const RequestTimeouts &limits)
{
    timeouts = limits;
    if (!headerComplete)
        watchRequest(true);
}

void Channel::watchBody()
{
    // A body that stops coming holds the connection and its partly stored file: after the idle
    // time without a byte the connection goes, which ends the save as a read failure.
    if (saveTarget)
        watchFor(timeouts.idleMs);
}

void Channel::watchRequest(bool progressed)
{
    if (fill == 0) {
        headerClock.invalidate();
        watchFor(timeouts.idleMs);
        return;
    }
    if (!progressed)
        return;
    if (!headerClock.isValid())
        headerClock.start();
    const qint64 left = timeouts.headerMs - headerClock.elapsed();
    watchFor(std::clamp<qint64>(left, 0, timeouts.stallMs));
}

Channel::~Channel()
{
    // The socket member outlives this destructor's body and closes itself on destruction;
    // nothing of that may reach a half-destroyed channel or its worker.
    socket.blockSignals(true);
}

void Channel::startEncryption(std::shared_ptr<const TlsContext> context)
{
    tls = std::make_unique<TlsSession>(std::move(context), &socket);
    connect(tls.get(), &TlsSession::handshakeStepped, this, &Channel::handshakeStepped);
    if (tls->hasFailed())
        dropFailedSession();
}

void Channel::handshakeStepped()
{
    if (tls->hasFailed()) {
        dropFailedSession();
        return;
    }
    // What came while the step ran, or the first request after the handshake.
    readyRead();
}

bool Channel::isEncrypted() const
{
    return tls && tls->isEncrypted();
}

void Channel::dropFailedSession()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            socket.flush();
            socket.abort();
        },
        Qt::QueuedConnection);
}

void Channel::setKeepAlive(bool on)
{
    if (keepAlive == on)
        return;
    keepAlive = on;
    socket.setKeepAlive(on);
}

void Channel::count(qint64 TrafficCounters::*counter, qint64 n)
{
    if (counter == &TrafficCounters::sentTotal)
        exchangeSent += n;
    if (!traffic)
        return;
    traffic->*counter += n;
    if (traffic->limitBytes > 0 && !traffic->stopped
        && traffic->sentTotal + traffic->receivedTotal >= traffic->limitBytes) {
        traffic->stopped = true;
        if (traffic->limitReached)
            traffic->limitReached();
        emit dataLimit();
    }
}

bool Channel::isStopped() const
{
    return traffic && traffic->stopped;
}

qint64 Channel::queuedBytes() const
{
    return socket.bytesToWrite();
}

bool Channel::takesMore() const
{
    return queuedBytes() <= HighWater;
}

bool Channel::inputWaiting() const
{
    return tls && tls->pending() > 0;
}

void Channel::updateReading()
{
    // While a step of the handshake runs, what comes waits in the system for its end.
    const bool handshakeBusy = tls && tls->isStepping();
    socket.setReading(!handshakeBusy && (saveTarget || !(headerComplete || readingHeld)));
}

qint64 Channel::chunkSize(qint64 large) const
{
    return traffic && traffic->limitBytes > 0 ? qint64(BufferSize) : large;
}

qint64 Channel::readSocket(char *data, qint64 max)
{
    const qint64 n = tls ? tls->read(data, max) : socket.read(data, max);
    if (n > 0)
        count(&TrafficCounters::receivedTotal, n);
    else if (n < 0 && tls)
        dropFailedSession();
    return n;
}

qint64 Channel::writeSocket(const char *data, qint64 n)
{
    const qint64 written = tls ? tls->write(data, n) : socket.write(data, n);
    if (written > 0)
        count(&TrafficCounters::sentTotal, written);
    else if (written < 0 && tls)
        dropFailedSession();
    return written;
}

void Channel::readyRead()
{
    if (saveTarget) {
        continueSave();
        watchBody();
    } else if (!headerComplete && queuedBytes() > HighWater) {
        // A peer that sends requests and takes no answers would have them queued without end:
        // the next request is read once it has taken most of what waits.
        readingHeld = true;
    } else if (!headerComplete) {
        skipUnreadBody();
        if (skipFromSocket == 0) {
            qint64 received = 0;
            bool complete = false;
            // Decoding chunks makes room in the buffer, so it is filled until it is full or the
            // socket holds nothing more: the socket would not announce what it holds already.
            for (;;) {
                const qint64 n = takeFromSocket();
                if (n < 0)
                    socket.disconnectFromHost();
                if (n > 0)
                    received += n;
                complete = fill > 0 && headerIsComplete();
                if (complete || n <= 0)
                    break;
            }
            if (complete) {
                headerComplete = true;
                stopWatching();
                emit headerReady();
            } else {
                watchRequest(received > 0);
            }
        }
    }
    if (isStopped())
        socket.disconnectFromHost();
    updateReading();
}

void Channel::holdBuffer()
{
    if (!buffer) {
        buffer.reset(new char[BufferSize]);
        capacity = BufferSize;
    }
}

void Channel::growBuffer(int size)
{
    holdBuffer();
    if (size <= capacity)
        return;
    std::unique_ptr<char[]> larger(new char[size_t(size)]);
    std::memcpy(larger.get(), buffer.get(), size_t(fill));
    buffer = std::move(larger);
    capacity = size;
}

qint64 Channel::takeFromSocket()
{
    holdBuffer();
    // Only a header grows the buffer: a body goes on through the chunks of a save.
    if (fill >= capacity && !headerFound && capacity < HeaderFields::MaxBlock)
        growBuffer(std::min<int>(capacity * 4, HeaderFields::MaxBlock));
    if (fill >= capacity)
        return 0;
    const qint64 n = readSocket(buffer.get() + fill, capacity - fill);
    if (n > 0) {
        const int from = fill;
        fill += int(n);
        if (headerFound)
            decodeBuffered(from);
    }
    return n;
}

bool Channel::headerIsComplete()
{
    if (!headerFound) {
        const int end = HeaderFields::blockEnd(buffer.get(), fill, &headerScanned);
        if (end >= 0)
            readHeader(end);
    }
    if (!headerFound) {
        // A request line or a header block beyond what is read whole is refused at once: what
        // follows it is never looked at.
        const bool lineTooLong = headerScanned == 0 && fill > HeaderFields::MaxRequestLine + 1;
        if (!lineTooLong && fill < HeaderFields::MaxBlock)
            return false;
        fields = HeaderFields::cutShort(buffer.get(), fill);
        return true;
    }
    if (fill == capacity)
        return true; // a body that fills the buffer goes on through the reply's save
    // POST, PUT, PROPFIND, PROPPATCH and LOCK are served once their body is here too, as far as
    // the buffer holds it.
    if ((buffer[0] != 'P' && buffer[0] != 'L') || fields.refusal())
        return true;
    return fields.isChunked() ? chunks.isDone() || chunks.isMalformed() : fill - headerEnd >= bodyLength;
}

void Channel::readHeader(int end)
{
    headerFound = true;
    headerEnd = end;
    fields = HeaderFields(buffer.get(), end);
    // Far beyond any body, and far enough from the top that sums with buffer positions stay exact.
    constexpr qint64 Largest = qint64(1) << 62;
    bodyLength = std::min(fields.contentLength(), Largest);
    chunks = ChunkedDecoder();
    if (fields.refusal())
        return;
    decodeBuffered(headerEnd);
    // A client that waits for leave to send its body would otherwise wait until it gives up.
    const bool bodyToCome = fields.isChunked() ? !chunks.isDone() : bodyLength > fill - headerEnd;
    if (bodyToCome && fields.value("expect").toLower() == "100-continue")
        write(QByteArrayLiteral("HTTP/1.1 100 Continue\r\n\r\n"), false);
}

void Channel::decodeBuffered(int from)
{
    if (!fields.isChunked() || chunks.isDone() || chunks.isMalformed())
        return;
    qint64 produced = 0;
    const int used = int(chunks.decode(buffer.get() + from, fill - from, buffer.get() + from, &produced));
    const int rest = fill - from - used;
    std::memmove(buffer.get() + from + produced, buffer.get() + from + used, size_t(rest));
    fill = from + int(produced) + rest;
    bodyLength += produced;
}

void Channel::skipUnreadBody()
{
    char scratch[BufferSize];
    while (skipFromSocket > 0) {
        const qint64 n = readSocket(scratch, std::min<qint64>(skipFromSocket, BufferSize));
        if (n <= 0)
            return;
        skipFromSocket -= n;
    }
}

void Channel::readChannelFinished()
{
    peerFinished = true;
    if (inputWaiting() || (fill > 0 && !headerComplete))
        readyRead();
    // The peer sends nothing more, so a body still missing bytes can never be whole.
    if (saveTarget) {
        finishSave(SaveResult::ReadFailed);
    } else if (!headerComplete && !readingHeld) {
        // The header never ended: what came of it is refused, never served.
        if (!headerFound && fill > 0)
            fields = HeaderFields::cutShort(buffer.get(), fill);
        headerComplete = true;
        stopWatching();
        emit headerReady();
    } else if (headerComplete && !sendSource.isOpen() && queuedBytes() == 0 && socket.state() == StreamSocket::Connected) {
        // The answer is still being made: a peer that sends nothing more has, as a rule, gone, and
        // the work for it stops. An answer on its way goes out in full before the connection closes.
        socket.abort();
    }
}

void Channel::skipHeader()
{
    readPos = headerFound ? headerEnd : fill;
}

QByteArray Channel::readLine()
{
    if (readPos >= fill)
        return QByteArray();
    if (buffer[readPos] == '\r') {
        readPos = std::min(readPos + 2, fill);
        return QByteArray();
    }
    const void *cr = std::memchr(buffer.get() + readPos, '\r', size_t(fill - readPos));
    if (!cr)
        return QByteArray();
    const int p = int(static_cast<const char *>(cr) - buffer.get());
    QByteArray line(buffer.get() + readPos, p - readPos);
    readPos = std::min(p + 2, fill);
    return line;
}

bool Channel::lineAvailable()
{
    const auto complete = [this] {
        if (readPos >= fill)
            return false;
        const void *cr = std::memchr(buffer.get() + readPos, '\r', size_t(fill - readPos));
        return cr && static_cast<const char *>(cr) + 1 < buffer.get() + fill;
    };
    if (complete())
        return true;
    // Make room before the unread bytes and take what the socket already holds. The header's
    // position moves along, so the request's extent is still known at end().
    const int shift = readPos;
    if (shift > 0)
        std::memmove(buffer.get(), buffer.get() + shift, size_t(fill - shift));
    fill -= shift;
    readPos = 0;
    headerEnd -= shift;
    takeFromSocket();
    return complete();
}

void Channel::setReceived(const QByteArray &bytes)
{
    fill = 0;
    growBuffer(int(std::min<qint64>(bytes.size(), HeaderFields::MaxBlock)));
    fill = int(std::min<qint64>(bytes.size(), capacity));
    std::memcpy(buffer.get(), bytes.constData(), size_t(fill));
    readPos = 0;
    headerFound = false;
    headerScanned = 0;
    headerComplete = fill > 0 && headerIsComplete();
    if (!headerComplete)
        fields = HeaderFields(buffer.get(), fill);
}

QByteArray Channel::read(qint64 n)
{
    const int k = int(std::min<qint64>(n, fill - readPos));
    if (k <= 0)
        return QByteArray();
    QByteArray data(buffer.get() + readPos, k);
    readPos += k;
    return data;
}

void Channel::write(const QByteArray &data, bool end)
{
    if (!isStopped() && !bodyDiscarded)
        writeSocket(data.constData(), data.size());
    if (end)
        this->end();
}

void Channel::sendFile(FileDescriptor file, qint64 start, qint64 length, const QByteArray &header)
{
    if (bodyDiscarded) {
        end();
        return;
    }
    const qint64 toSend = length > 0 ? length : file.size() - start;
    sendSource = std::move(file);
    sendStart = start;
    sendAllowed = length;
    sendCount = 0;
    if (!header.isEmpty()) {
        if (sendSmallWithHeader(header, toSend)) {
            finishSend();
            return;
        }
        write(header, false);
    }
    // Beyond one chunk, leaving the copies out pays; a smaller file goes with its header in one write.
    if (toSend > LargeChunk && !tls) {
        zeroCopy = new ZeroCopySender(socket.socketDescriptor(), this);
        connect(zeroCopy, &ZeroCopySender::writable, this, qOverload<>(&Channel::sendFile));
        if (!zeroCopy->isValid())
            stopZeroCopy();
    }
    sendFile();
}

void Channel::sendFile()
{
    // Flushing emits bytesWritten, which calls back here; the pass that runs goes on by itself.
    if (sending || !sendSource.isOpen())
        return;
    bool complete = false;
    {
        const QScopedValueRollback<bool> guard(sending, true);
        complete = zeroCopy ? sendWithoutCopy() : sendCopies();
    }
    if (complete)
        finishSend();
}

bool Channel::sendCopies()
{
    char chunk[LargeChunk];
    while (queuedBytes() <= HighWater) {
        qint64 want = chunkSize(LargeChunk);
        if (sendAllowed > 0)
            want = std::min(want, sendAllowed - sendCount);
        if (want <= 0 || isStopped())
            return true;
        const qint64 n = readSource(chunk, want);
        if (n <= 0)
            return true;
        const qint64 written = writeSocket(chunk, n);
        if (written <= 0)
            return true;
        sendCount += written;
        if (written < n)
            return true;
    }
    return false; // it goes on when the socket has drained
}

bool Channel::sendSmallWithHeader(const QByteArray &header, qint64 length)
{
    // With a traffic limit the small chunks of the copying path stop a transfer where it crosses
    // the limit.
    if (tls || length > LargeChunk || chunkSize(LargeChunk) < LargeChunk || isStopped())
        return false;
    char chunk[LargeChunk];
    const qint64 n = readSource(chunk, length);
    if (n < 0)
        return false;
    sendCount = n;
    // Header and body in one system call, straight to the connection.
    const bool handed = socket.write({{header.constData(), header.size()}, {chunk, n}});
    if (handed)
        count(&TrafficCounters::sentTotal, header.size() + n);
    return true;
}

qint64 Channel::readSource(char *data, qint64 max)
{
    // Straight into the chunk at the transfer's place: no seek.
    for (;;) {
        const ssize_t n = ::pread(sendSource.get(), data, size_t(max), off_t(sendStart + sendCount));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool Channel::sendWithoutCopy()
{
    // What was written before the file, its header, leaves through the socket's queue first;
    // the socket's bytesWritten brings the transfer back here.
    if (socket.bytesToWrite() > 0)
        return false;
    // A pass moves about what the copying path keeps queued, then other connections come first.
    for (qint64 pass = 0; pass < HighWater;) {
        qint64 want = chunkSize(HighWater - pass);
        if (sendAllowed > 0)
            want = std::min(want, sendAllowed - sendCount);
        if (want <= 0 || isStopped())
            return true;
        const qint64 n = zeroCopy->send(sendSource.get(), sendStart + sendCount, want);
        if (n == ZeroCopySender::Full) {
            zeroCopy->notifyWhenWritable();
            return false;
        }
        if (n == ZeroCopySender::Failed && sendCount == 0) {
            // A file that sendfile(2) cannot read (some special file systems) is copied instead.
            stopZeroCopy();
            return sendCopies();
        }
        if (n == ZeroCopySender::Gone || n == ZeroCopySender::Failed) {
            // The peer is gone, or the file failed part-way, after its length was announced; the
            // socket has not noticed, as nothing of this went through it.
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

void Channel::finishSend()
{
    // A file cut short while it was sent ends before the length its header announced: only
    // closing tells the client, and whatever came next on the connection would pass for the rest.
    if (sendAllowed > 0 && sendCount < sendAllowed)
        setKeepAlive(false);
    stopSending();
    end();
}

void Channel::stopSending()
{
    sendSource.close();
    stopZeroCopy();
}

void Channel::stopZeroCopy()
{
    if (!zeroCopy)
        return;
    zeroCopy->release();
    zeroCopy->deleteLater();
    zeroCopy = nullptr;
}

void Channel::saveFile(QFile *file, qint64 length)
{
    saveFile(file, QByteArray(), length);
}

void Channel::saveFile(QFile *file, const QByteArray &closing, qint64 length)
{
    saveTarget = file;
    remaining = fields.isChunked() ? 0 : length;
    boundary = closing;
    tail.clear();
    bodyReadFromSocket = 0;
    // A chunked body's bytes in the buffer are decoded already and end where its data ends.
    const qint64 inBuffer = fields.isChunked() ? std::min<qint64>(fill, headerEnd + bodyLength) - readPos
                                               : std::min<qint64>(remaining, fill - readPos);
    const int k = int(std::max<qint64>(0, inBuffer));
    if (k > 0) {
        remaining -= fields.isChunked() ? 0 : k;
        const bool stored = storeBodyBytes(buffer.get() + readPos, k);
        readPos += k;
        if (!stored) {
            finishSave(SaveResult::WriteFailed);
            return;
        }
    }
    continueSave();
    watchBody();
    updateReading();
}

bool Channel::storeBodyBytes(const char *data, qint64 n)
{
    if (boundary.isEmpty())
        return n == 0 || saveTarget->write(data, n) == n;
    // A multipart body keeps its last bytes in memory, where the closing boundary is searched
    // for; all before them go to the file.
    const int keep = int(TailSize) + boundary.size();
    tail.append(data, int(n));
    const int excess = tail.size() - keep;
    if (excess <= 0)
        return true;
    const bool written = saveTarget->write(tail.constData(), excess) == excess;
    tail.remove(0, excess);
    return written;
}

void Channel::continueSave()
{
    char chunk[LargeChunk];
    for (;;) {
        // A chunked body is read no further than its shortest possible end, so the request
        // after it stays in the socket.
        const qint64 left = fields.isChunked() ? chunks.leastRemaining() : remaining;
        if (left <= 0)
            break;
        const qint64 n = readSocket(chunk, std::min(chunkSize(LargeChunk), left));
        if (n < 0) {
            finishSave(SaveResult::ReadFailed);
            return;
        }
        if (n == 0)
            return; // the rest comes with a later notification
        bodyReadFromSocket += n;
        qint64 data = n;
        if (fields.isChunked()) {
            chunks.decode(chunk, n, chunk, &data);
            bodyLength += data;
        } else {
            remaining -= n;
        }
        if (!storeBodyBytes(chunk, data)) {
            finishSave(SaveResult::WriteFailed);
            return;
        }
    }
    // Malformed chunks end the body like a broken connection: nothing of it is kept.
    if (chunks.isMalformed()) {
        finishSave(SaveResult::ReadFailed);
        return;
    }
    if (!boundary.isEmpty()) {
        const int p = tail.indexOf(boundary);
        if (p < 0) {
            finishSave(SaveResult::NoClosingBoundary);
            return;
        }
        if (saveTarget->write(tail.constData(), p) != p) {
            finishSave(SaveResult::WriteFailed);
            return;
        }
    }
    finishSave(saveTarget->flush() ? SaveResult::Saved : SaveResult::WriteFailed);
}

void Channel::finishSave(SaveResult result)
{
    saveTarget = nullptr;
    tail.clear();
    emit bodySaved(result);
}

void Channel::socketDisconnected()
{
    requestTimer.stop();
    if (saveTarget) {
        continueSave(); // what the peer sent before it went may complete the body
        if (saveTarget)
            finishSave(SaveResult::ReadFailed);
    }
    stopSending();
}

void Channel::closeAfterExchange()
{
    setKeepAlive(false);
    if (!headerComplete)
        end();
}

void Channel::end()
{
    const qint64 bodySent = answerBodySent();
    exchangeSent = 0;
    emit exchangeEnded(std::exchange(answerStatus, 0), bodySent);
    // Where the request ends in the buffer; a reply that read beyond it, a header whose framing
    // is in doubt or chunks not read to their end leave no known place where the next request
    // starts, and the connection closes.
    const bool chunked = fields.isChunked();
    const qint64 requestEnd = qint64(headerEnd) + bodyLength;
    const bool keep = keepAlive && headerFound && !fields.refusal() && (!chunked || chunks.isDone())
        && requestEnd >= readPos && socket.state() == StreamSocket::Connected && !peerFinished;
    qint64 unreadBody = 0;
    int next = 0; // bytes of the next request already in the buffer
    if (keep) {
        const qint64 afterHeader = fill - headerEnd;
        if (afterHeader > bodyLength) {
            const int from = int(requestEnd);
            next = fill - from;
            std::memmove(buffer.get(), buffer.get() + from, size_t(next));
        } else if (!chunked) {
            unreadBody = std::max<qint64>(0, bodyLength - afterHeader - bodyReadFromSocket);
        }
    }
    fill = next;
    // Most kept-alive connections wait far longer than they work: the buffer comes back with
    // the next request's first bytes, and one a long header made larger goes back to its size.
    if (fill == 0) {
        buffer.reset();
        capacity = 0;
    } else if (capacity > BufferSize && fill <= BufferSize) {
        std::unique_ptr<char[]> usual(new char[BufferSize]);
        std::memcpy(usual.get(), buffer.get(), size_t(fill));
        buffer = std::move(usual);
        capacity = BufferSize;
    }
    readPos = 0;
    remaining = 0;
    boundary.clear();
    tail.clear();
    fields = HeaderFields();
    chunks = ChunkedDecoder();
    headerFound = false;
    headerScanned = 0;
    headerEnd = 0;
    bodyLength = 0;
    bodyReadFromSocket = 0;
    bodyDiscarded = false;
    headerClock.invalidate();

    if (keep && unreadBody <= MaxSkippedBody) {
        skipFromSocket = unreadBody;
        headerComplete = false;
        socket.setReading(true);
        watchRequest(true);
        // Collected from the event loop, so a reply never runs inside the one that just ended.
        // Bytes not received yet announce themselves through the socket's readyRead.
        if (fill > 0 || inputWaiting())
            QMetaObject::invokeMethod(this, &Channel::readyRead, Qt::QueuedConnection);
        return;
    }
    headerComplete = true; // nothing more is collected on this connection
    stopWatching();
    requestTimer.stop();
    if (tls)
        tls->close();
    socket.disconnectFromHost();
    if (socket.state() != StreamSocket::Unconnected)
        watchFor(LingerMs);
}

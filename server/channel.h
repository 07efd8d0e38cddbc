// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CHANNEL_H
#define CHANNEL_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QBasicTimer>

#include "chunkeddecoder.h"
#include "filedescriptor.h"
#include "headerfields.h"
#include "streamsocket.h"
#include "trafficcounters.h"

#include <algorithm>
#include <memory>

class TlsContext;
class TlsSession;
class ZeroCopySender;

// The socket channel of one connection: collects one request header at a time, hands out its
// lines and the body bytes that came with it, stores a body into a file (plain or multipart),
// streams a file, counts the traffic against the server's limit and ends each exchange with
// keep-alive or a disconnection. Plain, or TLS once startEncryption() is called.
class Channel : public QObject
{
    Q_OBJECT
public:
    // The buffer an exchange starts with; it grows while a longer header is read, up to
    // HeaderFields::MaxBlock, and goes back to this size once that request is served.
    enum { BufferSize = 2048 };

    // How a body save ended (bodySaved()).
    enum class SaveResult { Saved, ReadFailed, WriteFailed, NoClosingBoundary };
    Q_ENUM(SaveResult)

    Channel();
    ~Channel() override;

    void setCounters(TrafficCounters *counters) { traffic = counters; }
    void setKeepAlive(bool on);
    bool isKeepAlive() const { return keepAlive; }

    // The connection's socket; with TLS it carries the encrypted records.
    StreamSocket &streamSocket() { return socket; }
    // The peer's first bytes are its TLS handshake, and every byte after it is protected.
    void startEncryption(std::shared_ptr<const TlsContext> context);
    // The TLS handshake is complete.
    bool isEncrypted() const;
    QHostAddress peerAddress() const { return socket.peerAddress(); }
    QHostAddress localAddress() const { return socket.localAddress(); }
    quint16 localPort() const { return socket.localPort(); }

    // The bytes the connection holds for requests: none while it waits for one.
    int bufferCapacity() const { return capacity; }
    // The request line and fields of the header being served, read once when it came.
    const HeaderFields &header() const { return fields; }
    // Moves the read position past the header block, to the first body byte.
    void skipHeader();
    // The length of the request body: its Content-Length, or the data of chunks that the buffer
    // holds up to their end; 0 while chunks are still to come.
    qint64 requestBodyLength() const
    {
        return fields.isChunked() ? (chunks.isDone() ? bodyLength : 0) : fields.contentLength();
    }
    QByteArray readLine();
    // Whether the next readLine() gives a whole line (or the blank line), not just the end of
    // what the buffer holds; reads what the socket already has when the buffer ends mid-line.
    bool lineAvailable();
    QByteArray read(qint64 n);
    // Loads `bytes` (at most one buffer full) into a fresh channel as if they had come from the
    // socket, so the header collection and the parsers can be driven without a connection.
    void setReceived(const QByteArray &bytes);

    // How long a connection may hold its slot without a complete request: waiting for a
    // request to begin, between two bytes of its header, and for its whole header.
    struct RequestTimeouts
    {
        int idleMs;
        int stallMs;
        int headerMs;
    };
    static const RequestTimeouts DefaultTimeouts;
    void setRequestTimeouts(const RequestTimeouts &limits);

    void write(const QByteArray &data, bool end);
    // Until the exchange ends, the body that follows the header already written is left out,
    // as the answer to a HEAD request must be; the exchange still ends where it would.
    void discardBody() { bodyDiscarded = true; }
    // Sends `length` bytes of `file` from `start` (0: to its end), after `header` when one is
    // given; the file closes when the transfer ends.
    void sendFile(FileDescriptor file, qint64 start, qint64 length, const QByteArray &header = QByteArray());
    // Store the next `length` body bytes into `file`; a chunked body is stored decoded, whole,
    // whatever `length` says.
    void saveFile(QFile *file, qint64 length);
    void saveFile(QFile *file, const QByteArray &boundary, qint64 length);
    // Whether a body that a reply makes as it goes may have its next piece written now: no more
    // waits for the peer than a file transfer lets wait. Else drained() tells when.
    bool takesMore() const;
    void end();
    // Serves no request after the one under way: the connection closes when that exchange ends,
    // at once when none is under way (a header only partly here is not served either).
    void closeAfterExchange();
    // Cuts the connection now. A body being stored ends as a failed read (bodySaved), so its
    // saver discards what it wrote, as for a peer that went.
    void abort() { socket.abort(); }

    // The bytes written in the exchange under way so far: the status line, header and body.
    qint64 sentInExchange() const { return exchangeSent; }
    // The reply's header of `headerSize` bytes with the status code `status` goes out next: the
    // exchange's end reports them with the body bytes that followed.
    void answering(int status, qint64 headerSize)
    {
        answerStatus = status;
        answerBodyFrom = exchangeSent + headerSize;
    }
    // The status code of the answer under way, 0 before its header; and its body bytes written.
    int answeringStatus() const { return answerStatus; }
    qint64 answerBodySent() const { return std::max<qint64>(0, exchangeSent - answerBodyFrom); }

signals:
    void headerReady();
    // An exchange has ended; its answer had the status code `status` (0: none was given) and
    // `bodySent` bytes of body went out.
    void exchangeEnded(int status, qint64 bodySent);
    // The body that saveFile() stores has ended, stored whole or not.
    void bodySaved(Channel::SaveResult result);
    // What waited for the peer has gone down to a quarter of what takesMore() allows, while no
    // file is being sent.
    void drained();
    void dataLimit();

public slots:
    void readyRead();
    void readChannelFinished();
    void sendFile();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void count(qint64 TrafficCounters::*counter, qint64 n);
    bool isStopped() const;
    // The chunk of a transfer: `large`, or a small one while a traffic limit is set.
    qint64 chunkSize(qint64 large) const;
    qint64 readSocket(char *data, qint64 max);
    qint64 writeSocket(const char *data, qint64 n);
    // Whether bytes taken from the socket wait to be read, decrypted or read ahead; the socket
    // announces its own.
    bool inputWaiting() const;
    // The socket announces what arrives only while something is to be read: a header being
    // collected or a body being stored.
    void updateReading();
    // A TLS session the peer broke: the alert that says why leaves first, then the connection
    // goes, from the event loop, so that no reply ends twice.
    void dropFailedSession();
    void handshakeStepped();
    // Makes the buffer, unless it is there.
    void holdBuffer();
    // Makes the buffer hold at least `size` bytes, keeping what it holds.
    void growBuffer(int size);
    // Reads what the socket holds into the free end of the buffer.
    qint64 takeFromSocket();
    bool headerIsComplete();
    void readHeader(int end);
    // Decodes the chunked body bytes from `from` to the end of the buffer in place; bytes after
    // the body's end stay behind it, as the start of the next request.
    void decodeBuffered(int from);
    void skipUnreadBody();
    void continueSave();
    bool storeBodyBytes(const char *data, qint64 n);
    void finishSave(SaveResult result);
    qint64 queuedBytes() const;
    // One pass of a file transfer; true when the transfer is complete.
    bool sendCopies();
    // A small file on a plain connection, sent with its header; false when that does not apply.
    bool sendSmallWithHeader(const QByteArray &header, qint64 length);
    // The next bytes of the file being sent, at most `max`; 0 at its end, -1 on a failure.
    qint64 readSource(char *data, qint64 max);
    bool sendWithoutCopy();
    void finishSend();
    void stopSending();
    void stopZeroCopy();
    void socketDisconnected();
    // Restarts the clock of the request being waited for; `progressed`: header bytes just came.
    void watchRequest(bool progressed);
    // The connection goes when `ms` pass before stopWatching().
    void watchFor(qint64 ms);
    void stopWatching();
    void watchBody();

    // Hands what arrives to the channel by a call, not a signal: one signal less per request.
    class ChannelSocket : public StreamSocket
    {
    public:
        explicit ChannelSocket(Channel *channel) : channel(channel) {}

    protected:
        void bytesArrived() override { channel->readyRead(); }

    private:
        Channel *channel;
    };

    TrafficCounters *traffic = nullptr;
    qint64 exchangeSent = 0;
    int answerStatus = 0;
    qint64 answerBodyFrom = 0; // where the answer's body starts among the bytes of the exchange
    bool keepAlive = false;
    ChannelSocket socket{this};
    std::unique_ptr<TlsSession> tls;
    int readPos = 0;
    int fill = 0;
    std::unique_ptr<char[]> buffer; // while a request is collected or served
    int capacity = 0;               // of the buffer
    QPointer<QFile> saveTarget;
    FileDescriptor sendSource;
    qint64 remaining = 0;
    QByteArray boundary;
    QByteArray tail;
    bool headerComplete = false;

    // Where the current request ends: its blank line and the body its Content-Length announced,
    // or its chunks, which are decoded in the buffer as they come. Bytes after it are the next
    // request on the connection and survive end(); body bytes that no reply read are skipped,
    // so they are never taken for a request.
    HeaderFields fields;
    ChunkedDecoder chunks;
    bool headerFound = false;
    int headerScanned = 0; // where the last line, still incomplete, of a header being collected starts
    int headerEnd = 0; // may move below 0 once lineAvailable() makes room in a served request
    qint64 bodyLength = 0; // of a chunked body: the data decoded so far
    qint64 bodyReadFromSocket = 0;
    qint64 skipFromSocket = 0;

    qint64 sendStart = 0;
    qint64 sendAllowed = 0; // 0 = up to the end of the file
    qint64 sendCount = 0;
    ZeroCopySender *zeroCopy = nullptr; // while a file goes to a plain connection without copies
    bool sending = false; // a pass of sendFile() runs
    bool bodyDiscarded = false;
    bool readingHeld = false; // the next request waits until the peer takes the answers queued
    bool peerFinished = false; // the peer sends nothing more
    RequestTimeouts timeouts = DefaultTimeouts;
    // Restarting a timer for every request costs more than the request's own work on a busy
    // connection, so the timer runs on: when it fires before the deadline it is set again for
    // the rest, and without a deadline it stops. It also bounds how long a closing connection
    // lingers for a peer that does not take the last answer.
    QBasicTimer requestTimer;
    QDeadlineTimer requestDeadline{QDeadlineTimer::Forever};
    QDeadlineTimer requestTimerDue; // when requestTimer fires, while it runs
    QElapsedTimer headerClock; // since the first byte of the header being collected
};

#endif

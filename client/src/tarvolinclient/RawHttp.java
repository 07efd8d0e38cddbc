// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.ByteArrayOutputStream;
import java.io.Closeable;
import java.io.EOFException;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.net.SocketException;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import javax.net.ssl.SSLException;
import javax.net.ssl.SSLParameters;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.SSLSocketFactory;

/**
 * One HTTP/1.1 exchange per connection, over a plain or a TLS socket. HttpURLConnection refuses
 * PROPFIND, MKCOL, COPY and MOVE, and the server's answer to the listing protocol has no status
 * line at all, so every request goes through here in the same way.
 */
final class RawHttp {
    private static final int CONNECT_TIMEOUT_MS = 10000;
    private static final int READ_TIMEOUT_MS = 60000;
    private static final int MAX_LINE = 8192;
    private static final int MAX_HEADER_LINES = 100;

    private final String host;
    private final int port;
    private final String hostHeader;
    private final SSLSocketFactory tls;

    /** `tls` is null for http. */
    RawHttp(URI base, SSLSocketFactory tls) {
        String name = base.getHost();
        this.host = name.startsWith("[") ? name.substring(1, name.length() - 1) : name;
        int defaultPort = tls == null ? 80 : 443;
        this.port = base.getPort() < 0 ? defaultPort : base.getPort();
        this.hostHeader = port == defaultPort ? name : name + ":" + port;
        this.tls = tls;
    }

    /**
     * Sends one request and reads the answer's head. `body` (null for none) supplies exactly
     * `length` bytes. The caller closes the answer.
     */
    Answer exchange(String method, String target, List<String> headerLines, InputStream body, long length)
            throws IOException {
        StringBuilder head = new StringBuilder(256);
        head.append(method).append(' ').append(oneLine(target)).append(" HTTP/1.1\r\n");
        head.append("Host: ").append(hostHeader).append("\r\n");
        for (String line : headerLines) {
            head.append(oneLine(line)).append("\r\n");
        }
        if (body != null) {
            head.append("Content-Length: ").append(length).append("\r\n");
        }
        head.append("Connection: close\r\n\r\n");
        Socket socket = open();
        try {
            OutputStream out = new BufferedOutputStream(socket.getOutputStream(), 65536);
            out.write(head.toString().getBytes(StandardCharsets.UTF_8));
            try {
                if (body != null) {
                    copy(body, out, length);
                }
                out.flush();
            } catch (SocketException | SSLException sending) {
                return answerAfterRefusal(socket, sending);
            }
            return new Answer(socket);
        } catch (IOException | RuntimeException e) {
            socket.close();
            throw e;
        }
    }

    /**
     * A server that refuses an upload answers at once and may close before the body is through:
     * its answer then says more than the broken write.
     */
    private static Answer answerAfterRefusal(Socket socket, IOException sending) throws IOException {
        try {
            return new Answer(socket);
        } catch (IOException unreadable) {
            throw sending;
        }
    }

    /** Copies exactly `length` bytes; fewer in `from` is an error. */
    static void copy(InputStream from, OutputStream to, long length) throws IOException {
        byte[] chunk = new byte[65536];
        long left = length;
        while (left > 0) {
            int n = from.read(chunk, 0, (int) Math.min(chunk.length, left));
            if (n < 0) {
                throw new EOFException("the data ended " + left + " bytes early");
            }
            to.write(chunk, 0, n);
            left -= n;
        }
    }

    /** A line break inside a value would start a header line of its own. */
    private static String oneLine(String text) {
        if (text.indexOf('\r') >= 0 || text.indexOf('\n') >= 0) {
            throw new IllegalArgumentException("a request line or header holds a line break");
        }
        return text;
    }

    private Socket open() throws IOException {
        Socket plain = new Socket();
        try {
            plain.connect(new InetSocketAddress(host, port), CONNECT_TIMEOUT_MS);
            plain.setSoTimeout(READ_TIMEOUT_MS);
            if (tls == null) {
                return plain;
            }
            SSLSocket secure = (SSLSocket) tls.createSocket(plain, host, port, true);
            SSLParameters parameters = secure.getSSLParameters();
            parameters.setEndpointIdentificationAlgorithm("HTTPS");
            secure.setSSLParameters(parameters);
            secure.startHandshake();
            return secure;
        } catch (IOException | RuntimeException e) {
            plain.close();
            throw e;
        }
    }

    /**
     * The answer to one request: a status line with its headers, or (the listing protocol) none,
     * in which case the whole stream is the body. The body ends with Content-Length or with the
     * connection.
     */
    static final class Answer implements Closeable {
        private final Socket socket;
        private final Map<String, String> headers = new HashMap<>();
        private final boolean hasStatusLine;
        private final int status;
        private final String reason;
        private final InputStream body;

        private Answer(Socket socket) throws IOException {
            this.socket = socket;
            BufferedInputStream in = new BufferedInputStream(socket.getInputStream(), 65536);
            byte[] start = new byte[5];
            in.mark(start.length);
            int got = readUpTo(in, start);
            in.reset();
            hasStatusLine = got == start.length && new String(start, StandardCharsets.US_ASCII).equals("HTTP/");
            if (!hasStatusLine) {
                status = 0;
                reason = "";
                body = in;
                return;
            }
            String line = readLine(in);
            String[] parts = line.split(" ", 3);
            if (parts.length < 2) {
                throw new IOException("the server's status line is malformed");
            }
            try {
                status = Integer.parseInt(parts[1]);
            } catch (NumberFormatException e) {
                throw new IOException("the server's status line is malformed");
            }
            reason = parts.length > 2 ? parts[2] : "";
            readHeaders(in);
            if (header("transfer-encoding") != null) {
                throw new IOException("the server sent a transfer encoding this client does not read");
            }
            long length = contentLength();
            body = length < 0 ? in : new Bounded(in, length);
        }

        boolean hasStatusLine() {
            return hasStatusLine;
        }

        int status() {
            return status;
        }

        String reason() {
            return reason;
        }

        boolean isSuccess() {
            return status >= 200 && status < 300;
        }

        /** The value of a header (name in any case), or null. */
        String header(String name) {
            return headers.get(name.toLowerCase(Locale.ROOT));
        }

        /** -1 when the answer does not say. */
        long contentLength() throws IOException {
            String value = header("content-length");
            if (value == null) {
                return -1;
            }
            try {
                long length = Long.parseLong(value.trim());
                if (length < 0) {
                    throw new NumberFormatException();
                }
                return length;
            } catch (NumberFormatException e) {
                throw new IOException("the server sent a malformed Content-Length");
            }
        }

        InputStream body() {
            return body;
        }

        /** The whole body, refused when it is larger than `limit` bytes. */
        byte[] readBody(int limit) throws IOException {
            ByteArrayOutputStream all = new ByteArrayOutputStream();
            byte[] chunk = new byte[16384];
            for (int n; (n = body.read(chunk)) >= 0; ) {
                if (all.size() + n > limit) {
                    throw new IOException("the server's answer is larger than " + limit + " bytes");
                }
                all.write(chunk, 0, n);
            }
            return all.toByteArray();
        }

        @Override
        public void close() throws IOException {
            socket.close();
        }

        private void readHeaders(InputStream in) throws IOException {
            for (int count = 0; ; ++count) {
                String line = readLine(in);
                if (line.isEmpty()) {
                    return;
                }
                if (count == MAX_HEADER_LINES) {
                    throw new IOException("the server sent too many header lines");
                }
                int colon = line.indexOf(':');
                if (colon > 0) {
                    headers.put(line.substring(0, colon).trim().toLowerCase(Locale.ROOT), line.substring(colon + 1).trim());
                }
            }
        }

        private static int readUpTo(InputStream in, byte[] into) throws IOException {
            int got = 0;
            while (got < into.length) {
                int n = in.read(into, got, into.length - got);
                if (n < 0) {
                    break;
                }
                got += n;
            }
            return got;
        }

        /** One header line without its end; the end of the stream inside the head is an error. */
        private static String readLine(InputStream in) throws IOException {
            ByteArrayOutputStream line = new ByteArrayOutputStream(128);
            for (int c; (c = in.read()) != '\n'; ) {
                if (c < 0) {
                    throw new EOFException("the server closed the connection inside the answer's head");
                }
                if (line.size() == MAX_LINE) {
                    throw new IOException("the server sent a header line longer than " + MAX_LINE + " bytes");
                }
                line.write(c);
            }
            String text = new String(line.toByteArray(), StandardCharsets.ISO_8859_1);
            return text.endsWith("\r") ? text.substring(0, text.length() - 1) : text;
        }
    }

    /** The body of an answer with a Content-Length: ends there, and early ends are errors. */
    private static final class Bounded extends FilterInputStream {
        private long left;

        Bounded(InputStream in, long length) {
            super(in);
            left = length;
        }

        @Override
        public int read() throws IOException {
            byte[] one = new byte[1];
            return read(one, 0, 1) < 0 ? -1 : one[0] & 0xff;
        }

        @Override
        public int read(byte[] into, int offset, int length) throws IOException {
            if (left == 0) {
                return -1;
            }
            int n = super.read(into, offset, (int) Math.min(length, left));
            if (n < 0) {
                throw new EOFException("the connection ended " + left + " bytes before the announced end");
            }
            left -= n;
            return n;
        }

        @Override
        public long skip(long n) throws IOException {
            long skipped = super.skip(Math.min(n, left));
            left -= skipped;
            return skipped;
        }

        @Override
        public int available() throws IOException {
            return (int) Math.min(super.available(), left);
        }

        @Override
        public boolean markSupported() {
            return false;
        }
    }
}

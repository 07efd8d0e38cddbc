// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.net.ssl.SSLSocketFactory;

/**
 * The server as this client uses it: listings, searches, file information and the preview
 * switch through the listing protocol (PROPFIND with the User-Agent "mc"), files and folders
 * through GET and the WebDAV methods. Paths are the share's, starting with "/"; a folder's
 * ends with "/". Every request carries the session cookie and the credentials of the start.
 */
final class FileServer {
    /** Thumbnail references start with it; alone it means the thumbnail is still being made. */
    static final String THUMBNAIL_PREFIX = "/_t/";

    private static final int MAX_LISTING = 256 << 20;
    private static final int MAX_PICTURE = 64 << 20;
    private static final int MAX_REPORT = 16 << 20;
    private static final Pattern COPY_RESULT =
            Pattern.compile("<href>([^<]*)</href>\\s*<status>HTTP/1\\.[01] (\\d{3})([^<]*)</status>");

    private final RawHttp http;
    private final String base;
    private final List<String> identity = new ArrayList<>();

    private FileServer(StartParameters start, SSLSocketFactory tls) {
        http = new RawHttp(start.base(), tls);
        base = start.base().toASCIIString();
        // Exactly "mc": the server answers the listing protocol to it and lets its PUT replace a file.
        identity.add("User-Agent: mc");
        addIfGiven(identity, start.cookieLine());
        addIfGiven(identity, start.authorizationLine());
    }

    /** `prompt` decides about a certificate the system does not trust (https only). */
    static FileServer connect(StartParameters start, ServerTrust.Prompt prompt) throws GeneralSecurityException {
        return new FileServer(start, start.isSecure() ? new ServerTrust(prompt).socketFactory() : null);
    }

    List<Entry> list(String folder) throws IOException {
        return search(folder, new SearchQuery());
    }

    List<Entry> search(String folder, SearchQuery query) throws IOException {
        return RecordParser.listing(protocol(asFolder(folder), query.items()));
    }

    /** A file's size, time and preview reference; null when it does not exist. */
    Entry info(String file) throws IOException {
        return RecordParser.file(file, protocol(file, Collections.<String[]>emptyList()));
    }

    /** The entry at `path` as its folder lists it (telling files from folders); null when missing. */
    Entry find(String path) throws IOException {
        String plain = withoutSlash(path);
        if (plain.equals("/")) {
            return Entry.folder("/", 0);
        }
        String folder = plain.substring(0, plain.lastIndexOf('/') + 1);
        for (Entry entry : list(folder)) {
            if (withoutSlash(entry.path()).equals(plain)) {
                return entry;
            }
        }
        return null;
    }

    /** Switches the server's previews for every client of its profile. */
    void setPreviews(boolean on) throws IOException {
        List<String[]> item = Collections.singletonList(new String[] {"i", on ? "1" : "0"});
        if (!protocol("/", item).isEmpty()) {
            throw new IOException("the server did not take the preview switch");
        }
    }

    /** The whole of a small resource, such as a preview picture. */
    byte[] fetch(String path) throws IOException {
        try (RawHttp.Answer answer = http.exchange("GET", encodePath(path), identity, null, 0)) {
            if (!answer.hasStatusLine() || answer.status() != 200) {
                throw ServerError.of(answer);
            }
            return answer.readBody(MAX_PICTURE);
        }
    }

    void download(String file, OutputStream to) throws IOException {
        try (RawHttp.Answer answer = http.exchange("GET", encodePath(file), identity, null, 0)) {
            if (!answer.hasStatusLine() || answer.status() != 200) {
                throw ServerError.of(answer);
            }
            long length = answer.contentLength();
            if (length < 0) {
                throw new IOException("the server did not say how long " + file + " is");
            }
            RawHttp.copy(answer.body(), to, length);
        }
    }

    /** Stores `length` bytes of `data` as `file`, replacing a file of that name. */
    void upload(InputStream data, long length, String file) throws IOException {
        done(http.exchange("PUT", encodePath(file), identity, data, length));
    }

    /** Creates the folder and any missing parents; an existing folder is no error. */
    void makeFolder(String folder) throws IOException {
        done(http.exchange("MKCOL", encodePath(withoutSlash(folder)), identity, null, 0));
    }

    /** Removes a file, or a folder with everything in it. */
    void delete(String path) throws IOException {
        done(http.exchange("DELETE", encodePath(withoutSlash(path)), identity, null, 0));
    }

    /** Copies a file or a whole folder; `overwrite` lets it replace files at the destination. */
    void copy(String from, String to, boolean overwrite) throws IOException {
        List<String> headers = withDestination(to);
        headers.add("Overwrite: " + (overwrite ? "T" : "F"));
        try (RawHttp.Answer answer = http.exchange("COPY", encodePath(withoutSlash(from)), headers, null, 0)) {
            check(answer);
            if (answer.status() == 207) {
                checkEachCopy(new String(answer.readBody(MAX_REPORT), StandardCharsets.UTF_8));
            }
        }
    }

    /** Moves or renames; the server refuses when something exists at the destination. */
    void move(String from, String to) throws IOException {
        List<String> headers = withDestination(to);
        headers.add("Overwrite: F");
        done(http.exchange("MOVE", encodePath(withoutSlash(from)), headers, null, 0));
    }

    /** `path` percent-encoded as UTF-8 for a request line; "/" stays. */
    static String encodePath(String path) {
        return encode(path, true);
    }

    /** The folder form of a path: it ends with "/". */
    static String asFolder(String path) {
        return path.endsWith("/") ? path : path + "/";
    }

    /** A path without the "/" that marks a folder; the root stays "/". */
    static String withoutSlash(String path) {
        return path.length() > 1 && path.endsWith("/") ? path.substring(0, path.length() - 1) : path;
    }

    private String protocol(String path, List<String[]> items) throws IOException {
        StringBuilder target = new StringBuilder(encodePath(path));
        for (String[] item : items) {
            target.append(target.indexOf("?") < 0 ? '?' : '&')
                    .append(item[0]).append('=').append(encode(item[1], false));
        }
        try (RawHttp.Answer answer = http.exchange("PROPFIND", target.toString(), identity, null, 0)) {
            // The protocol's answer is bare lines: a status line means the request was not served.
            if (answer.hasStatusLine()) {
                throw ServerError.of(answer);
            }
            return new String(answer.readBody(MAX_LISTING), StandardCharsets.UTF_8);
        }
    }

    private List<String> withDestination(String to) {
        List<String> headers = new ArrayList<>(identity);
        headers.add("Destination: " + base + encodePath(withoutSlash(to)).substring(1));
        return headers;
    }

    private static void done(RawHttp.Answer answer) throws IOException {
        try {
            check(answer);
        } finally {
            answer.close();
        }
    }

    private static void check(RawHttp.Answer answer) throws IOException {
        if (!answer.hasStatusLine()) {
            throw new IOException("the server's answer has no status line");
        }
        if (!answer.isSuccess() || ServerError.isLoginPage(answer)) {
            throw ServerError.of(answer);
        }
    }

    private static void checkEachCopy(String report) throws ServerError {
        StringBuilder failed = new StringBuilder();
        Matcher result = COPY_RESULT.matcher(report);
        while (result.find()) {
            if (!result.group(2).startsWith("2")) {
                failed.append("\n  ").append(result.group(1)).append(": ").append(result.group(2)).append(result.group(3));
            }
        }
        if (failed.length() > 0) {
            throw new ServerError("some files were not copied:" + failed);
        }
    }

    private static void addIfGiven(List<String> lines, String line) {
        if (line != null) {
            lines.add(line);
        }
    }

    private static String encode(String text, boolean keepSlash) {
        StringBuilder out = new StringBuilder(text.length() + 16);
        for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
            int c = b & 0xff;
            boolean unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
            if (unreserved) {
                out.append((char) c);
            } else {
                out.append('%').append(Character.toUpperCase(Character.forDigit(c >> 4, 16)))
                        .append(Character.toUpperCase(Character.forDigit(c & 15, 16)));
            }
        }
        return out.toString();
    }
}

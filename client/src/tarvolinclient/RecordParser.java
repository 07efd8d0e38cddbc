// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.io.IOException;
import java.util.ArrayList;
import java.util.List;

/**
 * Reads the listing protocol's answers. A listing is a run of records, each line ended by CR LF:
 * a folder is two lines (its path ending with "/", its time), a file four (path, size, time,
 * preview reference, the last possibly empty); an empty line where a record would start ends
 * it. A single file's answer is its three lines without a path, or one empty line when the path
 * does not exist.
 */
final class RecordParser {
    private final String[] lines;
    private int next;

    private RecordParser(String text) {
        lines = text.split("\r\n", -1);
    }

    static List<Entry> listing(String text) throws IOException {
        RecordParser parser = new RecordParser(text);
        List<Entry> entries = new ArrayList<>();
        for (String path = parser.line(); !path.isEmpty(); path = parser.line()) {
            if (!path.startsWith("/")) {
                throw new IOException("the listing holds a record without a path: " + path);
            }
            if (path.endsWith("/")) {
                entries.add(Entry.folder(path, parser.number()));
            } else {
                long size = parser.number();
                long modified = parser.number();
                entries.add(Entry.file(path, size, modified, parser.line()));
            }
        }
        parser.expectEnd();
        return entries;
    }

    /** The file at `path`, or null when the server says it does not exist. */
    static Entry file(String path, String text) throws IOException {
        if (text.equals("\r\n")) {
            return null;
        }
        RecordParser parser = new RecordParser(text);
        long size = parser.number();
        long modified = parser.number();
        Entry entry = Entry.file(path, size, modified, parser.line());
        parser.expectEnd();
        return entry;
    }

    private String line() throws IOException {
        // The last piece after the final CR LF is always empty; reaching it means the text was cut.
        if (next >= lines.length - 1) {
            throw new IOException("the server's answer ends inside a record");
        }
        return lines[next++];
    }

    private long number() throws IOException {
        String text = line();
        try {
            return Long.parseLong(text);
        } catch (NumberFormatException e) {
            throw new IOException("the server's answer holds \"" + text + "\" where a number belongs");
        }
    }

    private void expectEnd() throws IOException {
        if (next != lines.length - 1 || !lines[next].isEmpty()) {
            throw new IOException("the server's answer goes on after its end");
        }
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

/** One record of a listing: a folder (its path ends with "/") or a file with its size and preview. */
final class Entry {
    private final String path;
    private final long size;
    private final long modified;
    private final String preview;

    /** A folder: `path` ends with "/"; it has no size and no preview. */
    static Entry folder(String path, long modified) {
        return new Entry(path, -1, modified, "");
    }

    static Entry file(String path, long size, long modified, String preview) {
        return new Entry(path, size, modified, preview);
    }

    private Entry(String path, long size, long modified, String preview) {
        this.path = path;
        this.size = size;
        this.modified = modified;
        this.preview = preview;
    }

    String path() {
        return path;
    }

    boolean isFolder() {
        return path.endsWith("/");
    }

    /** The last path segment, without the folder's "/". */
    String name() {
        String trimmed = isFolder() ? path.substring(0, path.length() - 1) : path;
        return trimmed.substring(trimmed.lastIndexOf('/') + 1);
    }

    /** Bytes; -1 for a folder. */
    long size() {
        return size;
    }

    /** Seconds since 1970-01-01 UTC. */
    long modified() {
        return modified;
    }

    /** The server's picture reference: empty, a picture path, "/_t/" (being made) or "/_t/" + path. */
    String preview() {
        return preview;
    }

    boolean isPreviewPending() {
        return preview.equals(FileServer.THUMBNAIL_PREFIX);
    }
}

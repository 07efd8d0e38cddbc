// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;

/**
 * Copies files and whole folders between this machine and the share. A download goes to a
 * ".part" file beside the target first, so a broken transfer never destroys a local file.
 */
final class Transfers {
    private final FileServer server;

    Transfers(FileServer server) {
        this.server = server;
    }

    /** The file or folder at `remote` becomes `local`; a folder's files keep their places below it. */
    void download(String remote, File local) throws IOException {
        Entry entry = server.find(remote);
        if (entry == null) {
            throw new ServerError(remote + " does not exist on the server");
        }
        if (!entry.isFolder()) {
            downloadFile(entry.path(), local);
            return;
        }
        makeLocalFolder(local);
        String folder = entry.path();
        for (Entry file : server.search(folder, new SearchQuery().recursive(true))) {
            File target = new File(local, below(folder, file.path()));
            makeLocalFolder(target.getParentFile());
            downloadFile(file.path(), target);
        }
    }

    /** `local`, a file or a folder with everything in it, becomes `remote`, replacing files there. */
    void upload(File local, String remote) throws IOException {
        if (Files.isSymbolicLink(local.toPath()) && local.isDirectory()) {
            return; // a linked folder can hold its own parent: following it would never end
        }
        if (!local.isDirectory()) {
            try (InputStream in = new FileInputStream(local)) {
                server.upload(in, local.length(), FileServer.withoutSlash(remote));
            }
            return;
        }
        String folder = FileServer.asFolder(remote);
        server.makeFolder(folder);
        File[] children = local.listFiles();
        if (children == null) {
            throw new IOException("cannot read the folder " + local);
        }
        Arrays.sort(children);
        for (File child : children) {
            upload(child, folder + child.getName());
        }
    }

    private void downloadFile(String remote, File local) throws IOException {
        File part = new File(local.getPath() + ".part");
        try (OutputStream out = new FileOutputStream(part)) {
            server.download(remote, out);
        } catch (IOException | RuntimeException e) {
            part.delete();
            throw e;
        }
        Files.move(part.toPath(), local.toPath(), StandardCopyOption.REPLACE_EXISTING);
    }

    /**
     * The part of `path` below `folder`, refused when the server names anything outside it:
     * a listing must not be able to place a file anywhere but in the chosen local folder.
     */
    private static String below(String folder, String path) throws IOException {
        if (!path.startsWith(folder) || path.length() == folder.length()) {
            throw new IOException("the server listed " + path + " outside " + folder);
        }
        String rest = path.substring(folder.length());
        for (String segment : rest.split("/", -1)) {
            if (segment.isEmpty() || segment.equals(".") || segment.equals("..")) {
                throw new IOException("the server listed the unusable path " + path);
            }
        }
        return rest;
    }

    private static void makeLocalFolder(File folder) throws IOException {
        if (!folder.isDirectory() && !folder.mkdirs()) {
            throw new IOException("cannot create the folder " + folder);
        }
    }
}

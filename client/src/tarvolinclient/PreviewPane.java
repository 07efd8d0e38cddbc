// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.awt.Dimension;
import java.awt.Image;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import javax.imageio.ImageIO;
import javax.swing.ImageIcon;
import javax.swing.JLabel;
import javax.swing.SwingConstants;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

/**
 * The preview of the selected file, as the server's preview reference names it. A thumbnail
 * still being made is asked for again once a second for a while. Used on the Swing thread;
 * the pictures load on a thread of its own, and a result that arrives after the selection
 * changed is dropped.
 */
@SuppressWarnings("serial")
final class PreviewPane extends JLabel {
    private static final int SIDE = 320;
    private static final int ASK_AGAIN_MS = 1000;
    private static final int TIMES_TO_ASK = 30;

    private final FileServer server;
    private final ExecutorService loader = Executors.newSingleThreadExecutor(task -> {
        Thread thread = new Thread(task, "preview");
        thread.setDaemon(true);
        return thread;
    });
    private int selection;

    PreviewPane(FileServer server) {
        super("", SwingConstants.CENTER);
        this.server = server;
        setPreferredSize(new Dimension(SIDE, SIDE));
    }

    /** `entry` null or without a preview clears the pane. */
    void show(Entry entry) {
        ++selection;
        setIcon(null);
        setText("");
        if (entry != null && !entry.preview().isEmpty()) {
            load(entry, selection, TIMES_TO_ASK);
        }
    }

    private void load(Entry entry, int forSelection, int timesLeft) {
        if (forSelection != selection || entry == null) {
            return;
        }
        if (!entry.isPreviewPending()) {
            setText("Loading the preview...");
            loader.execute(() -> {
                Image picture = picture(entry.preview());
                SwingUtilities.invokeLater(() -> showPicture(picture, forSelection));
            });
            return;
        }
        setText(timesLeft > 0 ? "The thumbnail is being made..." : "The thumbnail is not ready yet.");
        if (timesLeft == 0) {
            return;
        }
        Timer later = new Timer(ASK_AGAIN_MS, tick -> loader.execute(() -> {
            Entry again = info(entry.path());
            SwingUtilities.invokeLater(() -> load(again, forSelection, timesLeft - 1));
        }));
        later.setRepeats(false);
        later.start();
    }

    private void showPicture(Image picture, int forSelection) {
        if (forSelection != selection) {
            return;
        }
        setText(picture == null ? "No preview" : "");
        setIcon(picture == null ? null : new ImageIcon(picture));
    }

    private Entry info(String path) {
        try {
            return server.info(path);
        } catch (IOException e) {
            return null;
        }
    }

    /** The picture scaled to fit the pane; null when it cannot be had. */
    private Image picture(String reference) {
        try {
            BufferedImage image = ImageIO.read(new ByteArrayInputStream(server.fetch(reference)));
            if (image == null) {
                return null;
            }
            double scale = Math.min(1.0, (double) SIDE / Math.max(image.getWidth(), image.getHeight()));
            int width = Math.max(1, (int) (image.getWidth() * scale));
            int height = Math.max(1, (int) (image.getHeight() * scale));
            return scale == 1.0 ? image : image.getScaledInstance(width, height, Image.SCALE_SMOOTH);
        } catch (IOException e) {
            return null;
        }
    }
}

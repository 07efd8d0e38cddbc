// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.applet.Applet;
import java.awt.BorderLayout;
import java.awt.GraphicsEnvironment;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.io.UnsupportedEncodingException;
import java.net.URI;
import java.net.URISyntaxException;
import java.net.URL;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingUtilities;
import javax.swing.WindowConstants;

/**
 * The file manager's start: as an applet in the server's page (parameters Cookie, Path, Token;
 * the page's script fits it to the browser window with setSize), as a program in a window
 * (arguments URL=, Cookie=, Path=, Token=, as the launch descriptor passes them, or Aut= as a
 * person types them) or, with a command among the arguments, on the command line.
 */
@SuppressWarnings({"removal", "deprecation", "serial"})
public final class TarvolinApplet extends Applet {
    @Override
    public void init() {
        setLayout(new BorderLayout());
        try {
            StartParameters start = StartParameters.from(this::getParameter, pageServer(getDocumentBase()));
            add(new FileManagerPanel(start), BorderLayout.CENTER);
        } catch (IllegalArgumentException e) {
            add(new JLabel(e.getMessage()), BorderLayout.CENTER);
        }
    }

    /** Called by the page on load and on every resize of the browser window. */
    @Override
    public void setSize(int width, int height) {
        super.setSize(width, height);
        validate();
    }

    public static void main(String[] args) throws UnsupportedEncodingException {
        // Paths are UTF-8 whatever the locale says.
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true, "UTF-8");
        PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, "UTF-8");
        CommandLine line;
        try {
            line = CommandLine.parse(args);
            if (!line.hasCommand()) {
                StartParameters start = line.startParameters();
                if (GraphicsEnvironment.isHeadless()) {
                    err.println("tarvolinclient: no display for the window; give a command (see --help)");
                    System.exit(CommandLine.USAGE);
                }
                SwingUtilities.invokeLater(() -> openWindow(start));
                return;
            }
        } catch (IllegalArgumentException e) {
            err.println("tarvolinclient: " + e.getMessage());
            System.exit(CommandLine.USAGE);
            return;
        }
        System.exit(line.run(out, err));
    }

    private static void openWindow(StartParameters start) {
        JFrame frame = new JFrame("Tarvolin");
        frame.setDefaultCloseOperation(WindowConstants.EXIT_ON_CLOSE);
        frame.setContentPane(new FileManagerPanel(start));
        frame.setSize(1000, 700);
        frame.setLocationByPlatform(true);
        frame.setVisible(true);
    }

    /** The applet comes from the server it manages: its page's scheme, host and port. */
    private static URI pageServer(URL page) {
        try {
            return new URI(page.getProtocol(), null, page.getHost(), page.getPort(), "/", null, null);
        } catch (URISyntaxException e) {
            throw new IllegalArgumentException("the page address is unusable: " + page);
        }
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.awt.FlowLayout;
import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import javax.swing.JButton;
import javax.swing.JCheckBox;
import javax.swing.JFileChooser;
import javax.swing.JOptionPane;
import javax.swing.JPanel;

/** The buttons below the entries and the questions they ask before their requests go out. */
@SuppressWarnings("serial")
final class ActionBar extends JPanel {
    /** What the buttons need of the window. */
    interface Window {
        List<Entry> selected();

        /** The shown folder, ending with "/". */
        String folder();

        boolean isListed(String name);

        /** Runs the requests on the window's request thread, then lists the folder again. */
        void perform(String doing, Requests requests);
    }

    /** A few requests whose outcome the folder's new listing shows. */
    interface Requests {
        void run() throws IOException;
    }

    private final Window window;
    private final FileServer server;
    private final Transfers transfers;
    private final JCheckBox previews = new JCheckBox("Previews");

    ActionBar(Window window, FileServer server) {
        super(new FlowLayout(FlowLayout.LEFT));
        this.window = window;
        this.server = server;
        transfers = new Transfers(server);
        add(button("Download...", this::download));
        add(button("Upload...", this::upload));
        add(button("New folder...", this::makeFolder));
        add(button("Rename...", this::rename));
        add(button("Copy to...", () -> copyOrMove(false)));
        add(button("Move to...", () -> copyOrMove(true)));
        add(button("Delete", this::delete));
        add(previews);
        previews.setToolTipText("Switches the server's previews for all its users");
        previews.addActionListener(event -> {
            boolean on = previews.isSelected();
            window.perform("Switching the previews", () -> server.setPreviews(on));
        });
    }

    /** Only a server with previews on sends preview references, so a listing with one shows them on. */
    void notice(List<Entry> listed) {
        for (Entry entry : listed) {
            if (!entry.preview().isEmpty()) {
                previews.setSelected(true);
            }
        }
    }

    static JButton button(String text, Runnable action) {
        JButton button = new JButton(text);
        button.addActionListener(event -> action.run());
        return button;
    }

    private void download() {
        List<Entry> chosen = window.selected();
        if (chosen.isEmpty()) {
            return;
        }
        JFileChooser chooser = new JFileChooser();
        chooser.setFileSelectionMode(JFileChooser.DIRECTORIES_ONLY);
        chooser.setDialogTitle("Download into");
        if (chooser.showSaveDialog(this) != JFileChooser.APPROVE_OPTION) {
            return;
        }
        File into = chooser.getSelectedFile();
        List<Entry> wanted = new ArrayList<>();
        for (Entry entry : chosen) {
            if (!new File(into, entry.name()).exists() || confirm("Replace " + entry.name() + " in " + into + "?")) {
                wanted.add(entry);
            }
        }
        window.perform("Downloading to " + into, () -> {
            for (Entry entry : wanted) {
                transfers.download(entry.path(), new File(into, entry.name()));
            }
        });
    }

    private void upload() {
        String into = window.folder();
        JFileChooser chooser = new JFileChooser();
        chooser.setFileSelectionMode(JFileChooser.FILES_AND_DIRECTORIES);
        chooser.setMultiSelectionEnabled(true);
        chooser.setDialogTitle("Upload to " + into);
        if (chooser.showOpenDialog(this) != JFileChooser.APPROVE_OPTION) {
            return;
        }
        List<File> wanted = new ArrayList<>();
        for (File file : chooser.getSelectedFiles()) {
            if (!window.isListed(file.getName()) || confirm("Replace " + file.getName() + " on the server?")) {
                wanted.add(file);
            }
        }
        window.perform("Uploading", () -> {
            for (File file : wanted) {
                transfers.upload(file, into + file.getName());
            }
        });
    }

    private void makeFolder() {
        String name = askName("Name of the new folder:", "");
        if (name != null) {
            String created = window.folder() + name;
            window.perform("Creating " + created, () -> server.makeFolder(created));
        }
    }

    private void rename() {
        List<Entry> chosen = window.selected();
        if (chosen.size() != 1) {
            JOptionPane.showMessageDialog(this, "Select one entry to rename.");
            return;
        }
        Entry entry = chosen.get(0);
        String name = askName("New name of " + entry.name() + ":", entry.name());
        if (name != null) {
            String plain = FileServer.withoutSlash(entry.path());
            String to = plain.substring(0, plain.lastIndexOf('/') + 1) + name;
            window.perform("Renaming " + entry.name(), () -> server.move(entry.path(), to));
        }
    }

    private void copyOrMove(boolean move) {
        List<Entry> chosen = window.selected();
        if (chosen.isEmpty()) {
            return;
        }
        String target = JOptionPane.showInputDialog(this, (move ? "Move" : "Copy") + " to the folder:", window.folder());
        if (target == null) {
            return;
        }
        if (!target.trim().startsWith("/")) {
            JOptionPane.showMessageDialog(this, "A path on the server starts with /.");
            return;
        }
        String into = FileServer.asFolder(target.trim());
        boolean overwrite = !move && confirm("Replace files that already exist in " + into + "?");
        window.perform(move ? "Moving" : "Copying", () -> {
            for (Entry entry : chosen) {
                if (move) {
                    server.move(entry.path(), into + entry.name());
                } else {
                    server.copy(entry.path(), into + entry.name(), overwrite);
                }
            }
        });
    }

    private void delete() {
        List<Entry> chosen = window.selected();
        if (chosen.isEmpty() || !confirm("Delete " + chosen.size() + " entries, folders with all they hold?")) {
            return;
        }
        window.perform("Deleting", () -> {
            for (Entry entry : chosen) {
                server.delete(entry.path());
            }
        });
    }

    private String askName(String question, String initial) {
        Object answer = JOptionPane.showInputDialog(this, question, "Tarvolin", JOptionPane.QUESTION_MESSAGE, null, null,
                initial);
        String name = answer == null ? "" : answer.toString().trim();
        if (name.isEmpty()) {
            return null;
        }
        if (name.contains("/") || name.equals(".") || name.equals("..")) {
            JOptionPane.showMessageDialog(this, "A name cannot hold / nor be . or ..");
            return null;
        }
        return name;
    }

    private boolean confirm(String question) {
        return JOptionPane.showConfirmDialog(this, question, "Tarvolin", JOptionPane.YES_NO_OPTION)
                == JOptionPane.YES_OPTION;
    }
}

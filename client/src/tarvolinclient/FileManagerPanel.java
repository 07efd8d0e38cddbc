// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.awt.BorderLayout;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.io.IOException;
import java.security.GeneralSecurityException;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import javax.swing.BorderFactory;
import javax.swing.JLabel;
import javax.swing.JOptionPane;
import javax.swing.JPanel;
import javax.swing.JScrollPane;
import javax.swing.JSplitPane;
import javax.swing.JTable;
import javax.swing.JTextField;
import javax.swing.ListSelectionModel;
import javax.swing.SwingUtilities;

/**
 * The file manager's window content: the path bar, the search fields, the folder's entries,
 * the preview and the action buttons. Every request runs on one background thread in order,
 * so the window stays responsive and the actions never overlap.
 */
@SuppressWarnings("serial")
final class FileManagerPanel extends JPanel implements ActionBar.Window {
    /** One piece of work for the background thread. */
    private interface Job<T> {
        T run() throws IOException;
    }

    /** What the window does with a job's result, on the Swing thread. */
    private interface Then<T> {
        void accept(T result);
    }

    private final ExecutorService worker = Executors.newSingleThreadExecutor(task -> {
        Thread thread = new Thread(task, "requests");
        thread.setDaemon(true);
        return thread;
    });
    private final FileServer server;
    private final JTextField path = new JTextField();
    private final EntryTableModel entries = new EntryTableModel();
    private final JTable table = new JTable(entries);
    private final SearchPanel search = new SearchPanel(event -> search());
    private final PreviewPane preview;
    private final ActionBar actions;
    private final JLabel status = new JLabel(" ");
    private String folder;

    FileManagerPanel(StartParameters start) {
        super(new BorderLayout());
        try {
            server = FileServer.connect(start, new CertificateDialog(this));
        } catch (GeneralSecurityException e) {
            throw new IllegalArgumentException("TLS is not available in this Java: " + e.getMessage());
        }
        preview = new PreviewPane(server);
        folder = FileServer.asFolder(start.path());

        JPanel pathBar = new JPanel(new BorderLayout());
        pathBar.add(ActionBar.button("Up", this::openParent), BorderLayout.WEST);
        pathBar.add(path, BorderLayout.CENTER);
        pathBar.add(ActionBar.button("Refresh", () -> open(folder)), BorderLayout.EAST);
        path.addActionListener(event -> open(path.getText().trim()));
        JPanel top = new JPanel(new BorderLayout());
        top.add(pathBar, BorderLayout.NORTH);
        top.add(search, BorderLayout.SOUTH);

        table.setSelectionMode(ListSelectionModel.MULTIPLE_INTERVAL_SELECTION);
        table.setAutoCreateRowSorter(true);
        table.getSelectionModel().addListSelectionListener(event -> {
            if (!event.getValueIsAdjusting()) {
                List<Entry> chosen = selected();
                preview.show(chosen.size() == 1 ? chosen.get(0) : null);
            }
        });
        table.addMouseListener(new MouseAdapter() {
            @Override
            public void mouseClicked(MouseEvent event) {
                List<Entry> chosen = selected();
                if (event.getClickCount() == 2 && chosen.size() == 1 && chosen.get(0).isFolder()) {
                    open(chosen.get(0).path());
                }
            }
        });
        preview.setBorder(BorderFactory.createTitledBorder("Preview"));
        add(top, BorderLayout.NORTH);
        JSplitPane middle = new JSplitPane(JSplitPane.HORIZONTAL_SPLIT, new JScrollPane(table), preview);
        middle.setResizeWeight(1.0);
        add(middle, BorderLayout.CENTER);

        actions = new ActionBar(this, server);
        JPanel bottom = new JPanel(new BorderLayout());
        bottom.add(actions, BorderLayout.NORTH);
        bottom.add(status, BorderLayout.SOUTH);
        add(bottom, BorderLayout.SOUTH);
        open(folder);
    }

    private <T> void background(String doing, Job<T> job, Then<T> then) {
        status.setText(doing + "...");
        worker.execute(() -> {
            try {
                T result = job.run();
                SwingUtilities.invokeLater(() -> {
                    status.setText(" ");
                    then.accept(result);
                });
            } catch (IOException | RuntimeException e) {
                SwingUtilities.invokeLater(() -> {
                    status.setText(doing + " failed.");
                    JOptionPane.showMessageDialog(this, doing + " failed: " + e.getMessage(), "Tarvolin",
                            JOptionPane.ERROR_MESSAGE);
                });
            }
        });
    }

    private void open(String target) {
        if (!target.startsWith("/")) {
            JOptionPane.showMessageDialog(this, "A path on the server starts with /.");
            return;
        }
        String shown = FileServer.asFolder(target);
        background("Listing " + shown, () -> server.list(shown), list -> show(shown, list));
    }

    private void show(String shown, List<Entry> list) {
        folder = shown;
        path.setText(shown);
        entries.show(shown, list);
        preview.show(null);
        actions.notice(list);
    }

    private void openParent() {
        String plain = FileServer.withoutSlash(folder);
        open(plain.substring(0, plain.lastIndexOf('/') + 1));
    }

    private void search() {
        SearchQuery query;
        try {
            query = search.query();
        } catch (IllegalArgumentException e) {
            JOptionPane.showMessageDialog(this, e.getMessage());
            return;
        }
        String in = folder;
        background("Searching " + in, () -> server.search(in, query), list -> entries.show(in, list));
    }

    @Override
    public List<Entry> selected() {
        List<Entry> chosen = new ArrayList<>();
        for (int row : table.getSelectedRows()) {
            chosen.add(entries.entry(table.convertRowIndexToModel(row)));
        }
        return chosen;
    }

    @Override
    public String folder() {
        return folder;
    }

    @Override
    public boolean isListed(String name) {
        for (Entry entry : entries.entries()) {
            if (FileServer.withoutSlash(entry.path()).equals(folder + name)) {
                return true;
            }
        }
        return false;
    }

    @Override
    public void perform(String doing, ActionBar.Requests requests) {
        String shown = folder;
        background(doing, () -> {
            requests.run();
            return server.list(shown);
        }, list -> show(shown, list));
    }
}

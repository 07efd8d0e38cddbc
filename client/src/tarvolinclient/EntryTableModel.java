// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.text.DateFormat;
import java.util.ArrayList;
import java.util.Date;
import java.util.List;
import javax.swing.table.AbstractTableModel;

/** The entries of the window's table: name below the shown folder, size and modification time. */
@SuppressWarnings("serial")
final class EntryTableModel extends AbstractTableModel {
    private static final String[] COLUMNS = {"Name", "Size", "Modified"};

    private final DateFormat time = DateFormat.getDateTimeInstance(DateFormat.SHORT, DateFormat.SHORT);
    private List<Entry> entries = new ArrayList<>();
    private String folder = "/";

    void show(String shownFolder, List<Entry> shown) {
        folder = shownFolder;
        entries = shown;
        fireTableDataChanged();
    }

    Entry entry(int row) {
        return entries.get(row);
    }

    List<Entry> entries() {
        return entries;
    }

    @Override
    public int getRowCount() {
        return entries.size();
    }

    @Override
    public int getColumnCount() {
        return COLUMNS.length;
    }

    @Override
    public String getColumnName(int column) {
        return COLUMNS[column];
    }

    @Override
    public Class<?> getColumnClass(int column) {
        return column == 1 ? Long.class : String.class;
    }

    @Override
    public Object getValueAt(int row, int column) {
        Entry entry = entries.get(row);
        switch (column) {
            case 0:
                // A search lists files of subfolders too: they show with their way down.
                return entry.path().startsWith(folder) ? entry.path().substring(folder.length()) : entry.path();
            case 1:
                return entry.isFolder() ? null : entry.size();
            default:
                return time.format(new Date(entry.modified() * 1000));
        }
    }
}

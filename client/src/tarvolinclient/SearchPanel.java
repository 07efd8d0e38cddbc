// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.awt.FlowLayout;
import javax.swing.BoxLayout;
import java.awt.event.ActionListener;
import javax.swing.JButton;
import javax.swing.JCheckBox;
import javax.swing.JComboBox;
import javax.swing.JLabel;
import javax.swing.JPanel;
import javax.swing.JTextField;

/** The search fields of the window: name pattern, sizes, one date test, the whole subtree or not. */
@SuppressWarnings("serial")
final class SearchPanel extends JPanel {
    private static final String[] DATE_TESTS = {"any time", "before", "after", "in the same"};
    private static final String[] UNITS = {"second", "minute", "hour", "month", "year"};

    private final JTextField pattern = new JTextField(12);
    private final JCheckBox matchCase = new JCheckBox("Case");
    private final JCheckBox recursive = new JCheckBox("Subfolders", true);
    private final JTextField minSize = new JTextField(7);
    private final JTextField maxSize = new JTextField(7);
    private final JComboBox<String> dateTest = new JComboBox<>(DATE_TESTS);
    private final JComboBox<String> unit = new JComboBox<>(UNITS);
    private final JTextField date = new JTextField(10);
    private final JButton search = new JButton("Search");

    SearchPanel(ActionListener onSearch) {
        setLayout(new BoxLayout(this, BoxLayout.Y_AXIS));
        pattern.setToolTipText("Wildcards: * any characters, ? one character, [abc] one of a set");
        date.setToolTipText("Local time as yyyyMMddHHmm, e.g. 201101151200");
        unit.setToolTipText("For \"in the same\": the part of the time that must be equal");
        unit.setSelectedIndex(SearchQuery.Unit.HOUR.ordinal());
        JPanel names = new JPanel(new FlowLayout(FlowLayout.LEFT));
        names.add(new JLabel("Name"));
        names.add(pattern);
        names.add(matchCase);
        names.add(recursive);
        names.add(new JLabel("Size from"));
        names.add(minSize);
        names.add(new JLabel("to"));
        names.add(maxSize);
        names.add(new JLabel("bytes"));
        JPanel dates = new JPanel(new FlowLayout(FlowLayout.LEFT));
        dates.add(new JLabel("Modified"));
        dates.add(dateTest);
        dates.add(unit);
        dates.add(date);
        dates.add(search);
        add(names);
        add(dates);
        pattern.addActionListener(onSearch);
        search.addActionListener(onSearch);
    }

    /** Throws IllegalArgumentException, with what is wrong, for a field that makes no sense. */
    SearchQuery query() {
        SearchQuery query = new SearchQuery()
                .pattern(pattern.getText(), matchCase.isSelected())
                .recursive(recursive.isSelected())
                .minSize(bytes(minSize, "Size from"))
                .maxSize(bytes(maxSize, "Size to"));
        SearchQuery.DateTest test = SearchQuery.DateTest.values()[dateTest.getSelectedIndex()];
        return query.date(test, date.getText().trim(), SearchQuery.Unit.values()[unit.getSelectedIndex()]);
    }

    private static long bytes(JTextField field, String name) {
        String text = field.getText().trim();
        if (text.isEmpty()) {
            return -1;
        }
        try {
            long value = Long.parseLong(text);
            if (value >= 0) {
                return value;
            }
        } catch (NumberFormatException e) {
            // reported below
        }
        throw new IllegalArgumentException(name + " is a number of bytes");
    }
}

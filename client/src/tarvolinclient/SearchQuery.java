// SPDX-License-Identifier: GPL-3.0-or-later
package tarvolinclient;

import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * A search: a name pattern, size bounds, one date test and whether it covers the whole
 * subtree, as the listing protocol's query items express them. Size bounds here include the
 * bound itself; the server's tests are strict, so they go out one byte wider.
 */
final class SearchQuery {
    /** How a file's modification time is compared with the date. */
    enum DateTest { NONE, BEFORE, AFTER, AT }

    /** The part of the time that must be equal for DateTest.AT, as the protocol numbers them. */
    enum Unit { SECOND, MINUTE, HOUR, MONTH, YEAR }

    private String pattern = "";
    private boolean caseSensitive;
    private boolean recursive;
    private long minSize = -1;
    private long maxSize = -1;
    private DateTest dateTest = DateTest.NONE;
    private String date = "";
    private Unit unit = Unit.SECOND;

    SearchQuery pattern(String wildcard, boolean matchCase) {
        pattern = wildcard;
        caseSensitive = matchCase;
        return this;
    }

    SearchQuery recursive(boolean on) {
        recursive = on;
        return this;
    }

    /** Files of at least `bytes`; -1 for no bound. */
    SearchQuery minSize(long bytes) {
        minSize = bytes;
        return this;
    }

    /** Files of at most `bytes`; -1 for no bound. */
    SearchQuery maxSize(long bytes) {
        maxSize = bytes;
        return this;
    }

    /** `when` in local time as yyyyMMddHHmm. */
    SearchQuery date(DateTest test, String when, Unit part) {
        if (test != DateTest.NONE && !when.matches("\\d{12}")) {
            throw new IllegalArgumentException("a date is twelve digits, yyyyMMddHHmm: " + when);
        }
        dateTest = test;
        date = when;
        unit = part;
        return this;
    }

    static Unit unitNamed(String name) {
        try {
            return Unit.valueOf(name.toUpperCase(Locale.ROOT));
        } catch (IllegalArgumentException e) {
            throw new IllegalArgumentException("a date unit is one of second, minute, hour, month, year: " + name);
        }
    }

    /** The query items, each as name and value, not yet encoded. */
    List<String[]> items() {
        List<String[]> items = new ArrayList<>();
        if (!pattern.isEmpty()) {
            items.add(new String[] {"p", pattern});
            if (caseSensitive) {
                items.add(new String[] {"s", "1"});
            }
        }
        if (recursive) {
            items.add(new String[] {"r", "1"});
        }
        // A lower bound of 0 and an upper bound at the end of the range pass every file: no test.
        if (minSize > 0) {
            items.add(new String[] {"s1", Long.toString(minSize - 1)});
            items.add(new String[] {"s1o", ">"});
        }
        if (maxSize >= 0 && maxSize < Long.MAX_VALUE) {
            items.add(new String[] {"s2", Long.toString(maxSize + 1)});
            items.add(new String[] {"s2o", "<"});
        }
        if (dateTest != DateTest.NONE) {
            items.add(new String[] {"t", date});
            items.add(new String[] {"to", dateTest == DateTest.BEFORE ? "<" : dateTest == DateTest.AFTER ? ">" : "="});
            if (dateTest == DateTest.AT) {
                items.add(new String[] {"tu", Integer.toString(unit.ordinal())});
            }
        }
        return items;
    }
}

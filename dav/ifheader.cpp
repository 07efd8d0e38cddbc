// SPDX-License-Identifier: GPL-3.0-or-later
#include "ifheader.h"

#include "server/sharepath.h"

#include <QUrl>

#include <algorithm>

namespace {

// Reads the value of an If header into lists of conditions in one pass from left to right, then
// answers questions about them. The constructor moves a single index through the text with the two
// helpers here and clears `valid` at the first thing it cannot read. After that tokens() and
// holds() only read the lists, and holds() leaves the real checks to the two callbacks its caller
// passes.
void skipBlanks(const QByteArray &text, int *at)
{
    while (*at < text.size() && (text.at(*at) == ' ' || text.at(*at) == '\t'))
        ++*at;
}

// The text up to `end` from `at` (just past the opening character); null when it never ends.
QByteArray until(const QByteArray &text, int *at, char end)
{
    const int close = text.indexOf(end, *at);
    if (close < 0)
        return QByteArray();
    const QByteArray inner = text.mid(*at, close - *at);
    *at = close + 1;
    // Null is kept for a missing end character: empty content, as in "<>", must come back non-null
    // or it would pass for an unfinished one.
    return inner.isNull() ? QByteArray("") : inner;
}

}

IfHeader::IfHeader(const QByteArray &value)
{
    QString resource;
    int at = 0;
    for (skipBlanks(value, &at); at < value.size(); skipBlanks(value, &at)) {
        const char c = value.at(at++);
        if (c == '<') {
            const QByteArray tag = until(value, &at, '>');
            const QUrl url = QUrl::fromEncoded(tag, QUrl::TolerantMode);
            if (tag.isNull() || !url.isValid()) {
                valid = false;
                return;
            }
            // Stays in force until the next tag: in "</a> (<x>) (<y>)" both lists are about the
            // resource of </a>.
            resource = SharePath::clean(url.path(QUrl::FullyDecoded));
            continue;
        }
        if (c != '(') {
            valid = false;
            return;
        }
        List list;
        list.resource = resource;
        for (skipBlanks(value, &at); at < value.size() && value.at(at) != ')'; skipBlanks(value, &at)) {
            Condition condition;
            if (value.mid(at, 3).toLower() == "not") {
                condition.negated = true;
                at += 3;
                skipBlanks(value, &at);
            }
            // A list cut short after "Not" gives NUL, which the next test refuses.
            const char open = at < value.size() ? value.at(at++) : '\0';
            if (open != '<' && open != '[') {
                valid = false;
                return;
            }
            condition.entityTag = open == '[';
            condition.value = until(value, &at, open == '<' ? '>' : ']');
            if (condition.value.isNull()) {
                valid = false;
                return;
            }
            list.conditions.append(condition);
        }
        // The loop also stops at the end of the text, so a list without its ")" is refused here,
        // as is "()". Lists finished before an error stay in `lists`.
        if (at >= value.size() || list.conditions.isEmpty()) {
            valid = false;
            return;
        }
        ++at; // the list's ")"
        lists.append(list);
    }
}

QByteArrayList IfHeader::tokens() const
{
    QByteArrayList all;
    for (const List &list : lists) {
        for (const Condition &condition : list.conditions) {
            // A token behind "Not" is included too.
            if (!condition.entityTag)
                all.append(condition.value);
        }
    }
    return all;
}

bool IfHeader::holds(const QString &requestPath, const LockTest &isLock, const TagTest &isTag) const
{
    return std::any_of(lists.cbegin(), lists.cend(), [&](const List &list) {
        const QString path = list.resource.isNull() ? requestPath : list.resource;
        return std::all_of(list.conditions.cbegin(), list.conditions.cend(), [&](const Condition &condition) {
            const bool met = condition.entityTag ? isTag(path, condition.value) : isLock(path, condition.value);
            // With "Not", a token isLock() denies gives false != true: the condition is met.
            return met != condition.negated;
        });
    });
}

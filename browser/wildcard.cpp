// SPDX-License-Identifier: GPL-3.0-or-later
#include "wildcard.h"

#include <algorithm>
#include <vector>

void Wildcard::setPattern(const QString &pattern, Qt::CaseSensitivity caseSensitivity)
{
    sensitivity = caseSensitivity;
    tokens.clear();
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        Token token{Token::Character, sensitivity == Qt::CaseInsensitive ? c.toLower() : c, false, {}};
        int after = i + 1;
        if (c == QLatin1Char('*')) {
            token.kind = Token::AnyRun;
        } else if (c == QLatin1Char('?')) {
            token.kind = Token::AnyOne;
        } else if (c == QLatin1Char('[')) {
            Token set{Token::Set, c, false, {}};
            // An unclosed set gives -1: the half-read token is dropped, "[" stays a plain
            // character and reading resumes right after it.
            const int closed = readSet(pattern, i, &set);
            if (closed > 0) {
                token = set;
                after = closed;
            }
        }
        tokens.append(token);
        i = after;
    }
}

int Wildcard::readSet(const QString &pattern, int at, Token *set)
{
    set->ranges.clear();
    int i = at + 1;
    set->negated = i < pattern.size() && pattern.at(i) == QLatin1Char('^');
    if (set->negated)
        ++i;
    const int first = i;
    for (; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // In "[]x]" the "]" at index 1 equals `first` and joins the set; the one at index 3 closes
        // it, and 4 is returned.
        if (c == QLatin1Char(']') && i > first)
            return i + 1;
        // "a-z" is a range; a "-" first or last in the set stands for itself.
        if (i + 2 < pattern.size() && pattern.at(i + 1) == QLatin1Char('-') && pattern.at(i + 2) != QLatin1Char(']')) {
            set->ranges.append({c, pattern.at(i + 2)});
            i += 2;
        } else {
            set->ranges.append({c, c});
        }
    }
    return -1;
}

bool Wildcard::inSet(const Token &set, QChar c) const
{
    const auto within = [&set](QChar x) {
        return std::any_of(set.ranges.cbegin(), set.ranges.cend(),
                           [x](const Range &r) { return r.from <= x && x <= r.to; });
    };
    // Set members keep their own case, so both forms of `c` are tried: 'b' is in "[A-C]" through
    // 'B'. Negation comes last, so "[^a]" refuses 'A' too when case is ignored.
    const bool found = within(c) || (sensitivity == Qt::CaseInsensitive && (within(c.toLower()) || within(c.toUpper())));
    return found != set.negated;
}

bool Wildcard::matches(const Token &token, QChar c, QChar folded) const
{
    switch (token.kind) {
    case Token::Character:
        return token.character == folded;
    case Token::AnyOne:
    case Token::AnyRun:
        return true;
    case Token::Set:
        return inSet(token, c);
    }
    return false;
}

bool Wildcard::foundIn(const QString &name) const
{
    const int end = tokens.size();
    // reached[k]: the first k tokens match a part of the name that ends where the scan stands.
    std::vector<char> reached(size_t(end) + 1, false);
    std::vector<char> next(size_t(end) + 1, false);
    // A run may match nothing, so reaching one also reaches the token after it.
    const auto close = [this, end](std::vector<char> &state) {
        // Going upward carries a flag through several "*" in a row in one pass.
        for (int k = 0; k < end; ++k) {
            if (state[k] && tokens[k].kind == Token::AnyRun)
                state[k + 1] = true;
        }
    };
    reached[0] = true;
    close(reached);
    for (const QChar c : name) {
        // The rest of the name no longer matters. An empty pattern has `end` 0 and is found in any
        // name.
        if (reached[end])
            return true;
        const QChar folded = sensitivity == Qt::CaseInsensitive ? c.toLower() : c;
        std::fill(next.begin(), next.end(), false);
        // "a*b" in "xab": 'x' leaves only flag 0, 'a' sets 1 and, through close, 2, then 'b' sets
        // 3, which is `end`.
        for (int k = 0; k < end; ++k) {
            if (!reached[k])
                continue;
            if (tokens[k].kind == Token::AnyRun)
                next[k] = true;
            else if (matches(tokens[k], c, folded))
                next[k + 1] = true;
        }
        next[0] = true; // a match may begin at any place of the name
        close(next);
        reached.swap(next);
    }
    return reached[end];
}

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef WILDCARD_H
#define WILDCARD_H

#include <QChar>
#include <QString>
#include <QVector>

// A name pattern in wildcard syntax: "*" any run of characters, "?" any one character, "[...]"
// one character of a set ("[^...]" one not in it; "a-z" a range; a "]" right after the opening
// bracket belongs to the set). Every other character stands for itself, the backslash too; a "["
// that no "]" closes as well.
//
// The pattern is searched for anywhere in a name. The search follows every place the pattern can
// have reached at once, so it takes time linear in the name's length whatever the pattern is:
// no pattern makes it backtrack.
class Wildcard
{
public:
    void setPattern(const QString &pattern, Qt::CaseSensitivity sensitivity);
    bool isEmpty() const { return tokens.isEmpty(); }
    // Whether the pattern matches a part of `name`.
    bool foundIn(const QString &name) const;

private:
    struct Range
    {
        QChar from;
        QChar to;
    };
    struct Token
    {
        enum Kind { Character, AnyOne, AnyRun, Set } kind;
        QChar character;      // Character, in lower case when the case is ignored
        bool negated = false; // Set
        QVector<Range> ranges;
    };

    // Reads the set that begins after the "[" at `at`; the position after its "]", or -1 when none closes it.
    static int readSet(const QString &pattern, int at, Token *set);
    // `folded`: `c` in lower case when the case is ignored.
    bool matches(const Token &token, QChar c, QChar folded) const;
    bool inSet(const Token &set, QChar c) const;

    QVector<Token> tokens;
    Qt::CaseSensitivity sensitivity = Qt::CaseSensitive;
};

#endif

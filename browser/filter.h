// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef FILTER_H
#define FILTER_H

#include "wildcard.h"

#include <QtGlobal>

#include <optional>

class Request;
class QDateTime;
class QFileInfo;

// The file test of a Java client search, read from the request's query items: a wildcard name
// pattern, two size limits and one date test. Folders pass every test. Sizes and times are
// 64-bit, so files of 2 GiB and more compare right.
class Filter
{
public:
    // Replaces the whole filter with the one the request asks for.
    void init(const Request &request);
    bool accept(const QFileInfo *entry) const;

    // "<": the limit is greater than the value; ">": it is smaller; any other operator: equal.
    static bool accept(int op, qint64 limit, qint64 value);
    // Truncates `time`, in local time, to the date unit of an "=" test.
    void setDate(QDateTime *time) const;

    bool recursive = false;

private:
    // A missing or unreadable limit is no test.
    static qint64 limit(const QString &text);

    qint64 sizeLimit1 = -1;
    qint64 sizeLimit2 = -1;
    int sizeOperator1 = 0;
    int sizeOperator2 = 0;
    std::optional<qint64> date; // seconds since 1970; none: no date test
    int dateOperator = 0;
    int dateUnit = 0;
    Wildcard pattern;
};

#endif

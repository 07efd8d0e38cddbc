// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SERVEOPTIONS_H
#define SERVEOPTIONS_H

#include <QString>
#include <QStringList>
#include <QVector>

class QCommandLineParser;

// The command line of tarvolin-serve, written once: --help and the manual page are both made
// from this table and these texts.
namespace ServeOptions {

struct Option
{
    QString name;        // without the leading "--"
    QString valueName;   // empty for a switch
    QString description; // what it does, in whole sentences
    QString defaultText; // what holds without it; empty when that goes without saying
};

const QVector<Option> &table();

// The one-letter forms of the options typed most ("p" for --port), empty for the others.
QStringList shortNames(const QString &name);

// A section of --help and of the manual page's options, with the names of its options in their
// order. Every option of the table is in one group.
struct Group
{
    QString title;
    QStringList options;
};
const QVector<Group> &groups();

// A command line and what it does, for --help and the manual page.
struct Example
{
    QString command;
    QString meaning;
};
const QVector<Example> &examples();

// What the program does, one paragraph.
QString summary();
// The exit statuses, one per line: "N  meaning".
QString exitStatuses();
// Where the program keeps and finds its files, one sentence per line.
QString files();

// Adds every option of the table with its short forms (and PATH) to `parser`.
void addTo(QCommandLineParser &parser);

// What --help prints: the usage, the summary, the options in their groups, each with its
// default, the examples and the exit statuses. Named by the program's name, not its path.
QString helpText();

// The manual page tarvolin-serve.1, in the man macros of troff.
QByteArray manualPage();

}

#endif

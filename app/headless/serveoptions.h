#ifndef SERVEOPTIONS_H
#define SERVEOPTIONS_H

#include <QString>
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

// What the program does, one paragraph.
QString summary();
// The exit statuses, one per line: "N  meaning".
QString exitStatuses();
// Where the program keeps and finds its files, one sentence per line.
QString files();

// Adds every option of the table (and PATH) to `parser`, each with its default.
void addTo(QCommandLineParser &parser);

// The manual page tarvolin-serve.1, in the man macros of troff.
QByteArray manualPage();

}

#endif

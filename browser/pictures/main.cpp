#include "pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

// tarvolin-pictures DIR: writes every picture into DIR. Text needs a platform: run it with
// QT_QPA_PLATFORM=offscreen where there is no display.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: tarvolin-pictures DIR\n";
        return 1;
    }
    const QDir dir(args.at(1));
    if (!QDir().mkpath(dir.path())) {
        err << "tarvolin-pictures: cannot create " << dir.path() << '\n';
        return 1;
    }
    for (const Pictures::Picture *p = Pictures::begin(); p != Pictures::end(); ++p) {
        if (!p->paint().save(dir.filePath(QString::fromLatin1(p->name)))) {
            err << "tarvolin-pictures: cannot write " << dir.filePath(QString::fromLatin1(p->name)) << '\n';
            return 1;
        }
    }
    return 0;
}

#include "pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

// tarvolin-pictures [--window] DIR: writes every picture of the web pages (or, with --window,
// every icon of the desktop window) into DIR. Text needs a platform: run it with
// QT_QPA_PLATFORM=offscreen where there is no display.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const bool window = args.removeAll(QStringLiteral("--window")) > 0;
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: tarvolin-pictures [--window] DIR\n";
        return 1;
    }
    const QDir dir(args.at(1));
    if (!QDir().mkpath(dir.path())) {
        err << "tarvolin-pictures: cannot create " << dir.path() << '\n';
        return 1;
    }
    const Pictures::Picture *first = window ? Pictures::windowBegin() : Pictures::begin();
    const Pictures::Picture *last = window ? Pictures::windowEnd() : Pictures::end();
    for (const Pictures::Picture *p = first; p != last; ++p) {
        const QString file = dir.filePath(QString::fromLatin1(p->name));
        if (!p->paint().save(file)) {
            err << "tarvolin-pictures: cannot write " << file << '\n';
            return 1;
        }
    }
    return 0;
}

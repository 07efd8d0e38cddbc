// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>
#include <QTextStream>

namespace {

// The program's icon as the desktop's icon theme wants it: SIZExSIZE/apps/tarvolin.png for each
// size the menus ask for, and scalable/apps/tarvolin.svg.
bool writeThemeIcons(const QDir &theme, QTextStream &err)
{
    for (const int side : {48, 128, 256}) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(side);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(qreal(side) / Pictures::ProgramIconUnits, qreal(side) / Pictures::ProgramIconUnits);
        Pictures::drawProgramIcon(p);
        p.end();
        const QString file = theme.filePath(folder + QStringLiteral("/tarvolin.png"));
        if (!theme.mkpath(folder) || !image.save(file)) {
            err << "tarvolin-pictures: cannot write " << file << '\n';
            return false;
        }
    }
    const QString file = theme.filePath(QStringLiteral("scalable/apps/tarvolin.svg"));
    if (!theme.mkpath(QStringLiteral("scalable/apps"))) {
        err << "tarvolin-pictures: cannot write " << file << '\n';
        return false;
    }
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setTitle(QStringLiteral("Tarvolin"));
    svg.setSize(QSize(Pictures::ProgramIconUnits, Pictures::ProgramIconUnits));
    svg.setViewBox(QRect(0, 0, Pictures::ProgramIconUnits, Pictures::ProgramIconUnits));
    QPainter p(&svg);
    Pictures::drawProgramIcon(p);
    return p.end();
}

}

// tarvolin-pictures [--window | --theme] DIR: writes every picture of the web pages (or, with
// --window, every icon of the desktop window; with --theme, the program's icon in the sizes of
// an icon theme) into DIR. Text needs a platform: run it with QT_QPA_PLATFORM=offscreen where
// there is no display.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const bool window = args.removeAll(QStringLiteral("--window")) > 0;
    const bool theme = args.removeAll(QStringLiteral("--theme")) > 0;
    QTextStream err(stderr);
    if (args.size() != 2 || (window && theme)) {
        err << "usage: tarvolin-pictures [--window | --theme] DIR\n";
        return 1;
    }
    const QDir dir(args.at(1));
    if (!QDir().mkpath(dir.path())) {
        err << "tarvolin-pictures: cannot create " << dir.path() << '\n';
        return 1;
    }
    if (theme)
        return writeThemeIcons(dir, err) ? 0 : 1;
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

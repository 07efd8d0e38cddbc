// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PICTURES_H
#define PICTURES_H

#include <QImage>

class QPainter;

// The pictures of the web pages and the icons of the window, each painted from scratch. The image format follows the name.
namespace Pictures {

struct Picture
{
    const char *name;
    QImage (*paint)();
};

// Every picture the pages and the icon table name.
const Picture *begin();
const Picture *end();

// The icons of the desktop window, compiled into the program as ":/icons/NAME".
const Picture *windowBegin();
const Picture *windowEnd();

// The program's own icon on a square of 64 units, for any size and for vector formats.
constexpr int ProgramIconUnits = 64;
void drawProgramIcon(QPainter &p);

}

#endif

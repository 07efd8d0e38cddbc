#ifndef PICTURES_H
#define PICTURES_H

#include <QImage>

// The pictures of the web pages, each painted from scratch. The image format follows the name.
namespace Pictures {

struct Picture
{
    const char *name;
    QImage (*paint)();
};

// Every picture the pages and the icon table name.
const Picture *begin();
const Picture *end();

}

#endif

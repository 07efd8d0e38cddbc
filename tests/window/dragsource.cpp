// SPDX-License-Identifier: GPL-3.0-or-later
// A file manager's part in a drag and drop, for the window tests that drive the mouse from
// outside: a small window showing one path, which a press and a move of the mouse drag away as
// a file URL (text/uri-list), as file managers offer files and folders. It prints what the
// target made of the drop ("copy", "link", "move" or "none") and goes on showing.
// usage: dragsource PATH
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstdio>

namespace {

class DragSource : public QLabel
{
public:
    explicit DragSource(const QString &path)
        : QLabel(path)
        , path(path)
    {
        setWindowTitle(QStringLiteral("Drag source"));
        setMinimumSize(300, 60);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { pressedAt = event->pos(); }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton)
            || (event->pos() - pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(path)});
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::LinkAction);
        const char *name = done == Qt::CopyAction ? "copy"
            : done == Qt::LinkAction               ? "link"
            : done == Qt::MoveAction               ? "move"
                                                   : "none";
        std::printf("%s\n", name);
        std::fflush(stdout);
    }

private:
    QString path;
    QPoint pressedAt;
};

}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: dragsource PATH\n", stderr);
        return 2;
    }
    DragSource source(QString::fromLocal8Bit(argv[1]));
    source.show();
    return app.exec();
}

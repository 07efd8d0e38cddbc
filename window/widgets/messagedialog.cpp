// SPDX-License-Identifier: GPL-3.0-or-later
#include "messagedialog.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>

namespace {

// A message box fixes its size to its text again at every show and layout change, which keeps
// it from being maximized: while it is, this one takes the screen's free area instead (where no
// window manager does it) and its text scrolls inside.
class MaximizableBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QMessageBox::event(event);
        if ((event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) && maximized())
            fillScreen();
        return handled;
    }

private:
    // The window's own state: the widget's flag goes with the resize that fixes its size.
    bool maximized() const { return windowHandle() && windowHandle()->windowStates() & Qt::WindowMaximized; }

    void fillScreen()
    {
        setMinimumSize(layout()->totalMinimumSize());
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        const QRect frame = frameGeometry();
        const QRect inner = geometry();
        const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                               frame.bottom() - inner.bottom());
        const QRect free = screen()->availableGeometry().marginsRemoved(margins);
        if (geometry() != free)
            setGeometry(free);
    }
};

}

// A message box is as tall as its text: a long help page would push its button off the screen.
// The text goes into a scroll area in the same place of the box's layout.
void MessageDialog::scrollInformativeText()
{
    auto *text = messageBox->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    auto *grid = qobject_cast<QGridLayout *>(messageBox->layout());
    const int index = grid && text ? grid->indexOf(text) : -1;
    if (index < 0)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(text);
    auto *scroll = new QScrollArea;
    scroll->setWidget(text);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the text wraps instead
    // As large as the page asks, up to two thirds of the screen; beyond that it scrolls.
    const QScreen *screen = messageBox->screen() ? messageBox->screen() : QGuiApplication::primaryScreen();
    const QSize most = screen->availableSize() * 2 / 3;
    const int width = qMin(most.width(), 80 * text->fontMetrics().averageCharWidth());
    scroll->setMinimumSize(width, qMin(most.height(), text->heightForWidth(width)));
    grid->addWidget(scroll, row, column, rows, columns);
}

MessageDialog::MessageDialog(const char *title, const QString &text, QWidget *parent)
    : messageBox(new MaximizableBox(parent))
{
    messageBox->setAttribute(Qt::WA_DeleteOnClose);
    messageBox->setModal(false); // a help page stays open beside the dialog it explains
    messageBox->setTextFormat(Qt::RichText);
    messageBox->setWindowTitle(QMessageBox::tr(title));
    messageBox->setInformativeText(text);
    messageBox->setText(QStringLiteral("-----------------------------"));
    scrollInformativeText();
    messageBox->showMaximized();
}

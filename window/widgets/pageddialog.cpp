// SPDX-License-Identifier: GPL-3.0-or-later
#include "pageddialog.h"

#include "configpage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int ListMaximumWidth = 100;
constexpr int GridSize = 80;

}

PagedDialog::PagedDialog(QWidget *parent)
    : QDialog(parent),
      applyButton(new QPushButton(tr("&Apply"))),
      contentsWidget(new QListWidget),
      pagesWidget(new QStackedWidget)
{
    setAttribute(Qt::WA_DeleteOnClose);
    contentsWidget->setViewMode(QListView::IconMode);
    contentsWidget->setWordWrap(true);
    contentsWidget->setGridSize(QSize(GridSize, GridSize));
    contentsWidget->setFixedWidth(ListWidth);
    contentsWidget->setMovement(QListView::Static);
    contentsWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    applyButton->hide();
}

void PagedDialog::addPage(ConfigPage *page, const QString &text, const QString &icon)
{
    pagesWidget->addWidget(page);
    connect(page, &ConfigPage::configChanged, this, &PagedDialog::configChanged);
    auto *item = new QListWidgetItem(QIcon(icon), text, contentsWidget);
    item->setTextAlignment(Qt::AlignHCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

void PagedDialog::buildFrame(QPushButton *closeButton)
{
    contentsWidget->setMaximumWidth(ListMaximumWidth);
    // Every page's entry in sight: a page below the fold of the list is a page nobody finds.
    contentsWidget->setMinimumHeight(contentsWidget->count() * GridSize + 2 * contentsWidget->frameWidth());
    connect(applyButton, &QPushButton::clicked, this, &PagedDialog::apply);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->addWidget(contentsWidget);
    horizontalLayout->addWidget(pagesWidget, 1);
    auto *buttonsLayout = new QHBoxLayout;
    buttonsLayout->addStretch(1);
    buttonsLayout->addWidget(applyButton);
    buttonsLayout->addWidget(closeButton);

    frame = new QWidget(this);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addLayout(horizontalLayout);
    frameLayout->addLayout(buttonsLayout);
    scrollArea = new QScrollArea;
    scrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    scrollArea->setWidgetResizable(true);
    scrollArea->setWidget(frame);
    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(scrollArea);

    // A scroll area asks for little room of its own: open large enough for the whole frame, so
    // the buttons show without scrolling wherever the screen allows.
    const QMargins margins = mainLayout->contentsMargins();
    const int border = 2 * scrollArea->frameWidth();
    QSize wanted = frame->sizeHint() + QSize(border + margins.left() + margins.right(), border + margins.top() + margins.bottom());
    if (const QScreen *shown = screen())
        wanted = wanted.boundedTo(shown->availableSize());
    resize(wanted);
}

void PagedDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Some styles put scroll bars and frames around the area that the guess above misses, and
    // settle them only once the dialog shows; then grow until the frame fits, or the screen ends.
    QTimer::singleShot(0, this, &PagedDialog::growToFrame);
}

void PagedDialog::growToFrame()
{
    const QSize screenSize = screen() ? screen()->availableSize() : size();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QSize missing = frame->sizeHint() - scrollArea->viewport()->size();
        if (missing.width() <= 0 && missing.height() <= 0)
            break;
        const QSize grown = (size() + missing.expandedTo(QSize(0, 0))).boundedTo(screenSize);
        if (grown == size())
            break;
        resize(grown);
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "pageddialog.h"

#include "configpage.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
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
    // Closing deletes the dialog, so it must be created with new and no pointer to it may be used
    // afterwards.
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
    // Passing the list as parent already appends the item; an extra addItem() is not needed.
    auto *item = new QListWidgetItem(QIcon(icon), text, contentsWidget);
    item->setTextAlignment(Qt::AlignHCenter);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

void PagedDialog::buildFrame(QPushButton *closeButton)
{
    contentsWidget->setMaximumWidth(ListMaximumWidth);
    connect(applyButton, &QPushButton::clicked, this, &PagedDialog::apply);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->addWidget(contentsWidget);
    horizontalLayout->addWidget(pagesWidget, 1);
    auto *buttonsLayout = new QHBoxLayout;
    buttonsLayout->addStretch(1);
    buttonsLayout->addWidget(applyButton);
    // The layout takes the button into the frame, but its click is not connected here.
    buttonsLayout->addWidget(closeButton);

    frame = new QWidget(this);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addLayout(horizontalLayout);
    frameLayout->addLayout(buttonsLayout);
    auto *scrollArea = new QScrollArea;
    scrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Lets the frame grow with the dialog instead of staying at its preferred size.
    scrollArea->setWidgetResizable(true);
    // The frame has its layout by now, as QScrollArea requires, and from here on the scroll area
    // owns it.
    scrollArea->setWidget(frame);
    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->addWidget(scrollArea);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "configdialog.h"

#include "configpageaut.h"
#include "configpagedns.h"
#include "configpagefolder.h"
#include "configpageserver.h"
#include "configpageserver2.h"
#include "config/configurable.h"
#include "config/configuration.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>

// Builds the settings pages around a clone of the profile, so that edits stay away from the live
// profile until apply() hands the clone to the target. A page writes into the clone and reports
// it, and configChanged() then compares clone and profile to show or hide Apply. That button's
// hidden state is also what close() reads to decide whether to ask about unapplied edits. The
// global profile in expert mode gets two further pages.
ConfigDialog::ConfigDialog(Configuration *profile, Configurable *target, QWidget *parent, int page)
    : PagedDialog(parent),
      isGlobal(profile == Configuration::getGlobalConfig()),
      profile(profile),
      target(target),
      copy(profile->clone())
{
    // The order of the addPage calls fixes the row numbers that configPage remembers: Folder 0,
    // Aut. 1, Server 2, then DNS 3 and Server2 4 where they exist.
    addPage(new ConfigPageFolder(copy.get(), this), tr("Folder"), QStringLiteral(":/icons/folder.png"));
    autPage = new ConfigPageAut(copy.get(), this);
    addPage(autPage, tr("Aut."), QStringLiteral(":/icons/kgpg.png"));
    addPage(new ConfigPageServer(copy.get(), this), tr("Server"),
            QStringLiteral(":/icons/preferences-network.png"));
    if (isGlobal && profile->expertMode) {
        auto *dnsPage = new ConfigPageDNS(copy.get(), this);
        dnsPage->setMaximumSize(dnsPage->sizeHint());
        addPage(dnsPage, tr("DNS"), QStringLiteral(":/icons/dns.png"));
        auto *server2Page = new ConfigPageServer2(copy.get(), this);
        server2Page->setMaximumSize(server2Page->sizeHint());
        addPage(server2Page, tr("Server2"), QStringLiteral(":/icons/preferences-network.png"));
        setWindowTitle(profile->name + QLatin1Char(' ') + tr("Configuration Settings"));
    } else {
        setWindowTitle(tr("Configuration Settings"));
    }

    auto *closeButton = new QPushButton(tr("&Close"));
    // Connected before a row is chosen, so the first selection already goes through changePage.
    connect(contentsWidget, &QListWidget::currentItemChanged, this, &ConfigDialog::changePage);
    // A page remembered from an expert-mode run may not exist in this one.
    const int row = page == -1 ? profile->configPage : page;
    // With three pages, a remembered row 4 falls back to row 0, as does a negative one.
    contentsWidget->setCurrentRow(row >= 0 && row < contentsWidget->count() ? row : 0);
    connect(closeButton, &QPushButton::clicked, this, &ConfigDialog::close);
    buildFrame(closeButton);

    configChanged();
}

// Defined here because the header only forward-declares Configuration, and unique_ptr needs the
// complete type to delete the copy.
ConfigDialog::~ConfigDialog() = default;

void ConfigDialog::edit(Configuration *profile, Configurable *target, QWidget *parent, int page)
{
    (new ConfigDialog(profile, target, parent, page))->exec();
}

void ConfigDialog::changePage(QListWidgetItem *current, QListWidgetItem *previous)
{
    // current is null when the selection is lost; the previous page then stays. The row doubles as
    // the stack index, so list and stack must keep the same order.
    pagesWidget->setCurrentIndex(contentsWidget->row(current ? current : previous));
    if (!frame)
        return;
    // Never below what the frame's own layout needs, or the buttons would be cut off.
    const QWidget *page = pagesWidget->currentWidget();
    const QSize least = minimumSize().expandedTo(frame->minimumSizeHint());
    frame->setMaximumSize(qMax(page->width() + ListWidth, least.width()),
                          qMax(page->height(), least.height()));
}

void ConfigDialog::configChanged()
{
    // Compares states instead of noting that something changed, so an edit that is taken back
    // hides the button again.
    applyButton->setVisible(!copy->equals(profile));
}

void ConfigDialog::apply()
{
    // The target keeps and saves what it is given: hand over the passwords in the form the
    // profile file holds, so the copy and the profile stay comparable.
    copy->hashPasswords();
    // The page must follow the hashing, or its fields would still hold the old text and write it
    // back on the next edit.
    autPage->showPasswords();
    if (target)
        target->configChanged(copy.get());
    applyButton->hide();
}

bool ConfigDialog::close()
{
    // isHidden() tells whether the button itself was hidden, whatever the visibility of its
    // parents.
    if (!applyButton->isHidden()) {
        const auto answer = QMessageBox::question(this, QString(), tr("The changed settings are not applied yet."),
                                                  QMessageBox::Apply | QMessageBox::Discard | QMessageBox::Cancel,
                                                  QMessageBox::Apply);
        if (answer == QMessageBox::Cancel)
            return false;
        if (answer == QMessageBox::Apply)
            apply();
    }
    // Written to the profile directly, not to the copy, so the page is remembered after Discard
    // too.
    profile->configPage = contentsWidget->currentRow();
    return PagedDialog::close();
}

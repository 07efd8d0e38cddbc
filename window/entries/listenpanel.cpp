// SPDX-License-Identifier: GPL-3.0-or-later
#include "listenpanel.h"

#include "reachabilityservices.h"
#include "listenentry.h"
#include "sharesummary.h"
#include "config/configuration.h"
#include "config/profilestore.h"
#include "server/webserver.h"

#include <QCursor>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QToolButton>

#include <memory>

namespace {

// Byte offsets before which the services' answers cannot hold their markers.
constexpr int DnsUpdatedFrom = 120;
// Used as the start of a search, so a marker beginning at byte 8 is passed over and one at byte 9
// is found.
constexpr int SuccessFrom = 9;
constexpr int AddressFrom = 36;

}

// Copies only the flags and the address entries, which are what loadLocal() reads, so another
// function can stand in through setAddressSource().
QList<LocalInterface> ListenPanel::systemInterfaces()
{
    QList<LocalInterface> found;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : all)
        found.append({interface.flags(), interface.addressEntries()});
    return found;
}

// The function given to onlineWatch reads addressSource at each call instead of copying it, so a
// source set later reaches it too. No table is made here; setExpertMode() makes each form when it
// is first needed.
ListenPanel::ListenPanel(ProfileStore *store, QWidget *mainWindow)
    : QWidget(mainWindow)
    , store(store)
    , statusLabel(new QLabel)
    , settings(new QSettings(Configuration::ConfigDir + QLatin1String("list.ini"), QSettings::NativeFormat, this))
    , layout(new QHBoxLayout(this))
    , startButton(new QToolButton)
    , localOnlyText(QStringLiteral("<center>") + tr("Server accessible only on local network") + QStringLiteral("</center>"))
    , addressSource(&ListenPanel::systemInterfaces)
    , onlineWatch(new OnlineState([this] { return addressSource(); }, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    startButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    startButton->setIconSize(QSize(48, 48));
    startButton->setMinimumHeight(120);
    connect(startButton, &QToolButton::clicked, this, &ListenPanel::startButtonPressed);
    layout->addWidget(startButton);
    noPublic();
    // Port checks and DNS updates share this one connection; reply() tells them apart by the path
    // of their URL.
    connect(&network, &QNetworkAccessManager::finished, this, &ListenPanel::reply);
    connect(store, &ProfileStore::edited, this, &ListenPanel::profileEdited);
}

ListenPanel::~ListenPanel()
{
    // The entries say they stopped as they go; nobody must hear that from a half-gone list.
    for (QTableWidget *form : {simpleTable, expertTable}) {
        if (!form)
            continue;
        // Column 0 holds a ListenEntry in every row, put there by addItem(), which is what makes
        // this cast valid here and in getServer().
        for (int row = 0; row < form->rowCount(); ++row)
            disconnect(static_cast<ListenEntry *>(form->item(row, 0)), nullptr, this, nullptr);
        // Deleting the form deletes its items and so the entries, whose destructors stop servers
        // that still run.
        delete form;
    }
    // The label is made without a parent. Once a window has adopted it, that window deletes it,
    // and deleting it here as well would free it twice.
    if (statusLabel && !statusLabel->parent())
        delete statusLabel;
}

void ListenPanel::setAddressSource(AddressSource source)
{
    addressSource = std::move(source);
}

// Shows the form that matches expertMode, which the caller sets first. A form is made on first use
// and kept afterwards, so coming back to it finds its old rows, stopped, and only an empty form is
// filled.
void ListenPanel::setExpertMode()
{
    QTableWidget *previous = table;
    if (!expertMode) {
        startButton->show();
        if (!simpleTable) {
            simpleTable = new QTableWidget(0, 1);
            simpleTable->setMaximumHeight(200);
            simpleTable->setMinimumWidth(240);
            simpleTable->setHorizontalHeaderLabels({tr("Listen Addresses")});
            setTable(simpleTable);
        }
        table = simpleTable;
    } else {
        startButton->hide();
        statusLabel->clear();
        if (!expertTable) {
            expertTable = new QTableWidget(0, 3);
            expertTable->setMinimumHeight(230);
            expertTable->setMinimumWidth(360);
            expertTable->setHorizontalHeaderLabels({tr("Address"), tr("Config"), tr("Status")});
            expertTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
            expertTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
            setTable(expertTable);
            // Only the expert form is connected, as it alone has the Config and Status columns
            // that cellPressed() serves.
            connect(expertTable, &QTableWidget::cellPressed, this, &ListenPanel::cellPressed);
            connect(expertTable, &QTableWidget::itemSelectionChanged, this, &ListenPanel::itemSelectionChanged);
        }
        table = expertTable;
    }
    // Each form keeps its entries; those of the form left stop.
    if (previous && previous != table) {
        for (int row = 0; row < previous->rowCount(); ++row)
            static_cast<ListenEntry *>(previous->item(row, 0))->stop();
        previous->hide();
    }

    table->show();
    if (table->rowCount() == 0) {
        loadLocal();
        if (publicServer)
            loadPublic();
        if (expertMode && table->rowCount() > 0) {
            // Saved rows beyond the addresses found are extra ports. With len at 5 and two
            // addresses present, three more entries are made on the address of row 0, and
            // addItem() restores each one's profile and port by its row number.
            const int saved = settings->value(QStringLiteral("len"), 0).toInt();
            while (table->rowCount() < saved)
                addItem(new ListenEntry(store, new QNetworkAddressEntry(getServer(0)->addressEntry())));
        }
    }
    selectionMoved();
}

void ListenPanel::setTable(QTableWidget *form)
{
    // The factory returns null for a style that is not installed, and the form then keeps its
    // present one. setStyle() takes no ownership, so the form is made the style's parent to have
    // it deleted along with the form.
    if (QStyle *style = QStyleFactory::create(QStringLiteral("cleanlooks"))) {
        style->setParent(form);
        form->setStyle(style);
    }
    QPalette palette = form->palette();
    palette.setBrush(QPalette::BrightText, QBrush(Qt::black, Qt::SolidPattern));
    form->setPalette(palette);
    form->setIconSize(QSize(48, 48));
    form->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    form->setSelectionBehavior(QAbstractItemView::SelectRows);
    form->setSelectionMode(QAbstractItemView::SingleSelection);
    form->verticalHeader()->hide();
    layout->insertWidget(0, form);
}

// Brings the current form in line with the machine's addresses: a row whose address is gone is
// removed, one whose address remains is left alone with its server running, and a new address gets
// an entry. The form must exist already.
void ListenPanel::loadLocal()
{
    QList<QNetworkAddressEntry> found;
    const QList<LocalInterface> interfaces = addressSource();
    for (const LocalInterface &interface : interfaces) {
        if (!(interface.flags & QNetworkInterface::IsUp) || (interface.flags & QNetworkInterface::IsLoopBack))
            continue;
        // IPv6 and point-to-point addresses have no broadcast address.
        for (const QNetworkAddressEntry &entry : interface.entries) {
            if (!entry.broadcast().isNull())
                found.append(entry);
        }
    }

    // From the end, so removing a row never skips the one after it.
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        // Removing the row deletes its entry, which stops a running server and reports it through
        // changed().
        if (!found.contains(getServer(row)->addressEntry()))
            table->removeRow(row);
    }
    // What remains in the list has no row yet. Several rows may share an address in expert mode;
    // the first takes it out and the others then find nothing to remove.
    for (int row = 0; row < table->rowCount(); ++row)
        found.removeAll(getServer(row)->addressEntry());
    for (const QNetworkAddressEntry &entry : qAsConst(found))
        addItem(new ListenEntry(store, new QNetworkAddressEntry(entry)));

    // Comes before the texts below because it ends in entryChanged(), which may rewrite or clear
    // the label itself.
    selectionMoved();
    if (table->rowCount() == 0)
        statusLabel->setText(QStringLiteral("<center><b>") + tr("Network not found") + QStringLiteral("</b></center>"));
    else if (!anyRunning())
        statusLabel->clear();
}

ListenEntry *ListenPanel::addItem(ListenEntry *item)
{
    // Receivers run in the order they were connected, so the panel has updated its button and
    // label before itemChanged() reaches anyone outside.
    connect(item, &ListenEntry::changed, this, &ListenPanel::entryChanged);
    connect(item, &ListenEntry::changed, this, &ListenPanel::itemChanged);
    connect(item, &ListenEntry::dataLimit, this, &ListenPanel::dataLimit);
    connect(item, &ListenEntry::failed, this, &ListenPanel::entryFailed);
    connect(item, &ListenEntry::connectionFrom, this, &ListenPanel::connectionFrom);
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, item);
    // Simple rows are all restored from group 0, the one group end() writes for them, so they
    // share content and profile. Expert rows each use the group of their row number.
    if (!expertMode) {
        item->restore(settings, 0, skipPort);
    } else {
        table->setItem(row, 1, item->profileCell());
        table->setItem(row, 2, item->statusCell());
        item->restore(settings, row, skipPort);
    }
    if (!dnsHost.isEmpty())
        item->getServer()->hosts.addName(dnsHost);
    table->resizeRowsToContents();
    return item;
}

// The simple form writes group 0 only and leaves len alone, so the expert rows after the first
// outlast a session in simple mode. Before a form exists nothing is written.
void ListenPanel::end()
{
    if (!table)
        return;
    if (!expertMode) {
        if (table->rowCount() > 0)
            getServer(0)->save(settings, 0);
    } else {
        settings->setValue(QStringLiteral("len"), table->rowCount());
        for (int row = 0; row < table->rowCount(); ++row)
            getServer(row)->save(settings, row);
    }
    settings->sync();
}

// Returns true when no server has transfers to finish, and then allFinished() will not come. After
// false the caller has to wait for that signal. The unique connection keeps a second call from
// having each server report twice.
bool ListenPanel::finishAll()
{
    for (int row = 0; row < getServerCount(); ++row) {
        // Queued: an entry with nothing under way reports at once, before the others stop.
        connect(getServer(row)->getServer(), &WebServer::finished, this, &ListenPanel::serverFinished,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        getServer(row)->stop();
    }
    // Set only once every entry was told to stop. The queued serverFinished() calls run later from
    // the event loop and so meet the final value.
    awaitingFinish = anyFinishing();
    return !awaitingFinish;
}

bool ListenPanel::anyFinishing() const
{
    for (int row = 0; row < getServerCount(); ++row) {
        if (getServer(row)->getServer()->isFinishing())
            return true;
    }
    return false;
}

// Runs once for each server that ends. Clearing the flag first lets allFinished() go out a single
// time, even when further queued calls arrive after the last server is done.
void ListenPanel::serverFinished()
{
    if (!awaitingFinish || anyFinishing())
        return;
    awaitingFinish = false;
    emit allFinished();
}

ListenEntry *ListenPanel::getSelectedItem()
{
    if (!table || table->rowCount() == 0)
        return nullptr;
    int row = table->currentRow();
    if (row < 0) {
        row = 0;
        // Moving the current cell would raise itemSelectionChanged, whose handler leads back into
        // this method, so the table is kept quiet meanwhile.
        const QSignalBlocker quiet(table);
        table->setCurrentCell(0, table->columnCount() > 1 ? 1 : 0);
    }
    return getServer(row);
}

void ListenPanel::itemSelectionChanged()
{
    selectionMoved();
}

// Does no check of its own: a form must exist and the row must be below getServerCount().
ListenEntry *ListenPanel::getServer(int row) const
{
    return static_cast<ListenEntry *>(table->item(row, 0));
}

int ListenPanel::getServerCount() const
{
    return table ? table->rowCount() : 0;
}

bool ListenPanel::anyRunning() const
{
    for (int row = 0; row < getServerCount(); ++row) {
        if (getServer(row)->isRunning())
            return true;
    }
    return false;
}

// idle() is emitted at each refresh while nothing runs, not just at the moment the last server
// stops, so receivers must bear repeats.
void ListenPanel::update()
{
    for (int row = 0; row < getServerCount(); ++row)
        getServer(row)->update();
    if (!anyRunning())
        emit idle();
}

// True means the start may go ahead. Content and profile are taken from the first entry, while the
// others only add their URLs to the question. An empty list, a profile with warnings off, a share
// that is not risky and one confirmed before all pass without asking.
bool ListenPanel::confirmShare(const QList<ListenEntry *> &starting)
{
    ListenEntry *first = starting.value(0);
    if (!first || first->profile()->warningMode == 0 || !ShareSummary::isRisky(first->content(), *first->profile())
        || confirmedShares.contains(ShareSummary::key(first->content(), *first->profile())))
        return true;
    QStringList urls;
    for (const ListenEntry *item : starting)
        urls.append(item->getUrl());
    switch (ShareSummary::ask(this, ShareSummary::text(first->content(), urls, *first->profile()))) {
    case ShareSummary::ReadOnly: {
        // The two switches are turned off in a clone, and the profile itself changes only through
        // the store's apply(). The clone is freed when this block ends.
        const std::unique_ptr<Configuration> readOnly(first->profile()->clone());
        readOnly->uploadEnabled = 0;
        readOnly->deleteEnabled = 0;
        store->apply(first->profile(), readOnly.get());
        break;
    }
    case ShareSummary::SetPassword:
        openConfigDialog(first->profile(), 1);
        // Leaving the dialog without choosing any authentication counts as a refusal, so the
        // server is not started.
        if (first->profile()->authMode == 0)
            return false;
        break;
    case ShareSummary::AsItIs:
        break;
    case ShareSummary::Cancelled:
        return false;
    }
    // The key is computed again because the answer may have changed the profile. What is
    // remembered is the share as it will now start, not as it was when the question came up.
    confirmedShares.insert(ShareSummary::key(first->content(), *first->profile()));
    return true;
}

// A refusal starts no entry at all. Past that point the entries are independent: one that cannot
// start reports it through failed() and the loop goes on to the next.
void ListenPanel::setAll(bool run)
{
    if (run) {
        QList<ListenEntry *> starting;
        for (int row = 0; row < getServerCount(); ++row)
            starting.append(getServer(row));
        if (!confirmShare(starting))
            return;
    }
    for (int row = 0; row < getServerCount(); ++row) {
        if (run)
            getServer(row)->start();
        else
            getServer(row)->stop();
    }
}

void ListenPanel::startButtonPressed()
{
    // Without an address the button is the way back once a network comes up.
    if (getServerCount() == 0)
        loadLocal();
    // One running entry is enough to make the press a stop: with three rows and one of them
    // running, all three are told to stop and none is started.
    setAll(!anyRunning());
}

void ListenPanel::startOrStop()
{
    if (!expertMode) {
        startButtonPressed();
        return;
    }
    if (ListenEntry *item = getSelectedItem())
        toggle(item);
}

// Has to mirror startOrStop(), as it tells in advance whether that call would stop or start.
bool ListenPanel::startOrStopStops()
{
    if (!expertMode)
        return anyRunning();
    const ListenEntry *item = getSelectedItem();
    return item && item->isRunning();
}

void ListenPanel::toggle(ListenEntry *item)
{
    if (item->isRunning())
        item->stop();
    else if (confirmShare({item}))
        item->start();
}

void ListenPanel::setStartButton(bool running)
{
    if (expertMode)
        return;
    if (running) {
        startButton->setIcon(ListenEntry::actionIcon(true));
        startButton->setText(tr("Stop"));
        QString text = QStringLiteral("<center>") + tr("Accessible on local network");
        for (int row = 0; row < getServerCount(); ++row)
            text += QLatin1String("<br>") + getServer(row)->getUrl();
        // Replaces the whole label, so lines that addStatusLine() put there earlier go as well.
        statusLabel->setText(text + QLatin1String("</center>"));
    } else {
        startButton->setIcon(ListenEntry::actionIcon(false));
        startButton->setText(tr("Start"));
        statusLabel->clear();
    }
}

// An empty form gives a null item, which is passed on as it is, so receivers of selectionChanged()
// must expect null.
void ListenPanel::selectionMoved()
{
    ListenEntry *item = getSelectedItem();
    entryChanged(item);
    emit selectionChanged(item);
}

void ListenPanel::entryChanged(ListenEntry *item)
{
    startButton->setEnabled(true);
    if (!item) {
        setStartButton(false);
        // Set after setStartButton(), which clears the label in simple mode and would wipe this
        // text.
        if (getServerCount() == 0)
            statusLabel->setText(QStringLiteral("<center><b>") + tr("Network not found") + QStringLiteral("</b></center>"));
        return;
    }
    if (item->isRunning()) {
        setStartButton(true);
        if (item->profile()->useDNS() || onlineWatch->isOnline())
            loadPublic();
    } else {
        // noPublic() writes the local-only text. In simple mode setStartButton() clears it again
        // right after; in expert mode that call returns at once and the text stays.
        if (item == publicServer)
            noPublic();
        setStartButton(false);
    }
}

// True means go on. One question covers all servers, raised by the first running one whose profile
// has warnings on. The argument goes through tr(), so it must be a source text known in this
// class's translation context.
bool ListenPanel::askForStop(const char *question)
{
    for (int row = 0; row < getServerCount(); ++row) {
        ListenEntry *item = getServer(row);
        if (item->isRunning() && item->profile()->warningMode != 0) {
            return QMessageBox::question(this, QString(), tr("The server is running.") + QLatin1Char('\n') + tr(question),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                != QMessageBox::No;
        }
    }
    return true;
}

void ListenPanel::cellPressed(int row, int column)
{
    // popup() returns at once and the menu's actions run later, so they find their entry through
    // this row and pressedItem().
    pressedRow = row;
    if (column == 1) {
        if (!cellMenu) {
            cellMenu = new QMenu(this);
            // Left without text because the menu is built once, while the profile name in this
            // action is written anew at every press.
            cellMenu->addAction(QString(), this, &ListenPanel::editProfile);
            cellMenu->addAction(tr("Change Config"), this, &ListenPanel::changeProfile);
            cellMenu->addAction(tr("Add new port"), this, &ListenPanel::addNewPort);
            cellMenu->addAction(tr("Change port"), this, &ListenPanel::changePort);
            cellMenu->addAction(tr("Remove"), this, &ListenPanel::remove);
        }
        cellMenu->actions().constFirst()->setText(getServer(row)->profile()->name + QLatin1Char(' ') + tr("Settings"));
        cellMenu->popup(QCursor::pos());
    } else if (column == 2) {
        toggle(getServer(row));
    }
    table->setCurrentCell(row, 1);
}

// The list can shrink while the menu is open, for example when a network goes away, so the
// remembered row is checked again and null returned when it is past the end.
ListenEntry *ListenPanel::pressedItem() const
{
    return pressedRow < getServerCount() ? getServer(pressedRow) : nullptr;
}

void ListenPanel::editProfile()
{
    if (ListenEntry *item = pressedItem())
        openConfigDialog(item->profile(), -1);
}

void ListenPanel::changeProfile()
{
    ListenEntry *item = pressedItem();
    if (!item || !chooseProfile(item))
        return;
    // noPublic() forgets the entry and the port's state, so loadPublic() chooses again and sends a
    // new check instead of relying on the answer obtained under the old profile.
    if (item == publicServer) {
        noPublic();
        if (onlineWatch->isOnline())
            loadPublic();
    }
    update();
}

// Zero is no valid port, so callers can test the result as a condition. A cancelled dialog gives 0
// silently; 70000 or 80a gives 0 after a warning.
int ListenPanel::askValidPort(const QString &title, int suggested)
{
    QString text;
    if (!askPort(title, suggested, &text))
        return 0;
    bool number = false;
    const int port = text.toInt(&number, 10);
    if (number && port >= 1 && port <= 65535)
        return port;
    QMessageBox::warning(this, QString(), tr("Invalid port"));
    return 0;
}

void ListenPanel::addNewPort()
{
    ListenEntry *item = pressedItem();
    const int port = item ? askValidPort(tr("New port"), item->port() + 1) : 0;
    if (!port)
        return;
    auto *added = new ListenEntry(store, item->getServer());
    added->setPort(port);
    // Keeps restore() inside addItem() from replacing the chosen port with one stored under the
    // new row's number. It is reset straight after, so that later rows get their saved ports back.
    skipPort = 1;
    addItem(added);
    skipPort = 0;
}

void ListenPanel::changePort()
{
    ListenEntry *item = pressedItem();
    if (const int port = item ? askValidPort(tr("Port"), item->port()) : 0)
        item->setPort(port);
}

void ListenPanel::remove()
{
    if (pressedRow < getServerCount())
        table->removeRow(pressedRow);
    // The entry shown in the label and button may be the one just deleted, so both are set again
    // from what is selected now.
    selectionMoved();
}

// Every row is offered the profile; profileEdited() of the entry ignores one it does not use.
void ListenPanel::takeOver(Configuration *profile)
{
    for (int row = 0; row < getServerCount(); ++row)
        getServer(row)->profileEdited(profile);
}

// Only the global profile decides the expert mode and the DNS account. An edit of another profile
// just reaches the rows, followed by the SSL comparison at the end.
void ListenPanel::profileEdited(Configuration *profile)
{
    if (profile != store->global()) {
        takeOver(profile);
    } else {
        if (expertMode == profile->expertMode && table) {
            takeOver(profile);
        } else {
            // The entries of the form left keep their own ports.
            expertMode = profile->expertMode;
            setExpertMode();
            if (!expertMode)
                takeOver(profile);
        }
        // The values last seen are kept, so an edit of something unrelated does not send another
        // DNS update.
        if (dnsEnabled != profile->useDNS() || dnsUser != profile->dnsUser || dnsPassword != profile->dnsPassword
            || dnsPort != profile->port) {
            dnsEnabled = profile->useDNS();
            dnsUser = profile->dnsUser;
            dnsPassword = profile->dnsPassword;
            dnsPort = profile->port;
            if (dnsEnabled)
                loadPublic();
        }
    }
    // Switching SSL on or off changes the scheme of the URLs in the label, so it is refreshed
    // although no entry started or stopped.
    if (profile->isSSLmode() != sslMode) {
        sslMode = profile->isSSLmode();
        entryChanged(getSelectedItem());
    }
}

// Simple rows all serve the same content, so each one gets it; in expert mode only the selected
// row changes.
void ListenPanel::setSharedContent(const QString &path, int isFile)
{
    if (!expertMode) {
        for (int row = 0; row < getServerCount(); ++row)
            getServer(row)->setContent(path, isFile == 1);
    } else if (ListenEntry *item = getSelectedItem()) {
        item->setContent(path, isFile == 1);
    }
}

void ListenPanel::loadPublic()
{
    const ReachabilityServices services = ReachabilityServices::current();
    // The check is skipped only while the public entry runs with its port found open. Otherwise
    // the entry chosen earlier is kept, or the selected one becomes public and stays so until
    // noPublic().
    if (!(portOpen && publicServer && publicServer->isRunning())) {
        if (!publicServer)
            publicServer = getSelectedItem();
        const int port = publicServer ? publicServer->port() : store->global()->port;
        if (services.portCheckUrl.isEmpty())
            addStatusLine(tr("Reachability check not configured"));
        else
            sendRequest(services.portCheckRequest(port));
    }
    if (dnsEnabled && !services.dnsUrl.isEmpty()) {
        if (dnsUser.isEmpty() || dnsPassword.isEmpty())
            QMessageBox::warning(this, QString(), tr("User and password required for DNS service."));
        else
            sendRequest(services.dnsRequest(dnsUser, dnsPassword));
    }
}

void ListenPanel::sendRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", "Tarvolin_4");
    // The DNS update carries the account in its query: no redirect takes it elsewhere (Qt 6
    // follows them unless told not to).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *answer = network.get(request);
    // Qt emits finished() after an error too, so reply() also sees failed requests and must cope
    // with an empty body.
    connect(answer, &QNetworkReply::errorOccurred, this, &ListenPanel::slotError);
}

void ListenPanel::slotError(QNetworkReply::NetworkError)
{
    // The local addresses still serve: keep them, and say why no public one shows.
    const auto *failed = qobject_cast<QNetworkReply *>(sender());
    // The label shows rich text, so the error string is escaped before it becomes part of it.
    addStatusLine(tr("The reachability check failed: %1").arg(failed ? failed->errorString().toHtmlEscaped() : QString()));
}

void ListenPanel::addStatusLine(const QString &text)
{
    // Under the addresses the label may already show, not in their place, and once.
    const QString line = QStringLiteral("<center>") + text + QStringLiteral("</center>");
    if (!statusLabel->text().contains(line))
        statusLabel->setText(statusLabel->text() + line);
}

void ListenPanel::reply(QNetworkReply *answer)
{
    // Asked for first so that every return below is covered. The deletion waits for the event
    // loop, and the answer can still be read here.
    answer->deleteLater();
    const QByteArray bytes = answer->readAll();
    const QString path = answer->request().url().path();
    const bool isPortCheck = path.endsWith(QLatin1String("s/check.php"));
    if (path.endsWith(QLatin1String("dynip.cgi"))) {
        if (bytes.indexOf("has been updated", DnsUpdatedFrom) >= 0) {
            dnsHost = dnsUser + ReachabilityServices::current().dnsSuffix;
            // Browsers that come by the name send it as their Host: every entry of both forms
            // takes it now, and each made later in addItem().
            for (const QTableWidget *form : {simpleTable, expertTable}) {
                for (int row = 0; form && row < form->rowCount(); ++row)
                    static_cast<ListenEntry *>(form->item(row, 0))->getServer()->hosts.addName(dnsHost);
            }
        } else {
            // The service's own page tells the user what went wrong, and can repeat the update.
            QDesktopServices::openUrl(answer->request().url());
        }
    } else if (isPortCheck) {
        // Without this word the body is no result of the check, such as the empty one of a failed
        // request. portOpen and the label then stay as they were.
        if (!bytes.contains("status"))
            return;
        readPortCheck(bytes);
    }

    // noPublic() may have run while the request was under way.
    if (!publicServer)
        return;
    publicServer->getServer()->addReceived(bytes.size());
    if (!portOpen) {
        if (expertMode)
            statusLabel->setText(localOnlyText);
        return;
    }
    // Limited to the port check, so that a DNS answer arriving as well does not bring up the
    // question again.
    if (isPortCheck && store->global()->warningMode != 0 && publicServer->profile()->authMode == 0) {
        // The box runs its own event loop, in which noPublic() can clear publicServer. That is why
        // the pointer is tested again after the answer, and once more in showPublicAddresses().
        const auto answerToQuestion =
            QMessageBox::question(this, QString(),
                                  tr("The shared files are accessible for everyone.") + QLatin1Char('\n')
                                      + tr("Do you want to set password?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // The authentication page.
        if (answerToQuestion == QMessageBox::Yes && publicServer)
            openConfigDialog(publicServer->profile(), 1);
    }
    showPublicAddresses();
}

void ListenPanel::readPortCheck(const QByteArray &answer)
{
    portOpen = answer.indexOf("success", SuccessFrom) >= 0;
    const int on = answer.indexOf(" on ", AddressFrom);
    if (on < 0)
        return;
    // Skips the four characters of the marker. If ADDR." follows, the quote is at index 5, the cut
    // is made at 4 and ADDR remains.
    QByteArray rest = answer.mid(on + 4);
    const int quote = rest.indexOf('"');
    // The address ends one character before the quote (the sentence's full stop).
    if (quote > 0)
        rest.truncate(quote - 1);
    const int nul = rest.indexOf('\0');
    if (nul >= 0)
        rest.truncate(nul);
    // Escaped because the text comes from the network and ends up in a label that shows rich text.
    publicAddress = QString::fromLatin1(rest).toHtmlEscaped();
}

void ListenPanel::showPublicAddresses()
{
    if (!publicServer)
        return;
    const int port = publicServer->port();
    // A browser given the bare address would try plain HTTP on a server that only speaks TLS.
    const bool secure = publicServer->getServer()->isEncrypted();
    const QString scheme = secure ? QStringLiteral("https://") : QString();
    const QString address = scheme + publicAddress;
    const QString host = scheme + dnsHost.toHtmlEscaped();
    QString text;
    // As in getUrl(), the default port is not shown: with encryption 443 gives the bare address,
    // while 8443 is appended to it.
    if (port == (secure ? 443 : 80)) {
        text = dnsHost.isEmpty() ? tr("Public addresses: %1").arg(address)
                                 : tr("Public addresses: %1 , %2").arg(host, address);
    } else {
        const QString number = QString::number(port);
        // The arguments are filled in by one call, so a percent sign inside a host or address is
        // not taken for a further placeholder.
        text = dnsHost.isEmpty() ? tr("Public addresses: %1:%2").arg(address, number)
                                 : tr("Public addresses: %1:%2 , %3:%4").arg(host, number, address, number);
    }
    statusLabel->setText(QStringLiteral("<center>") + text + QStringLiteral("</center>"));
}

// The label is chosen before publicServer is cleared, since the choice depends on it. dnsHost is
// kept, so entries made later still accept that name.
void ListenPanel::noPublic()
{
    if (publicServer)
        statusLabel->setText(localOnlyText);
    else
        statusLabel->clear();
    publicServer = nullptr;
    portOpen = false;
    publicAddress.clear();
}

void ListenPanel::onlineStateChanged(bool online)
{
    // The rows come first, so that loadPublic() can pick an entry on an address that has only just
    // appeared.
    loadLocal();
    if (online)
        loadPublic();
    else
        noPublic();
}

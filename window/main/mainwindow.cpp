// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"

#include "adapi.h"
#include "app/startup.h"
#include "window/profiles/configdialog.h"
#include "config/configuration.h"
#include "config/profilestore.h"
#include "statusline.h"
#include "window/look/lookandfeeldialog.h"
#include "window/widgets/messagedialog.h"
#include "server/webserver.h"
#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"
#include "shareaddresspanel.h"
#include "window/widgets/scrolledlabel.h"
#include "termsdialog.h"
#include "trayicon.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A run that did not end through the window's close may have left thumbnails of files that
// were deleted or changed meanwhile; they are made anew on demand.
void clearThumbnailCache()
{
    // QDir::Files leaves subfolders out, and a directory that does not exist gives an empty list,
    // so there is nothing to remove then.
    QDir cache(QDir::homePath() + QLatin1String("/.thumbnails"));
    const QStringList files = cache.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : files)
        cache.remove(name);
}

// Marks a folder with exactly one added slash at most: "/srv/data" and "/srv/data/" both give
// "/srv/data/".
QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

}

// beginRun comes first, as it decides whether there is a window to build at all. If FirstRun is
// still set afterwards, the constructor leaves the window empty and unshown; closeEvent tests the
// same flag before it touches the panel and the actions, which were not made in that case.
MainWindow::MainWindow(const char *argument)
    : profiles(new ProfileStore(this))
{
    beginRun();
    if (Configuration::FirstRun)
        return;
    started = true;

    linkLabel = new ShareLinkLabel;
    linkLabel->getScrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    linkLabel->setImage(QStringLiteral("view.png"));
    connect(linkLabel, &QLabel::linkActivated, this, &MainWindow::linkActivated);

    statusWidget = statusLine->widget();
    addressPanel = new ShareAddressPanel;
    setAcceptDrops(true);

    listenPanel = new ListenPanel(profiles, this);
    statusLine->watch(listenPanel);
    // The URLs are there to be given to others.
    listenPanel->getStatusLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // The order is panel, tray, menus: the tray takes the panel, and the menus take both the panel
    // and the tray's switches.
    tray = new TrayIcon(listenPanel, this);
    createMenus();
    createRecentFilesMenu();

    contentButton = new QPushButton(tr("Shared Content:"), this);
    contentButton->setObjectName(QStringLiteral("contentButton"));
    contentButton->setFlat(true);
    // The colour of links in the chosen style, readable on its background as cyan was not.
    QPalette linkText = contentButton->palette();
    linkText.setBrush(QPalette::All, QPalette::ButtonText, linkText.brush(QPalette::Link));
    contentButton->setPalette(linkText);
    contentButton->setMenu(recentFilesMenu);

    updateRecentFileActions();
    // Lays out the panel, labels and content button made above, so they must all exist by now.
    create();

    // Called once by hand, because setChecked in createMenus does not send `triggered`. Without
    // this the settings action would have no text and the reload actions would not match the
    // stored mode.
    setExpertMode(expertAct->isChecked());
    showSelectedEntry();

    connect(listenPanel, &ListenPanel::selectionChanged, this, &MainWindow::showSelectedEntry);
    connect(listenPanel, &ListenPanel::itemChanged, this, &MainWindow::showSelectedEntry);
    connect(listenPanel, &ListenPanel::dataLimit, this, &MainWindow::dataLimit);
    connect(listenPanel->onlineState(), &OnlineState::onlineStateChanged, this, &MainWindow::onlineStateChanged);
    // At first the whole page shows: banner, table, shared content and status line.
    fitToContents();
    show();
    // The box is modal and holds up the rest of the constructor until it is answered, so the
    // window is shown before it.
    reportUnreadableProfiles();

    // A null argument counts as no root mode. The whole text is compared, so "root" matches and
    // "Root" does not.
    Configuration::RootMode = argument && qstrcmp(argument, "root") == 0;
    if (Configuration::RootMode && profiles->global()->warningMode != 0)
        QMessageBox::warning(this, tr("The server run as root!"), tr("Use this mode only if you want to use port 1 - 1024!"));
}

// Settles the terms and the global profile before any of the window's panels exist. On the early
// return the clean-exit mark is left alone and no named profile is loaded.
void MainWindow::beginRun()
{
    statusLine = new StatusLine(this);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/DodudoDudude.png")));

    Configuration *global = Startup::loadGlobalProfile();
    if (Configuration::FirstRun)
        TermsDialog();
    // Tested a second time because the terms dialog may have changed the flag.
    if (Configuration::FirstRun)
        return;

    // The mark is cleared and saved at the start and set again in closeEvent. A run that ends
    // without closeEvent therefore leaves it false, and the next start clears the thumbnails.
    if (global->cleanExit) {
        global->cleanExit = false;
        profiles->save(global);
    } else {
        clearThumbnailCache();
    }
    if (global->name.isEmpty())
        global->name = tr("Default");

    // A named profile that does not load only falls back to the defaults; the terms were settled
    // above, and the window must still save the global profile when it closes.
    Startup::loadNamedProfiles();
    Configuration::FirstRun = false;
}

// Grows the window to what the page needs; the screen's limit is the one thing that can make it
// smaller. For a window of 600 x 400, a page needing 700 x 500, a frame of 1 and a menu bar of 25,
// the wanted size is 702 x 527.
void MainWindow::fitToContents()
{
    // The cast is unchecked, so create() must already have made the scroll area the central
    // widget.
    auto *scroll = static_cast<QScrollArea *>(centralWidget());
    QWidget *page = scroll->widget();
    // Layouts usually catch up later, in the event loop; activating the layout now makes the size
    // hints include texts set a moment ago.
    page->layout()->activate();
    const int frame = 2 * scroll->frameWidth();
    const QSize need = page->sizeHint().expandedTo(page->minimumSizeHint());
    QSize wanted = size().expandedTo(need + QSize(frame, frame + menuBar()->sizeHint().height()));
    // Never beyond the screen: the page scrolls there.
    if (const QScreen *shown = screen())
        wanted = wanted.boundedTo(shown->availableSize());
    if (wanted != size())
        resize(wanted);
}

// Gathers the profiles marked unreadable into one warning that lists their file names without
// folders. With none marked, no box appears.
void MainWindow::reportUnreadableProfiles()
{
    QStringList names;
    for (const Configuration *profile : profiles->profiles()) {
        if (profile->unreadable)
            names.append(QFileInfo(profile->file).fileName());
    }
    if (!names.isEmpty())
        QMessageBox::warning(this, QString(),
                             tr("These profiles could not be read: %1.").arg(names.join(QLatin1String(", ")))
                                 + QLatin1Char('\n')
                                 + tr("Their entries do not share until you choose their settings again."));
}

// Needs listenPanel and tray to exist. The object names let code find an action whatever language
// its text is in.
void MainWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(tr("File"));
    selectFolderAct = file->addAction(tr("Select Folder"), this, &MainWindow::browseFolder);
    selectFolderAct->setObjectName(QStringLiteral("selectFolderAct"));
    selectFileAct = file->addAction(tr("Select File"), this, &MainWindow::browseFile);
    selectFileAct->setObjectName(QStringLiteral("selectFileAct"));
    reloadPublicAct = file->addAction(tr("Reload public addresses"), listenPanel, &ListenPanel::loadPublic);
    reloadPublicAct->setObjectName(QStringLiteral("reloadPublicAct"));
    reloadLocalAct = file->addAction(tr("Reload local addresses"), listenPanel, &ListenPanel::loadLocal);
    reloadLocalAct->setObjectName(QStringLiteral("reloadLocalAct"));
    file->addSeparator();
    QAction *startStopAct = file->addAction(tr("Start or Stop"), listenPanel, &ListenPanel::startOrStop);
    startStopAct->setObjectName(QStringLiteral("startStopAct"));
    startStopAct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // Quit goes through close() and so through closeEvent, which asks about running servers and
    // saves the global profile.
    QAction *quitAct = file->addAction(tr("Quit"), this, &QWidget::close);
    quitAct->setObjectName(QStringLiteral("quitAct"));
    quitAct->setShortcut(QKeySequence::Quit);

    QMenu *settings = menuBar()->addMenu(tr("Settings"));
    // Made without text, as the wording depends on the mode and setExpertMode fills it in.
    configAct = settings->addAction(QString(), this, &MainWindow::globalConfig);
    configAct->setObjectName(QStringLiteral("configAct"));
    configAct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->addAction(tr("Look and Feel"), this, &MainWindow::guiConf)->setObjectName(QStringLiteral("guiConfAct"));
    expertAct = settings->addAction(tr("Expert mode"));
    expertAct->setObjectName(QStringLiteral("expertAct"));
    expertAct->setCheckable(true);
    expertAct->setChecked(profiles->global()->expertMode);
    // `triggered` follows a choice by the user but not setChecked, so neither the starting value
    // nor the reset in setExpertMode calls the slot.
    connect(expertAct, &QAction::triggered, this, &MainWindow::setExpertMode);
    settings->addSeparator();
    settings->addAction(tray->iconSwitch());
    settings->addAction(tray->noticeSwitch());

    QMenu *helpMenu = menuBar()->addMenu(tr("Help"));
    helpMenu->addAction(tr("Help"), this, &MainWindow::help)->setObjectName(QStringLiteral("helpAct"));
    helpMenu->addAction(tr("About Tarvolin"), this, &MainWindow::about)->setObjectName(QStringLiteral("aboutAct"));
    helpMenu->addAction(tr("About Qt"), qApp, &QApplication::aboutQt)->setObjectName(QStringLiteral("aboutQtAct"));
}

void MainWindow::createRecentFilesMenu()
{
    recentFilesMenu = new QMenu(this);
    recentFilesMenu->setObjectName(QStringLiteral("recentFilesMenu"));
    // A reference to the pointer, so that the assignment fills the array. The actions are made
    // once and hidden; updateRecentFileActions later changes just their text, data and visibility.
    for (QAction *&act : recentFileActs) {
        act = recentFilesMenu->addAction(QString(), this, &MainWindow::openRecentFile);
        act->setVisible(false);
    }
}

void MainWindow::create()
{
    auto *scroll = new QScrollArea(this);
    // Lets the page follow the window's size; when the window is smaller than the page's minimum,
    // the page scrolls.
    scroll->setWidgetResizable(true);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);

    ad(layout);

    auto *table = new QVBoxLayout;
    table->addWidget(listenPanel);
    table->addWidget(listenPanel->getStatusLabel());
    table->addWidget(addressPanel);
    layout->addLayout(table);

    auto *content = new QHBoxLayout;
    content->addWidget(contentButton);
    content->addWidget(linkLabel->getScrollArea());
    layout->addLayout(content);

    layout->addWidget(statusWidget);

    scroll->setWidget(page);
    // The layouts made their widgets children of the page, and the window now owns the page
    // through the scroll area, so none of them is deleted by hand.
    setCentralWidget(scroll);
    setWindowTitle(QStringLiteral("Tarvolin"));
}

void MainWindow::ad(QBoxLayout *layout)
{
    auto *banner = new AdAPI::AdWidget(this);
    banner->setObjectName(QStringLiteral("banner"));
    // Fixed in height: a growing page must not squeeze it to a sliver.
    banner->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    banner->setMaximumSize(800, 50);
    banner->setAnimationType(AdAPI::AdConstants::Random);
    banner->setAutoGPS(false);
    banner->userData()->setAdSpaceId(TARVOLIN_AD_SPACE_ID);
    banner->userData()->setPublisherId(TARVOLIN_AD_PUBLISHER_ID);
    // Of the three values set on the user data, the type is the one that affects the drawing: it
    // adds the icon.
    banner->userData()->setAdType(AdAPI::AdUserData::AdTypeImage);
    layout->addWidget(banner);
    // Moves on from tip 0 before the first painting. The random step is at least 1, so the opening
    // tip is one of the others.
    banner->loadNewAd();
}

void MainWindow::showSelectedEntry()
{
    // Called when any entry started or stopped, too: the shared content shown and chosen is
    // always the selected entry's.
    currentItem = listenPanel->getSelectedItem();
    const bool chosen = currentItem != nullptr;
    contentButton->setEnabled(chosen);
    selectFileAct->setEnabled(chosen);
    selectFolderAct->setEnabled(chosen);
    if (currentItem && currentItem->isRunning())
        linkLabel->on();
    else
        linkLabel->off();
    // With nothing selected the label keeps its last text and is merely switched off.
    if (currentItem) {
        const QFileInfo content = currentItem->content();
        linkLabel->setLinkText(currentItem->isSingleFile() ? content.absoluteFilePath()
                                                           : withSlash(content.absoluteFilePath()));
    }
    // A stopped entry, or none, passes empty strings in place of the URL and fingerprint of an
    // earlier share.
    if (currentItem && currentItem->isRunning())
        addressPanel->setShare(currentItem->getUrl(), currentItem->certificateFingerprint());
    else
        addressPanel->setShare(QString(), QString());
    // The addresses and the code just shown must not squeeze the rest out of sight.
    if (isVisible())
        fitToContents();
}

// The file dialogs, drops and the recent files all end here. The path is checked, handed to the
// panel, shown in the label and recorded as recent. An empty path, as from a cancelled dialog,
// does nothing, and a missing one brings a warning and changes nothing.
void MainWindow::fileOrDirSelected(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo chosen(path);
    if (!chosen.exists()) {
        QMessageBox::warning(this, QString(), QLatin1Char('"') + path + QLatin1String("\" ") + tr("not exists!"));
        return;
    }
    listenPanel->setSharedContent(path, chosen.isDir() ? 0 : 1);
    linkLabel->setLinkText(chosen.isDir() ? withSlash(path) : path);
    setCurrentFile(path);
}

void MainWindow::browseFile()
{
    fileOrDirSelected(QFileDialog::getOpenFileName(this, QString(), getParentDir(), tr("All files") + QStringLiteral(" (*)")));
}

void MainWindow::browseFolder()
{
    fileOrDirSelected(QFileDialog::getExistingDirectory(this, QString(), getParentDir(), QFileDialog::ShowDirsOnly));
}

// Where the file dialogs open: in the shared folder itself, or in the folder that holds a shared
// file. The root stands in when no entry is selected or its content cannot be read.
QString MainWindow::getParentDir() const
{
    if (!currentItem)
        return QDir::rootPath();
    const QFileInfo content = currentItem->content();
    if (!content.isReadable())
        return QDir::rootPath();
    return content.isDir() ? content.absoluteFilePath() : content.absolutePath();
}

void MainWindow::setCurrentFile(const QString &path)
{
    // The list is part of the global profile, which closeEvent saves.
    profiles->global()->addRecentFile(path);
    updateRecentFileActions();
}

void MainWindow::updateRecentFileActions()
{
    const QStringList &recent = profiles->global()->recentFiles;
    // The stored list may be shorter or longer than the fixed set of actions. With three paths,
    // actions 0 to 2 are filled and those from index 3 on are hidden.
    const int shown = qMin(int(recent.size()), int(MaxRecentFiles));
    for (int i = 0; i < MaxRecentFiles; ++i) {
        QAction *act = recentFileActs[i];
        if (i >= shown) {
            act->setVisible(false);
            continue;
        }
        // Up to 17 characters are shown whole. "/srv/media/holiday/" has 19 and shows as
        // "holiday"; without cleanPath the trailing slash would leave an empty name.
        const QString &path = recent.at(i);
        // A folder kept with its trailing slash still shows its own name.
        act->setText(path.size() <= 17 ? path : QFileInfo(QDir::cleanPath(path)).fileName());
        // The data carries the full path, since the text may be just the last part of it.
        // openRecentFile reads it from here.
        act->setData(path);
        act->setVisible(true);
    }
}

void MainWindow::openRecentFile()
{
    // Works as a slot: on a direct call sender() is null and nothing happens.
    auto *act = qobject_cast<QAction *>(sender());
    if (!act)
        return;
    const QString path = act->data().toString();
    if (QFileInfo::exists(path)) {
        fileOrDirSelected(path);
        return;
    }
    // A path that no longer exists drops out of the list and the menu without a warning box.
    profiles->global()->recentFiles.removeOne(path);
    updateRecentFileActions();
}

void MainWindow::setExpertMode(bool on)
{
    if (!listenPanel->askForStop("Do you want to stop?")) {
        // The tick has already flipped when this slot runs, so a refusal puts it back. The
        // action's signals are blocked meanwhile, so that no listener takes this for a change.
        const QSignalBlocker blocker(expertAct);
        expertAct->setChecked(!on);
        return;
    }
    Configuration *global = profiles->global();
    global->expertMode = on;
    // The mode is stored in the global profile, so the panel learns of it as an edit of that
    // profile. The value must be set before this call.
    listenPanel->profileEdited(global);
    configAct->setText(on ? tr("Global Default Settings") : tr("Settings"));
    reloadPublicAct->setVisible(on);
    reloadLocalAct->setVisible(on);
}

void MainWindow::globalConfig()
{
    ConfigDialog::edit(profiles->global(), profiles, this, -1);
}

void MainWindow::guiConf()
{
    LookAndFeelDialog::edit(this);
}

// The link's own target is ignored; what opens is the URL of the selected entry.
void MainWindow::linkActivated(const QString &)
{
    if (currentItem)
        QDesktopServices::openUrl(QUrl(currentItem->getUrl()));
}

void MainWindow::help()
{
    QFile page(Configuration::LangPath + QLatin1String("help/index.html"));
    // When the page cannot be opened, the same dialog shows the absolute path that was tried,
    // which tells where the help was expected.
    const QString content = page.open(QIODevice::ReadOnly | QIODevice::Text)
        ? QString::fromUtf8(page.readAll())
        : QLatin1String("Can't read file: ") + QFileInfo(page).absoluteFilePath();
    MessageDialog("Help", content, this);
}

void MainWindow::about()
{
    // Both values go into HTML, as link target and as text, so a quote or an ampersand in them
    // must not end the attribute or start an entity.
    const QString contact = QStringLiteral(TARVOLIN_CONTACT).toHtmlEscaped();
    const QString home = QStringLiteral(TARVOLIN_HOMEPAGE).toHtmlEscaped();
    QMessageBox::about(this, tr("About Tarvolin"),
                       tr("Version") + QLatin1String(": " TARVOLIN_VERSION "<br>") + tr("r4") + QLatin1String("<br>")
                           + tr("Contact") + QLatin1String(": <a href=\"mailto:") + contact + QLatin1String("\">")
                           + contact + QLatin1String("</a><br>") + tr("Homepage") + QLatin1String(": <a href=\"")
                           + home + QLatin1String("\">") + home + QLatin1String("</a>"));
}

void MainWindow::onlineStateChanged(bool isOnline)
{
    // Hands the news from the panel's own OnlineState back to the panel.
    listenPanel->onlineStateChanged(isOnline);
}

// Closing may take two passes. The first asks, saves the global profile and lets the transfers
// finish; if some are still under way it ignores the event, and allFinished later calls close(),
// which runs this method again from the top.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // The constructor returned early in this case, so listenPanel and expertAct were not made and
    // nothing below may run.
    if (Configuration::FirstRun) {
        event->accept();
        return;
    }
    if (!listenPanel->askForStop("Do you want to exit?")) {
        event->ignore();
        return;
    }
    listenPanel->end();
    Configuration *global = profiles->global();
    // Set and saved before the wait for transfers, so a program ended during the wait still counts
    // as closed properly at the next start.
    global->cleanExit = true;
    global->expertMode = expertAct->isChecked();
    profiles->save(global);
    // Transfers under way end first, within the servers' grace; the window closes once they have
    // ended, and takes no clicks meanwhile.
    if (!listenPanel->finishAll()) {
        // The window can be asked to close again while it waits; UniqueConnection keeps that from
        // adding a second connection.
        connect(listenPanel, &ListenPanel::allFinished, this, &QWidget::close, Qt::UniqueConnection);
        setEnabled(false);
        event->ignore();
        return;
    }
    event->accept();
}

// Gives the path of a single local file or folder. No URL, several at once or one that is not
// local gives an empty string, which both drag handlers take as a refusal.
QString MainWindow::droppedPath(const QMimeData *data)
{
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return QString();
    return urls.constFirst().toLocalFile();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted, so without a selected entry to take the
    // path the drag is refused from the start.
    if (currentItem && !droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// Checks the entry and the path again, as the selection may have changed since the drag entered. A
// lone "/" keeps its slash, because chopping it would leave an empty path that fileOrDirSelected
// ignores.
void MainWindow::dropEvent(QDropEvent *event)
{
    const QString path = droppedPath(event->mimeData());
    if (!currentItem || path.isEmpty())
        return;
    event->acceptProposedAction();
    // A folder dragged from a file manager may come with its trailing slash.
    fileOrDirSelected(path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path);
}

// Finds the entry by its server pointer and stops it before the box opens, since the modal box
// would otherwise leave it running until someone answers. The text reads `server` after the stop,
// so stopping an entry must not delete its server. A limit of 1048576 bytes shows as 1024 KB.
void MainWindow::dataLimit(WebServer *server)
{
    for (int i = 0; i < listenPanel->getServerCount(); ++i) {
        ListenEntry *item = listenPanel->getServer(i);
        if (item->getServer() == server) {
            item->stopAll();
            item->stop();
            break;
        }
    }
    // The limit was set in KB of 1024 bytes; the figures use the same KB.
    const QString text = tr("Max. network traffic limit") + QStringLiteral(": %1 KB ").arg(server->traffic.limitBytes / 1024)
        + tr("reached") + QLatin1Char('\n') + tr("Server stopped on")
        + QStringLiteral(" %1:%2.\n").arg(server->address->ip().toString()).arg(server->port) + tr("Sent bytes")
        + QStringLiteral(": %1 KB").arg(server->traffic.sentTotal / 1024) + QLatin1Char('\n') + tr("Received bytes")
        + QStringLiteral(": %1 KB").arg(server->traffic.receivedTotal / 1024);
    QMessageBox::critical(this, QString(), text);
}

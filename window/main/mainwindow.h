// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QString>

class ListenPanel;
class ProfileStore;
class QAction;
class QBoxLayout;
class QMenu;
class QMimeData;
class QPushButton;
class ListenEntry;
class ShareAddressPanel;
class ShareLinkLabel;
class StatusLine;
class TrayIcon;
class WebServer;

// The main window: the banner, the table of listen entries, the shared content with its
// recent paths, the status line, and the menus that open every dialog. Its constructor also
// begins the run: the global profile, the terms on a first run, the clean-exit check and the
// list of profiles.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int MaxRecentFiles = 4;
    // What the program returns when the terms were declined: it did not run.
    static constexpr int TermsDeclinedStatus = 1;

    // `argument` is the first command-line argument, or null; exactly "root" is root mode.
    explicit MainWindow(const char *argument);

    // False when the terms were declined: the window was neither built nor shown.
    bool isStarted() const { return started; }

    // The common end of every way of choosing the shared content; an empty path does nothing.
    void fileOrDirSelected(const QString &path);

public slots:
    void linkActivated(const QString &link);
    void onlineStateChanged(bool isOnline);
    void dataLimit(WebServer *server);

protected:
    void closeEvent(QCloseEvent *event) override;
    // A folder or file dropped on the window becomes the shared content.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    // The selected entry's shared content, link and address.
    void showSelectedEntry();
    void browseFolder();
    void browseFile();
    void help();
    void globalConfig();
    void about();
    void openRecentFile();
    void setExpertMode(bool on);
    void guiConf();

private:
    void beginRun();
    // Says which profiles fell back to the defaults, which would share openly.
    void reportUnreadableProfiles();
    // Grows the window to show the whole page, up to the screen's size.
    void fitToContents();
    void createMenus();
    void createRecentFilesMenu();
    void create();
    void ad(QBoxLayout *layout);
    QString getParentDir() const;
    void setCurrentFile(const QString &path);
    void updateRecentFileActions();
    void showContent(const QString &path, bool isFile);
    // The one local path a drag carries, or empty.
    static QString droppedPath(const QMimeData *data);

    ProfileStore *profiles;
    StatusLine *statusLine = nullptr;
    ShareLinkLabel *linkLabel = nullptr;
    QPushButton *contentButton = nullptr;
    QWidget *statusWidget = nullptr;
    ShareAddressPanel *addressPanel = nullptr;
    ListenPanel *listenPanel = nullptr;
    ListenEntry *currentItem = nullptr;
    QMenu *recentFilesMenu = nullptr;
    QAction *recentFileActs[MaxRecentFiles] = {};
    QAction *expertAct = nullptr;
    QAction *configAct = nullptr;
    QAction *reloadPublicAct = nullptr;
    QAction *reloadLocalAct = nullptr;
    QAction *selectFileAct = nullptr;
    QAction *selectFolderAct = nullptr;
    TrayIcon *tray = nullptr;
    bool started = false;
};

#endif

// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/look/lookandfeeldialog.h"
#include "app/replies.h"
#include "window/main/singleinstance.h"
#include "app/startup.h"
#include "window/main/windowcommandline.h"
#include "config/configuration.h"
#include "window/main/mainwindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    Startup::ignoreBrokenPipes();
    // Read before QApplication exists, so help and version also work without a display.
    switch (WindowCommandLine::read(argc, argv)) {
    case WindowCommandLine::Request::Help:
        std::fputs(WindowCommandLine::helpText().constData(), stdout);
        return EXIT_SUCCESS;
    case WindowCommandLine::Request::Version:
        std::fputs(WindowCommandLine::versionText().constData(), stdout);
        return EXIT_SUCCESS;
    case WindowCommandLine::Request::Run:
        break;
    }
    // QApplication ends the process itself when it finds no display, so this has to be asked first
    // to print a message and return a status.
    if (!WindowCommandLine::hasDisplay(argc, argv)) {
        std::fputs(WindowCommandLine::noDisplayText().constData(), stderr);
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    Startup::setIdentity();
    LookAndFeelDialog::restoreLookAndFeel();
    Startup::setupDirectories();
    // Before the window's start looks at the thumbnails and the server list of the data directory.
    SingleInstance instance(Configuration::ConfigDir);
    // Handing over to a running instance counts as success, every other unclaimed outcome as
    // failure. Either way the program ends before a window is made.
    const SingleInstance::Outcome claim = instance.claim();
    if (claim != SingleInstance::Claimed) {
        std::fprintf(stderr, "%s\n", qPrintable(instance.message()));
        return claim == SingleInstance::HandedOver ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    Startup::installTranslators(app);
    Replies::registerAll();

    // This status stands when the window reports that it has not started, since the event loop is
    // then never entered.
    int status = MainWindow::TermsDeclinedStatus;
    {
        // QApplication has already taken the arguments it knows out of argc and argv, so argv[1]
        // is the first one left, or null is passed when there is none.
        MainWindow window(argc > 1 ? argv[1] : nullptr);
        if (window.isStarted()) {
            window.fileOrDirSelected(WindowCommandLine::sharedPath(QCoreApplication::arguments()));
            status = app.exec();
        }
    }
    // The entries of the window are gone, so no server refers to a profile any more.
    qDeleteAll(Configuration::confList);
    Configuration::confList.clear();
    return status;
}

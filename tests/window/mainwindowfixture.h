// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef MAINWINDOWFIXTURE_H
#define MAINWINDOWFIXTURE_H

#include "window/entries/listenpanel.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

class ListenPanel;
class MainWindow;

// What the main window's tests share: a clean data directory in the test's own HOME, a global profile
// written beforehand, and the address list moved onto loopback.
namespace MainWindowFixture {

// Empties the data directory and the thumbnail folder and fixes the directories.
void resetHome();
// Writes Global.conf as a previous run would have left it, so no terms box shows; `port` is the
// listen port of the entries (0: a free loopback port).
void writeGlobalProfile(bool cleanExit = true, bool expertMode = false, int port = 0);
// One interface, up and broadcast-capable, with 127.0.0.1: the only address the entries get.
QList<LocalInterface> loopbackInterfaces();
// Moves the window's address list from the machine's interfaces onto loopback.
ListenPanel *onLoopback(MainWindow &window);
// The profiles of a run, freed once its window is gone.
void endRun();
// What curl fetched from `url` (with `options` first), without holding up the event loop that
// the window's servers accept in.
QByteArray download(const QString &url, const QStringList &options = {});
// What zbarimg reads from a picture: the text of each QR code found, one a line.
QString decodeQr(const QImage &picture);

}

#endif

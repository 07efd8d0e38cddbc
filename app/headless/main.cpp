// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandfailure.h"
#include "headlessserver.h"
#include "serveoptions.h"

#include "app/replies.h"
#include "app/startup.h"
#include "server/epolleventdispatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Every open connection holds a descriptor. The usual soft limit of 1024 is a default for
// programs that never serve many peers; at it, accepting fails and the listening socket stays
// readable. The hard limit is what the system grants this process, so the server takes it all.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}

int main(int argc, char *argv[])
{
    Startup::ignoreBrokenPipes();
    raiseDescriptorLimit();
    // Nothing without a window needs GLib's main loop, also not in the worker threads, which keep
    // Qt's dispatcher: GLib wakes itself through an eventfd whenever a socket starts or stops
    // being watched, which happens several times for every connection and every answer.
    qputenv("QT_NO_GLIB", "1");
    // Qt's own dispatcher hands every open connection to poll(2) on every pass, so a thousand
    // idle ones slow down each answer to a new one. Other threads keep Qt's.
    auto *dispatcher = new EpollEventDispatcher;
    if (dispatcher->isValid())
        QCoreApplication::setEventDispatcher(dispatcher);
    else
        delete dispatcher;
    QCoreApplication app(argc, argv);
    Startup::setIdentity();

    QCommandLineParser options;
    ServeOptions::addTo(options);
    if (!options.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "tarvolin-serve: %s\n", qPrintable(options.errorText()));
        return UsageError;
    }
    if (options.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(ServeOptions::helpText()), stdout);
        return 0;
    }
    if (options.isSet(QStringLiteral("version"))) {
        std::printf("tarvolin-serve %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    Startup::setupDirectories();
    Startup::installTranslators(app);
    Replies::registerAll();

    HeadlessServer server;
    const int status = server.start(options);
    return status == HeadlessServer::Serving ? app.exec() : status;
}

#include "headlessserver.h"

#include "app/startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>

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
    raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    Startup::setIdentity();

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral(
        "Shares the folder or file PATH over HTTP or HTTPS, to browsers, WebDAV clients and the Java client.\n"
        "Exit status: 0 stopped by SIGINT or SIGTERM, 1 bad usage, 2 cannot serve, 3 traffic limit reached."));
    HeadlessServer::addOptions(options);
    options.process(app);
    Startup::setupDirectories();
    Startup::installTranslators(app);

    HeadlessServer server;
    const int failed = server.start(options);
    if (failed)
        return failed;
    return app.exec();
}

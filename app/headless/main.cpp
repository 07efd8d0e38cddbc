#include "headlessserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quenmark"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvolin"));

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral(
        "Shares the folder or file PATH over HTTP or HTTPS, to browsers, WebDAV clients and the Java client.\n"
        "Exit status: 0 stopped by SIGINT or SIGTERM, 1 bad usage, 2 cannot serve, 3 traffic limit reached."));
    HeadlessServer::addOptions(options);
    options.process(app);

    HeadlessServer server;
    const int failed = server.start(options);
    if (failed)
        return failed;
    return app.exec();
}

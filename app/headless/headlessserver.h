#ifndef HEADLESSSERVER_H
#define HEADLESSSERVER_H

#include <QObject>
#include <QStringList>

#include <memory>

class Configuration;
class QCommandLineParser;
class QSocketNotifier;
class WebServer;

// The server without a window: shares one folder or file from the command line until it is
// told to stop (SIGINT, SIGTERM) or its traffic limit is reached.
class HeadlessServer : public QObject
{
    Q_OBJECT
public:
    // Exit statuses besides 0.
    enum Status { UsageError = 1, CannotServe = 2, LimitReached = 3 };

    explicit HeadlessServer(QObject *parent = nullptr);
    ~HeadlessServer() override;

    // Reads the options, loads the profile and starts listening; on failure returns the exit status.
    int start(const QCommandLineParser &options);

    static void addOptions(QCommandLineParser &parser);

private:
    void watchStopSignals();
    void printBanner(const WebServer &server) const;
    void limitReached(WebServer *server);
    void logRequest(const QString &peer, const char *method, const QString &path) const;

    Configuration *profile = nullptr; // owned by Configuration::confList
    std::unique_ptr<WebServer> server;
    QSocketNotifier *stopNotifier = nullptr;
};

#endif

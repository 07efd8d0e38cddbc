#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "tarvolin-serve: the headless server is not built yet; it will share a folder or file over HTTP.\n";
    return 0;
}

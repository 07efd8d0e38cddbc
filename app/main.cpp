#include "app/guiconfig.h"
#include "app/replies.h"
#include "app/startup.h"
#include "config/configuration.h"
#include "riraradozezarir.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Startup::ignoreBrokenPipes();
    QApplication app(argc, argv);
    Startup::setIdentity();
    GUIconfig::restoreLookAndFeel();
    Startup::setupDirectories();
    Startup::installTranslators(app);
    Replies::registerAll();

    int status = RiraraDozEzarir::TermsDeclinedStatus;
    {
        RiraraDozEzarir window(argc > 1 ? argv[1] : nullptr);
        if (window.isStarted())
            status = app.exec();
    }
    // The entries of the window are gone, so no server refers to a profile any more.
    qDeleteAll(Configuration::confList);
    Configuration::confList.clear();
    return status;
}

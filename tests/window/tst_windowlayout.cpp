// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/main/mainwindow.h"
#include "window/widgets/scrolledlabel.h"
#include "app/startup.h"
#include "window/profiles/configdialog.h"
#include "config/configuration.h"
#include "mainwindowfixture.h"
#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QString shotName;
QStringList cut; // what a person could not see or reach, per shot

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTest::qWait(30);
    }
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("TARVOLIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir + QStringLiteral("/layout"));
    widget->window()->grab().save(dir + QStringLiteral("/layout/") + name + shotName + QStringLiteral(".png"));
}

// The part of `widget` on show. Its own visible region leaves out its children, which
// cover it as its parts (a scroll area's bar, drawn outside its frame in some styles, covers
// its lower edge): what they show counts as shown.
QRegion shownRegion(QWidget *widget)
{
    QRegion shown = widget->visibleRegion();
    for (QWidget *part : widget->findChildren<QWidget *>()) {
        if (part->isVisible() && !part->isWindow())
            shown += part->visibleRegion().translated(part->mapTo(widget, QPoint()));
    }
    return shown;
}

// Wholly on show: not cut by its window, a scroll area or a sibling.
void expectShown(QWidget *widget, const QString &what)
{
    if (!widget || !widget->isVisible()) {
        cut.append(what + QStringLiteral(" hidden"));
        return;
    }
    const QRegion shown = shownRegion(widget);
    if (shown != QRegion(widget->rect()))
        cut.append(what + QStringLiteral(" cut: %1 of %2").arg(shown.boundingRect().height()).arg(widget->height()));
}

// Every page's entry of an icon list can be clicked without scrolling.
void expectAllItemsShown(QListWidget *list, const QString &what)
{
    for (int row = 0; row < list->count(); ++row) {
        const QRect item = list->visualItemRect(list->item(row));
        if (!list->viewport()->rect().contains(item))
            cut.append(what + QStringLiteral(" item ") + list->item(row)->text() + QStringLiteral(" below the fold"));
    }
}

// Runs `act` on the next modal dialog of type T from inside its own event loop.
template <typename T>
void onNextModal(QObject *context, std::function<void(T *)> act)
{
    QTimer::singleShot(30, context, [context, act] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            onNextModal<T>(context, act);
            return;
        }
        settle();
        act(dialog);
    });
}

QAbstractButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

}

// Every window, dialog and box of the program, in every style the look-and-feel dialog offers,
// at the default font size and at 14 points: nothing a person needs is cut off or out of reach.
// Run in a network namespace of its own under an X server; the pictures land in
// screenshots/layout/.
class TestWindowLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyWindowHolds_data();
    void everyWindowHolds();

private:
    QTemporaryDir share;
    QFont defaultFont;
};

void TestWindowLayout::initTestCase()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!(interface.flags() & QNetworkInterface::IsLoopBack) && interface.name() != QLatin1String("tv0")
            && interface.name() != QLatin1String("tv1"))
            QSKIP("runs only in the network namespace of in-namespace.sh");
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    MainWindowFixture::resetHome();
    Startup::installTranslators(*qApp);
    defaultFont = QApplication::font();
}

void TestWindowLayout::everyWindowHolds_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("points");
    const QString platformDefault = QApplication::style()->objectName();
    for (const QString &style : {platformDefault, QStringLiteral("plastique"), QStringLiteral("cleanlooks"),
                                 QStringLiteral("windows"), QStringLiteral("motif"), QStringLiteral("cde")}) {
        QTest::newRow(qPrintable(style + QStringLiteral(" default"))) << style << 0;
        QTest::newRow(qPrintable(style + QStringLiteral(" 14pt"))) << style << 14;
    }
}

void TestWindowLayout::everyWindowHolds()
{
    QFETCH(QString, style);
    QFETCH(int, points);
    if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        QSKIP("style not installed");
    QApplication::setStyle(style);
    QApplication::setPalette(QApplication::style()->standardPalette());
    QFont font = defaultFont;
    if (points)
        font.setPointSize(points);
    QApplication::setFont(font);
    shotName = QStringLiteral("-") + style + (points ? QStringLiteral("-14pt") : QString());
    cut.clear();

    MainWindowFixture::resetHome();
    MainWindowFixture::writeGlobalProfile();
    const QString folder = share.filePath(QStringLiteral("a folder with a rather long name to share with the others"));
    QVERIFY(QDir().mkpath(folder));
    auto window = std::make_unique<MainWindow>(nullptr);
    ListenPanel *list = MainWindowFixture::onLoopback(*window);
    window->fileOrDirSelected(folder);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    settle();
    saveScreenshot(window.get(), QStringLiteral("main"));
    auto *link = window->findChild<ShareLinkLabel *>();
    const auto expectMain = [&](const QString &form) {
        expectShown(window->findChild<QWidget *>(QStringLiteral("banner")), form + QStringLiteral(" banner"));
        expectShown(window->findChild<QWidget *>(QStringLiteral("contentButton")), form + QStringLiteral(" Shared Content"));
        // A long path scrolls sideways inside its area: only its height must show.
        QWidget *pathArea = link->getScrollArea();
        const int shownHeight = shownRegion(pathArea).boundingRect().height();
        if (!pathArea->isVisible() || shownHeight < pathArea->height())
            cut.append(form + QStringLiteral(" shared path cut: %1 of %2").arg(shownHeight).arg(pathArea->height()));
        if (link->getScrollArea()->viewport()->height() < link->sizeHint().height())
            cut.append(form + QStringLiteral(" shared path under its scroll bar"));
    };
    expectMain(QStringLiteral("main"));
    expectShown(list->findChild<QToolButton *>(), QStringLiteral("main start button"));

    // The summary before the share starts, then the running share.
    onNextModal<QMessageBox>(window.get(), [](QMessageBox *box) {
        saveScreenshot(box, QStringLiteral("share-summary"));
        for (QAbstractButton *button : box->buttons())
            expectShown(button, QStringLiteral("summary button ") + button->text());
        buttonWithText(box, QStringLiteral("Share as it is"))->click();
    });
    list->findChild<QToolButton *>()->click();
    QVERIFY(list->getServer(0)->isRunning());
    settle();
    saveScreenshot(window.get(), QStringLiteral("main-running"));
    expectMain(QStringLiteral("running"));
    expectShown(list->getStatusLabel(), QStringLiteral("running URL"));
    expectShown(window->findChild<QWidget *>(QStringLiteral("qrCode")), QStringLiteral("running QR code"));
    expectShown(window->findChild<QWidget *>(QStringLiteral("copyUrlButton")), QStringLiteral("running Copy URL"));
    list->findChild<QToolButton *>()->click();

    // Expert mode, its table and its shared content.
    window->findChild<QAction *>(QStringLiteral("expertAct"))->trigger();
    settle();
    saveScreenshot(window.get(), QStringLiteral("main-expert"));
    expectMain(QStringLiteral("expert"));

    // The configuration dialog on every page, with the expert ones.
    onNextModal<ConfigDialog>(window.get(), [](ConfigDialog *dialog) {
        auto *pages = dialog->findChild<QListWidget *>();
        expectAllItemsShown(pages, QStringLiteral("settings"));
        for (int row = 0; row < pages->count(); ++row) {
            pages->setCurrentRow(row);
            settle();
            const QString page = pages->item(row)->text();
            saveScreenshot(dialog, QStringLiteral("settings-") + page.chopped(page.endsWith(QLatin1Char('.')) ? 1 : 0));
            expectShown(buttonWithText(dialog, QStringLiteral("&Close")), QStringLiteral("settings ") + page + QStringLiteral(" Close"));
        }
        dialog->reject();
    });
    window->findChild<QAction *>(QStringLiteral("configAct"))->trigger();

    // Look and feel, with Apply showing after a change of size.
    onNextModal<QDialog>(window.get(), [](QDialog *dialog) {
        auto *pages = dialog->findChild<QListWidget *>();
        for (int row = 0; row < pages->count(); ++row) {
            pages->setCurrentRow(row);
            settle();
            // The colour page warns under the platform's default style.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->accept();
            if (row == 2)
                dialog->findChild<QSpinBox *>()->stepUp();
            settle();
            const QString page = pages->item(row)->text();
            saveScreenshot(dialog, QStringLiteral("look-and-feel-") + page);
            expectAllItemsShown(pages, QStringLiteral("look and feel"));
            expectShown(buttonWithText(dialog, QStringLiteral("&Cancel")), QStringLiteral("look and feel ") + page + QStringLiteral(" Cancel"));
        }
        expectShown(buttonWithText(dialog, QStringLiteral("&Apply")), QStringLiteral("look and feel Apply"));
        buttonWithText(dialog, QStringLiteral("&Cancel"))->click();
    });
    window->findChild<QAction *>(QStringLiteral("guiConfAct"))->trigger();

    // The help box: maximized, its button in reach, its page scrolling inside.
    window->findChild<QAction *>(QStringLiteral("helpAct"))->trigger();
    QMessageBox *help = nullptr;
    QTRY_VERIFY((help = window->findChild<QMessageBox *>()) && help->isVisible());
    settle();
    saveScreenshot(help, QStringLiteral("help"));
    for (QAbstractButton *button : help->buttons())
        expectShown(button, QStringLiteral("help button ") + button->text());
    if (help->frameGeometry() != help->screen()->availableGeometry())
        cut.append(QStringLiteral("help box not maximized: %1x%2").arg(help->frameGeometry().width()).arg(help->frameGeometry().height()));
    // The whole page fits, or the scroll bar reaches its end.
    auto *page = help->findChild<QScrollArea *>();
    const int below = page ? page->widget()->height() - page->viewport()->height() : 1;
    if (below > 0 && (!page->verticalScrollBar()->isVisible() || page->verticalScrollBar()->maximum() != below))
        cut.append(QStringLiteral("help page cut: %1 px out of reach").arg(below));
    help->close();

    window.reset();
    MainWindowFixture::endRun();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"

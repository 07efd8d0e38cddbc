// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/main/statusline.h"
#include "window/widgets/helptopiclabel.h"
#include "window/widgets/messagedialog.h"
#include "window/widgets/scrolledlabel.h"

#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <memory>

// The status line and the small labels and boxes of the window.
class StatusWidgets : public QObject
{
    Q_OBJECT
private slots:
    void longTextScrollsInsideItsArea();
    void longPathStaysVisibleAboveItsScrollBar();
    void linkLabelShowsLinkWithImageOnlyWhenSwitchedOn();
    void plainLinkLabel();
    void messageDialogShowsPageAndGoesWhenClosed();
    void statusLineFollowsNewAddressesOnly();
    void refreshKeepsRunningPeriod();
};

void StatusWidgets::longTextScrollsInsideItsArea()
{
    auto *label = new ScrolledLabel(QString(400, QLatin1Char('x')));
    std::unique_ptr<QScrollArea> area(label->getScrollArea()); // owns the label
    QCOMPARE(area->widget(), label);
    QVERIFY(area->widgetResizable());
    QCOMPARE(area->maximumHeight(), area->minimumHeight() + 30);
    // 400 characters cannot fit into 200 pixels, so the text has to scroll.
    area->resize(200, area->maximumHeight());
    area->show();
    // The scroll bar gets its range when the area is laid out, so the check waits until the window
    // is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    QVERIFY(area->horizontalScrollBar()->maximum() > 0);
}

void StatusWidgets::longPathStaysVisibleAboveItsScrollBar()
{
    auto *link = new ShareLinkLabel;
    std::unique_ptr<QScrollArea> area(link->getScrollArea());
    link->setImage(QStringLiteral("view.png"));
    // Each of the 40 letters becomes the five characters of deep/, which gives a path of 10 + 200
    // = 210 characters.
    link->setLinkText(QStringLiteral("/home/ann/") + QString(40, QLatin1Char('d')).replace(QLatin1Char('d'), QStringLiteral("deep/")));
    // The image set above enters the text only with this call; it makes the label taller and so
    // the test stricter.
    link->on();
    // The minimum height is the tightest case: if the label fits here, it fits in a higher area
    // too.
    area->resize(200, area->minimumHeight());
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    QVERIFY(area->horizontalScrollBar()->isVisible());
    // The viewport is what remains above the scroll bar. If the area reserved no room for the bar,
    // the viewport would be lower than the label and cut it off.
    QVERIFY2(area->viewport()->height() >= link->sizeHint().height(),
             qPrintable(QStringLiteral("%1 < %2").arg(area->viewport()->height()).arg(link->sizeHint().height())));
}

void StatusWidgets::linkLabelShowsLinkWithImageOnlyWhenSwitchedOn()
{
    auto *link = new ShareLinkLabel;
    std::unique_ptr<QScrollArea> area(link->getScrollArea());
    ShareLinkLabel &label = *link;
    QCOMPARE(label.minimumHeight(), 26);
    // The second argument is the link's target, which may differ from the text shown.
    label.setLinkText(QStringLiteral("/home/ann/"), QStringLiteral("open"));
    QCOMPARE(label.text(), QStringLiteral("<a href=\"open\">/home/ann/</a>"));

    label.setImage(QStringLiteral("view.png"));
    QCOMPARE(label.text(), QStringLiteral("<a href=\"open\">/home/ann/</a>")); // shown from the next call
    // Switching off removes both the link and the image and leaves the bare text.
    label.off();
    QCOMPARE(label.text(), QStringLiteral("/home/ann/"));
    QVERIFY(!label.isEnabled());
    QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);
    // While the label is off, a new text is stored and shown without a link; on() builds the link
    // from it later.
    label.setLinkText(QStringLiteral("/srv/"));
    QCOMPARE(label.text(), QStringLiteral("/srv/"));

    label.on();
    QVERIFY(label.isEnabled());
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    // Without a target of its own the text serves as one, and the earlier target open is
    // forgotten. The image stands inside the link, so a click on it counts as well.
    QCOMPARE(label.text(),
             QStringLiteral("<a href=\"/srv/\">/srv/<img width=\"24\" height=\"24\" src=\":/icons/view.png\"></a>"));
}

void StatusWidgets::plainLinkLabel()
{
    HelpTopicLabel label(QStringLiteral("Port [1 - 65535]:"), QStringLiteral("port"));
    QCOMPARE(label.text(), QStringLiteral("<a href=\"port\">Port [1 - 65535]:</a>"));
    QCOMPARE(label.textFormat(), Qt::RichText);
    // With one argument the text is also the target, so the old target port does not survive.
    label.setLinkText(QStringLiteral("auth"));
    QCOMPARE(label.text(), QStringLiteral("<a href=\"auth\">auth</a>"));
}

void StatusWidgets::messageDialogShowsPageAndGoesWhenClosed()
{
    QWidget parent;
    MessageDialog dialog("Help", QStringLiteral("<h1>Port</h1>"), &parent);
    // The guarded pointer turns null when the box is deleted, which the last check relies on.
    QPointer<QMessageBox> box = dialog.box();
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowTitle(), QStringLiteral("Help"));
    // The main text is just a rule of 29 dashes; the page itself goes into the informative text.
    QCOMPARE(box->text(), QString(29, QLatin1Char('-')));
    QCOMPARE(box->informativeText(), QStringLiteral("<h1>Port</h1>"));
    QCOMPARE(box->parentWidget(), &parent);
    // The window system may apply the size late, so the comparison is repeated until it holds.
    QTRY_COMPARE(box->frameGeometry(), box->screen()->availableGeometry());
    box->close();
    // Closing must delete the box, not merely hide it. The check runs the event loop, where a
    // deferred deletion takes place.
    QTRY_VERIFY(box.isNull());
}

void StatusWidgets::statusLineFollowsNewAddressesOnly()
{
    QWidget window;
    auto *line = new StatusLine(&window);
    QPointer<QLabel> status = line->widget();
    // Until a layout takes the label it has no parent, and the status line has to delete it.
    QVERIFY(status && !status->parent());
    QVERIFY(!line->isTimerRunning());

    // No address yet: a refresh only keeps the timer alive.
    line->sendDataInfo();
    QVERIFY(status->text().isEmpty());
    QVERIFY(line->isTimerRunning());

    line->newConnection(QStringLiteral("10.0.0.7"));
    QCOMPARE(status->text(), QStringLiteral("<center>0KB Last connection: 10.0.0.7</center>"));
    // The marker would be overwritten by any rewrite, so it shows that a repeated address leaves
    // the text alone.
    status->setText(QStringLiteral("marker"));
    line->newConnection(QStringLiteral("10.0.0.7"));
    QCOMPARE(status->text(), QStringLiteral("marker"));
    line->newConnection(QStringLiteral("10.0.0.8"));
    QCOMPARE(status->text(), QStringLiteral("<center>0KB Last connection: 10.0.0.8</center>"));
    QCOMPARE(line->lastAddress(), QStringLiteral("10.0.0.8"));

    delete line;
    QVERIFY(!status); // never placed, so it went with the status line
}

void StatusWidgets::refreshKeepsRunningPeriod()
{
    QWidget window;
    StatusLine handler(&window);
    handler.startTimer();
    QTest::qWait(600);
    QTimer *timer = handler.findChild<QTimer *>();
    const int left = timer->remainingTime();
    // After 600 ms at least 500 ms must be gone; the 100 ms between them allow for an inexact
    // timer.
    QVERIFY(left <= StatusLine::RefreshMs - 500);
    handler.startTimer();
    // A second startTimer() must not begin the period anew, or frequent calls would put the
    // refresh off without end.
    QVERIFY(timer->remainingTime() <= left);
    handler.stopTimer();
    QVERIFY(!handler.isTimerRunning());
    // A new address restarts the period at once.
    handler.newConnection(QStringLiteral("10.0.0.9"));
    // The time left is nearly the full period again, with 200 ms allowed for the call itself.
    QVERIFY(timer->remainingTime() > StatusLine::RefreshMs - 200);
}

QTEST_MAIN(StatusWidgets)
#include "tst_statuswidgets.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef MODAL_H
#define MODAL_H

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>

// Watches the dialog an act drives: any dialog that then stays the active modal one for five
// seconds is rejected with a warning, so a test fails instead of hanging. That is a box the
// act opened and nobody answers, or the driven dialog itself once the act has left it open.
class LingeringModalGuard : public QObject
{
public:
    explicit LingeringModalGuard(QDialog *owner)
        : QObject(owner)
        , owner(owner)
    {
        connect(&timer, &QTimer::timeout, this, &LingeringModalGuard::check);
        timer.start(100);
    }

    void actDone() { acting = false; }

private:
    void check()
    {
        if (!owner->isVisible()) {
            deleteLater();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if ((acting && modal == owner) || modal != seen) {
            seen = modal;
            since.start();
        } else if (since.hasExpired(5000)) {
            if (auto *stray = qobject_cast<QDialog *>(modal)) {
                qWarning("Rejecting a dialog nobody answered: %s", qPrintable(stray->windowTitle()));
                since.start();
                stray->reject();
            }
        }
    }

    QDialog *owner;
    QTimer timer;
    QWidget *seen = nullptr;
    QElapsedTimer since;
    bool acting = true;
};

// Acts on the next modal dialog of type T as soon as its modal run is under way, from a timer
// of the event loop that runs it. A dialog that never comes leaves nothing behind; one of
// another type is rejected after five seconds, so a test fails instead of hanging.
template <typename T>
void onModal(std::function<void(T *)> act)
{
    auto *timer = new QTimer;
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, act] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<T *>(modal)) {
            timer->deleteLater();
            timer->stop();
            const QPointer<LingeringModalGuard> guard = new LingeringModalGuard(dialog);
            act(dialog);
            if (guard) // the act may have deleted its dialog
                guard->actDone();
        } else if (deadline.hasExpired()) {
            timer->deleteLater();
            timer->stop();
            if (auto *stray = qobject_cast<QDialog *>(modal))
                stray->reject();
        }
    });
    timer->start(10);
}

#endif

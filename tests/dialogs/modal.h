#ifndef MODAL_H
#define MODAL_H

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <functional>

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
            act(dialog);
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

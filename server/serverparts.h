// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SERVERPARTS_H
#define SERVERPARTS_H

#include <QObject>
#include <QThread>

#include <map>
#include <memory>
#include <mutex>

// What the reply layers keep for one server, such as the browser's thumbnails: the server knows
// these only as objects, one of each class, so what one share's clients made never answers
// another share's. Each is made when a request first asks for it, from whichever thread, and
// belongs to the server's thread, the one that ends it with the server.
class ServerParts
{
public:
    explicit ServerParts(QThread *home)
        : home(home)
    {
    }

    // The part of class T, a QObject made without arguments.
    template<class T>
    T &get()
    {
        const std::lock_guard<std::mutex> locked(making);
        std::unique_ptr<QObject> &part = parts[&T::staticMetaObject];
        if (!part) {
            part = std::make_unique<T>();
            part->moveToThread(home);
        }
        return static_cast<T &>(*part);
    }

private:
    QThread *const home;
    std::mutex making;
    std::map<const QMetaObject *, std::unique_ptr<QObject>> parts;
};

#endif

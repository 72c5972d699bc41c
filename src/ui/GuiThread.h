#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <utility>

namespace launcher::ui {

// A function that any thread may call to run task on the GUI thread later, while receiver
// still exists then; it never calls into receiver on the calling thread. The application
// object must outlive the threads that call it. Make it on the GUI thread.
inline std::function<void()> PostToGuiThread(QObject* receiver, std::function<void()> task) {
    return [guard = QPointer<QObject>(receiver), task = std::move(task)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, task] {
                if (guard) {
                    task();
                }
            },
            Qt::QueuedConnection);
    };
}

}  // namespace launcher::ui

#pragma once

#include <QObject>
#include <QString>
#include <QtTest>
#include <stdexcept>

// The child of Parent named Name, as T. A missing one (a control renamed) fails the running test
// with its name and throws, so the test stops there instead of crashing the binary; DriveModal
// catches the throw and closes its window.
template <class T> T& Child(const QObject& Parent, const QString& Name) {
    T* child = Parent.findChild<T*>(Name);
    if (!child) {
        QTest::qFail(qPrintable(QStringLiteral("no control named \"%1\"").arg(Name)), __FILE__, __LINE__);
        throw std::runtime_error("missing control");
    }
    return *child;
}

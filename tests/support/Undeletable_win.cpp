/*
 * Holds an open handle on each file from constructor to destructor; the share mode without
 * FILE_SHARE_DELETE makes Windows refuse a deletion meanwhile.
 */
#include "Undeletable.h"

#include <QDir>
#include <windows.h>

Undeletable::Undeletable(const QStringList& files) {
    for (const QString& file : files) {
        const HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(file).utf16()),
                                          GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            // Files after the first failure stay unheld; the destructor closes the handles
            // gathered so far.
            m_why = QStringLiteral("cannot hold %1 open (error %2)").arg(file).arg(GetLastError());
            return;
        }
        m_heldOpen << reinterpret_cast<qintptr>(handle);
    }
}

Undeletable::~Undeletable() {
    for (const qintptr handle : m_heldOpen)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

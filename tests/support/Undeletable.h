#pragma once

#include <QString>
#include <QList>
#include <QStringList>

// Makes files impossible to delete for this process, root included, until it is destroyed: each
// file immutable (as chattr +i) where the process may set that, otherwise (a user without the
// right) their folder read-only, which holds for everyone but root. On Windows each file is held
// open without sharing its deletion, which refuses deleting and renaming it to everyone. ok() is false, with why()
// for a QSKIP, when neither holds here, so a test never passes on a deletion that was allowed.
class Undeletable {
public:
    explicit Undeletable(const QStringList& files);
    ~Undeletable();
    Undeletable(const Undeletable&) = delete;
    Undeletable& operator=(const Undeletable&) = delete;

    bool ok() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }

private:
    QStringList m_immutable;
    QStringList m_readOnlyFolders;
    QList<qintptr> m_heldOpen; // Windows: the handles that keep the files
    QString m_why;
};

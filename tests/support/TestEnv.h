#pragma once

#include <QString>
#include <QTemporaryDir>

// Points the program's data, settings, documents and system folders at a fresh temporary tree,
// so a test never touches the user's own files. Create it before anything asks for a folder.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    QString root() const { return m_dir.path(); }
    // The program's data folder inside the tree, with trailing '/'.
    QString dataDir() const;
    QString orderDir() const;
    QString systemDir() const;

private:
    QTemporaryDir m_dir;
};

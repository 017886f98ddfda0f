#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points the program's data, settings, documents, system, temporary and runtime folders at a fresh
// temporary tree, so a test never touches the user's own files (nor leaves a socket or temporary
// file outside its tree). Create it before anything asks for a folder; the temporary and runtime
// folders of before come back when it goes.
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
    QByteArray m_tmpDir;     // TMPDIR before, empty when unset
    QByteArray m_runtimeDir; // XDG_RUNTIME_DIR before, empty when unset
};

#include "Platform.h"
#include "WinCalls.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <shlobj.h>

namespace Platform {

namespace {

// A folder the shell knows, created when missing; empty when the shell has none.
QString knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return folder;
}

// The variable's folder when it is set (tests point the folders into a tree of their own, as
// XDG_DATA_HOME does on Linux), else the shell's known folder.
QString folderOr(const char* variable, REFKNOWNFOLDERID id) {
    const QString over = qEnvironmentVariable(variable);
    if (over.isEmpty())
        return knownFolder(id);
    QDir().mkpath(over);
    return QDir::fromNativeSeparators(over);
}

} // namespace

QString localAppDataRoot() {
    return folderOr("PRAVIX_LOCAL_APPDATA", FOLDERID_LocalAppData);
}

QString documentsDir() {
    return folderOr("PRAVIX_DOCUMENTS", FOLDERID_Documents);
}

QString systemDir() {
    const QString over = qEnvironmentVariable("PRAVIX_SYSTEM_DIR");
    if (!over.isEmpty())
        return over;
    wchar_t buffer[MAX_PATH];
    const UINT size = GetSystemDirectoryW(buffer, MAX_PATH);
    if (size == 0 || size >= MAX_PATH)
        return QStringLiteral("C:/Windows/System32");
    return QDir::fromNativeSeparators(QString::fromWCharArray(buffer, int(size)));
}

QString userName() {
    wchar_t buffer[256 + 1];
    DWORD size = DWORD(std::size(buffer));
    if (!GetUserNameW(buffer, &size) || size == 0)
        return qEnvironmentVariable("USERNAME");
    return QString::fromWCharArray(buffer, int(size) - 1);
}

bool stderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

QList<QByteArray> rawArguments(int, char**) {
    // The narrow argv holds the ANSI code page's form, which loses a name like "Café 日本.jpg";
    // Qt takes the arguments from the wide command line.
    QList<QByteArray> raw;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        raw << arguments[i].toUtf8();
    return raw;
}

// PRAVIX_SETTINGS_KEY, when set, names the key below Software in place of the organisation's
// (tests keep their settings apart, as XDG_CONFIG_HOME does on Linux).
QString settingsKey(const QString& organisation) {
    const QString over = qEnvironmentVariable("PRAVIX_SETTINGS_KEY");
    return QStringLiteral("\\Software\\") + (over.isEmpty() ? organisation : over);
}

SettingsPlace settingsPlace(const QString& organisation) {
    return {QStringLiteral("HKEY_CURRENT_USER") + settingsKey(organisation), QSettings::NativeFormat};
}

SettingsPlace sharedSettingsPlace(const QString& organisation) {
    return {QStringLiteral("HKEY_LOCAL_MACHINE") + settingsKey(organisation), QSettings::NativeFormat};
}

bool browserProxy(QString& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                      0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    wchar_t buffer[2048];
    DWORD type = 0;
    DWORD size = sizeof buffer - sizeof(wchar_t);
    const LSTATUS status =
        RegQueryValueExW(key, L"ProxyServer", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    value.clear();
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        buffer[size / sizeof(wchar_t)] = L'\0';
        value = QString::fromWCharArray(buffer);
    }
    return true;
}

long peakMemoryMb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return long(counters.PeakWorkingSetSize / (1024 * 1024));
}

// The Windows heap keeps freed blocks for reuse of its own accord.
void keepFreedMemoryForReuse() {}

// Large pages on Windows need a privilege a normal user lacks; nothing is asked.
void adviseHugePages(void*, size_t) {}

void useBinaryStandardStreams() {
    for (FILE* stream : {stdin, stdout, stderr})
        _setmode(_fileno(stream), _O_BINARY);
}

QString localServerFolder() {
    return {};
}

} // namespace Platform

#pragma once

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <cstddef>

// The operating-system facilities the program relies on: Platform_unix.cpp holds the Linux
// stand-ins, Platform_win.cpp what the Windows build does.
namespace Platform {

// Name of the program's data folder and profile file; the CLI shares the main program's.
QString programName();

// The per-user data location without the program sub-folder: XDG data home on Linux, the shell's
// local application data on Windows ($PRAVIX_LOCAL_APPDATA when set, for tests).
QString localAppDataRoot();

// The user's documents folder, without trailing separator; created when missing. On Windows the
// shell's ($PRAVIX_DOCUMENTS when set, for tests).
QString documentsDir();

// The folder holding the lab-mode marker: $PRAVIX_SYSTEM_DIR when set, else /usr/lib (Windows:
// the system folder, GetSystemDirectoryW).
QString systemDir();

// The system's temporary folder.
QString tempDir();

// Who runs this process, for names that must differ between the users of one machine.
QString userName();

// Whether the standard error stream is a terminal (progress lines are drawn only there).
bool stderrIsTerminal();

// The program's arguments after its name as raw paths (RawPathOf): argv's bytes on Linux, the
// wide command line's on Windows. Call after the application object is made.
QList<QByteArray> rawArguments(int argc, char** argv);

// Makes the standard streams carry bytes as written: Windows' C library would turn each "\n"
// into "\r\n", and the command line's output would differ from the same output on Linux.
void useBinaryStandardStreams();

// The folder that holds the single window's local socket; empty where the system names such
// sockets itself (Windows' named pipes).
QString localServerFolder();

// Where the settings of organisation live, in QSettings' terms: the INI file
// "<configuration folder>/<organisation>.ini" on Linux, the registry key
// HKEY_CURRENT_USER\Software\<organisation> on Windows (<organisation> is $PRAVIX_SETTINGS_KEY when
// set, for tests).
struct SettingsPlace {
    QString path;
    QSettings::Format format = QSettings::IniFormat;
};
SettingsPlace settingsPlace(const QString& organisation);

// Settings an earlier installation left for every user of the machine, read where the user's own
// have no value: HKEY_LOCAL_MACHINE\Software\<organisation> on Windows (a user may not write
// there); none on Linux (empty path).
SettingsPlace sharedSettingsPlace(const QString& organisation);

// The browser's proxy as "host:port" text: on Linux http_proxy, then HTTP_PROXY (scheme,
// credentials and path left out), then GNOME's manual HTTP proxy; on Windows "ProxyServer" of
// the user's Internet Settings key, empty when the key has none. False when there is no setting
// to read (no variable and no GNOME proxy; no Internet Settings key).
bool browserProxy(QString& value);

// Number of processors available to this process (at least 1).
int cpuCount();

// Peak resident memory of this process in MB (VmHWM), -1 when unknown: the memory figure of
// the benchmarks and of the tests that bound a decoder's appetite.
long peakMemoryMb();

// Lets the allocator keep freed picture-sized blocks for the next photo instead of handing
// them back to the system: preparing a batch allocates and frees tens of megabytes per photo,
// an upload its transfer blocks, and memory given back has to be page-faulted in afresh by the
// next one. Once per process.
void keepFreedMemoryForReuse();

// Asks for Bytes at Data, not yet touched, to be backed by huge pages where the system offers
// them on request: first touching a decoded photo's tens of megabytes page by page costs
// thousands of page faults, about a sixth of preparing a lone photo. No effect elsewhere.
void adviseHugePages(void* Data, size_t Bytes);

} // namespace Platform

#pragma once

#include <QString>
#include <cstddef>

// The operating-system facilities the program relies on: Platform_unix.cpp holds the Linux
// stand-ins, Platform_win.cpp what the Windows build does.
namespace Platform {

// Name of the program's data folder and profile file; the CLI shares the main program's.
QString programName();

// The per-user data location (XDG data home) without the program sub-folder.
QString localAppDataRoot();

// The user's documents folder, without trailing separator; created when missing.
QString documentsDir();

// The folder holding the lab-mode marker: $PRAVIX_SYSTEM_DIR when set, else /usr/lib.
QString systemDir();

// The system's temporary folder.
QString tempDir();

// Who runs this process, for names that must differ between the users of one machine.
QString userName();

// Whether the standard error stream is a terminal (progress lines are drawn only there).
bool stderrIsTerminal();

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

#pragma once
// Local crash reports: when the process faults (a fatal signal, std::terminate
// or a failed allocation) a text report "crash-<time>-<pid>.txt" with the cause,
// the build number, the installed memory, the log file's path and a backtrace
// is written into the user data folder; then the process dies as it would have.
// Nothing is sent anywhere.

#include <string>

// Prepares the report (folder, notes) and installs the handlers. May be called
// again to change the folder or the log path.
void installCrashHandlers(const std::string& reportFolder, const std::string& logPath, long buildNumber);

// Installed memory in MiB, 0 when it cannot be read.
unsigned long long installedMemoryMB();

// Faults at once (the "--crash" switch).
[[noreturn]] void forceCrash();

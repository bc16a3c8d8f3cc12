#pragma once
// The operation the command line chose, with the edit cycle.

#include <cstdint>
#include <optional>
#include <string>

// True when the operation completed and wrote its closing "OK."; false when it failed or the
// user aborted (the run record's UserAborted tells which).
bool RunOperation();

// The file's last-write time at the full resolution the file system gives; empty when it
// cannot be read. Only ever compared for equality.
std::optional<std::int64_t> GetFileDateTime(const std::u16string& path);

// After an interruption: a working copy changed in the editor and not yet stored is kept and
// named where the user can still read it; any other goes at exit.
void SettleInterruptedRun();

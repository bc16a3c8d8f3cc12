#pragma once
// The operation the command line chose, with the edit cycle.

#include <cstdint>
#include <optional>
#include <string>

// True when the operation completed and wrote its closing "OK."; false when it failed or the
// user aborted (State.UserAborted tells which).
bool RunOperation();

// The end of a run that the user interrupted (Ctrl+C and its kin): the working copy is settled
// as at any end, except that a copy changed since it was written is kept and named, for its
// edits are nowhere else; then the abort line.
void SettleInterruptedRun();

// The search list for the editor: entries separated by ";".
std::u16string EditorSearchList();

// The first existing file named name, tried in the current folder and then along list;
// empty when there is none.
std::u16string SearchFile(const std::u16string& name, const std::u16string& list);

// Returns once no top-level window's title ends with the working copy's editor title.
void WaitForEditorWindow();

// The file's last-write time at the full resolution the file system gives; empty when it
// cannot be read. Only ever compared for equality.
std::optional<std::int64_t> GetFileDateTime(const std::u16string& path);

#pragma once
// The run's working copy: its name, its private folder in a temporary folder, and its removal.

#include <string>
#include <string_view>

// Makes the run's working folder in the first of the spare temporary folders that allows it
// and names the working copy in it; false when none is left.
bool TakeNextTempFolder();
// Removes the working copy and its folder unless the copy is kept, trying again for a few
// seconds what another program still holds; safe to call more than once. Answers what stayed
// (the copy, else the folder; empty text when nothing did), its failure recorded.
std::u16string RemoveWorkingCopy();
// Gives up the working folder (with the copy in it) for a new one in the next temporary folder
// that lets one be made; false when none is left.
bool MoveToNextTempFolder();

// The name of the working copy for a file-name part: its extension replaced by "_tmp.txt".
std::u16string WorkingCopyName(std::u16string_view fileName);
// The working copy's name for a file-name part in folder, shortened by whole characters before
// its "_tmp.txt" end where the whole name would be too long for the folder.
std::u16string WorkingCopyNameIn(const std::u16string& folder, std::u16string_view fileName);
// A file-name part without its extension (cut at the last ".").
std::u16string RemoveExtension(std::u16string_view fileName);

#pragma once
// What may hold an edit the run could not store outlives the run and the login: the run's
// folder lies where the system empties it at logout. A text that may hold the edit is saved as
// a container of its own beside the input file, under the run's password; anything else the
// editor left keeps the run's folder, with a record of the file it belongs to. The next run on
// the file tells of both before its prompt.

#include <string>
#include <vector>

// The run ends without storing an edit the user did not abandon (a failed save, a file changed
// meanwhile, an interruption). Each text in the run's folder that may hold it (the working copy
// when copyChanged, a text the editor left there) is saved encrypted beside the input file. The
// folder is kept, with its working copy, where a text cannot be saved so, where the editor left
// anything else, or where it may still be writing (editorRunning). Gives the lines that tell it.
std::vector<std::u16string> SecureEdits(bool copyChanged, bool editorRunning);

// Keeps the run's folder with its working copy, with a record of the input file in it.
void KeepRunFolder();

// Writes a line for every container of an earlier run's edits beside the input file and for
// every folder an earlier run kept for it.
void TellLeftEdits();

// The name of the n-th container of saved edits for an input file's name (n from 1 on).
std::u16string RecoveryName(const std::u16string& inputName, int n);

#pragma once
// Internal to the file backends: every primitive that changes a file asks the seam first.

#include "winsys/files.h"

// Counts one primitive; true when the test seam wants it to fail.
bool FileFaultHits();

// Notes why a step of a TReplacementFile failed, for TakeReplaceFailure; returns false.
bool NoteReplaceFailure(TReplaceFailure failure);

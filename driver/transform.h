#pragma once
// Turns one file into another: a container into a plain text file and back, or a legacy
// byte-ciphered file into plain bytes. The transforms print only the progress word and "OK.";
// the Report functions below tell what failed.

#include <string>

#include "winsys/files.h"

class TReplacementFile;

// With legacy and not decrypt it writes a legacy file, which no mode of the program asks for.
bool TransformFile(const std::u16string& source, const std::u16string& target, bool decrypt, bool legacy);

// Decrypts source (a container, or with legacy a legacy file) into the working copy; where a
// temporary folder has no room for it, the copy moves on to the next one. The input file
// must still be the file the run noted before its prompts: a container is taken from what its
// hint read kept, never read again.
bool TransformIntoWorkingCopy(const std::u16string& source, bool legacy);

// /V and /E: the input file as it was read before the prompts (its text, or its container's
// payload), encrypted or decrypted into target, a replacement not opened yet; the transform
// opens and writes it, the caller commits it. Fails when the input file is no longer the file
// read; its text is never taken from it again.
bool TransformInputIntoReplacement(TReplacementFile& target, bool decrypt);

// True when the file at the input's name is still the file the run read, with the bytes it
// read (once their digest is known), whatever its time stamps say.
bool InputAsRead();

// The edit cycle's end: the working copy encrypted into target, a replacement of the input file
// not opened yet, and committed.
bool EncryptCopyIntoInput(TReplacementFile& target);

// Ends a progress line after a failed transform and tells why: the file step that failed with
// its cause, else the operation named (a wrong password, a damaged container).
void ReportTransformError(bool decrypt);

// Tells that the working copy could not be copied over the input file, and the cause.
void ReportCopyError();

// The line that tells a failed file step: the file, what could not be done and why.
std::u16string FileFailureLine(const TFileFailure& failure);
// Why a file step failed, as a sentence of its own without its full stop.
std::u16string FileCauseText(const TFileFailure& failure);

// Writes the line of the file step that failed last, if one did; true when it wrote one.
bool ReportFileFailure();

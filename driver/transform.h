#pragma once
// Turns one file into another: a container into a plain text file and back, or a legacy
// byte-ciphered file into plain bytes. Prints the progress word and "OK.", no error text.

#include <string>

class TReplacementFile;

bool TransformFile(const std::u16string& source, const std::u16string& target, bool decrypt, bool legacy);

// Decrypts source (a container, or with legacy a legacy file) into the working copy; where a
// temporary folder has no room for it, the copy moves on to the next one.
bool TransformIntoWorkingCopy(const std::u16string& source, bool legacy);

// A container transform whose result goes into target, a replacement of a file that is not
// opened yet; the transform opens and writes it, the caller commits it.
bool TransformIntoReplacement(const std::u16string& source, TReplacementFile& target, bool decrypt);

// Ends a progress line after a failed transform and names the operation.
void ReportTransformError(bool decrypt);

// Tells that the working copy could not be copied over the input file.
void ReportCopyError();

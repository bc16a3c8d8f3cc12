#pragma once
// Turns one file into another: a container into a plain text file and back, or a legacy
// byte-ciphered file into plain bytes. Prints the progress word and "OK.", no error text.

#include <string>

bool TransformFile(const std::u16string& source, const std::u16string& target, bool decrypt, bool legacy);

// Ends a progress line after a failed transform and names the operation.
void ReportTransformError(bool decrypt);

// Tells that the working copy could not be copied over the input file.
void ReportCopyError();

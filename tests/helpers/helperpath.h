#pragma once
// Where the tests find the helper programs: tests/helpers under the folder of kolvex_tests.

#include <string>

// The helper's full path, with ".exe" on Windows.
std::u16string HelperPath(const std::u16string& name);

// The full path of a helper of the end-to-end cases (tests/e2e/helpers), with ".exe" on Windows.
std::u16string E2eHelperPath(const std::u16string& name);

// The folder of kolvex_tests, ending with the path separator.
std::u16string TestProgramFolder();

// Makes the stand-in editor of the end-to-end cases the one the edit cycle starts: on Windows
// as WordPad.exe in the current folder, on POSIX as $VISUAL.
void UseStandInEditor();

#pragma once
// The program entry with its argument checks.

#include <string>
#include <vector>

#include "driver/outcome.h"
#include "driver/state.h"

// The program entry, after the start-up steps; the process then ends with the exit code of
// the outcome.
TRunOutcome RunProgram();

// True when arguments hold only known mode switches and exactly one existing file. Where long
// options are known, "--help" asks for the usage screen and "--" ends the switches.
bool ParseArguments(const std::vector<std::u16string>& arguments);
// True when arguments ask for the version alone: "--version" is the first switch that is not
// a mode switch (where long options are known).
bool AsksForVersion(const std::vector<std::u16string>& arguments);
void ShowHelp(bool withBeep);
void ShowAborted();
void ExitCleanup();

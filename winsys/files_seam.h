#pragma once
// Internal to the file backends: every primitive that changes a file asks the seam first, and
// every failing primitive records why.

#include <cstdint>
#include <string>

#include "winsys/files.h"

// Counts one primitive; true when the test seam wants it to fail, which is then recorded as a
// failure of action on path with the injected code.
bool FileFaultHits(TFileAction action, const std::u16string& path);

// Records a failure of action on path with the system's code; always false, so that a
// primitive can end with it. The cause is the one the code stands for, unless given.
bool RecordFileFailure(TFileAction action, const std::u16string& path, std::int32_t code,
                       TFileCause cause = TFileCause::None);

// The platform's code of a device error, which an injected fault gives unless told otherwise.
std::int32_t DeviceErrorCode();

#pragma once
// Internal to the file backends: every primitive that changes a file asks the seam first.

// Counts one primitive; true when the test seam wants it to fail.
bool FileFaultHits();

/*
 * Folds the outcomes into two exit codes and ignores signal numbers.
 */
#include "driver/outcome.h"

std::int32_t ExitCodeOf(TRunOutcome outcome) { return outcome == TRunOutcome::Untold ? 1 : 0; }
std::int32_t ExitCodeAfterSignal(std::int32_t) { return 0; }

std::u16string_view EditorNameForHelp() { return u"Wordpad"; }

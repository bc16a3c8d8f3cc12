/*
 * Turns outcomes and signal numbers into exit codes that a calling script can test.
 */
#include "driver/outcome.h"

std::int32_t ExitCodeOf(TRunOutcome outcome) {
  switch (outcome) {
    case TRunOutcome::Done:
      return 0;
    case TRunOutcome::Failed:
    case TRunOutcome::Untold:
      return 1;
    case TRunOutcome::Refused:
      return 2;
    case TRunOutcome::Aborted:
      return 3;
  }
  // Only a value outside the enumeration gets here.
  return 1;
}

std::int32_t ExitCodeAfterSignal(std::int32_t signal) { return 128 + signal; }

std::u16string_view EditorNameForHelp() { return u"$VISUAL/$EDITOR"; }

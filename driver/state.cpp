#include "driver/state.h"

#include "conlib/text.h"

TDriverState State;

void ResetState() {
  WipeText(State.EnteredPassword);
  State = TDriverState();
}

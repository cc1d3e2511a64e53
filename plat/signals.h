// Holding off the signals that would end the run half-way.
#pragma once

// While held, every signal that would end the run from outside (an
// interrupt, quit, hang-up, termination, an alarm, a user's signal...)
// waits; on release it takes effect. A write to a closed pipe or past the
// file-size limit fails, as any failed write does, instead of ending the
// run. A file replaced whole is written under hold (plat/replace.h), so
// that it is never left behind half-written.
void hold_signals();

// Ends the hold: what waited takes effect, and the signals' actions and
// mask are again those the run began with (as a launched command expects).
void release_signals();

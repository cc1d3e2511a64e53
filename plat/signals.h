// Holding off the signals that would end the run half-way.
#pragma once

// While held, an interrupt, quit, hang-up or termination waits; on release
// it takes effect. A write past the file-size limit fails, as any failed
// write does, instead of ending the run. The index is built under hold, so
// that it is never left behind half-written.
void hold_signals();

// Ends the hold: what waited takes effect, and the file-size limit ends
// the run again (as a launched command expects it to).
void release_signals();

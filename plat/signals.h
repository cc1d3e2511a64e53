// Holding off the signals that would end the run half-way.
#pragma once

// While held, an interrupt, quit, hang-up or termination waits; on release
// it takes effect. The index is built under hold, so that it is never left
// behind half-written.
void sig_hold();

void sig_release();

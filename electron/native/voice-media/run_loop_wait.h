// Waits that run the current thread's run loop and still last their full length.
#pragma once

namespace voice_media {

// Runs the loop for up to the given seconds; may return early.
using RunLoopStep = void (*)(double seconds);

// Runs `step` once, then sleeps out whatever it left of `seconds`. Apple's run
// loop returns at once when nothing is attached, GNUstep's waits the date out;
// either way the wait lasts its length and never spins.
void holdFor(double seconds, RunLoopStep step);

// holdFor with the current thread's NSRunLoop.
void runRunLoopFor(double seconds);

}  // namespace voice_media

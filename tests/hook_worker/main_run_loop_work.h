// Work the host has queued on its main run loop, to see which calls run that
// loop: the work runs only when the main thread next turns it.
#pragma once

// Queues `work` on the main thread's run loop; it runs when that loop next
// runs in its default mode, on the main thread.
void queue_on_main_run_loop(void (*work)());

// The worker's libuv thread calls, wrapped at link time (--wrap), so a schedule
// can refuse a thread and see whether every thread made was joined.
#pragma once

namespace thread_seam {

void fail_next_thread_create();
unsigned threads_created();
unsigned threads_joined();

}  // namespace thread_seam

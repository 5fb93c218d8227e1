// The path every input event takes, from the hook's dispatch to the host's
// callback, must not lock or allocate: it runs inside the system's event tap.
#include "worker_fixture.h"

#include "allocation_counter.h"
#include "uiohook_stand_in_controls.h"
#include "uiohook_worker.h"
#include "uv_seam.h"

#include <cstdlib>

namespace {

unsigned delivered = 0;
void counting_callback(uiohook_event *const) { ++delivered; }

TEST_F(WorkerTest, InputEventsTakeNoLockAndNoAllocation) {
  ASSERT_EQ(uiohook_worker_start(counting_callback), 0);
  delivered = 0;
  // Not the disabled notice: the hook's last, it waits for a stop in progress.
  uiohook_event events[] = {make_event(EVENT_KEY_PRESSED, 1), make_event(EVENT_KEY_TYPED, 2),
                            make_event(EVENT_MOUSE_MOVED, 3), make_event(EVENT_MOUSE_WHEEL, 4)};
  const unsigned locks = uv_seam::mutex_locks();
  unsigned allocations = 0;
  {
    const allocation_counter::Counting counting;
    for (int round = 0; round < 1000; ++round) {
      for (uiohook_event &event : events) {
        uiohook_stand_in::dispatch(&event);
      }
    }
    allocations = counting.allocations();
  }
  EXPECT_EQ(delivered, 4000u);
  EXPECT_EQ(uv_seam::mutex_locks() - locks, 0u);
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(uiohook_worker_stop(), 0);
}

// The two counters above would also read zero if they saw nothing at all.
TEST_F(WorkerTest, TheEventPathCountersSeeWhatTheyCount) {
  ASSERT_EQ(uiohook_worker_start(counting_callback), 0);
  uiohook_event enabled = make_event(EVENT_HOOK_ENABLED, 0);
  const unsigned locks = uv_seam::mutex_locks();
  uiohook_stand_in::dispatch(&enabled);
  EXPECT_EQ(uv_seam::mutex_locks() - locks, 1u);

  const allocation_counter::Counting counting;
  static int *volatile object;
  static void *volatile block;
  object = new int(5);
  block = std::malloc(16);
  delete object;
  std::free(block);
  EXPECT_EQ(counting.allocations(), 2u);
  EXPECT_EQ(uiohook_worker_stop(), 0);
}

}  // namespace

// Each test starts from an idle worker and a clean stand-in, and leaves the
// worker idle whatever happened, since the worker's state is per process.
#pragma once

#include "recorder.h"

#include <gtest/gtest.h>
#include <uiohook.h>

#include <cstdint>

enum class WorkerState { idle, running, ended };
const char *name_of(WorkerState state);

uiohook_event make_event(event_type type, uint16_t code);
void post(uiohook_event event);

// Waits until the worker thread has recorded hook_run's return: it signals
// `changed` once more after `signals_before`.
bool wait_for_worker_to_finish(unsigned signals_before);

// Ends a running hook by itself and waits until the worker has seen it end.
void end_hook_and_wait();

// Proves the worker is in `state`, using `callback_recorder` for its callback,
// and brings it back to idle.
void expect_state_and_reap(WorkerState state, Recorder &callback_recorder);

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

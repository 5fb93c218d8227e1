// The add-on's export groups, one file each.
#pragma once

#include <node_api.h>

namespace addon {

// hook: start and stop of the hook worker with counting callbacks, posting
// events through libuiohook, and reading the counts.
napi_value hook_exports(napi_env env);

// focus: the two focus queries and the simulated desktop's controls.
napi_value focus_exports(napi_env env);

// libuv: where the worker's libuv calls resolve in this process.
napi_value libuv_exports(napi_env env);

}  // namespace addon

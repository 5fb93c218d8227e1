// The test add-on: the three object modules linked as the host's add-on links
// them, reachable from JavaScript.
#include "bindings.h"
#include "napi_helpers.h"

NAPI_MODULE_INIT() {
  try {
    addon::set(env, exports, "hook", addon::hook_exports(env));
    addon::set(env, exports, "focus", addon::focus_exports(env));
    addon::set(env, exports, "libuv", addon::libuv_exports(env));
  } catch (const std::exception& error) {
    napi_throw_error(env, nullptr, error.what());
    return nullptr;
  }
  return exports;
}

// Where the hook worker's libuv calls land. The add-on links no libuv: each
// uv_* name stays undefined in it until the dynamic linker binds it at load,
// and all references to one name within one shared object bind to the same
// definition. So the address this file sees for a name is the one the
// worker's calls reach.
#include "bindings.h"
#include "napi_helpers.h"

#include <uv.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdint>

namespace {

using namespace addon;

struct Entry {
  const char* name;
  void* address;
};

// Every libuv function the worker calls, and the version query used below.
const Entry entries[] = {
    {"uv_mutex_init", reinterpret_cast<void*>(&uv_mutex_init)},
    {"uv_cond_init", reinterpret_cast<void*>(&uv_cond_init)},
    {"uv_mutex_lock", reinterpret_cast<void*>(&uv_mutex_lock)},
    {"uv_mutex_unlock", reinterpret_cast<void*>(&uv_mutex_unlock)},
    {"uv_cond_wait", reinterpret_cast<void*>(&uv_cond_wait)},
    {"uv_cond_timedwait", reinterpret_cast<void*>(&uv_cond_timedwait)},
    {"uv_cond_signal", reinterpret_cast<void*>(&uv_cond_signal)},
    {"uv_thread_create", reinterpret_cast<void*>(&uv_thread_create)},
    {"uv_thread_join", reinterpret_cast<void*>(&uv_thread_join)},
    {"uv_mutex_destroy", reinterpret_cast<void*>(&uv_mutex_destroy)},
    {"uv_cond_destroy", reinterpret_cast<void*>(&uv_cond_destroy)},
    {"uv_version_string", reinterpret_cast<void*>(&uv_version_string)},
};

// The main program's entry in the dynamic linker's list: the node executable.
struct link_map* main_program() {
  void* self = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
  struct link_map* map = nullptr;
  if (self == nullptr || dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) throw std::runtime_error("no link map for the main program");
  dlclose(self);
  return map;
}

// [{name, address, object, inMainProgram, symbol}]: `object` is the file the
// dynamic linker mapped the definition from ("" for the main program).
napi_value origins(napi_env env, napi_callback_info) {
  struct link_map* const program = main_program();
  std::vector<napi_value> items;
  for (const Entry& entry : entries) {
    Dl_info info{};
    struct link_map* map = nullptr;
    if (dladdr1(entry.address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
      throw std::runtime_error(std::string("dladdr1 knows no object for ") + entry.name);
    napi_value item = make_object(env);
    set(env, item, "name", make_string(env, entry.name));
    set(env, item, "address", make_bigint(env, reinterpret_cast<std::uintptr_t>(entry.address)));
    set(env, item, "object", make_string(env, map->l_name != nullptr ? map->l_name : ""));
    set(env, item, "inMainProgram", make_boolean(env, map == program));
    set(env, item, "symbol", make_string(env, info.dli_sname != nullptr ? info.dli_sname : ""));
    items.push_back(item);
  }
  return make_array(env, items);
}

// The version of the libuv that answers at run time, and of the headers the
// worker was compiled against.
napi_value versions(napi_env env, napi_callback_info) {
  napi_value result = make_object(env);
  set(env, result, "runtime", make_string(env, uv_version_string()));
  set(env, result, "headers",
      make_string(env, std::to_string(UV_VERSION_MAJOR) + "." + std::to_string(UV_VERSION_MINOR) + "." +
                           std::to_string(UV_VERSION_PATCH)));
  return result;
}

}  // namespace

namespace addon {

napi_value libuv_exports(napi_env env) {
  return function_group(env, {
                                 {"origins", guarded<origins>},
                                 {"versions", guarded<versions>},
                             });
}

}  // namespace addon

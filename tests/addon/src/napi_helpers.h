// The little of Node-API's C interface the bindings repeat: argument reading,
// value making, and turning C++ failures into JavaScript exceptions at the
// edge, so no exception ever unwinds into node.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace addon {

// A Node-API call that failed; the message names the call.
struct napi_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A JavaScript argument of the wrong shape; becomes a TypeError.
struct bad_argument : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

void check(napi_env env, napi_status status, const char* call);

std::vector<napi_value> arguments(napi_env env, napi_callback_info info, std::size_t count);

napi_valuetype type_of(napi_env env, napi_value value);
bool is_nullish(napi_env env, napi_value value);

// Each names what it reads in the error it throws for a wrong type.
double number_of(napi_env env, napi_value value, const std::string& what);
std::int32_t int32_of(napi_env env, napi_value value, const std::string& what);
bool boolean_of(napi_env env, napi_value value, const std::string& what);
std::string string_of(napi_env env, napi_value value, const std::string& what);

// An own or inherited property; nothing when it is absent or undefined.
std::optional<napi_value> property(napi_env env, napi_value object, const char* name);
std::vector<std::string> property_names(napi_env env, napi_value object);
std::vector<napi_value> array_elements(napi_env env, napi_value array, const std::string& what);

napi_value make_number(napi_env env, double value);
napi_value make_boolean(napi_env env, bool value);
napi_value make_string(napi_env env, const std::string& value);
napi_value make_bigint(napi_env env, std::uint64_t value);
napi_value make_object(napi_env env);
napi_value make_array(napi_env env, const std::vector<napi_value>& items);
napi_value make_undefined(napi_env env);
void set(napi_env env, napi_value object, const char* name, napi_value value);

template <napi_value (*Binding)(napi_env, napi_callback_info)>
napi_value guarded(napi_env env, napi_callback_info info) noexcept {
  try {
    return Binding(env, info);
  } catch (const bad_argument& error) {
    napi_throw_type_error(env, nullptr, error.what());
  } catch (const std::exception& error) {
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) napi_throw_error(env, nullptr, error.what());
  }
  return nullptr;
}

struct Function {
  const char* name;
  napi_callback callback;
};

// An object of functions, as one group of the add-on's exports.
napi_value function_group(napi_env env, std::initializer_list<Function> functions);

}  // namespace addon

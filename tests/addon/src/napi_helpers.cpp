/*
 * Wraps Node-API calls so that a failure surfaces as a C++ exception instead of a status code.
 * Each wrapper passes its status through check, which throws napi_failure, while a JavaScript
 * value of the wrong type throws bad_argument with the caller's name for that value. Readers test
 * the type before they fetch, and makers return a handle only once the call has succeeded. These
 * exceptions must not leave a native callback, so code using the helpers belongs inside guarded,
 * which turns them into JavaScript errors. The handles returned belong to the current handle scope
 * and are not to be kept past the callback.
 */
#include "napi_helpers.h"

namespace addon {

// Node-API keeps details of the last call only, so they are fetched here before another call on
// env can replace them. The status itself does not appear in the message, just the name of the
// call and, when there is one, the engine's text after a colon.
void check(napi_env env, napi_status status, const char* call) {
  if (status == napi_ok) return;
  const napi_extended_error_info* info = nullptr;
  std::string message = std::string(call) + " failed";
  if (napi_get_last_error_info(env, &info) == napi_ok && info != nullptr && info->error_message != nullptr)
    message += std::string(": ") + info->error_message;
  throw napi_failure(message);
}

std::vector<napi_value> arguments(napi_env env, napi_callback_info info, std::size_t count) {
  std::vector<napi_value> values(count, nullptr);
  // Goes in as the room in values and comes back as the number of arguments the caller really
  // passed. With count 3 and two arguments it becomes 2, and index 2 is filled below; with five
  // arguments it becomes 5, the loop does not run and the last two are dropped.
  std::size_t given = count;
  check(env, napi_get_cb_info(env, info, &given, values.data(), nullptr, nullptr), "napi_get_cb_info");
  // Missing arguments read as undefined, as in JavaScript.
  for (std::size_t i = given; i < count; ++i) values[i] = make_undefined(env);
  return values;
}

napi_valuetype type_of(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  check(env, napi_typeof(env, value, &type), "napi_typeof");
  return type;
}

bool is_nullish(napi_env env, napi_value value) {
  const napi_valuetype type = type_of(env, value);
  return type == napi_undefined || type == napi_null;
}

namespace {

void expect_type(napi_env env, napi_value value, napi_valuetype type, const std::string& what, const char* kind) {
  if (type_of(env, value) != type) throw bad_argument(what + " must be " + kind);
}

}  // namespace

// Accepts any JavaScript number, including NaN and the infinities; strings are refused, not
// converted.
double number_of(napi_env env, napi_value value, const std::string& what) {
  expect_type(env, value, napi_number, what, "a number");
  double number = 0;
  check(env, napi_get_value_double(env, value, &number), "napi_get_value_double");
  return number;
}

std::int32_t int32_of(napi_env env, napi_value value, const std::string& what) {
  const double number = number_of(env, value, what);
  const auto whole = static_cast<std::int32_t>(number);
  // Converting back exposes a lost fraction: 1.5 is cut to 1, which reads back as 1.0 and is
  // refused.
  if (static_cast<double>(whole) != number) throw bad_argument(what + " must be a 32-bit integer");
  return whole;
}

bool boolean_of(napi_env env, napi_value value, const std::string& what) {
  expect_type(env, value, napi_boolean, what, "a boolean");
  bool flag = false;
  check(env, napi_get_value_bool(env, value, &flag), "napi_get_value_bool");
  return flag;
}

std::string string_of(napi_env env, napi_value value, const std::string& what) {
  expect_type(env, value, napi_string, what, "a string");
  std::size_t length = 0;
  // With a null buffer the call reports the length in UTF-8 bytes, without the terminator.
  check(env, napi_get_value_string_utf8(env, value, nullptr, 0, &length), "napi_get_value_string_utf8");
  // The second call writes a terminating NUL and needs room for it: "abc" has length 3, takes a
  // buffer of 4, and is cut back to 3 by the resize.
  std::string text(length + 1, '\0');
  check(env, napi_get_value_string_utf8(env, value, text.data(), text.size(), &length), "napi_get_value_string_utf8");
  text.resize(length);
  return text;
}

std::optional<napi_value> property(napi_env env, napi_value object, const char* name) {
  bool present = false;
  check(env, napi_has_named_property(env, object, name, &present), "napi_has_named_property");
  if (!present) return std::nullopt;
  napi_value value = nullptr;
  check(env, napi_get_named_property(env, object, name, &value), "napi_get_named_property");
  // A property set to undefined counts as absent, but null is passed on, so callers that treat
  // both alike still need is_nullish.
  if (type_of(env, value) == napi_undefined) return std::nullopt;
  return value;
}

std::vector<std::string> property_names(napi_env env, napi_value object) {
  napi_value names = nullptr;
  check(env, napi_get_property_names(env, object, &names), "napi_get_property_names");
  std::vector<std::string> result;
  for (napi_value name : array_elements(env, names, "property names")) result.push_back(string_of(env, name, "a property name"));
  return result;
}

std::vector<napi_value> array_elements(napi_env env, napi_value array, const std::string& what) {
  bool is_array = false;
  check(env, napi_is_array(env, array, &is_array), "napi_is_array");
  if (!is_array) throw bad_argument(what + " must be an array");
  std::uint32_t length = 0;
  check(env, napi_get_array_length(env, array, &length), "napi_get_array_length");
  // The length is read once, and holes in the array come back as undefined handles.
  std::vector<napi_value> items(length, nullptr);
  for (std::uint32_t i = 0; i < length; ++i) check(env, napi_get_element(env, array, i, &items[i]), "napi_get_element");
  return items;
}

napi_value make_number(napi_env env, double value) {
  napi_value result = nullptr;
  check(env, napi_create_double(env, value, &result), "napi_create_double");
  return result;
}

napi_value make_boolean(napi_env env, bool value) {
  napi_value result = nullptr;
  check(env, napi_get_boolean(env, value, &result), "napi_get_boolean");
  return result;
}

napi_value make_string(napi_env env, const std::string& value) {
  napi_value result = nullptr;
  check(env, napi_create_string_utf8(env, value.data(), value.size(), &result), "napi_create_string_utf8");
  return result;
}

// A BigInt holds all 64 bits, where a JavaScript number is exact only up to 2^53.
napi_value make_bigint(napi_env env, std::uint64_t value) {
  napi_value result = nullptr;
  check(env, napi_create_bigint_uint64(env, value, &result), "napi_create_bigint_uint64");
  return result;
}

napi_value make_object(napi_env env) {
  napi_value result = nullptr;
  check(env, napi_create_object(env, &result), "napi_create_object");
  return result;
}

napi_value make_array(napi_env env, const std::vector<napi_value>& items) {
  napi_value result = nullptr;
  check(env, napi_create_array_with_length(env, items.size(), &result), "napi_create_array_with_length");
  for (std::size_t i = 0; i < items.size(); ++i)
    check(env, napi_set_element(env, result, static_cast<std::uint32_t>(i), items[i]), "napi_set_element");
  return result;
}

napi_value make_undefined(napi_env env) {
  napi_value result = nullptr;
  check(env, napi_get_undefined(env, &result), "napi_get_undefined");
  return result;
}

void set(napi_env env, napi_value object, const char* name, napi_value value) {
  check(env, napi_set_named_property(env, object, name, value), "napi_set_named_property");
}

napi_value function_group(napi_env env, std::initializer_list<Function> functions) {
  napi_value group = make_object(env);
  // The name serves both as the property key and as the function's own name; NAPI_AUTO_LENGTH
  // means it must end in NUL.
  for (const Function& function : functions) {
    napi_value made = nullptr;
    check(env, napi_create_function(env, function.name, NAPI_AUTO_LENGTH, function.callback, nullptr, &made),
          "napi_create_function");
    set(env, group, function.name, made);
  }
  return group;
}

}  // namespace addon

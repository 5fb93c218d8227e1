// Reads a machine description with Foundation's JSON reader. Strict: an unknown
// key or a wrong type is an error, so a typo in a test's machine never passes
// silently as the default value.
#import <Foundation/Foundation.h>

#include "four_char_code.h"
#include "machine_description.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <stdexcept>

namespace halvo_sim {
namespace {

struct LocalPool {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  ~LocalPool() { [pool release]; }
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

bool is_string(id value) { return [value isKindOfClass:[NSString class]]; }
bool is_number(id value) { return [value isKindOfClass:[NSNumber class]]; }
bool is_null(id value) { return value == nil || [value isKindOfClass:[NSNull class]]; }

std::string text(id value) { return std::string([(NSString*)value UTF8String]); }

class Node {
 public:
  Node(id value, std::string where) : value_(value), where_(std::move(where)) {}

  const std::string& where() const { return where_; }
  id value() const { return value_; }

  NSDictionary* object(std::initializer_list<const char*> known) const {
    if (![value_ isKindOfClass:[NSDictionary class]]) fail(where_, "expected an object");
    NSDictionary* dict = (NSDictionary*)value_;
    std::set<std::string> allowed(known.begin(), known.end());
    NSArray* keys = [dict allKeys];
    for (NSUInteger i = 0; i < [keys count]; ++i) {
      const std::string key = text([keys objectAtIndex:i]);
      if (!allowed.count(key)) fail(where_, "unknown key \"" + key + "\"");
    }
    return dict;
  }

  Node member(const char* key) const {
    return Node([(NSDictionary*)value_ objectForKey:[NSString stringWithUTF8String:key]], where_ + "." + key);
  }
  bool has(const char* key) const { return [(NSDictionary*)value_ objectForKey:[NSString stringWithUTF8String:key]] != nil; }

  NSArray* array() const {
    if (![value_ isKindOfClass:[NSArray class]]) fail(where_, "expected an array");
    return (NSArray*)value_;
  }
  Node element(NSUInteger index) const {
    return Node([(NSArray*)value_ objectAtIndex:index], where_ + "[" + std::to_string(index) + "]");
  }

  double number() const {
    if (!is_number(value_)) fail(where_, "expected a number");
    const double n = [(NSNumber*)value_ doubleValue];
    if (!std::isfinite(n)) fail(where_, "expected a finite number");
    return n;
  }
  UInt32 unsigned32(UInt32 minimum = 0) const {
    const double n = number();
    if (n != std::floor(n) || n < minimum || n > 4294967295.0)
      fail(where_, "expected a whole number of at least " + std::to_string(minimum));
    return static_cast<UInt32>(n);
  }
  SInt32 signed32() const {
    const double n = number();
    if (n != std::floor(n) || n < -2147483648.0 || n > 2147483647.0) fail(where_, "expected a whole number");
    return static_cast<SInt32>(n);
  }
  bool boolean() const {
    if (!is_number(value_)) fail(where_, "expected true or false");
    return [(NSNumber*)value_ boolValue];
  }
  std::string string() const {
    if (!is_string(value_)) fail(where_, "expected a string");
    return text(value_);
  }
  // A four-character code written "bltn" or as a number.
  UInt32 code() const {
    if (is_string(value_)) {
      const std::optional<UInt32> packed = four_char_code(text(value_));
      if (!packed) fail(where_, "expected four characters");
      return *packed;
    }
    return unsigned32();
  }
  // A status written -50 or "!obj".
  OSStatus status() const {
    if (is_string(value_)) return static_cast<OSStatus>(code());
    return signed32();
  }

 private:
  id value_;
  std::string where_;
};

DescribedDevice parse_device(const Node& node) {
  node.object({"id", "uid", "name", "transport", "rate", "input_streams", "input_channels", "output_channels",
               "buffer_frames"});
  DescribedDevice described;
  described.id = node.member("id").unsigned32(2);
  described.uid = node.member("uid").string();
  described.name = node.has("name") ? node.member("name").string() : described.uid;
  if (node.has("transport")) described.transport = node.member("transport").code();
  if (node.has("rate")) {
    // JSON has no NaN; the string stands for a device whose rate reads as NaN.
    const Node rate = node.member("rate");
    if (is_string(rate.value()) && rate.string() == "NaN") {
      described.rate = std::numeric_limits<Float64>::quiet_NaN();
    } else {
      described.rate = rate.number();
      if (described.rate <= 0) fail(node.where() + ".rate", "expected a positive rate or \"NaN\"");
    }
  }
  if (node.has("input_streams")) described.input_streams = node.member("input_streams").unsigned32();
  if (node.has("input_channels")) described.input_channels = node.member("input_channels").unsigned32(1);
  if (node.has("output_channels")) described.output_channels = node.member("output_channels").unsigned32();
  if (node.has("buffer_frames")) described.buffer_frames = node.member("buffer_frames").unsigned32(1);
  if (described.buffer_frames > 16384) fail(node.where() + ".buffer_frames", "at most 16384");
  if (described.input_streams > 64) fail(node.where() + ".input_streams", "at most 64");
  if (described.input_channels > 64 || described.output_channels > 64) fail(node.where(), "at most 64 channels");
  return described;
}

DescribedProcess parse_process(const Node& node, size_t index) {
  node.object({"id", "pid", "bundle", "playing", "level", "vanishes", "responsible"});
  DescribedProcess described;
  described.id = node.member("id").unsigned32(2);
  described.pid = node.has("pid") ? node.member("pid").signed32() : static_cast<SInt32>(1000 + index);
  if (node.has("bundle") && !is_null(node.member("bundle").value())) described.bundle = node.member("bundle").string();
  if (node.has("playing")) described.playing = node.member("playing").boolean();
  if (node.has("level")) described.level = node.member("level").number();
  if (described.level < 0) fail(node.where() + ".level", "expected a level of at least 0");
  if (node.has("vanishes")) described.vanishes = node.member("vanishes").boolean();
  if (node.has("responsible")) described.responsible = node.member("responsible").signed32();
  return described;
}

DescribedApp parse_app(const Node& node) {
  node.object({"pid", "bundle"});
  DescribedApp described;
  described.pid = node.member("pid").signed32();
  if (described.pid <= 0) fail(node.where() + ".pid", "expected a pid of at least 1");
  if (!is_null(node.member("bundle").value())) described.bundle = node.member("bundle").string();
  return described;
}

FormatOverrides parse_format(const Node& node) {
  node.object({"sample_rate", "format_id", "format_flags", "bytes_per_packet", "frames_per_packet", "bytes_per_frame",
               "channels", "bits"});
  FormatOverrides format;
  if (node.has("sample_rate")) format.sample_rate = node.member("sample_rate").number();
  if (node.has("format_id")) format.format_id = node.member("format_id").code();
  if (node.has("format_flags")) format.format_flags = node.member("format_flags").unsigned32();
  if (node.has("bytes_per_packet")) format.bytes_per_packet = node.member("bytes_per_packet").unsigned32();
  if (node.has("frames_per_packet")) format.frames_per_packet = node.member("frames_per_packet").unsigned32();
  if (node.has("bytes_per_frame")) format.bytes_per_frame = node.member("bytes_per_frame").unsigned32();
  if (node.has("channels")) format.channels = node.member("channels").unsigned32();
  if (node.has("bits")) format.bits = node.member("bits").unsigned32();
  if (format.channels && *format.channels > 64) fail(node.where() + ".channels", "at most 64");
  if (format.bytes_per_frame && *format.bytes_per_frame > 512) fail(node.where() + ".bytes_per_frame", "at most 512");
  return format;
}

AggregateSettings parse_aggregate(const Node& node) {
  node.object({"alive_after_polls", "extra_input_streams", "format", "stream_usage_size", "stream_usage_streams",
               "stream_usage_returned_size",
               "io", "layout_change_after_cycles", "layout_change"});
  AggregateSettings described;
  if (node.has("alive_after_polls")) described.alive_after_polls = node.member("alive_after_polls").unsigned32();
  if (node.has("extra_input_streams")) described.extra_input_streams = node.member("extra_input_streams").signed32();
  if (described.extra_input_streams > 16 || described.extra_input_streams < -16)
    fail(node.where() + ".extra_input_streams", "between -16 and 16");
  if (node.has("format")) described.format = parse_format(node.member("format"));
  if (node.has("stream_usage_size")) described.stream_usage_size = node.member("stream_usage_size").unsigned32();
  if (node.has("stream_usage_streams")) described.stream_usage_streams = node.member("stream_usage_streams").unsigned32();
  if (node.has("stream_usage_returned_size"))
    described.stream_usage_returned_size = node.member("stream_usage_returned_size").unsigned32();
  if (node.has("io")) {
    const std::string io = node.member("io").string();
    if (io != "normal" && io != "silent") fail(node.where() + ".io", "expected \"normal\" or \"silent\"");
    described.io_silent = io == "silent";
  }
  if (node.has("layout_change_after_cycles"))
    described.layout_change_after_cycles = node.member("layout_change_after_cycles").unsigned32();
  if (node.has("layout_change")) {
    const std::string change = node.member("layout_change").string();
    if (change == "output_buffers") described.layout_change = LayoutChange::output_buffers;
    else if (change == "tap_channels") described.layout_change = LayoutChange::tap_channels;
    else if (change == "tap_bytes") described.layout_change = LayoutChange::tap_bytes;
    else fail(node.where() + ".layout_change", "expected \"output_buffers\", \"tap_channels\" or \"tap_bytes\"");
  }
  return described;
}

const std::set<std::string>& fault_calls() {
  // Never destroyed, like the machine: the journal thread may re-read a
  // changed description while exit() runs the program's static destructors.
  static const std::set<std::string>* calls = new std::set<std::string>{
      "AudioObjectGetPropertyData",     "AudioObjectGetPropertyDataSize", "AudioObjectSetPropertyData",
      "AudioObjectHasProperty",         "AudioObjectIsPropertySettable",  "AudioHardwareCreateProcessTap",
      "AudioHardwareDestroyProcessTap", "AudioHardwareCreateAggregateDevice", "AudioHardwareDestroyAggregateDevice",
      "AudioDeviceCreateIOProcID",      "AudioDeviceDestroyIOProcID",     "AudioDeviceStart",
      "AudioDeviceStop"};
  return *calls;
}

DescribedFault parse_fault(const Node& node) {
  node.object({"call", "object", "selector", "scope", "status", "times", "after", "block_ms"});
  DescribedFault described;
  described.call = node.member("call").string();
  if (!fault_calls().count(described.call)) fail(node.where() + ".call", "unknown call \"" + described.call + "\"");
  if (node.has("object")) {
    const Node object = node.member("object");
    if (is_string(object.value())) {
      const std::string kind = object.string();
      if (kind == "system") described.object_kind = ObjectKind::system;
      else if (kind == "process") described.object_kind = ObjectKind::process;
      else if (kind == "device") described.object_kind = ObjectKind::device;
      else if (kind == "aggregate") described.object_kind = ObjectKind::aggregate;
      else if (kind == "tap") described.object_kind = ObjectKind::tap;
      else if (kind == "stream") described.object_kind = ObjectKind::stream;
      else fail(object.where(), "unknown object kind \"" + kind + "\"");
    } else {
      described.object = object.unsigned32();
    }
  }
  if (node.has("selector")) described.selector = node.member("selector").code();
  if (node.has("scope")) described.scope = node.member("scope").code();
  if (node.has("status")) described.status = node.member("status").status();
  if (node.has("times")) {
    const Node times = node.member("times");
    if (is_string(times.value())) {
      if (times.string() != "always") fail(times.where(), "expected a count or \"always\"");
      described.times = std::nullopt;
    } else {
      described.times = times.unsigned32(1);
    }
  }
  if (node.has("after")) described.after = node.member("after").unsigned32();
  if (node.has("block_ms")) described.block_ms = node.member("block_ms").unsigned32();
  if (described.block_ms > 60000) fail(node.where() + ".block_ms", "at most 60000");
  if (described.status == 0 && described.block_ms == 0) fail(node.where(), "a fault needs a status or block_ms");
  return described;
}

void check_identities(const MachineDescription& machine) {
  std::set<AudioObjectID> ids;
  std::set<std::string> uids;
  for (const DescribedDevice& device : machine.devices) {
    if (!ids.insert(device.id).second) fail("devices", "object id " + std::to_string(device.id) + " used twice");
    if (!uids.insert(device.uid).second) fail("devices", "uid \"" + device.uid + "\" used twice");
  }
  for (const DescribedProcess& process : machine.processes)
    if (!ids.insert(process.id).second) fail("processes", "object id " + std::to_string(process.id) + " used twice");
  if (machine.default_output != 0 && !machine.device(machine.default_output))
    fail("default_output", "no device with id " + std::to_string(machine.default_output));
  // A pid in both lists would have two answers to "which app is it".
  std::set<SInt32> process_pids;
  for (const DescribedProcess& process : machine.processes) process_pids.insert(process.pid);
  std::set<SInt32> app_pids;
  for (const DescribedApp& app : machine.apps) {
    if (process_pids.count(app.pid)) fail("apps", "pid " + std::to_string(app.pid) + " is a process's pid");
    if (!app_pids.insert(app.pid).second) fail("apps", "pid " + std::to_string(app.pid) + " used twice");
  }
}

FormatChange parse_format_change(const Node& node) {
  node.object({"stall_ms", "taps"});
  FormatChange described;
  if (node.has("stall_ms")) described.stall_ms = node.member("stall_ms").unsigned32();
  if (described.stall_ms > 60000) fail(node.where() + ".stall_ms", "at most 60000");
  if (node.has("taps")) {
    const std::string taps = node.member("taps").string();
    if (taps != "keep_format" && taps != "follow_device")
      fail(node.where() + ".taps", "expected \"keep_format\" or \"follow_device\"");
    described.taps_follow_device = taps == "follow_device";
  }
  return described;
}

CapturePermission parse_permission(const Node& node) {
  const std::string value = node.string();
  for (CapturePermission permission :
       {CapturePermission::granted, CapturePermission::denied, CapturePermission::undecided})
    if (value == capture_permission_name(permission)) return permission;
  fail(node.where(), "expected \"granted\", \"denied\" or \"undecided\"");
}

}  // namespace

const char* capture_permission_name(CapturePermission permission) {
  switch (permission) {
    case CapturePermission::granted: return "granted";
    case CapturePermission::denied: return "denied";
    case CapturePermission::undecided: return "undecided";
  }
  return "?";
}

MachineDescription parse_description(const std::string& json) {
  LocalPool pool;
  NSData* data = [NSData dataWithBytes:json.data() length:json.size()];
  id root = [NSJSONSerialization JSONObjectWithData:data options:0 error:NULL];
  if (root == nil) fail("description", "not valid JSON");
  const Node top(root, "description");
  top.object({"devices", "default_output", "processes", "tap_format", "aggregate", "faults", "call_latency_us",
              "capture_permission", "prompt_timeout_ms", "format_change", "apps", "responsibility_function"});

  MachineDescription machine;
  if (top.has("devices")) {
    const Node devices = top.member("devices");
    for (NSUInteger i = 0; i < [devices.array() count]; ++i) machine.devices.push_back(parse_device(devices.element(i)));
  } else {
    machine.devices = default_machine().devices;
  }
  if (top.has("default_output")) {
    machine.default_output = top.member("default_output").unsigned32();
  } else {
    machine.default_output = machine.devices.empty() ? 0 : machine.devices.front().id;
  }
  if (top.has("processes")) {
    const Node processes = top.member("processes");
    for (NSUInteger i = 0; i < [processes.array() count]; ++i)
      machine.processes.push_back(parse_process(processes.element(i), i));
  }
  if (top.has("tap_format")) machine.tap_format = parse_format(top.member("tap_format"));
  if (top.has("aggregate")) machine.aggregate = parse_aggregate(top.member("aggregate"));
  if (top.has("faults")) {
    const Node faults = top.member("faults");
    for (NSUInteger i = 0; i < [faults.array() count]; ++i) machine.faults.push_back(parse_fault(faults.element(i)));
  }
  if (top.has("call_latency_us")) machine.call_latency_us = top.member("call_latency_us").unsigned32();
  if (machine.call_latency_us > 100000) fail("description.call_latency_us", "at most 100000");
  if (top.has("capture_permission")) machine.capture_permission = parse_permission(top.member("capture_permission"));
  if (top.has("prompt_timeout_ms")) machine.prompt_timeout_ms = top.member("prompt_timeout_ms").unsigned32();
  if (top.has("format_change")) machine.format_change = parse_format_change(top.member("format_change"));
  if (top.has("apps")) {
    const Node apps = top.member("apps");
    for (NSUInteger i = 0; i < [apps.array() count]; ++i) machine.apps.push_back(parse_app(apps.element(i)));
  }
  if (top.has("responsibility_function"))
    machine.responsibility_function = top.member("responsibility_function").boolean();
  check_identities(machine);
  return machine;
}

}  // namespace halvo_sim

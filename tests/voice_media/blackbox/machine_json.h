// Small builders for simulated machine descriptions, so each test states only
// what matters to it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace machine_json {

// Seventeen significant digits let a double survive the trip through text exactly, so 0.6 is
// written as 0.59999999999999998 and 48000 stays 48000.
inline std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The comma depends on whether text is still empty, so {"a","b"} gives a,b and an empty list gives
// an empty string.
inline std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// One entry of the machine's process list. The bundle pointer is kept, not copied, so it must
// outlive the object; string literals do.
struct Process {
  unsigned id;
  const char* bundle;  // nullptr: no bundle identifier
  bool playing = true;
  double level = 0.5;
  bool vanishes = false;

  // Appends only: GCC 12 at -O2 reports a false -Wrestrict overlap for
  // "literal" + std::string&&, which inserts at the front.
  std::string json() const {
    std::string text = "{\"id\":";
    text += std::to_string(id);
    text += ",\"pid\":";
    // The pid is derived from the id, so distinct ids give distinct pids: 97 becomes 1097.
    text += std::to_string(1000 + id);
    text += ",\"bundle\":";
    if (bundle) {
      text += '"';
      // Written without JSON escaping, so a bundle must not contain quotes or backslashes.
      text += bundle;
      text += '"';
    } else {
      text += "null";
    }
    text += ",\"playing\":";
    text += playing ? "true" : "false";
    text += ",\"level\":";
    text += number(level);
    text += ",\"vanishes\":";
    text += vanishes ? "true" : "false";
    text += '}';
    return text;
  }
};

// One entry of the machine's device list. The uid also serves as the name, and neither it nor the
// transport is escaped.
struct Device {
  unsigned id;
  const char* uid;
  double rate = 48000;
  unsigned inputStreams = 0;
  unsigned outputChannels = 2;
  unsigned bufferFrames = 256;
  const char* transport = "bltn";

  std::string json() const {
    return "{\"id\":" + std::to_string(id) + ",\"uid\":\"" + uid + "\",\"name\":\"" + uid + "\",\"transport\":\"" +
           transport + "\",\"rate\":" + number(rate) + ",\"input_streams\":" + std::to_string(inputStreams) +
           ",\"output_channels\":" + std::to_string(outputChannels) +
           ",\"buffer_frames\":" + std::to_string(bufferFrames) + "}";
  }
};

inline const Device speakers{41, "BuiltInSpeakerDevice"};
// The transport is four characters long like "bltn", so the trailing space belongs to it.
inline const Device headphones{42, "HeadphonesDevice", 48000, 0, 2, 256, "usb "};

// The usual cast: a browser and a non-browser, both playing.
constexpr unsigned chrome = 97;
constexpr unsigned music = 130;
inline const std::vector<Process> chromeAndMusic{{chrome, "com.google.Chrome", true, 0.5},
                                                 {music, "com.apple.Music", true, 0.6}};

// `extra` holds further top-level members, e.g. "\"faults\":[…]".
inline std::string machine(const std::vector<Device>& devices, unsigned defaultOutput,
                           const std::vector<Process>& processes, const std::string& extra = "") {
  std::vector<std::string> deviceItems;
  for (const Device& device : devices) deviceItems.push_back(device.json());
  std::vector<std::string> processItems;
  for (const Process& process : processes) processItems.push_back(process.json());
  // The default output is given by device id, and nothing here checks that the id is among the
  // devices. The comma before extra appears only when extra has text, which keeps the JSON valid
  // without it.
  return "{\"devices\":[" + joined(deviceItems) + "],\"default_output\":" + std::to_string(defaultOutput) +
         ",\"processes\":[" + joined(processItems) + "]" + (extra.empty() ? "" : "," + extra) + "}";
}

// Shorthand for tests that don't care about devices: the speakers are the sole device and the
// default output.
inline std::string machine(const std::vector<Process>& processes, const std::string& extra = "") {
  return machine({speakers}, speakers.id, processes, extra);
}

// One fault; `fields` are further members such as "\"selector\":\"prs#\"".
inline std::string fault(const std::string& call, int status, const std::string& fields = "") {
  // With no fields, a call "x" and status -50 give {"call":"x","status":-50}.
  return "{\"call\":\"" + call + "\",\"status\":" + std::to_string(status) + (fields.empty() ? "" : "," + fields) +
         "}";
}

// Yields a bare member without outer braces, ready to pass as the extra argument of machine().
inline std::string faults(const std::vector<std::string>& items) { return "\"faults\":[" + joined(items) + "]"; }

}  // namespace machine_json

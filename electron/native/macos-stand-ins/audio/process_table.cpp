// The system's process table: which process is responsible for which, and
// the app at each pid. The responsibility function itself lives in a shared
// library of its own (responsibility_library/), which the machine loads only
// when a description has the function, so that a program looking it up with
// dlsym finds nothing on a system without it, as on a Mac.
#include "machine.h"

#include <dlfcn.h>
#include <sys/types.h>

#include <cstdio>

namespace halvo_sim::detail {
namespace {

const DescribedProcess* running_process(const MachineDescription& description, SInt32 pid) {
  // A vanishing process has exited: its pid is gone from the table too.
  for (const DescribedProcess& process : description.processes)
    if (process.pid == pid && !process.vanishes) return &process;
  return nullptr;
}

const DescribedApp* running_app(const MachineDescription& description, SInt32 pid) {
  for (const DescribedApp& app : description.apps)
    if (app.pid == pid) return &app;
  return nullptr;
}

pid_t answer_responsibility(pid_t pid) {
  Machine& machine = Machine::instance();
  machine.poll_description_file();
  std::lock_guard<std::recursive_mutex> hold(machine.mutex);
  const SInt32 answer = machine.responsible_pid(pid);
  ++machine.system_calls.responsibility;
  if (machine.journal.enabled())
    machine.journal.write(machine.journal.event("responsibility").field("pid", pid).field("answer", answer));
  return answer;
}

}  // namespace

SInt32 Machine::responsible_pid(SInt32 pid) const {
  if (const DescribedProcess* process = running_process(description, pid)) return process->responsible_pid();
  if (running_app(description, pid)) return pid;
  return -1;
}

std::optional<std::optional<std::string>> Machine::app_bundle(SInt32 pid) const {
  if (const DescribedProcess* process = running_process(description, pid)) return process->bundle;
  if (const DescribedApp* app = running_app(description, pid)) return app->bundle;
  return std::nullopt;
}

void Machine::publish_responsibility_function() {
  if (responsibility_published) return;
  responsibility_published = true;
  // RTLD_GLOBAL: what the library exports joins the symbols dlsym(RTLD_DEFAULT)
  // searches, as libSystem's re-exports do on a Mac.
  void* library = ::dlopen(HALVO_SIM_RESPONSIBILITY_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  using Install = void (*)(pid_t (*)(pid_t));
  Install install = library ? reinterpret_cast<Install>(::dlsym(library, "halvo_sim_answer_responsibility_with")) : nullptr;
  if (!install) {
    std::fprintf(stderr, "simulated audio machine: cannot load %s: %s\n", HALVO_SIM_RESPONSIBILITY_LIBRARY,
                 ::dlerror());
    return;
  }
  install(answer_responsibility);
}

}  // namespace halvo_sim::detail

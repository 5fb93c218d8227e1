/* The system's responsibility function, which a Mac exports from
   libquarantine through libSystem and no header declares. Built as a shared
   library that the simulated machine loads into the process only when its
   description has the function; the machine answers every call. */
#include <sys/types.h>

typedef pid_t (*halvo_sim_answer)(pid_t);

static halvo_sim_answer answer;

__attribute__((visibility("default"))) void halvo_sim_answer_responsibility_with(halvo_sim_answer function) {
  __atomic_store_n(&answer, function, __ATOMIC_RELEASE);
}

__attribute__((visibility("default"))) pid_t responsibility_get_pid_responsible_for_pid(pid_t pid) {
  const halvo_sim_answer function = __atomic_load_n(&answer, __ATOMIC_ACQUIRE);
  return function ? function(pid) : -1;
}

// libproc as the helper uses it: the path of a process's executable. Answered
// off Apple by the simulated machine's process table (audio/proc_pidpath.mm).
#pragma once

#include <Availability.h>
#include <stdint.h>
#include <sys/proc_info.h>

#ifdef __cplusplus
extern "C" {
#endif

// The executable's path, NUL-terminated, and its length; 0 with errno set when
// the buffer is smaller than PROC_PIDPATHINFO_SIZE or larger than
// PROC_PIDPATHINFO_MAXSIZE, or no process runs at that pid.
int proc_pidpath(int pid, void* buffer, uint32_t buffersize) API_AVAILABLE(macos(10.5));

#ifdef __cplusplus
}
#endif

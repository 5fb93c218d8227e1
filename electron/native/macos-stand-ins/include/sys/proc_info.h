// The sizes libproc's path call accepts. A Mac's MAXPATHLEN is 1024, Linux's
// 4096, so the values are written out rather than taken from <sys/param.h>.
#pragma once

#define PROC_PIDPATHINFO_SIZE (1024)
#define PROC_PIDPATHINFO_MAXSIZE (4 * 1024)

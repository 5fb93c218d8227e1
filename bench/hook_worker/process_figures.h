// What the process holds right now, read from /proc, to tell a leak from noise.
#pragma once

#include <cstddef>

struct ProcessFigures {
  std::size_t anonymous_kib;  // resident anonymous memory: heap, stacks
  std::size_t threads;
  std::size_t open_files;
};

ProcessFigures read_process_figures();

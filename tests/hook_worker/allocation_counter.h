// Counts heap allocations made on the calling thread while a Counting scope is
// open: through the sanitizers' allocator hooks in sanitizer builds, through
// replaced operator new and wrapped malloc otherwise.
#pragma once

namespace allocation_counter {

class Counting {
 public:
  Counting();
  ~Counting();
  Counting(const Counting &) = delete;
  Counting &operator=(const Counting &) = delete;
  unsigned allocations() const;
};

}  // namespace allocation_counter

// The runtime's pool calls, declared by hand: Apple ships them only in a private
// header, and they are what @autoreleasepool compiles to.
#pragma once

extern "C" {
void* objc_autoreleasePoolPush(void);
void objc_autoreleasePoolPop(void* context);
}

namespace voice_media {

class AutoreleasePool {
 public:
  AutoreleasePool() : context_(objc_autoreleasePoolPush()) {}
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;
  ~AutoreleasePool() { objc_autoreleasePoolPop(context_); }

 private:
  void* context_;
};

}  // namespace voice_media

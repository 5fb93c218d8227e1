// Scoped owners: each releases what it holds exactly once, on every path.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

namespace voice_media {

// Owns one Core Foundation reference obtained by a create or copy call.
template <typename Ref>
class CFOwned {
 public:
  CFOwned() = default;
  explicit CFOwned(Ref ref) : ref_(ref) {}
  CFOwned(const CFOwned&) = delete;
  CFOwned& operator=(const CFOwned&) = delete;
  ~CFOwned() {
    if (ref_ != nullptr) CFRelease(ref_);
  }

  Ref get() const { return ref_; }

 private:
  Ref ref_ = nullptr;
};

}  // namespace voice_media

#ifdef __OBJC__
#import <Foundation/Foundation.h>

namespace voice_media {

// Owns one Objective-C reference (manual reference counting).
template <typename T>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* object) : object_(object) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { [object_ release]; }

  T* get() const { return object_; }
  // Takes a reference of its own to an object it does not own yet.
  static Owned retaining(T* object) { return Owned([object retain]); }

 private:
  T* object_ = nil;
};

}  // namespace voice_media

#endif  // __OBJC__

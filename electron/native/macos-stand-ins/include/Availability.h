// Availability and nullability annotations as Apple's headers spell them.
// Clang reads them as on a Mac, so the syntax check sees the same nullability
// and version warnings Apple's compiler gives; g++ knows neither, so there
// they vanish (as macOS's sys/cdefs.h makes them vanish for other compilers).
#pragma once

#if defined(__clang__)

#define __STAND_IN_PLATFORM_macos(version) macos, introduced = version
#define __STAND_IN_PLATFORM_ios(version) ios, introduced = version
#define __STAND_IN_AVAILABLE1(a) __attribute__((availability(__STAND_IN_PLATFORM_##a)))
#define __STAND_IN_AVAILABLE2(a, b) __STAND_IN_AVAILABLE1(a) __STAND_IN_AVAILABLE1(b)
#define __STAND_IN_PICK2(_1, _2, name, ...) name
// API_AVAILABLE(macos(14.2)) or API_AVAILABLE(macos(13.0), ios(16.0)).
#define API_AVAILABLE(...) \
  __STAND_IN_PICK2(__VA_ARGS__, __STAND_IN_AVAILABLE2, __STAND_IN_AVAILABLE1, )(__VA_ARGS__)

#define __STAND_IN_UNAVAILABLE1(a) __attribute__((availability(a, unavailable)))
#define __STAND_IN_UNAVAILABLE2(a, b) __STAND_IN_UNAVAILABLE1(a) __STAND_IN_UNAVAILABLE1(b)
#define __STAND_IN_UNAVAILABLE3(a, b, c) __STAND_IN_UNAVAILABLE2(a, b) __STAND_IN_UNAVAILABLE1(c)
#define __STAND_IN_PICK3(_1, _2, _3, name, ...) name
// API_UNAVAILABLE(ios, watchos, tvos): one to three platforms.
#define API_UNAVAILABLE(...)                                                                       \
  __STAND_IN_PICK3(__VA_ARGS__, __STAND_IN_UNAVAILABLE3, __STAND_IN_UNAVAILABLE2, __STAND_IN_UNAVAILABLE1, ) \
  (__VA_ARGS__)

#else

#define API_AVAILABLE(...)
#define API_UNAVAILABLE(...)

#ifndef _Nullable
#define _Nullable
#endif
#ifndef _Nonnull
#define _Nonnull
#endif
#ifndef _Null_unspecified
#define _Null_unspecified
#endif

#endif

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

// API_DEPRECATED_WITH_REPLACEMENT("name", macos(10.0, 12.0), ...): one to four platforms.
#define __STAND_IN_DEPRECATED_macos(from, until) macos, introduced = from, deprecated = until
#define __STAND_IN_DEPRECATED_ios(from, until) ios, introduced = from, deprecated = until
#define __STAND_IN_DEPRECATED_watchos(from, until) watchos, introduced = from, deprecated = until
#define __STAND_IN_DEPRECATED_tvos(from, until) tvos, introduced = from, deprecated = until
#define __STAND_IN_REPLACED1(r, a) __attribute__((availability(__STAND_IN_DEPRECATED_##a, replacement = r)))
#define __STAND_IN_REPLACED2(r, a, b) __STAND_IN_REPLACED1(r, a) __STAND_IN_REPLACED1(r, b)
#define __STAND_IN_REPLACED3(r, a, b, c) __STAND_IN_REPLACED2(r, a, b) __STAND_IN_REPLACED1(r, c)
#define __STAND_IN_REPLACED4(r, a, b, c, d) __STAND_IN_REPLACED3(r, a, b, c) __STAND_IN_REPLACED1(r, d)
#define __STAND_IN_PICK4(_1, _2, _3, _4, name, ...) name
#define API_DEPRECATED_WITH_REPLACEMENT(r, ...)                                                      \
  __STAND_IN_PICK4(__VA_ARGS__, __STAND_IN_REPLACED4, __STAND_IN_REPLACED3, __STAND_IN_REPLACED2, \
                   __STAND_IN_REPLACED1, )                                                           \
  (r, __VA_ARGS__)

// A region whose declarations a platform lacks (AppKit marks itself so for iOS).
#define __STAND_IN_STRINGIFY(x) #x
#define __STAND_IN_PRAGMA(x) _Pragma(__STAND_IN_STRINGIFY(x))
#define API_UNAVAILABLE_BEGIN(platform)                                                              \
  _Pragma("clang attribute push")                                                                  \
  __STAND_IN_PRAGMA(clang attribute(__attribute__((availability(platform, unavailable))),           \
                                    apply_to = any(record, enum, enum_constant, function, objc_method, \
                                                   objc_category, objc_protocol, objc_interface,      \
                                                   objc_property, type_alias, variable, field)))
#define API_UNAVAILABLE_END _Pragma("clang attribute pop")

#else

#define API_AVAILABLE(...)
#define API_UNAVAILABLE(...)
#define API_DEPRECATED_WITH_REPLACEMENT(...)
#define API_UNAVAILABLE_BEGIN(...)
#define API_UNAVAILABLE_END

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

#import <Foundation/Foundation.h>

#include "cf_registry.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace {

enum : CFTypeID {
  unknownTypeID = 0,
  arrayTypeID = 19,
  dictionaryTypeID = 18,
  stringTypeID = 7,
  booleanTypeID = 21,
  numberTypeID = 22,
  firstRegisteredTypeID = 100,
};

struct Registered {
  Class cls;
  CFTypeID typeID;
};

std::mutex registryLock;
std::vector<Registered>& registry() {
  static std::vector<Registered> classes;
  return classes;
}

std::atomic<halvo_cf_release_observer> releaseObserver{nullptr};

[[noreturn]] void crash(const char* what) {
  // CoreFoundation crashes on a null argument; so do we, loudly.
  std::fprintf(stderr, "CoreFoundation stand-in: %s\n", what);
  std::abort();
}

id object(CFTypeRef cf) { return (id)cf; }

}  // namespace

extern "C" {

const CFBooleanRef kCFBooleanTrue = (CFBooleanRef)[[NSNumber numberWithBool:YES] retain];
const CFBooleanRef kCFBooleanFalse = (CFBooleanRef)[[NSNumber numberWithBool:NO] retain];

CFTypeRef CFRetain(CFTypeRef cf) {
  if (cf == NULL) crash("CFRetain(NULL)");
  [object(cf) retain];
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (cf == NULL) crash("CFRelease(NULL)");
  if (halvo_cf_release_observer observer = releaseObserver.load()) observer(cf);
  [object(cf) release];
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  if (cf1 == NULL || cf2 == NULL) crash("CFEqual with NULL");
  return [object(cf1) isEqual:object(cf2)] ? 1 : 0;
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  if (cf == NULL) crash("CFGetTypeID(NULL)");
  id value = object(cf);
  {
    std::lock_guard<std::mutex> hold(registryLock);
    for (const Registered& entry : registry())
      if ([value isKindOfClass:entry.cls]) return entry.typeID;
  }
  if ([value isKindOfClass:[NSString class]]) return stringTypeID;
  // Booleans are NSNumbers underneath but a distinct type to CF.
  if ([value isKindOfClass:[object(kCFBooleanTrue) class]]) return booleanTypeID;
  if ([value isKindOfClass:[NSNumber class]]) return numberTypeID;
  if ([value isKindOfClass:[NSArray class]]) return arrayTypeID;
  if ([value isKindOfClass:[NSDictionary class]]) return dictionaryTypeID;
  return unknownTypeID;
}

CFTypeID CFStringGetTypeID(void) { return stringTypeID; }
CFTypeID CFBooleanGetTypeID(void) { return booleanTypeID; }
CFTypeID CFNumberGetTypeID(void) { return numberTypeID; }
CFTypeID CFArrayGetTypeID(void) { return arrayTypeID; }
CFTypeID CFDictionaryGetTypeID(void) { return dictionaryTypeID; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  if (boolean == NULL) crash("CFBooleanGetValue(NULL)");
  return [(NSNumber*)object(boolean) boolValue] ? 1 : 0;
}

CFStringRef __CFStringMakeConstantString(const char* cStr) {
  // Interned by address: a literal has one address for the life of the program.
  // Never destroyed: the strings are immortal, as on macOS, and must not turn
  // into leaks when static destructors run at exit.
  static std::mutex& lock = *new std::mutex;
  static std::map<const char*, NSString*>& strings = *new std::map<const char*, NSString*>;
  std::lock_guard<std::mutex> hold(lock);
  NSString*& interned = strings[cStr];
  if (interned == nil) interned = [[NSString alloc] initWithUTF8String:cStr];
  return (CFStringRef)interned;
}

CFTypeID halvo_cf_register_class(Class cls) {
  std::lock_guard<std::mutex> hold(registryLock);
  for (const Registered& entry : registry())
    if (entry.cls == cls) return entry.typeID;
  CFTypeID typeID = firstRegisteredTypeID + registry().size();
  registry().push_back(Registered{cls, typeID});
  return typeID;
}

void halvo_cf_set_release_observer(halvo_cf_release_observer observer) {
  releaseObserver.store(observer);
}

}  // extern "C"

// Reads the simulated machine's journal: one JSON object a line.
#pragma once

#include <string>

#ifdef __OBJC__
#import <Foundation/Foundation.h>

namespace halvo_test {

// Every complete line of the journal, parsed; autoreleased. A line cut short
// by a killed writer is skipped.
NSArray* readJournal(const std::string& path);

// The entries whose "event" is `name`, in order; autoreleased.
NSArray* journalEvents(NSArray* journal, NSString* name);

// The "t" of an entry, in seconds.
double journalTime(NSDictionary* entry);

}  // namespace halvo_test

#endif

// The journal as a sequence of marks, so a test can count what happened
// between two moments: passes of the supervisor show as their reads.
#pragma once

#import <Foundation/Foundation.h>

#include <algorithm>
#include <string>
#include <vector>

#include "journal.h"

namespace blackbox {

// One mark an entry: the event's name, or "call:" and the selector for a
// property call ("call:dOut").
inline std::vector<std::string> journalMarks(const std::string& journalPath) {
  std::vector<std::string> marks;
  NSArray* journal = halvo_test::readJournal(journalPath);
  for (NSUInteger index = 0; index < [journal count]; ++index) {
    NSDictionary* entry = [journal objectAtIndex:index];
    std::string mark = [[entry objectForKey:@"event"] UTF8String];
    if (mark == "call") mark += std::string(":") + [[[entry objectForKey:@"selector"] description] UTF8String];
    marks.push_back(mark);
  }
  return marks;
}

// How often `mark` comes after the first `from` and before the first `until`
// that follows it; -1 when either is missing.
inline long marksBetween(const std::vector<std::string>& marks, const std::string& mark, const std::string& from,
                         const std::string& until) {
  const auto begin = std::find(marks.begin(), marks.end(), from);
  if (begin == marks.end()) return -1;
  const auto end = std::find(begin, marks.end(), until);
  if (end == marks.end()) return -1;
  return std::count(begin, end, mark);
}

}  // namespace blackbox

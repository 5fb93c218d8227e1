#include "journal.h"

#include "scratch_dir.h"

namespace halvo_test {

NSArray* readJournal(const std::string& path) {
  NSMutableArray* entries = [NSMutableArray array];
  const std::string text = readFile(path);
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) break;
    NSData* line = [NSData dataWithBytes:text.data() + start length:end - start];
    start = end + 1;
    id entry = [NSJSONSerialization JSONObjectWithData:line options:0 error:NULL];
    if ([entry isKindOfClass:[NSDictionary class]]) [entries addObject:entry];
  }
  return entries;
}

NSArray* journalEvents(NSArray* journal, NSString* name) {
  NSMutableArray* matching = [NSMutableArray array];
  for (NSUInteger index = 0; index < [journal count]; ++index) {
    NSDictionary* entry = [journal objectAtIndex:index];
    if ([[entry objectForKey:@"event"] isEqual:name]) [matching addObject:entry];
  }
  return matching;
}

double journalTime(NSDictionary* entry) { return [[entry objectForKey:@"t"] doubleValue]; }

}  // namespace halvo_test

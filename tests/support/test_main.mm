// GoogleTest's main with an autorelease pool around every test, as the
// programs under test have one around everything they do.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

namespace {

class AutoreleasePoolPerTest : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { pool_ = [[NSAutoreleasePool alloc] init]; }
  void OnTestEnd(const testing::TestInfo&) override {
    [pool_ release];
    pool_ = nil;
  }

 private:
  NSAutoreleasePool* pool_ = nil;
};

}  // namespace

int main(int argc, char** argv) {
  NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new AutoreleasePoolPerTest);
  const int status = RUN_ALL_TESTS();
  [pool release];
  return status;
}

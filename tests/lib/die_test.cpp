#include "velm/die.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "velm/pool.h"

namespace velm {
namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;

// Larger than any heap gives; kept in a volatile so that no compiler drops the request.
volatile std::size_t impossible = SIZE_MAX / 4;
void* volatile kept = nullptr;

void AskTooMuch() { kept = ::operator new(impossible); }

TEST(OutOfMemoryTest, FailedNewNamesTheInnermostLivePlace) {
#ifdef VELM_HAS_ASAN
  GTEST_SKIP() << "AddressSanitizer reports an impossible allocation itself";
#endif
  struct Case {
    const char* name;
    void (*run)();
    const char* text;
  };
  const Case cases[] = {
      {"outside every place", [] { AskTooMuch(); }, "\nvelmora: out of memory\n"},
      {"inside a place",
       [] {
         OutOfMemoryPlace outer("Outer()");
         OutOfMemoryPlace inner("Inner()");
         AskTooMuch();
       },
       "\nInner(): out of memory\n"},
      {"after an inner place ended",
       [] {
         OutOfMemoryPlace outer("Outer()");
         { OutOfMemoryPlace inner("Inner()"); }
         AskTooMuch();
       },
       "\nOuter(): out of memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          EndOnOutOfMemory("velmora");
          c.run();
        },
        ExitedWithCode(1), Eq(std::string(c.text)));
  }
}

}  // namespace
}  // namespace velm

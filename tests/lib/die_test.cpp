/*
 * Makes an allocation fail on purpose and checks which name the out-of-memory message gives. Each
 * case first hands EndOnOutOfMemory the fallback name, then opens and closes OutOfMemoryPlace
 * objects and asks for too much memory. The message has to name the innermost place still alive on
 * the failing thread, or the fallback when that thread has none.
 */
#include "velm/die.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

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
      {"while another thread is in a place",
       [] {
         OutOfMemoryPlace outer("Outer()");
         // Set once the other thread's place exists. Waiting for it makes sure that place is alive
         // when this thread's request fails, so a name shared between threads would show up.
         std::atomic<bool> entered{false};
         // The other thread stays in its place to the end.
         std::thread([&entered] {
           OutOfMemoryPlace other("Other()");
           entered = true;
           for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
         }).detach();
         while (!entered) std::this_thread::yield();
         { OutOfMemoryPlace inner("Inner()"); }
         AskTooMuch();
       },
       "\nOuter(): out of memory\n"},
      {"on a thread outside every place", [] { std::thread(AskTooMuch).join(); },
       "\nvelmora: out of memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A child process runs the block and takes the exit, so the loop goes on. Eq compares the
    // whole of stderr, so extra output fails the case too.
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

#include "pattern/results_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace velmora {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string(name) + "." + std::to_string(::getpid())))
      .string();
}

// Lines handed to the writer thread, lines longer than the buffer, and flushes in between
// all reach the file whole and in order; a flush writes everything handed over so far.
TEST(ResultsStreamTest, EveryLineReachesTheFileInOrder) {
  for (bool writer : {false, true}) {
    SCOPED_TRACE(writer);
    const std::string path = TempPath("results_stream_test");
    std::string want;
    {
      ResultsStream out;
      ASSERT_TRUE(out.file().Open(path));
      if (writer) out.file().StartWriter();
      for (int i = 0; i < 20000; ++i) {
        // Lines longer than the buffer, and one longer than what the writer may fall behind.
        const std::string line = i % 997 == 0 ? std::string(100000, 'x') + "\n"
                                 : i == 5000  ? std::string(3 << 20, 'y') + "\n"
                                              : std::to_string(i) + "\tline\n";
        out << line;
        want += line;
        ASSERT_TRUE(out.file().Hand());
        if (i == 10000) {
          out.flush();
          EXPECT_EQ(Read(path), want);
        }
      }
      out.file().StopWriter();
      EXPECT_EQ(Read(path), want);
      out << "tail";
      want += "tail";
      EXPECT_TRUE(out.file().Close());
    }
    EXPECT_EQ(Read(path), want);
    std::filesystem::remove(path);
  }
}

// A line handed over while the run goes on reaches the file soon, with no flush and no more
// lines behind it to wake the writer.
TEST(ResultsStreamTest, AHandedLineReachesTheFileWithoutAFlush) {
  const std::string path = TempPath("results_stream_soon");
  ResultsStream out;
  ASSERT_TRUE(out.file().Open(path));
  out.file().StartWriter();
  out << "one line\n";
  ASSERT_TRUE(out.file().Hand());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Read(path).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Read(path), "one line\n");
  out.file().StopWriter();
  EXPECT_TRUE(out.file().Close());
  std::filesystem::remove(path);
}

// Without a writer, the first line handed over is written at once, and the lines handed over
// after it at the first Hand() 2 ms after that write.
TEST(ResultsStreamTest, WithoutAWriterHandedLinesReachTheFileAtTheNextHandAfterAWhile) {
  const std::string path = TempPath("results_stream_alone");
  ResultsStream out;
  ASSERT_TRUE(out.file().Open(path));
  out << "one\n";
  ASSERT_TRUE(out.file().Hand());
  EXPECT_EQ(Read(path), "one\n");
  out << "two\n";
  ASSERT_TRUE(out.file().Hand());
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  out << "three\n";
  ASSERT_TRUE(out.file().Hand());
  EXPECT_EQ(Read(path), "one\ntwo\nthree\n");
  EXPECT_TRUE(out.file().Close());
  std::filesystem::remove(path);
}

TEST(ResultsStreamTest, AFailedWriteShowsAtTheNextHandAndAtClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (bool writer : {false, true}) {
    SCOPED_TRACE(writer);
    ResultsStream out;
    ASSERT_TRUE(out.file().Open("/dev/full"));
    if (writer) out.file().StartWriter();
    out << "a line\n";
    out.file().Hand();
    out.file().StopWriter();
    EXPECT_FALSE(out.file().Hand());
    EXPECT_FALSE(out.file().Close());
  }
}

}  // namespace
}  // namespace velmora

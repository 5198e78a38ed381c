/*
 * Checks the command line path from raw arguments to settings ready for a run. Parsing fills a
 * RunOptions and stops at the first fault; validation then checks the ranges, writes defaults back
 * into the same object and echoes the bracket setting to a stream. Both return an empty optional
 * on success, and failures are compared by their full text, so a changed wording breaks these
 * tests.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

// The program name goes in front because ParseOptions takes argv as main gets it; `args` is a
// copy, so the insertion stays local.
std::optional<Failure> Parse(std::vector<const char*> args, RunOptions& options) {
  args.insert(args.begin(), "velmora");
  return ParseOptions(static_cast<int>(args.size()), args.data(), options);
}

std::string TextOf(const Failure& failure) { return FillIn(failure.message.text, failure.detail); }

TEST(GetNonNegativeIntTest, AcceptsDigitsOnlyUpToInt32Max) {
  struct Case {
    const char* argument;
    int value;          // when accepted
    const char* error;  // when refused
  };
  // Size is judged by value, not by digit count: leading zeros pass, while 2147483648, one above
  // the int32 maximum, is refused.
  const Case cases[] = {
      {"-l0", 0, nullptr},
      {"-l007", 7, nullptr},
      {"-k2147483647", 2147483647, nullptr},
      {"-k00000000000002147483647", 2147483647, nullptr},
      {"-k2147483648", 0, "Error: cannot convert 2147483648 to an integer\n"},
      {"-l99999999999", 0, "Error: cannot convert 99999999999 to an integer\n"},
      {"-l", 0, "Error: -l must be followed by a non-negative number\n"},
      {"-l-3", 0, "Error: -l must be followed by a non-negative number\n"},
      {"-l+3", 0, "Error: -l must be followed by a non-negative number\n"},
      {"-l3x", 0, "Error: -l must be followed by a non-negative number\n"},
      {"-m1.5", 0, "Error: -m must be followed by a non-negative number\n"},
      {"-k 5", 0, "Error: -k must be followed by a non-negative number\n"},
      // A non-digit after an overflowing run is still the wrong form, not a big number.
      {"-q99999999999x", 0, "Error: -q must be followed by a non-negative number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // No accepted argument can yield -1, so finding it afterwards shows that nothing was written.
    int value = -1;
    auto failure = getNonNegativeInt(c.argument, value);
    if (c.error == nullptr) {
      // The streamed text is evaluated only when the assertion fails, so an empty optional is not
      // dereferenced.
      ASSERT_FALSE(failure.has_value()) << TextOf(*failure);
      EXPECT_EQ(value, c.value);
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(TextOf(*failure), c.error);
      EXPECT_EQ(value, -1) << "a refused value must not be stored";
    }
  }
}

TEST(ParseOptionsTest, LaterOptionOverridesAndFlagSuffixIsIgnored) {
  RunOptions options;
  // The dash in -s- does not switch its flag off, and of the two -l values the last one, 6, stays.
  ASSERT_FALSE(Parse({"-l4", "-verbose", "-bclasses.txt", "-l6", "-ia b", "-s-"}, options));
  EXPECT_EQ(options.patternLen, 6);
  EXPECT_TRUE(options.flags.bySequences);
  EXPECT_TRUE(options.flags.sampleOnly);
  EXPECT_TRUE(options.flags.bracketMode);
  EXPECT_EQ(options.bracketFile, "classes.txt");
  EXPECT_EQ(options.inputFile, "a b");  // kept as given, blanks included
  EXPECT_FALSE(options.flags.uppercaseOnly);
}

TEST(ParseOptionsTest, StopsAtFirstFaultyArgument) {
  RunOptions options;
  // The bare -w is faulty too, lacking its number, so a message naming -x5 shows that the first
  // fault is the one reported.
  auto failure = Parse({"-l4", "-x5", "-w"}, options);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(TextOf(*failure), "Error: unknown option '-x5'\n");
  EXPECT_EQ(options.templateLen, kNotSet);
}

TEST(ParseOptionsTest, LongFileNameIsKeptWhole) {
  RunOptions options;
  std::string name(5000, 'n');
  std::string argument = "-o" + name;
  ASSERT_FALSE(Parse({argument.c_str()}, options));
  EXPECT_EQ(options.resultFile, name);
}

// A baseline that passes validation with both supports unset; tests change single fields, so a
// failure points to the field changed.
RunOptions Valid() {
  RunOptions options;
  options.patternLen = 4;
  options.templateLen = 10;
  options.convolutionLen = 3;
  options.inputFile = "in.seq";
  options.resultFile = "out.txt";
  return options;
}

// Validation overwrites its argument, hence the fresh baseline for the second half. An unset
// maximum support stays unset here.
TEST(ValidateOptionsTest, FillsDefaultsTheEchoDoesNotShow) {
  RunOptions options = Valid();
  options.maxBracketNo = 300;  // ignored without -b
  std::ostringstream os;
  ASSERT_FALSE(ValidateOptions(options, os));
  EXPECT_EQ(options.minSupport, 10);
  EXPECT_EQ(options.flags.maxBracNum, 0);
  EXPECT_EQ(options.maxSupport, kNotSet);
  EXPECT_EQ(os.str(), "");

  options = Valid();
  options.flags.bracketMode = true;
  os.str("");
  ASSERT_FALSE(ValidateOptions(options, os));
  EXPECT_EQ(options.flags.maxBracNum, 5);
  EXPECT_EQ(os.str(), "Running bracket version with max_brac_num = 5\n");
}

TEST(ValidateOptionsTest, BoundariesOfTheRanges) {
  struct Case {
    const char* name;
    int patternLen, templateLen, convolutionLen, minSupport, maxSupport;
    const char* error;
  };
  // A support of -1 counts as not given: the minimum becomes 10, which is why a maximum of 9 fails
  // in the last row. With w = 200, c = 1 gives 2w - c = 399 and passes, while c = 0 gives 400 and
  // is refused.
  const Case cases[] = {
      {"largest lengths", 20, 200, 1, -1, -1, nullptr},
      {"template 201", 4, 201, 3, -1, -1,
       "Error: the template length is too long in -wTemplateLen\n"},
      {"pattern 21", 21, 10, 3, -1, -1, "Error: the pattern length is too long in -lPatternLen\n"},
      {"convolution = pattern", 4, 10, 4, -1, -1,
       "Error: the convolution length is too long in -cConvolutionLen\n"},
      {"pattern 0", 0, 10, 0, -1, -1,
       "Error: the convolution length is too long in -cConvolutionLen\n"},
      {"2w - c = 400", 4, 200, 0, -1, -1, "Error: too long convolutions to be handled\n"},
      {"k above q", 4, 10, 3, 20, 10, "Error: invalid range -- MinSeqNo > MaxSeqNo\n"},
      {"k equal to q", 4, 10, 3, 10, 10, nullptr},
      {"q 0 skips the range", 4, 10, 3, 20, 0, nullptr},
      {"default k above q", 4, 10, 3, -1, 9, "Error: invalid range -- MinSeqNo > MaxSeqNo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = Valid();
    options.patternLen = c.patternLen;
    options.templateLen = c.templateLen;
    options.convolutionLen = c.convolutionLen;
    options.minSupport = c.minSupport;
    options.maxSupport = c.maxSupport;
    std::ostringstream os;
    auto failure = ValidateOptions(options, os);
    if (c.error == nullptr) {
      EXPECT_FALSE(failure.has_value()) << TextOf(*failure);
    } else {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(TextOf(*failure), c.error);
    }
  }
}

// The default gives 12 * 250000 = 3000000; the largest size gives 536870911750000, far beyond 32
// bits.
TEST(ArenaUnitsTest, MemorySizeInQuarterMillionsComputedIn64Bits) {
  RunOptions options;
  EXPECT_EQ(ArenaUnits(options), 3000000);
  options.memorySize = 0;
  EXPECT_EQ(ArenaUnits(options), 0);
  options.memorySize = 2147483647;
  EXPECT_EQ(ArenaUnits(options), std::int64_t{2147483647} * 250000);
}

// An unset maximum takes the limit 7 and 9 is lowered to it, but 0 stays 0, the value that makes
// validation skip the range check.
TEST(ClampMaxSupportTest, NeverRaisesAGivenValue) {
  EXPECT_EQ(ClampMaxSupport(kNotSet, 7), 7);
  EXPECT_EQ(ClampMaxSupport(3, 7), 3);
  EXPECT_EQ(ClampMaxSupport(9, 7), 7);
  EXPECT_EQ(ClampMaxSupport(0, 7), 0);
}

}  // namespace
}  // namespace velmora

#pragma once
// The fixed texts of run control, each with its stream and exit status, and Fatal(), which
// every phase calls where it finds a condition that ends the run. Texts of a phase's own
// limits stand at the top of that phase's source file, in the same form. Lives below every
// phase (src/base/), so that a phase can end the run without knowing the program's top.

#include <string>
#include <string_view>

#include "velm/die.h"

namespace velmora {

struct Message {
  velm::Out out;
  int status;
  std::string_view text;  // "{}" marks where the detail goes
};

/// The message's text with `detail` in place of its first "{}".
std::string FillIn(std::string_view text, std::string_view detail);

/// Prints `message` (with `detail` in place of its "{}") and ends the process.
[[noreturn]] void Fatal(const Message& message, std::string_view detail = {});

// The command line. The detail is the option letter, the argument or its digits.
inline constexpr Message kNotPrefixed{velm::Out::kStdout, 1,
                                      "Error: option must be prefixed with '-'\n"};
inline constexpr Message kNoOptionLetter{velm::Out::kStdout, 1, "Error: no option provided\n"};
inline constexpr Message kUnknownOption{velm::Out::kStdout, 1, "Error: unknown option '{}'\n"};
inline constexpr Message kNeedsNumber{velm::Out::kStdout, 1,
                                      "Error: -{} must be followed by a non-negative number\n"};
inline constexpr Message kCannotConvert{velm::Out::kStdout, 1,
                                        "Error: cannot convert {} to an integer\n"};
inline constexpr Message kNeedsFileName{velm::Out::kStdout, 1,
                                        "Error: -{} must be followed by a filename\n"};

// Validation, in the order it checks.
inline constexpr Message kNoPatternLen{velm::Out::kStdout, 1,
                                       "Error: -lPatternLen is not specified\n"};
inline constexpr Message kNoTemplateLen{velm::Out::kStdout, 1,
                                        "Error: -wTemplateLen is not specified\n"};
inline constexpr Message kNoInputFile{velm::Out::kStdout, 1,
                                      "Error: -iFastaFile is not specified\n"};
inline constexpr Message kNoResultFile{velm::Out::kStdout, 1,
                                       "Error: -oResultFile is not specified\n"};
inline constexpr Message kNoConvolutionLen{velm::Out::kStdout, 1,
                                           "Error: -cConvolutionLen is not specified\n"};
inline constexpr Message kTemplateTooLong{
    velm::Out::kStdout, 1, "Error: the template length is too long in -wTemplateLen\n"};
inline constexpr Message kPatternTooLong{velm::Out::kStdout, 1,
                                         "Error: the pattern length is too long in -lPatternLen\n"};
inline constexpr Message kConvolutionTooLong{
    velm::Out::kStdout, 1, "Error: the convolution length is too long in -cConvolutionLen\n"};
inline constexpr Message kConvolutionsTooLong{velm::Out::kStdout, 1,
                                              "Error: too long convolutions to be handled\n"};
inline constexpr Message kInvalidSupportRange{velm::Out::kStdout, 1,
                                              "Error: invalid range -- MinSeqNo > MaxSeqNo\n"};
// The detail is the largest allowed number of brackets.
inline constexpr Message kTooManyBracketsPerPattern{
    velm::Out::kStderr, 1, "\nThe maximum number of brackets per pattern allowed is {}\n"};
inline constexpr Message kNoBracketsAllowed{velm::Out::kStderr, 1,
                                            "\nThe maximum number of brackets must be at least 1"};

// Opening and closing the run files. The detail is a file name.
inline constexpr Message kCannotOpenInput{velm::Out::kStdout, 1,
                                          "Unable to open the Sequences File.\n"};
inline constexpr Message kCannotOpenDebug{velm::Out::kStdout, 1,
                                          "Unable to open the Debug File.\n"};
inline constexpr Message kCannotOpenResults{velm::Out::kStdout, 1,
                                            "Unable to open the Results File.\n"};
inline constexpr Message kInputIsDirectory{
    velm::Out::kStderr, 1, "\nUnable to read the Sequences File {}: Is a directory\n"};
inline constexpr Message kResultsIsInput{
    velm::Out::kStderr, 1,
    "\nThe Results File {} is the Sequences File: it would be emptied, nothing was written.\n"};
inline constexpr Message kResultsIsBracketFile{
    velm::Out::kStderr, 1,
    "\nThe Results File {} is the bracket file: it would be emptied, nothing was written.\n"};
inline constexpr Message kDebugIsInput{
    velm::Out::kStderr, 1,
    "\nThe Debug File {} is the Sequences File: it would be emptied, nothing was written.\n"};
inline constexpr Message kDebugIsBracketFile{
    velm::Out::kStderr, 1,
    "\nThe Debug File {} is the bracket file: it would be emptied, nothing was written.\n"};
inline constexpr Message kResultsIsDebug{
    velm::Out::kStderr, 1, "\nThe Results File {} is the Debug File: one file cannot be both.\n"};
inline constexpr Message kCannotWriteResults{
    velm::Out::kStderr, 1, "\nUnable to write the Results File {}: the results are incomplete.\n"};
inline constexpr Message kCannotWriteDebug{
    velm::Out::kStderr, 1, "\nUnable to write the Debug File {}: the diagnosis is incomplete.\n"};
// Run files that are not plain data. The detail is a file name.
inline constexpr Message kInputNotRegular{
    velm::Out::kStderr, 1,
    "\nUnable to read the Sequences File {}: not a regular file (a pipe, socket or device)\n"};
inline constexpr Message kBracketFileNotRegular{
    velm::Out::kStderr, 1,
    "\nUnable to read the bracket file {}: not a regular file (a pipe, socket or device)\n"};
inline constexpr Message kDebugNotRegular{
    velm::Out::kStderr, 1,
    "\nThe Debug File {} is a link or not a regular file: nothing was written.\n"};
inline constexpr Message kDebugInUse{
    velm::Out::kStderr, 1, "\nThe Debug File {} is in use by another run: nothing was written.\n"};
// Written by the signal handler, so prepared before it is installed. The detail is the
// results file's name; the status is 128 + the signal's number.
inline constexpr std::string_view kInterrupted =
    "\nvelmora: interrupted: the results file {} is incomplete\n";

// The driver's progress texts on standard output; each is followed by a newline and a flush.
inline constexpr std::string_view kStartScanning = "Start Scanning";
inline constexpr std::string_view kDoneScanning = "Done  Scanning";
inline constexpr std::string_view kStartConvolution = "Start Convolution";
inline constexpr std::string_view kDoneConvolution = "Done  Convolution";
inline constexpr std::string_view kRunComplete = "\nYeap!";
inline constexpr std::string_view kBracketVersion = "Running bracket version with max_brac_num = ";

// The driver's diagnosis stamps.
inline constexpr std::string_view kStartOrderings =
    "\nStart the prefix-wise and suffix-wise orderings\n";
inline constexpr std::string_view kFinishOrderings =
    "\nFinish the prefix-wise and suffix-wise orderings\n";

}  // namespace velmora

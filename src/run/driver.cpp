#include <iostream>

#include "brackets/brackets.h"
#include "convolve/expand.h"
#include "convolve/orderings.h"
#include "run/report.h"
#include "run/session.h"
#include "scan/seed_scan.h"
#include "velm/symbol_string.h"

namespace velmora {
namespace {

void Progress(std::string_view text) { std::cout << text << std::endl; }

}  // namespace

int Run(Session& session, int argc, const char* const* argv) {
  if (argc <= 1) {
    WriteUsage(std::cout, argc == 1 && argv[0] != nullptr ? argv[0] : "");
    std::cout.flush();
    return 1;
  }
  RunOptions& options = session.options;
  if (auto failure = ParseOptions(argc, argv, options)) Fatal(failure->message, failure->detail);
  WriteOptionsEcho(std::cout, options);
  if (auto failure = ValidateOptions(options, std::cout)) Fatal(failure->message, failure->detail);

  RunFiles& files = session.files;
  OpenRunFiles(options, files, session.diagnosis);
  if (options.flags.bracketMode) ReadBrackets(options.bracketFile, session.brackets);
  WriteResultsHeader(files.results);

  Progress(kStartScanning);
  GenerateSampleList(session, options.templateLen, options.patternLen, options.minSupport,
                     options.convolutionLen);
  Progress(kDoneScanning);
  if (options.flags.sampleOnly) {
    CloseRunFiles(options, files, session.diagnosis);
    return 0;
  }

  CreateDirectories(session.directories);
  session.diagnosis.Stamp(kStartOrderings);
  BuildOrderings(session.samples, session.directories, options.convolutionLen);
  session.diagnosis.Stamp(kFinishOrderings);
  velm::UseStaticAllocation(ArenaUnits(options));
  options.maxSupport = ClampMaxSupport(options.maxSupport, session.samples.largestSampleSupport);

  Progress(kStartConvolution);
  ExpandPat(session, options.convolutionLen, options.maxSupport, options.minSupport);
  Progress(kDoneConvolution);
  CloseRunFiles(options, files, session.diagnosis);
  Progress(kRunComplete);
  return 0;
}

}  // namespace velmora

#pragma once
// RunFlags: the process-wide switches of the command line. Option parsing (src/run/) alone
// writes them; every phase reads them as `const RunFlags&`.

namespace velmora {

struct RunFlags {
  bool bySequences = false;        // -v
  bool uppercaseOnly = false;      // -u
  bool diagnosis = false;          // -d
  bool printOffsets = false;       // -p
  bool combineDebug = false;       // -g
  bool sampleOnly = false;         // -s
  bool removeOverlapping = false;  // -r
  bool bracketMode = false;        // -b
  int maxBracNum = 0;              // set by validation: 5 by default with -b, else 0
};

}  // namespace velmora

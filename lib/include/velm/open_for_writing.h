#pragma once
// Output files of the program: created with the bits 0664 before the umask (a plain ofstream
// would give 0666), emptied when present.

#include <fstream>
#include <string>

namespace velm {

/// False when the file cannot be created or opened for writing.
bool OpenForWriting(std::ofstream& stream, const std::string& name);

}  // namespace velm

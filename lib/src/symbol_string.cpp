#include "velm/symbol_string.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string_view>

#include "velm/die.h"

namespace velm {
namespace {

bool useStatic = false;
CHAR* staticSpace = nullptr;
std::size_t staticSize = 0;  // in CHARs
std::size_t staticUsed = 0;  // first CHAR not yet handed out

constexpr std::string_view kOutOfSpaceSize = "\nString::String(size): Out of space!!!\n";
constexpr std::string_view kOutOfSpaceCopy = "\nString::String(const String &): Out of space!!!\n";
constexpr std::string_view kOutOfSpaceChars = "\nString::String(CHAR *): Out of space!!!\n";
constexpr std::string_view kOutOfSpaceAssign = "\nString::operator=(CHAR *): Out of space!!!\n";

// `k` CHARs of storage. The test is need >= size, so the arena's last CHAR is never used.
CHAR* Obtain(std::size_t k, std::string_view outOfSpace, bool& onHeap) {
  onHeap = !useStatic;
  if (!useStatic) {
    auto* p = static_cast<CHAR*>(std::malloc(k * sizeof(CHAR)));
    if (p == nullptr) OutOfMemory("lib/src/String: String storage");
    return p;
  }
  std::size_t need = staticUsed + k;
  if (need >= staticSize) Die(Out::kStderr, 1, outOfSpace);
  CHAR* p = staticSpace + staticUsed;
  staticUsed = need;
  return p;
}

}  // namespace

String::String(int size) : capacity(size) {
  if (size < 0) return;
  str = Obtain(static_cast<std::size_t>(size) + 1, kOutOfSpaceSize, onHeap_);
  str[0] = kEnd;
}

String::String(const String& s) : capacity(s.capacity) {
  if (capacity < 0) return;
  str = Obtain(static_cast<std::size_t>(capacity) + 1, kOutOfSpaceCopy, onHeap_);
  CharStrCopy(str, s.str);
}

String::String(const CHAR* p) {
  if (p == nullptr) return;
  capacity = CharStrLength(p);
  str = Obtain(static_cast<std::size_t>(capacity) + 1, kOutOfSpaceChars, onHeap_);
  CharStrCopy(str, p);
}

String& String::operator=(const CHAR* p) {
  if (p == nullptr) {
    if (onHeap_) std::free(str);
    onHeap_ = false;
    str = nullptr;
    capacity = -1;
    return *this;
  }
  int n = CharStrLength(p);
  if (capacity < n) {
    // Dropped heap storage goes back; a dropped arena slot stays used, as the arena is a stack.
    if (onHeap_) std::free(str);
    capacity = 2 * n;
    str = Obtain(static_cast<std::size_t>(capacity) + 1, kOutOfSpaceAssign, onHeap_);
  }
  CharStrCopy(str, p);
  return *this;
}

String::~String() { Release(); }

void String::Adopt(CHAR* storage, int room) {
  Release();
  str = storage;
  capacity = room;
}

// Heap storage goes back at once; arena storage only when it is the most recent slot.
void String::Release() {
  if (str == nullptr) return;
  if (onHeap_) {
    std::free(str);
    onHeap_ = false;
    return;
  }
  if (!useStatic) return;
  if (str < staticSpace || str >= staticSpace + staticSize) return;
  std::size_t start = static_cast<std::size_t>(str - staticSpace);
  if (staticUsed == start + static_cast<std::size_t>(capacity) + 1) staticUsed = start;
}

std::ostream& String::Print(std::ostream& os, const String& s) const {
  return CharStrPrint(os, s.str) << "\n";
}

std::ostream& CharStrPrint(std::ostream& os, const CHAR* s) {
  for (; *s != kEnd; ++s) os << *s << ' ';
  return os << "-1";
}

void UseStaticAllocation(std::int64_t units, bool fromOption) {
  std::size_t chars = 0;
  if (units < 0 || __builtin_mul_overflow(static_cast<std::uint64_t>(units), 2u, &chars) ||
      chars > SIZE_MAX / sizeof(CHAR)) {
    Die(Out::kStderr, 1, "\nUseStaticAllocation(): the memory size is too large\n");
  }
  // An arena larger than the machine's memory could never be used; refuse it before asking.
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0 &&
      chars / static_cast<std::size_t>(pageSize) / sizeof(CHAR) > static_cast<std::size_t>(pages)) {
    Die(Out::kStderr, 1, "\nUseStaticAllocation(): cannot obtain the memory for -m\n");
  }
  // A mapping of its own: its pages cost nothing until touched. (calloc, handed memory the run
  // had freed, would clear all of it first.)
  const std::size_t bytes = (chars == 0 ? 1 : chars) * sizeof(CHAR);
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  auto* space = mapped == MAP_FAILED ? nullptr : static_cast<CHAR*>(mapped);
  if (space == nullptr && !fromOption) OutOfMemory("UseStaticAllocation()");
  if (space == nullptr) {
    Die(Out::kStderr, 1, "\nUseStaticAllocation(): cannot obtain the memory for -m\n");
  }
  staticSpace = space;
  staticSize = chars;
  staticUsed = 0;
  useStatic = true;
}

ArenaState Arena() { return {useStatic, staticSize, staticUsed}; }

void ResetArenaForTest() {
  useStatic = false;
  staticSpace = nullptr;
  staticSize = 0;
  staticUsed = 0;
}

void ReleaseArenaForTest() {
  if (staticSpace != nullptr) {
    ::munmap(staticSpace, (staticSize == 0 ? 1 : staticSize) * sizeof(CHAR));
  }
  ResetArenaForTest();
}

}  // namespace velm

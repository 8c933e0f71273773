/*
 * Looks for each reader a test names, on disk or by asking the Python interpreter, and joins the
 * absent ones into one message. MissingReaders chooses the lookup by the reader's kind, and an
 * empty result means the test can run. ReadersRequired then decides for the macro in Readers.h
 * whether a message fails the test or skips it. Module answers are kept in a process-wide cache,
 * while programs and files are looked up afresh on each call.
 */
#include "tests/common/Readers.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/ui/Spawn.h"

namespace dvltest {

namespace {

bool ProgramFound(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    // Empty entries are passed over, so "/a::/b" tries /a and /b but not the current folder.
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return false;
}

// Python modules are looked up once per program: starting the interpreter takes a while.
bool ModuleFound(const std::string& module) {
  static std::mutex mutex;
  static std::map<std::string, bool> found;
  // Held while the interpreter runs too, so threads asking for the same module start it once.
  const std::lock_guard<std::mutex> lock(mutex);
  const auto known = found.find(module);
  if (known != found.end()) return known->second;
  const bool there = ProgramFound("/usr/bin/python3") &&
                     dvl::RunProgram({"/usr/bin/python3", "-c", "import " + module}) == 0;
  found.emplace(module, there);
  return there;
}

}  // namespace

std::string MissingReaders(std::initializer_list<TReader> readers) {
  std::string missing;
  for (const TReader& r : readers) {
    bool there = false;
    std::string what = r.Name;
    switch (r.Kind) {
      case TReader::rkProgram: there = ProgramFound(r.Name); break;
      case TReader::rkPythonModule: there = ModuleFound(r.Name); what = "the Python module " + r.Name; break;
      case TReader::rkFile: there = ::access(r.Name.c_str(), R_OK) == 0; break;
    }
    if (there) continue;
    if (!missing.empty()) missing += "; ";
    missing += what + " is not installed (Debian package " + r.Package + ")";
  }
  return missing;
}

bool ReadersRequired() {
  const char* value = std::getenv("DVL_REQUIRE_READERS");
  // Exactly "1" counts: unset, "" or "true" leaves tests skipping.
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace dvltest

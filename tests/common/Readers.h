// The third-party programs and Python modules that tests read our files with. A test that
// needs one names it with the Debian package that has it:
//
//   DVL_REQUIRE_READERS(dvltest::Program("/usr/bin/jq", "jq"),
//                       dvltest::PythonModule("ldap", "python3-ldap"));
//
// When one is missing the test is skipped with a message naming the package, or fails when
// DVL_REQUIRE_READERS=1 is set (scripts/test sets it: after scripts/setup nothing may be
// missing, so nothing may be skipped).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace dvltest {

struct TReader {
  enum TKind { rkProgram, rkPythonModule, rkFile };
  TKind Kind = rkProgram;
  std::string Name;     // a program (a path, or a name searched on PATH), a module of
                        // /usr/bin/python3, or a data file
  std::string Package;  // the Debian package that installs it
};

inline TReader Program(std::string name, std::string package) {
  return {TReader::rkProgram, std::move(name), std::move(package)};
}
inline TReader PythonModule(std::string name, std::string package) {
  return {TReader::rkPythonModule, std::move(name), std::move(package)};
}
inline TReader DataFile(std::string path, std::string package) {
  return {TReader::rkFile, std::move(path), std::move(package)};
}

// What is missing, as "jq is not installed (Debian package jq)", one reader after the other;
// empty when every reader is there.
std::string MissingReaders(std::initializer_list<TReader> readers);

// True when DVL_REQUIRE_READERS is set to 1.
bool ReadersRequired();

}  // namespace dvltest

#define DVL_REQUIRE_READERS(...)                                                          \
  do {                                                                                    \
    const std::string dvlMissingReaders = ::dvltest::MissingReaders({__VA_ARGS__});       \
    if (!dvlMissingReaders.empty()) {                                                     \
      if (::dvltest::ReadersRequired())                                                   \
        FAIL() << dvlMissingReaders << "; DVL_REQUIRE_READERS=1 wants every reader (scripts/setup installs them)"; \
      GTEST_SKIP() << dvlMissingReaders;                                                  \
    }                                                                                     \
  } while (false)

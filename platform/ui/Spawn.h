// Starting external programs with an argument vector: no shell ever parses the
// arguments, so a file name with blanks, quotes or ';' stays one argument.
#pragma once

#include <string>
#include <vector>

namespace dvl {

// Runs argv[0] (searched on PATH) with the arguments argv, waits for it and
// returns its exit status; 128 + the signal number when a signal ended it; -1
// when it cannot be started (not found, not executable, empty argv).
int RunProgram(const std::vector<std::string>& argv);

// A path as a program argument that can never be taken for an option: a
// relative path that starts with '-' gets "./" in front.
std::string PathArgument(const std::string& path);

}  // namespace dvl

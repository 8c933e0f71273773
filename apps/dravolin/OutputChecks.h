// What `dravolin export` checks about its output before anything is written: that it is
// none of the files the run reads or saves, that a specification alone does not replace an
// existing file, and that nothing is created inside /dev.
#pragma once

#include <string>
#include <vector>

namespace dvl::cmd {

// A file the run reads or writes besides its output, with what it is ("the CSV source").
struct TGuardedFile {
  std::string What;
  std::string Path;
};

// Raises Exception naming both when Output (what: "the output") is the same file as one of
// Guarded: the same path, or the same existing file (device and inode, links followed).
// Option names the option that gave Output ("-o"), for the hint. With Split, the files in
// Output's folder that carry the names of its parts (orders.txt -> orders001.txt, ...) are
// checked as well.
void RefuseWritingOver(const std::string& what, const std::string& option, const std::string& output,
                       bool split, const std::vector<TGuardedFile>& guarded);

// A name directly in /dev that is no pipe, device or socket (/dev/stdout while standard
// output is a regular file, or a mistyped device) would get a new file in /dev, replacing
// the link there. Raises Exception naming the file the link leads to, if any.
void RefuseFileInDev(const std::string& output);

// Raises Exception when Output, named only by the specification SpecPath, exists and is no
// pipe or device: the user did not ask for it to be replaced.
void RefuseReplacingUnasked(const std::string& specPath, const std::string& output);

// Whether Output exists as something a run would replace (a file, a link): not as a pipe,
// device or socket, which a run writes straight through.
bool WouldReplace(const std::string& output);

}  // namespace dvl::cmd

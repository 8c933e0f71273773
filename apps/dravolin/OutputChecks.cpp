/*
 * Compares an output name with the file system and raises an Exception when the run must not write
 * there. RefuseWritingOver applies SameFile to the output and, for a split export, to the part
 * files ExistingParts finds; RefuseReplacingUnasked rests on WouldReplace. The checks write
 * nothing and keep no state. They tell only how things stand at the moment of the call, so they
 * belong before the output is created.
 */
#include "apps/dravolin/OutputChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/OutputFiles.h"
#include "writers/Dvl2cell.h"

namespace dvl::cmd {

namespace {

bool SameNode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SameFile(const std::string& a, const std::string& b) {
  if (ExpandFileName(a) == ExpandFileName(b)) return true;  // also when neither exists yet
  struct stat sa, sb;
  // stat follows links, so a link and its target, or two hard links, count as one file. If either
  // path cannot be read, the files count as different.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && SameNode(sa, sb);
}

// The names split exports give their parts, as the writers give them.
struct TPartNames : TDravolinToCellFile {
  using TDravolinToCellFile::SplitFileName;
};

// The existing files in Output's folder that carry the name of one of its parts.
std::vector<std::string> ExistingParts(const std::string& output) {
  const std::string folder = ExtractFilePath(output);
  const std::string ext = ExtractFileExt(output);
  const std::string name = ExtractFileName(output);
  const std::string base = name.substr(0, name.size() - ext.size());
  std::vector<std::string> parts;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty range, so no parts are found.
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    const std::string candidate = entry.path().filename().string();
    // The name must be longer than base and extension together, so that at least one character is
    // left for the number: orders001.txt leaves 001, and orders.txt itself is passed over.
    if (candidate.size() <= base.size() + ext.size() || candidate.compare(0, base.size(), base) != 0 ||
        candidate.compare(candidate.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    const std::string number = candidate.substr(base.size(), candidate.size() - base.size() - ext.size());
    // Nine digits always fit a 32-bit int; with more, std::stoi could throw.
    if (number.size() > 9) continue;
    bool digits = true;
    for (char ch : number) digits = digits && std::isdigit(static_cast<unsigned char>(ch)) != 0;
    if (!digits) continue;
    const int n = std::stoi(number);
    // Building the name again from the number drops look-alikes: orders1.txt gives 1, but part 1
    // is called orders001.txt.
    if (n >= 1 && TPartNames::SplitFileName(output, n) == folder + candidate) parts.push_back(folder + candidate);
  }
  return parts;
}

}  // namespace

void RefuseWritingOver(const std::string& what, const std::string& option, const std::string& output,
                       bool split, const std::vector<TGuardedFile>& guarded) {
  const std::string hint = "; nothing was written (give " + option + " another name)";
  for (const TGuardedFile& g : guarded) {
    if (SameFile(output, g.Path))
      throw Exception(what + " " + output + " is the same file as " + g.What + " " + g.Path + hint);
  }
  if (!split) return;
  for (const std::string& part : ExistingParts(output)) {
    for (const TGuardedFile& g : guarded) {
      if (SameFile(part, g.Path))
        throw Exception("the part " + part + " of " + what + " " + output + " is the same file as " + g.What + " " +
                        g.Path + hint);
    }
  }
}

void RefuseFileInDev(const std::string& output) {
  // Only names directly in /dev are held back; /dev/shm/out.csv has another folder and passes.
  if (ExtractFileDir(output) != "/dev" || IsStreamDevice(output)) return;
  std::error_code ec;
  // Fails for a name that does not exist, such as a mistyped device, which then gets the second
  // message.
  const std::filesystem::path real = std::filesystem::canonical(output, ec);
  if (!ec && real.string() != output)
    throw Exception("the output " + output + " leads to the file " + real.string() +
                    ", not to a pipe or device; give -o " + real.string() + " to write that file");
  throw Exception("the output " + output + " is no pipe or device; files are not written into /dev");
}

bool WouldReplace(const std::string& output) {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is gone still counts as something to
  // replace.
  return ::lstat(output.c_str(), &st) == 0 && !IsStreamDevice(output);
}

void RefuseReplacingUnasked(const std::string& specPath, const std::string& output) {
  // Nothing here knows of --overwrite: a caller that allows replacing has to leave out this call.
  if (!WouldReplace(output)) return;
  throw Exception("the specification " + specPath + " names the output " + output +
                  ", which exists; choose the output with -o or replace it with --overwrite");
}

}  // namespace dvl::cmd

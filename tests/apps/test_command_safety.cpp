// What `dravolin export` does to keep the files it reads and the files already there: an
// output that is one of its inputs, a specification naming an existing file, values that
// could not be written exactly (the warning, --strict, --keep-partial), and output pipes
// whose reader goes away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

namespace {

namespace fs = std::filesystem;

const std::string kThree = "SELECT CustomerID, Company, City FROM customers WHERE CustomerID <= 3";
// More rows than a pipe holds, written in a fraction of a second.
const std::string kMany =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) SELECT i FROM n";
const std::string kStartLine = "dravolin: exporting to ";

// Every entry of a folder with a fingerprint of its bytes (a link: where it leads), to see
// that a run changed nothing and left no temporary file behind.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else {
      const std::string bytes = ReadBytes(entry.path());
      files[name] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
  }
  return files;
}

std::vector<std::string> Export(const std::vector<std::string>& args, const TScratchDir& dir, int status,
                                std::string* err = nullptr) {
  std::vector<std::string> all{"export"};
  all.insert(all.end(), args.begin(), args.end());
  const TCommandResult r = RunCommand(all, dir.Path());
  EXPECT_EQ(r.Status, status) << r.Err;
  if (err != nullptr) *err = r.Err;
  return Lines(r.Err);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandSafety, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  TScratchDir dir;
  WriteBytes(dir / "people.csv", "Name,Age\nAda,36\nGrace,85\nAlan,41\n");
  WriteBytes(dir / "data001.csv", "Name,Age\nAda,36\nGrace,85\nAlan,41\n");
  fs::create_symlink("people.csv", dir / "link.csv");
  fs::create_hard_link(dir / "people.csv", dir / "hard.csv");
  fs::copy_file(std::string(DVL_BINARY_DIR) + "/sample.db", dir / "x.db");
  Export({"--sql", kThree, "-o", "made.csv", "--save-spec", "s.dvl"}, dir, 0);
  fs::remove(dir / "made.csv");

  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::vector<std::string> Message;  // parts of the one line on stderr
  };
  const std::vector<TCase> cases = {
      {"the CSV source under the default name", {"--csv", "people.csv"},
       {"the output " + dir / "people.csv", "the CSV source " + dir / "people.csv", "-o"}},
      {"the CSV source through a symbolic link", {"--csv", "people.csv", "-o", "link.csv"},
       {"the output " + dir / "link.csv", "the CSV source " + dir / "people.csv"}},
      {"the CSV source under another hard link", {"--csv", "hard.csv", "-o", "people.csv"},
       {"the output " + dir / "people.csv", "the CSV source " + dir / "hard.csv"}},
      {"the database", {"--db", "x.db", "--table", "customers", "-f", "html", "-o", "x.db"},
       {"the output " + dir / "x.db", "the database " + dir / "x.db"}},
      {"the loaded specification", {"--spec", "s.dvl", "--sql", kThree, "-f", "text", "-o", "s.dvl"},
       {"the output " + dir / "s.dvl", "the specification " + dir / "s.dvl"}},
      {"the specification being saved", {"--sql", kThree, "-f", "text", "-o", "new.dvl", "--save-spec", "new.dvl"},
       {"the output " + dir / "new.dvl", "the specification to save " + dir / "new.dvl"}},
      {"the database as the specification to save",
       {"--db", "x.db", "--table", "customers", "-o", "fine.csv", "--save-spec", "x.db"},
       {"the specification to save " + dir / "x.db", "the database " + dir / "x.db", "--save-spec"}},
      {"a part of a split export", {"--csv", "data001.csv", "--rows-per-file", "1", "-o", "data.csv"},
       {"the part " + dir / "data001.csv", "the output " + dir / "data.csv", "the CSV source " + dir / "data001.csv"}},
  };
  const std::map<std::string, std::string> before = Snapshot(dir.Path());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string err;
    const std::vector<std::string> lines = Export(c.Args, dir, 1, &err);
    ASSERT_EQ(lines.size(), 1u) << err;
    for (const std::string& part : c.Message) EXPECT_TRUE(Contains(lines[0], part)) << part << "\n" << lines[0];
    EXPECT_EQ(Snapshot(dir.Path()), before);  // no file changed, none added, no temporary file
  }

  // What is no input is written: other names, and parts that do not meet the source.
  Export({"--csv", "people.csv", "-o", "out.csv"}, dir, 0);
  Export({"--csv", "data001.csv", "--rows-per-file", "1", "-o", "people-parts.csv"}, dir, 0);
  EXPECT_TRUE(fs::exists(dir / "people-parts002.csv"));
  EXPECT_EQ(ReadBytes(dir / "data001.csv"), "Name,Age\nAda,36\nGrace,85\nAlan,41\n");
}

TEST(CommandSafety, NothingIsCreatedInsideDev) {
  TScratchDir dir;
  // A name in /dev that is no device would get a file of its own there, or replace a link
  // there (/dev/stdout while standard output is a regular file).
  const std::string name = "/dev/dravolin-test-" + fs::path(dir.Path()).filename().string();
  std::string err;
  Export({"--sql", kThree, "-o", name}, dir, 1, &err);
  const bool created = fs::exists(name) || fs::exists(name + ".txt") || fs::exists(name + ".TXT");
  fs::remove(name + ".TXT");
  EXPECT_FALSE(created);
  EXPECT_TRUE(Contains(err, name + " is no pipe or device")) << err;
  // A device is written through.
  EXPECT_EQ(Export({"--sql", kThree, "-o", "/dev/null"}, dir, 0),
            (std::vector<std::string>{kStartLine + "/dev/null", "Exported 3 records to /dev/null"}));
}

TEST(CommandSafety, AFileNamedOnlyByASpecificationIsReplacedOnlyWithOverwrite) {
  TScratchDir dir;
  // A specification from elsewhere that names a file of the current folder.
  WriteBytes(dir / "s.dvl", "[Common]\r\nSpecification=elsewhere\r\nTableType=Text\r\nSourceFileName=victim.txt\r\n");
  WriteBytes(dir / "victim.txt", "precious\n");
  const std::string victim = dir / "victim.txt";

  const TCommandResult shown = RunCommand({"spec", "show", "s.dvl"}, dir.Path());
  EXPECT_TRUE(Contains(shown.Out, "Output:        " + victim + " (exists")) << shown.Out;

  const std::map<std::string, std::string> before = Snapshot(dir.Path());
  std::string err;
  const std::vector<std::string> refused = Export({"--sql", kThree, "--spec", "s.dvl"}, dir, 1, &err);
  ASSERT_EQ(refused.size(), 1u) << err;
  for (const std::string& part : {dir / "s.dvl", victim + ", which exists", std::string("-o"), std::string("--overwrite")})
    EXPECT_TRUE(Contains(refused[0], part)) << part << "\n" << refused[0];
  EXPECT_EQ(Snapshot(dir.Path()), before);

  // -o chooses another file; the specification's stays as it was.
  Export({"--sql", kThree, "--spec", "s.dvl", "-o", "other.txt"}, dir, 0);
  EXPECT_EQ(ReadBytes(victim), "precious\n");
  // --overwrite lets it be replaced; the start of the run names the file.
  const std::vector<std::string> lines = Export({"--sql", kThree, "--spec", "s.dvl", "--overwrite"}, dir, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{kStartLine + victim, "Exported 3 records to " + victim}));
  EXPECT_EQ(ReadBytes(victim), ReadBytes(dir / "other.txt"));
  // A name that is free needs no --overwrite.
  fs::remove(victim);
  Export({"--sql", kThree, "--spec", "s.dvl"}, dir, 0);
  EXPECT_TRUE(fs::exists(victim));
  fs::remove(victim);
  EXPECT_TRUE(Contains(RunCommand({"spec", "show", "s.dvl"}, dir.Path()).Out, "Output:        " + victim + "\n"));
}

TEST(CommandSafety, ChangedValuesAreReportedOrRefusedWithStrict) {
  TScratchDir dir;
  const std::string target = dir / "s.csv";
  // 北京 (customer 3's city, row 4 after the header row, column 3) has no place in the ANSI
  // code page.
  const std::vector<std::string> ansi{"--sql", kThree, "--charset", "ansi", "-o", "s.csv"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = ansi;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  WriteBytes(target, "old\n");

  std::string err;
  std::vector<std::string> lines = Export(with({"--strict"}), dir, 1, &err);
  ASSERT_EQ(lines.size(), 2u) << err;
  EXPECT_EQ(lines[0], kStartLine + target);
  for (const char* part : {"characters outside the character set", "row 4, column 3", "--strict"})
    EXPECT_TRUE(Contains(lines[1], part)) << lines[1];
  EXPECT_EQ(Snapshot(dir.Path()).size(), 1u);  // no temporary or partial file
  EXPECT_EQ(ReadBytes(target), "old\n");

  // --keep-partial keeps what the failed run wrote beside the old file and says where.
  lines = Export(with({"--strict", "--keep-partial"}), dir, 1, &err);
  EXPECT_TRUE(Contains(lines.back(), "what was written is in " + target + ".partial")) << err;
  EXPECT_EQ(ReadBytes(target), "old\n");
  EXPECT_EQ(ReadBytes(target + ".partial").substr(0, 30), "CustomerID,Company,City\r\n1,Riv");
  fs::remove(target + ".partial");

  // Without --strict the run completes with one warning line summing up the changes.
  lines = Export(ansi, dir, 0, &err);
  ASSERT_EQ(lines.size(), 3u) << err;
  EXPECT_TRUE(Contains(lines[1], "dravolin: warning: 1 value was changed")) << lines[1];
  EXPECT_TRUE(Contains(lines[1], "(first at row 4, column 3)")) << lines[1];
  EXPECT_EQ(lines[2], "Exported 3 records to " + target);
  EXPECT_NE(ReadBytes(target), "old\n");
  // --quiet leaves the warning out; a run that changed nothing has none.
  EXPECT_EQ(Export(with({"--quiet"}), dir, 0), std::vector<std::string>{});
  EXPECT_EQ(Export({"--sql", kThree, "--charset", "utf8", "--strict", "-o", "s.csv"}, dir, 0),
            (std::vector<std::string>{kStartLine + target, "Exported 3 records to " + target}));
}

// Reads up to n bytes from fd, waiting at most 10 s for them.
std::string ReadSome(int fd, std::size_t n) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t k = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (k <= 0) break;
    got.append(buf, static_cast<std::size_t>(k));
  }
  return got;
}

TEST(CommandSafety, AnOutputWhoseReaderGoesAwayEndsTheRunAtOnce) {
  TScratchDir dir;
  const std::vector<std::string> many{"export", "--sql", kMany, "--charset", "utf8", "-f", "text"};
  auto withOutput = [&](const std::string& output) {
    std::vector<std::string> args = many;
    args.insert(args.end(), {"-o", output});
    return args;
  };
  {
    SCOPED_TRACE("a pipe");
    int fd = -1;
    const pid_t pid = StartCommandPiped(withOutput("/dev/stdout"), dir.Path(), dir / "err.txt", fd);
    EXPECT_EQ(ReadSome(fd, 10).size(), 10u);
    close(fd);
    EXPECT_EQ(WaitCommandAtMost(pid, 10), 1);  // not killed by SIGPIPE, not hanging
    EXPECT_TRUE(Contains(ReadBytes(dir / "err.txt"), "dravolin: output closed")) << ReadBytes(dir / "err.txt");
  }
  {
    SCOPED_TRACE("a FIFO");
    const std::string fifo = dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the reader is there first
    ASSERT_GE(fd, 0);
    const pid_t pid = StartCommand(withOutput("out.fifo"), dir.Path(), dir / "out.txt", dir / "err.txt");
    EXPECT_EQ(ReadSome(fd, 10).size(), 10u);
    close(fd);
    EXPECT_EQ(WaitCommandAtMost(pid, 10), 1);
    EXPECT_TRUE(Contains(ReadBytes(dir / "err.txt"), "dravolin: output closed")) << ReadBytes(dir / "err.txt");
    EXPECT_EQ(ReadBytes(dir / "out.txt"), "");
  }
  {
    SCOPED_TRACE("a pipe read to its end");
    int fd = -1;
    const pid_t pid = StartCommandPiped({"export", "--sql", kThree, "--charset", "utf8", "--separator", ",", "-o",
                                         "/dev/stdout"},
                                        dir.Path(), dir / "err.txt", fd);
    const std::string data = ReadSome(fd, 1 << 20);
    close(fd);
    EXPECT_EQ(WaitCommandAtMost(pid, 10), 0);
    // The report goes to stderr, not into the data.
    EXPECT_EQ(Lines(data).size(), 4u) << data;  // the header row and three records
    EXPECT_TRUE(Contains(data, "1,Riverside Hardware & Co.,Lyon")) << data;
    EXPECT_TRUE(Contains(ReadBytes(dir / "err.txt"), "Exported 3 records to /dev/stdout")) << ReadBytes(dir / "err.txt");
  }
}

}  // namespace

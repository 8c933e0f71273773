// What the user sees while an export runs: the progress bar, --quiet, and Ctrl-C.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

namespace {

TEST(CommandRun, ProgressBarOnlyWhereItIsWanted) {
  TScratchDir dir;
  // stderr is a file here: no bar unless forced, only the line naming the output.
  TCommandResult plain = RunCommand({"export", "-o", "a.csv"}, dir.Path());
  EXPECT_EQ(plain.Status, 0);
  EXPECT_EQ(plain.Err, "dravolin: exporting to " + dir / "a.csv" + "\nExported 100 records to " + dir / "a.csv" + "\n");

  TCommandResult forced = RunCommand({"export", "--progress", "-o", "a.csv"}, dir.Path());
  EXPECT_EQ(forced.Status, 0) << forced.Err;
  // One count beside the bar; the final line names the file whole, however long its path.
  const std::string last = forced.Err.substr(forced.Err.rfind('\r') + 1);
  EXPECT_EQ(last.rfind("The " + dir / "a.csv" + " file was successfully generated. [####################] 100/100 ", 0),
            0u)
      << last;
  EXPECT_EQ(last.find("(100/100)"), std::string::npos) << last;
  EXPECT_EQ(last.find("left"), std::string::npos) << last;

  TCommandResult quiet = RunCommand({"export", "--quiet", "-o", "b.csv"}, dir.Path());
  EXPECT_EQ(quiet.Status, 0);
  EXPECT_EQ(quiet.Out + quiet.Err, "");
  EXPECT_TRUE(std::filesystem::exists(dir / "b.csv"));
}

// Ctrl-C in the middle of a run: exit status 3, the command says so, and the old target is
// left as it was (the rows written so far go away with the temporary file, or stay beside
// it as big.csv.partial with --keep-partial).
TEST(CommandRun, CtrlCCancelsWithStatus3AndSaysSo) {
  for (const bool keepPartial : {false, true}) {
    SCOPED_TRACE(keepPartial ? "--keep-partial" : "without --keep-partial");
    TScratchDir dir;
    {
      std::ofstream old(dir / "big.csv", std::ios::binary);
      old << "the old file\n";
    }
    // Far more rows than can be written before the signal arrives.
    const std::string endless =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000000) SELECT i FROM n";
    std::vector<std::string> args{"export", "--sql", endless, "--charset", "utf8", "-o", "big.csv", "--progress"};
    if (keepPartial) args.push_back("--keep-partial");
    const pid_t pid = StartCommand(args, dir.Path(), dir / "out.txt", dir / "err.txt");
    // Wait until rows reach the temporary file beside the target, so the signal arrives in
    // the middle of the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto written = [&] {
      std::uintmax_t size = 0;
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::error_code ec;
        if (entry.path().filename().string().rfind(".big.csv.", 0) == 0) size = std::filesystem::file_size(entry, ec);
      }
      return size;
    };
    while (written() < 100000 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGINT);
    EXPECT_EQ(WaitCommand(pid), 3);
    const std::string err = ReadBytes(dir / "err.txt");
    EXPECT_NE(err.find("cancelled"), std::string::npos) << err;
    EXPECT_NE(err.find("big.csv"), std::string::npos) << err;
    // The bar's last state: the records written of the total, as many as the command reports.
    const std::size_t cancelled = err.find("export cancelled after ");
    ASSERT_NE(cancelled, std::string::npos) << err;
    const std::string records = err.substr(cancelled + 23, err.find(' ', cancelled + 23) - cancelled - 23);
    EXPECT_NE(err.find("Data export was canceled by user. [") , std::string::npos) << err;
    EXPECT_NE(err.find("] " + records + "/5000000 "), std::string::npos) << err;
    EXPECT_EQ(err.find("5000000/5000000"), std::string::npos) << err;
    EXPECT_EQ(ReadBytes(dir / "out.txt"), "");
    EXPECT_EQ(ReadBytes(dir / "big.csv"), "the old file\n");
    EXPECT_EQ(written(), 0u);  // no temporary file is left
    if (keepPartial) {
      EXPECT_NE(err.find("what was written is in " + dir / "big.csv.partial"), std::string::npos) << err;
      EXPECT_EQ(ReadBytes(dir / "big.csv.partial").substr(0, 9), "i\r\n1\r\n2\r\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "big.csv.partial"));
    }
  }
}

}  // namespace

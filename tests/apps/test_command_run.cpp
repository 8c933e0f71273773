// What the user sees while an export runs: the progress bar, --quiet, and Ctrl-C.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "command_runner.h"

using namespace dvl::test;

namespace {

TEST(CommandRun, ProgressBarOnlyWhereItIsWanted) {
  TScratchDir dir;
  // stderr is a file here: no bar unless forced.
  TCommandResult plain = RunCommand({"export", "-o", "a.csv"}, dir.Path());
  EXPECT_EQ(plain.Status, 0);
  EXPECT_EQ(plain.Err, "");

  TCommandResult forced = RunCommand({"export", "--progress", "-o", "a.csv"}, dir.Path());
  EXPECT_EQ(forced.Status, 0) << forced.Err;
  EXPECT_NE(forced.Err.find("100/100"), std::string::npos) << forced.Err;
  EXPECT_NE(forced.Err.find("[####################]"), std::string::npos) << forced.Err;

  TCommandResult quiet = RunCommand({"export", "--quiet", "-o", "b.csv"}, dir.Path());
  EXPECT_EQ(quiet.Status, 0);
  EXPECT_EQ(quiet.Out + quiet.Err, "");
  EXPECT_TRUE(std::filesystem::exists(dir / "b.csv"));
}

TEST(CommandRun, CtrlCCancelsWithStatus3AndSaysSo) {
  TScratchDir dir;
  // Far more rows than can be written before the signal arrives.
  const std::string endless =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000000) SELECT i FROM n";
  const pid_t pid = StartCommand({"export", "--sql", endless, "--charset", "utf8", "-o", "big.csv"}, dir.Path(),
                                 dir / "out.txt", dir / "err.txt");
  // Wait until rows reach the file, so the signal arrives in the middle of the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto written = [&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir / "big.csv", ec);
    return ec ? 0 : size;
  };
  while (written() < 100000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGINT);
  EXPECT_EQ(WaitCommand(pid), 3);
  const std::string err = ReadBytes(dir / "err.txt");
  EXPECT_NE(err.find("cancelled"), std::string::npos) << err;
  EXPECT_NE(err.find("big.csv"), std::string::npos) << err;
  EXPECT_EQ(ReadBytes(dir / "out.txt"), "");
  const auto size = std::filesystem::file_size(dir / "big.csv");
  EXPECT_GE(size, 100000u);
  EXPECT_LT(size, 30000000u);  // stopped long before the end (5 million lines)
}

}  // namespace

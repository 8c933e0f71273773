// Where a run's files go, for every registered writer: an old file survives a failed or
// cancelled run byte for byte, nothing is written through a planted link, split parts are
// given their names together at the end, appending is undone by a failure, and pipes and
// devices are written straight through.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Dvlformats.h"
#include "platform/Exceptions.h"
#include "platform/MemDataSet.h"
#include "tests/common/TestFiles.h"

using namespace dvl;
using dvltest::ReadFile;
namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// Every writer the library has registered.
std::vector<TTableTypeExport> RegisteredFormats() {
  std::vector<TTableTypeExport> types;
  for (int t = 0; t < TableTypeCount; ++t)
    if (FindExportFormat(static_cast<TTableTypeExport>(t)) != nullptr) types.push_back(static_cast<TTableTypeExport>(t));
  return types;
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("dvl_output_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    ds.FieldDefs().Add("Id", ftInteger);
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.CreateDataSet();
  }
  void TearDown() override { fs::remove_all(dir); }

  void Fill(int rows) {
    for (int i = 1; i <= rows; ++i) ds.AppendRecord({Variant(std::int64_t{i}), Variant("name " + std::to_string(i))});
    ds.First();
  }

  std::unique_ptr<TDravolinBaseComponent> Writer(TTableTypeExport type, const fs::path& target) {
    auto writer = CreateExporter(type);
    writer->SetColumnSource(csDataSet);
    writer->SetDataSet(&ds);
    writer->SetAnimatedStatus(false);
    writer->SetOptions(writer->Options() - TDVOptions{soShowMessage});
    writer->SetFileName(target.string());
    writer->SetTableName("people");  // the SQL script's table
    return writer;
  }

  fs::path dir;
  TMemDataSet ds;
};

// A run that fails at a record, one that is cancelled, and one whose last bytes cannot be
// written: the old target is byte-identical afterwards and no temporary file is left; with
// KeepPartialOutput the part written is there as NAME.partial.
TEST_F(OutputFiles, AFailedOrCancelledRunLeavesTheOldTarget) {
  Fill(5);
  enum TEnd { kFailsAtRecord3, kCancelledAtRecord2, kFailsBeforeTheFirstRecord };
  for (TTableTypeExport type : RegisteredFormats()) {
    for (TEnd end : {kFailsAtRecord3, kCancelledAtRecord2, kFailsBeforeTheFirstRecord}) {
      for (bool keepPartial : {false, true}) {
        const std::string what = FormatCommandName(type) + " end " + std::to_string(end) + (keepPartial ? " keep" : "");
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path target = dir / ("out" + std::to_string(type) + ".dat");
        WriteFile(target, "the old file\n");
        auto writer = Writer(type, target);
        writer->SetKeepPartialOutput(keepPartial);
        int records = 0;
        writer->OnBeforeRecord = [&](TObject*, bool&) {
          ++records;
          if (end == kFailsAtRecord3 && records == 3) throw EDatabaseError("the source failed at record 3");
          if (end == kFailsBeforeTheFirstRecord) throw EDatabaseError("the source failed at once");
        };
        writer->OnAfterRecord = [&](TObject*, bool& abort) { abort = end == kCancelledAtRecord2 && records == 2; };
        if (end == kCancelledAtRecord2) {
          writer->Execute();
          EXPECT_EQ(writer->ExportResult(), erCanceled) << what;
        } else {
          EXPECT_THROW(writer->Execute(), EDatabaseError) << what;
          EXPECT_EQ(writer->ExportResult(), erFailed) << what;
        }
        EXPECT_EQ(ReadFile(target.string()), "the old file\n") << what;
        std::set<std::string> expected = {target.filename().string()};
        if (keepPartial) expected.insert(target.filename().string() + ".partial");
        EXPECT_EQ(Names(dir), expected) << what;
      }
    }
  }
}

// A completed run replaces the target by rename: a symbolic link planted under the target's
// name (or a split part's) is replaced itself and the file it points to stays as it was; the
// new file keeps the permissions of the file it replaces.
TEST_F(OutputFiles, PlantedLinksAreNeverFollowed) {
  Fill(5);
  const fs::path victim = dir / "victim.txt";
  for (TTableTypeExport type : RegisteredFormats()) {
    const std::string what = FormatCommandName(type);
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteFile(victim, "precious\n");
    const fs::path target = dir / "out.dat";
    fs::create_symlink(victim, target);
    fs::create_symlink(victim, dir / "out001.dat");
    fs::create_symlink(victim, dir / "out002.dat");
    auto writer = Writer(type, target);
    writer->SetRowsPerFile(2);
    writer->Execute();
    ASSERT_EQ(writer->ExportResult(), erCompleted) << what;
    EXPECT_EQ(ReadFile(victim.string()), "precious\n") << what;
    for (const char* name : {"out.dat", "out001.dat", "out002.dat"}) {
      EXPECT_FALSE(fs::is_symlink(dir / name)) << what << " " << name;
      EXPECT_GT(fs::file_size(dir / name), 0u) << what << " " << name;
    }
    EXPECT_EQ(Names(dir), (std::set<std::string>{"victim.txt", "out.dat", "out001.dat", "out002.dat"})) << what;
  }
  // Permissions of the replaced file.
  const fs::path target = dir / "private.dat";
  WriteFile(target, "old");
  ::chmod(target.c_str(), 0640);
  auto writer = Writer(teText, target);
  writer->Execute();
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Split parts take their names together: a failure in the third part leaves every old part.
TEST_F(OutputFiles, SplitPartsAreReplacedTogetherOrNotAtAll) {
  Fill(5);
  for (TTableTypeExport type : RegisteredFormats()) {
    const std::string what = FormatCommandName(type);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* name : {"p.dat", "p001.dat", "p002.dat"}) WriteFile(dir / name, std::string("old ") + name);
    auto writer = Writer(type, dir / "p.dat");
    writer->SetRowsPerFile(2);
    int records = 0;
    writer->OnBeforeRecord = [&](TObject*, bool&) {
      if (++records == 5) throw EDatabaseError("the source failed at record 5");
    };
    EXPECT_THROW(writer->Execute(), EDatabaseError) << what;
    for (const char* name : {"p.dat", "p001.dat", "p002.dat"})
      EXPECT_EQ(ReadFile((dir / name).string()), std::string("old ") + name) << what;
    EXPECT_EQ(Names(dir).size(), 3u) << what;
  }
}

// Appending (merge) to an existing file: a failed run cuts the file back to its old bytes.
TEST_F(OutputFiles, AFailedAppendCutsTheFileBack) {
  Fill(5);
  const fs::path target = dir / "log.txt";
  WriteFile(target, "kept line\r\n");
  auto writer = Writer(teText, target);
  writer->SetOptions(writer->Options() + TDVOptions{soMergeData});
  writer->Execute();
  ASSERT_EQ(writer->ExportResult(), erCompleted);
  const std::string appended = ReadFile(target.string());
  ASSERT_GT(appended.size(), std::string("kept line\r\n").size());
  ASSERT_EQ(appended.rfind("kept line\r\n", 0), 0u);

  int records = 0;
  writer->OnBeforeRecord = [&](TObject*, bool&) {
    if (++records == 4) throw EDatabaseError("the source failed at record 4");
  };
  ds.First();
  EXPECT_THROW(writer->Execute(), EDatabaseError);
  EXPECT_EQ(ReadFile(target.string()), appended);
}

// The N-th byte of the output cannot be written (a full disk, a file size limit), for every N
// of a small export in every writer: the run fails with a write error, the old file stays
// byte-identical and no temporary file is left.
TEST_F(OutputFiles, AWriteFailureAtAnyByteLeavesTheOldTarget) {
  Fill(2);
  // Packages compress the time they carry: a fixed clock keeps every run the same size.
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  const std::string savedEpoch = epoch ? epoch : "";
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  const fs::path target = dir / "out.dat";
  for (TTableTypeExport type : RegisteredFormats()) {
    const std::string what = FormatCommandName(type);
    fs::remove(target);
    auto writer = Writer(type, target);
    writer->Execute();
    ASSERT_EQ(writer->ExportResult(), erCompleted) << what;
    const auto size = static_cast<rlim_t>(fs::file_size(target));
    for (rlim_t n = 0; n < size; ++n) {
      WriteFile(target, "the old file\n");
      ds.First();
      rlimit limit = saved;
      limit.rlim_cur = n;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      bool failed = false;
      try {
        writer->Execute();
      } catch (const EWriteError&) {
        failed = true;
      } catch (const EFCreateError&) {
        failed = true;
      }
      ::setrlimit(RLIMIT_FSIZE, &saved);
      ASSERT_TRUE(failed) << what << ", byte " << n;
      ASSERT_EQ(ReadFile(target.string()), "the old file\n") << what << ", byte " << n;
      ASSERT_EQ(Names(dir), std::set<std::string>{"out.dat"}) << what << ", byte " << n;
    }
  }
  ::sigaction(SIGXFSZ, &old, nullptr);
  if (epoch) ::setenv("SOURCE_DATE_EPOCH", savedEpoch.c_str(), 1);
  else ::unsetenv("SOURCE_DATE_EPOCH");
}

// A character device is written straight through, never replaced (a rename over /dev/null
// as root would replace the device); a FIFO whose reader has gone ends the run with a write
// error instead of blocking.
TEST_F(OutputFiles, DevicesAndPipesAreWrittenStraightThrough) {
  Fill(3);
  for (TTableTypeExport type : RegisteredFormats()) {
    auto writer = Writer(type, "/dev/null");
    writer->Execute();
    EXPECT_EQ(writer->ExportResult(), erCompleted) << FormatCommandName(type);
  }
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  ds.Close();
  ds.FieldDefs().Clear();
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.CreateDataSet();
  Fill(20000);
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  auto writer = Writer(teText, fifo);
  int records = 0;
  writer->OnBeforeRecord = [&](TObject*, bool&) {
    if (++records == 1) ::close(reader);  // the reader goes away as the run starts
  };
  EXPECT_THROW(writer->Execute(), EWriteError);
  EXPECT_EQ(writer->ExportResult(), erFailed);
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(Names(dir), std::set<std::string>{"fifo"});
}

}  // namespace

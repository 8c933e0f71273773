/*
 * Checks path splitting, name expansion, file operations, temporary files and a few queries about
 * the running process on a POSIX host. Backslashes are accepted as separators and come back as
 * slashes. Tests that work on the disk share a fixture that makes a new folder under /tmp and
 * removes it afterwards; they build their paths from its dir. Tests that change an environment
 * variable first create a guard, whose destructor puts the old state back even when the test is
 * left early.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/Exceptions.h"

using namespace dvl;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/dvl_files_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = std::string(tmpl) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  void Touch(const std::string& path, const std::string& content = "") {
    // The temporary stream is closed at the end of the statement, so the content is on file before
    // the caller asks for its size. An existing file is overwritten.
    std::ofstream(path, std::ios::binary) << content;
  }
  // Ends in a slash, so tests append names directly.
  std::string dir;
};

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : FName(name) {
    // The value is copied because a later setenv may invalidate this pointer.
    const char* v = ::getenv(name);
    FHad = v != nullptr;
    if (FHad) FValue = v;
  }
  ~EnvGuard() {
    if (FHad) {
      ::setenv(FName, FValue.c_str(), 1);
    } else {
      ::unsetenv(FName);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; a string literal does.
  const char* FName;
  // Tells an unset variable from an empty one, so the destructor can remove it again.
  bool FHad;
  std::string FValue;
};

}  // namespace

TEST(PathParts, SplitLikeTheHost) {
  // Path and name joined give the input again, with slashes for backslashes. The folder column
  // drops the final slash, except for the root, which would become empty.
  struct Case {
    const char* path;
    const char* filePath;
    const char* fileDir;
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b/", "/a/b", "c.txt", ".txt"},
      {"c.tar.gz", "", "", "c.tar.gz", ".gz"},
      {"/c.txt", "/", "/", "c.txt", ".txt"},
      {"a.dir/file", "a.dir/", "a.dir", "file", ""},  // a dot in a folder is no extension
      {"dir\\sub\\x.XLS", "dir/sub/", "dir/sub", "x.XLS", ".XLS"},
      {"a/.profile", "a/", "a", ".profile", ".profile"},
      {"name.", "", "", "name.", "."},
      {"a/b/", "a/b/", "a/b", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
    EXPECT_EQ(ExtractFileDir(c.path), c.fileDir);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
  }
}

TEST(PathParts, ChangeExtensionAndTrailingDelimiters) {
  // The new extension is inserted as given, dot or not, so ".xls" can be replaced by "001.xls" to
  // number a file.
  EXPECT_EQ(ChangeFileExt("/out/orders.xls", "001.xls"), "/out/orders001.xls");
  EXPECT_EQ(ChangeFileExt("a.b/c", ".txt"), "a.b/c.txt");
  EXPECT_EQ(ChangeFileExt("x.tar.gz", ""), "x.tar");
  EXPECT_EQ(ChangeFileExt("d\\f.txt", ".csv"), "d/f.csv");

  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\b\\"), "a/b/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");  // the current folder, not the root
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a\\"), "a");
  // Removing the root's only slash would turn it into the current folder.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(PathParts, ExpandFileName) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
  // Doubled slashes collapse, but a trailing one stays and still marks a folder.
  EXPECT_EQ(ExpandFileName("/a//b/"), "/a/b/");
  EXPECT_EQ(ExpandFileName("/.."), "/");
  // If the tests run in the root, here is "/" and adding "/x" would double the slash.
  EXPECT_EQ(ExpandFileName("x\\y.txt"), (here == "/" ? "" : here) + "/x/y.txt");
  EXPECT_EQ(ExpandFileName(".."), ExtractFileDir(here));
}

TEST_F(FilesTest, ExistenceFoldersSizesDeletingAndRenaming) {
  // Creates three levels in one call, with mixed separators and a trailing slash.
  EXPECT_TRUE(ForceDirectories(dir + "p/q\\r/"));
  EXPECT_TRUE(DirectoryExists(dir + "p/q/r"));
  EXPECT_FALSE(FileExists(dir + "p/q/r"));
  EXPECT_TRUE(ForceDirectories(""));

  Touch(dir + "p/f.txt", "12345");
  EXPECT_TRUE(FileExists(dir + "p\\f.txt"));
  EXPECT_FALSE(DirectoryExists(dir + "p/f.txt"));
  EXPECT_FALSE(ForceDirectories(dir + "p/f.txt/sub"));  // a file is in the way
  EXPECT_EQ(FileSize(dir + "p/f.txt"), 5);
  // -1 marks a missing file or a folder, because 0 is a valid size.
  EXPECT_EQ(FileSize(dir + "p/none"), -1);
  EXPECT_EQ(FileSize(dir + "p"), -1);

  Touch(dir + "p/g.txt", "other");
  EXPECT_FALSE(RenameFile(dir + "p/f.txt", dir + "p/g.txt"));  // never replaces
  EXPECT_EQ(FileSize(dir + "p/g.txt"), 5);
  // This also shows that the refused rename left the source in place.
  EXPECT_TRUE(RenameFile(dir + "p/f.txt", dir + "p/h.txt"));
  EXPECT_FALSE(FileExists(dir + "p/f.txt"));
  EXPECT_TRUE(DeleteFile(dir + "p/h.txt"));
  EXPECT_FALSE(DeleteFile(dir + "p/h.txt"));
  EXPECT_FALSE(DeleteFile(dir + "p"));  // folders are not files
}

TEST_F(FilesTest, UniqueTempFiles) {
  // Must come before the first setenv, or it would save the test's own value.
  EnvGuard guard("TMPDIR");
  ::setenv("TMPDIR", dir.c_str(), 1);
  EXPECT_EQ(GetTempDir(), dir);
  std::string a = CreateUniqueTempFile("DVL", ".png");
  std::string b = CreateUniqueTempFile("DVL", ".png");
  EXPECT_NE(a, b);
  for (const std::string& name : {a, b}) {
    EXPECT_EQ(ExtractFilePath(name), dir);
    EXPECT_EQ(ExtractFileName(name).substr(0, 3), "DVL");
    EXPECT_EQ(ExtractFileExt(name), ".png");
    // 0 and not -1: the call creates the file, which reserves the name.
    EXPECT_EQ(FileSize(name), 0);
  }

  ::setenv("TMPDIR", (dir + "gone").c_str(), 1);
  // A TMPDIR that names no existing folder is passed over in favour of /tmp.
  EXPECT_EQ(GetTempDir(), "/tmp/");

  std::string name;
  try {
    OpenUniqueTempFile(dir + "missing", "DVL", ".tmp", name);
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError& e) {
    // The message shows the name template with its X characters still unfilled, followed by the
    // system's reason.
    EXPECT_EQ(e.Message(), "Cannot create file \"" + dir + "missing/DVLXXXXXX.tmp\". No such file or directory");
  }
}

TEST(Environment, ProgramDirUserAndErrorTexts) {
  EXPECT_EQ(ProgramDir(), ExpandFileName(std::string(DVL_BINARY_DIR) + "/"));

  EnvGuard guard("USER");
  ::setenv("USER", "not-the-user", 1);
  std::string user = GetLoggedOnUserName();
  EXPECT_FALSE(user.empty());
  EXPECT_NE(user, "not-the-user");  // the password database comes first

  EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
}

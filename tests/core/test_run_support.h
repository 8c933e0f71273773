// Shared by the run and mail tests: stand-ins for the desktop programs on PATH, a
// small in-memory table, headless UI services that log every call, and a writer that
// records what the run hands it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "core/Exportds.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/ui/UIServices.h"

namespace dvl::testing {

// xdg-open and xdg-email stand-ins in a fresh folder put first on PATH. Each writes its
// arguments, NUL-terminated, to <dir>/<program>.args and exits with the number in
// <dir>/status (0 without it).
class DesktopStandIns {
 public:
  DesktopStandIns() {
    char pattern[] = "/tmp/dvl-run-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    Dir = pattern;
    for (const char* program : {"xdg-open", "xdg-email"}) {
      std::filesystem::path script = Dir / program;
      std::string status = (Dir / "status").string();
      std::ofstream(script) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" << script.string()
                            << ".args\"\n[ -f \"" << status << "\" ] && exit $(cat \"" << status
                            << "\")\nexit 0\n";
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    FOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (Dir.string() + ":" + FOldPath).c_str(), 1);
  }
  ~DesktopStandIns() {
    setenv("PATH", FOldPath.c_str(), 1);
    std::filesystem::remove_all(Dir);
  }

  bool Called(const char* program) const { return std::filesystem::exists(Dir / (std::string(program) + ".args")); }
  std::vector<std::string> Args(const char* program) const {
    std::ifstream in(Dir / (std::string(program) + ".args"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> args;
    std::string all = ss.str(), cur;
    for (char c : all) {
      if (c == '\0') {
        args.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    return args;
  }
  void SetExitStatus(int status) const { std::ofstream(Dir / "status") << status; }
  void HidePrograms() const { setenv("PATH", "/nonexistent", 1); }

  std::filesystem::path Dir;

 private:
  std::string FOldPath;
};

// Three customers.
inline void FillCustomers(TMemDataSet& ds) {
  ds.FieldDefs().Add("Id", ftInteger);
  ds.FieldDefs().Add("Name", ftString, 20);
  ds.CreateDataSet();
  ds.AppendRecord({1, "Ann"});
  ds.AppendRecord({2, "Bob"});
  ds.AppendRecord({3, "Cy"});
  ds.First();
}

// A writer that walks the master engine in Prepare and logs what it sees; detail
// levels get their engines as the cell writers prepare them.
class TRecordingExport : public TDravolinBaseComponent {
 public:
  explicit TRecordingExport(std::vector<std::string>& log) : FLog(log) { SetTableType(teText); }

  std::string Extension() override { return ".TXT"; }

  void CreateSourceDataEngine() override {
    TDravolinBaseComponent::CreateSourceDataEngine();
    DetailSources().CreateSourceDataEngines(RightToLeft());
  }
  void DestroySourceDataEngine() override {
    DetailSources().DestroySourceDataEngines();
    TDravolinBaseComponent::DestroySourceDataEngine();
  }

  void Prepare() override {
    FLog.push_back("Prepare");
    SeenFileName = FileName();
    SeenColumns = Columns().Count();
    SeenSettings = FormatSettings();
    TDataSet* ds = GetDS();
    SeenControlsDisabled = ds != nullptr && ds->ControlsDisabled();
    SeenCursor = UIServices().ScreenCursor();
    TDVLCustomDataEngine* engine = SourceDataEngine;
    engine->First();
    int i = 0;
    while (!engine->Eof()) {
      ++i;
      if (OnRecord) OnRecord(i);
      Statistic().RecordsWritten = i;
      if (ProgressCanceled()) break;
      engine->Next();
    }
    Records = i;
  }

  TDVLCustomDataEngine* MasterEngine() const { return SourceDataEngine; }
  int RecordCountOfRun() const { return FRecordCount; }

  std::function<void(int)> OnRecord;  // inside Prepare, per record
  std::string SeenFileName;
  int SeenColumns = -1;
  TFormatSettings SeenSettings;
  bool SeenControlsDisabled = false;
  TCursor SeenCursor = crDefault;
  int Records = 0;

 private:
  std::vector<std::string>& FLog;
};

}  // namespace dvl::testing

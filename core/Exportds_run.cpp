// The export run of TDravolinBaseComponent: Execute and what happens around the
// format's own work (Prepare): the master engine, default columns, the regional
// settings of the run, cursor, controls, progress window, result, closing message and
// the action after the export.
#include <cstdlib>
#include <exception>

#include "core/Dvldatalevel.h"
#include "core/Excnst.h"
#include "core/Exportds.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/FormatSettings.h"
#include "platform/ui/UIServices.h"

namespace dvl {

namespace {

// Status text " (value/maximum)", bar position, repaint, pending events.
void ShowProgress(TProgressWindow& window, const std::string& status, int value) {
  window.SetStatus(status + " (" + IntToStr(value) + "/" + IntToStr(window.Max()) + ")");
  window.SetPosition(value);
  window.Repaint();
  UIServices().ProcessMessages();
}

// Runs the clean-up steps one after the other whatever each of them raises, and
// raises the first failure once all have run.
class TCleanupSteps {
 public:
  template <typename F>
  void Run(F&& step) {
    try {
      step();
    } catch (...) {
      if (!FFirst) FFirst = std::current_exception();
    }
  }
  void RaiseFirst() {
    if (FFirst) std::rethrow_exception(FFirst);
  }

 private:
  std::exception_ptr FFirst;
};

}  // namespace

void TDravolinBaseComponent::Execute() {
  try {
    try {
      InternalBeforeProcess();
      Prepare();
    } catch (const Exception& e) {
      FStatistic.Result = erFailed;
      if (AnimatedStatus()) DestroyProgressDlg();
      if (!FOptions.Contains(soShowMessage)) throw;
      UIServices().MessageDlg(GetLanguageString(3) + ": " + e.Message(), mtInformation, {mbOK});
    }
  } catch (...) {
    // Raised again for the caller, or not of the library's family: either way the run
    // failed (nothing is opened or mailed) and is cleaned up before the exception
    // leaves. A failure of the clean-up itself must not hide the original error.
    FStatistic.Result = erFailed;
    try {
      InternalAfterProcess();
    } catch (...) {
    }
    throw;
  }
  InternalAfterProcess();
}

void TDravolinBaseComponent::BuildDefaultColumns() {
  CreateSourceDataEngine();
  try {
    SourceDataEngine->FillColumns(FColumns, FBands, FRightToLeft);
  } catch (...) {
    DestroySourceDataEngine();
    throw;
  }
  DestroySourceDataEngine();
}

void TDravolinBaseComponent::CreateSourceDataEngine() {
  SourceDataEngine = CreateDataEngineForSource(
      {FColumnSource, DBGrid(), FIsWWDBGrid, FIsTMSDBGrid, DataSet(), DataEngine()}, this);
  SourceDataEngine->SetSelectedRecords(FSelectedRecord);
  SourceDataEngine->SetLevel(0);
  FColumns.ClearFields();
}

void TDravolinBaseComponent::DestroySourceDataEngine() {
  // The user's DataEngine is only borrowed, whatever ColumnSource says by now.
  if (SourceEngineIsCreated(FColumnSource) && SourceDataEngine != DataEngine()) delete SourceDataEngine;
  SourceDataEngine = nullptr;
}

std::unique_ptr<TFileStream> TDravolinBaseComponent::CreateOutputFile(const std::string& AFileName) {
  CreateDirIfNotExists(AFileName);
  return FOutputFiles.Create(AFileName);
}

std::unique_ptr<TFileStream> TDravolinBaseComponent::AppendOutputFile(const std::string& AFileName) {
  return FOutputFiles.Append(AFileName);
}

void TDravolinBaseComponent::InternalBeforeProcess() {
  FOutputFiles.Rollback(false);  // nothing of an earlier run is left pending
  FStatistic.Result = erInProgress;
  FStatistic.CurrentRow = 0;
  FStatistic.CurrentCol = 0;
  FStatistic.CurrentRowHeight = 0;
  FStatistic.RecordsWritten = 0;
  FStatistic.ClearChanges();
  FStatistic.FailOnChange = FStrictValues;
  // Known before anything can fail, so that the clean-up of a failed run never clears
  // columns the user defined.
  FIsCustomColumns = FColumns.Count() > 0;

  if (OnBeforeExecute) OnBeforeExecute(this);

  CreateSourceDataEngine();
  FGroupings.InitPrevDataValues();
  FRecordCount = SourceDataEngine->RecordCount();
  FStatistic.CurrentDataLevel = SourceDataEngine->Level();

  if (FDataFormats.UseRegionalSettings) FDataFormats.LoadRegionalSettings();

  // The run's regional values, in the current thread's settings only.
  TFormatSettings& fs = FormatSettings();
  FSavedDecimalSeparator = fs.DecimalSeparator;
  FSavedDateSeparator = fs.DateSeparator;
  FSavedTimeSeparator = fs.TimeSeparator;
  FSavedThousandSeparator = fs.ThousandSeparator;
  FSavedCurrencyString = fs.CurrencyString;
  FRegionalSaved = true;
  fs.DecimalSeparator = FDataFormats.DecimalSeparator;
  fs.DateSeparator = FDataFormats.DateSeparator;
  fs.TimeSeparator = FDataFormats.TimeSeparator;
  fs.ThousandSeparator = FDataFormats.ThousandSeparator;
  fs.CurrencyString = FDataFormats.CurrencyString;

  if (FOptions.Contains(soDisableControls)) {
    SourceDataEngine->DisableControls();
    FControlsDisabled = true;
  }
  if (FOptions.Contains(soWaitCursor)) UIServices().SetScreenCursor(crHourGlass);
  boolAborted = false;

  if (FAnimatedStatus) {
    if (FRecordCount < 0) FRecordCount = 0;
    CreateProgressDlg(FKeyGenerator, FTitleStatus, GetLanguageString(12), 0, FRecordCount, 0);
  }

  FIsCustomColumns = FColumns.Count() > 0;
  if (!FIsCustomColumns) SourceDataEngine->FillColumns(FColumns, FBands, FRightToLeft);

  FStatistic.TotalCount = 0;
  bool all = FOptions.Contains(soExportInvisibleFields);
  FLastExportColumnIndex = 0;
  for (int i = 0; i < FColumns.Count(); ++i) {
    if (all || FColumns[i].Visible()) ++FLastExportColumnIndex;
  }

  // A pipe or device is written under its own name, and so is every name with KeepFileName.
  if (!FKeepFileName && ExtractFileExt(FFileName).empty() && !IsStreamDevice(FFileName))
    FFileName = ChangeFileExt(FFileName, GetDefExt(FTableType));
}

void TDravolinBaseComponent::InternalAfterProcess() {
  TCleanupSteps steps;

  steps.Run([&] {
    if (!FIsCustomColumns) {
      FColumns.Clear();
      FBands.Clear();
    }
    // Outside a run a column points at no field: the dataset may be freed before the
    // next run.
    FColumns.ClearFields();
  });

  std::string closing;
  steps.Run([&] {
    if (FStatistic.Result == erFailed) return;
    if (ProgressCanceled()) {
      FStatistic.Result = erCanceled;
      closing = GetLanguageString(16);
    } else {
      FStatistic.Result = erCompleted;
      closing = Format(GetLanguageString(2), {FFileName});
    }
  });

  // The files written take their names only now that the run is known to be complete; a
  // failed or cancelled run leaves the old files as they were.
  steps.Run([&] {
    if (FStatistic.Result == erCompleted) {
      try {
        FOutputFiles.Commit();
      } catch (...) {
        FStatistic.Result = erFailed;
        closing.clear();
        throw;
      }
    } else {
      FOutputFiles.Rollback(FKeepPartialOutput);
    }
  });

  steps.Run([&] {
    if (OnProgress) OnProgress(this, FRecordCount, FRecordCount, FIsAborted);
  });

  steps.Run([&] {
    if (FOptions.Contains(soWaitCursor)) UIServices().SetScreenCursor(crDefault);
  });

  if (FAnimatedStatus) {
    steps.Run([&] {
      if (!frmDVLProcess) return;
      // The closing message is what the user acknowledges: shown at once, not subject
      // to the update rule of UpdateProgressDlg (which skips it when the bar is
      // already near the end).
      // A cancelled run shows how far it came, a completed one its whole count.
      ShowProgress(*frmDVLProcess, closing,
                   FStatistic.Result == erCanceled ? FStatistic.RecordsWritten : FRecordCount);
      frmDVLProcess->StopAnimation();
      if (!FOptions.Contains(soAutoCloseStatistic)) {
        frmDVLProcess->SetCancelCaption(GetLanguageString(11));
        frmDVLProcess->WaitForButton();
      }
    });
    steps.Run([&] { DestroyProgressDlg(); });
  }

  steps.Run([&] {
    if (FOptions.Contains(soShowMessage) && !closing.empty() &&
        (!FAnimatedStatus || FStatistic.Result == erFailed))
      UIServices().MessageDlg(closing, mtInformation, {mbOK});
  });

  steps.Run([&] {
    if (FStatistic.Result != erFailed) AfterExport();
  });

  if (FRegionalSaved) {
    TFormatSettings& fs = FormatSettings();
    fs.DecimalSeparator = FSavedDecimalSeparator;
    fs.DateSeparator = FSavedDateSeparator;
    fs.TimeSeparator = FSavedTimeSeparator;
    fs.ThousandSeparator = FSavedThousandSeparator;
    fs.CurrencyString = FSavedCurrencyString;
    FRegionalSaved = false;
  }

  steps.Run([&] {
    if (FControlsDisabled && SourceDataEngine != nullptr) {
      FControlsDisabled = false;
      SourceDataEngine->EnableControls();
    }
  });
  FControlsDisabled = false;

  steps.Run([&] { DestroySourceDataEngine(); });
  steps.Run([&] {
    if (OnAfterExecute) OnAfterExecute(this);
  });
  steps.RaiseFirst();
}

void TDravolinBaseComponent::AfterExport() {
  switch (FActionAfterExport) {
    case aeOpenView: UIServices().OpenDocument(FFileName); break;
    case aeEMail: SendMail(FFileName, ""); break;
    case aeNone: break;
  }
}

// ---------------------------------------------------------------- progress window

bool TDravolinBaseComponent::CreateProgressDlg(const std::string& Caption, const std::string& Status,
                                               const std::string& CancelCaption, int MinValue,
                                               int MaxValue, int Position) {
  DestroyProgressDlg();
  try {
    frmDVLProcess = UIServices().CreateProgressWindow();
    UIServices().ProcessMessages();
    frmDVLProcess->SetCaption(Caption);
    frmDVLProcess->SetStatus(Status);
    frmDVLProcess->SetCancelCaption(CancelCaption);
    frmDVLProcess->SetMin(MinValue);
    frmDVLProcess->SetMax(MaxValue);
    frmDVLProcess->SetPosition(Position);
    frmDVLProcess->SetBarVisible(MinValue != 0 || MaxValue != 0);
    frmDVLProcess->StartAnimation();
    frmDVLProcess->Show();
    UIServices().ProcessMessages();
    return true;
  } catch (const std::exception&) {
    frmDVLProcess.reset();
    UIServices().MessageDlg(GetLanguageString(9), mtError, {mbOK});
    return false;
  }
}

bool TDravolinBaseComponent::UpdateProgressDlg(const std::string& Status, int Value) {
  int step = FStatistic.UpdateStep;
  if (!(FStatistic.Result == erCompleted || step <= 0 || Value % step == 0)) return true;
  if (!frmDVLProcess) return false;
  TProgressWindow& window = *frmDVLProcess;
  int max = window.Max();
  if (std::abs(window.Position() - Value) > max / 100 || max == Value + 1) ShowProgress(window, Status, Value);
  return true;
}

bool TDravolinBaseComponent::DestroyProgressDlg() {
  if (!frmDVLProcess) return false;
  try {
    frmDVLProcess->StopAnimation();
    frmDVLProcess.reset();
    UIServices().ProcessMessages();
    return true;
  } catch (const std::exception&) {
    frmDVLProcess.reset();
    return false;
  }
}

bool TDravolinBaseComponent::ProgressCanceled() const {
  return frmDVLProcess ? frmDVLProcess->CancelPressed() : boolAborted;
}

void TDravolinBaseComponent::SetProgressCanceled(bool value) {
  if (frmDVLProcess)
    frmDVLProcess->SetCancelPressed(value);
  else
    boolAborted = value;
}

bool TDravolinBaseComponent::CreateDirIfNotExists(const std::string& FileName) {
  std::string dir = ExtractFileDir(NormalizePath(FileName));
  if (dir.empty() || DirectoryExists(dir)) return true;
  return ForceDirectories(dir);
}

}  // namespace dvl

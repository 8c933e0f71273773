/*
 * Adds a row number to the dataset engine, restarted by First and advanced by Next, and a test
 * that tells a footer from data.
 */
#include "engine/Dvlengdv.h"

namespace dvl {

DVL_PUBLISHED(TDVLdvDBGridDataEngine) {
  p.Bool("ExportFooters", &TDVLdvDBGridDataEngine::ExportFooters,
         &TDVLdvDBGridDataEngine::SetExportFooters, false);
}

bool TDVLdvDBGridDataEngine::SelectedRecordIsSupported() { return true; }

void TDVLdvDBGridDataEngine::First() {
  FCurrentRow = 0;
  TDVLCustomDBDataEngine::First();
}

void TDVLdvDBGridDataEngine::Next() {
  ++FCurrentRow;
  TDVLCustomDBDataEngine::Next();
}

// With 10 rows and footers on, index 8 is data and 9 is not.
bool TDVLdvDBGridDataEngine::IsDataRow(int Index) {
  return !(FExportFooters && Index >= RecordCount() - 1);
}

}  // namespace dvl

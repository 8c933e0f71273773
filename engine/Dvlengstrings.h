// Engine over a string list: one column "Text", one record per line.
#pragma once

#include "engine/Dvlengine.h"
#include "platform/StringList.h"

namespace dvl {

class TDVLStringsDataEngine : public TDVLCustomDataEngine {
  DVL_PUBLISHED_CLASS(TDVLStringsDataEngine, TDVLCustomDataEngine)

 public:
  explicit TDVLStringsDataEngine(TComponent* AOwner = nullptr) : TDVLCustomDataEngine(AOwner) {}
  bool HasCellColors() const override { return NoCellColorsIn<TDVLStringsDataEngine>(); }

  // The lines exported (owned; setting copies the given list).
  TStrings& Strings() { return FStrings; }
  void SetStrings(const TStrings& value) { FStrings.Assign(value); }

  // The base behaviour, then the column "Text" titled with the engine's Name.
  void FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands, bool RightToLeft) override;
  void First() override;
  void Next() override;
  bool Eof() override;
  int RecordCount() override;
  // The current line for the column "Text", Null for any other.
  Variant GetFieldValue(TDVLColumn* Column) override;
  void DisableControls() override;
  void EnableControls() override;

 private:
  TStringList FStrings;
  int FCurrentLine = 0;
};

}  // namespace dvl

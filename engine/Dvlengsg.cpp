/*
 * Reads a string grid row by row. FillColumns writes the grid column index into the field name and
 * GetFieldValue parses it back, so the name is the only link between an export column and its
 * cells. FCurrentLine is the row: First sets it to 0, Next adds 1, and Eof compares it with the
 * grid's present row count. Without a grid the engine is at its end and has no records.
 */
#include "engine/Dvlengsg.h"

#include <string>

#include "platform/Format.h"
#include "platform/Text.h"

namespace dvl {

DVL_PUBLISHED(TDVLStringGridDataEngine) {
  p.Component("StringGrid", &TDVLStringGridDataEngine::StringGrid,
              &TDVLStringGridDataEngine::SetStringGrid);
}

void TDVLStringGridDataEngine::FillColumns(TDVLColumns& Columns, TDVLColumnBands& Bands,
                                           bool RightToLeft) {
  TDVLCustomDataEngine::FillColumns(Columns, Bands, RightToLeft);
  TCustomStringGrid* grid = FStringGrid.Get();
  if (grid == nullptr) return;
  const int n = grid->ColCount();
  for (int k = 0; k < n; ++k) {
    // Reversing changes only the order of adding: three columns come out as Field2, Field1,
    // Field0, each still tied to its own cells.
    const int i = RightToLeft ? n - 1 - k : k;
    TDVLColumn& column = *Columns.Add();
    column.SetFieldName("Field" + IntToStr(i));
    column.SetAlignment(taLeftJustify);
    column.SetWidth(grid->ColWidths(i) / 4);
    column.SetColor(grid->Color());
    column.SetFont(grid->Font());
    column.SetVisible(true);
    TDVLColumnTitle& title = column.Title();
    title.SetCaption(column.FieldName());
    title.SetAlignment(taCenter);
    title.SetFont(grid->Font());
    title.SetColor(grid->FixedColor());
  }
}

void TDVLStringGridDataEngine::First() { FCurrentLine = 0; }

void TDVLStringGridDataEngine::Next() { ++FCurrentLine; }

bool TDVLStringGridDataEngine::Eof() {
  return FStringGrid.Get() == nullptr || FCurrentLine >= FStringGrid->RowCount();
}

int TDVLStringGridDataEngine::RecordCount() {
  return FStringGrid.Get() != nullptr ? FStringGrid->RowCount() : 0;
}

Variant TDVLStringGridDataEngine::GetFieldValue(TDVLColumn* Column) {
  if (Column == nullptr) return Variant();
  const std::string& name = Column->FieldName();
  if (!StartsStr("Field", name)) return Variant(name);
  int col = 0;
  TCustomStringGrid* grid = FStringGrid.Get();
  if (grid == nullptr || !TryStrToInt(std::string_view(name).substr(5), col) || col < 0 ||
      col >= grid->ColCount())
    return Variant();
  // Only the column index has been checked here, so the caller must have seen Eof return false for
  // the current row.
  return Variant(grid->Cells(col, FCurrentLine));
}

}  // namespace dvl

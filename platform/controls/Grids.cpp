/*
 * Stores a grid of strings in one flat vector, row after row, with a separate width per column.
 * Both count setters go through Resize, which keeps the vector's size and the counts in step.
 * Reads outside the grid give an empty text or a width of 0, while writes there raise EListError.
 */
#include "platform/controls/Grids.h"

#include <string>

namespace dvl {

DVL_PUBLISHED(TCustomStringGrid) {}

DVL_PUBLISHED(TStringGrid) {
  p.Int("ColCount", &TStringGrid::ColCount, &TStringGrid::SetColCount, 5);
  p.Int("RowCount", &TStringGrid::RowCount, &TStringGrid::SetRowCount, 5);
  p.Int("FixedCols", &TStringGrid::FixedCols, &TStringGrid::SetFixedCols, 1);
  p.Int("FixedRows", &TStringGrid::FixedRows, &TStringGrid::SetFixedRows, 1);
  p.Int("DefaultColWidth", &TStringGrid::DefaultColWidth, &TStringGrid::SetDefaultColWidth, 64);
  p.Color("FixedColor", &TStringGrid::FixedColor, &TStringGrid::SetFixedColor, clBtnFace);
}

TStringGrid::TStringGrid(TComponent* AOwner) : TCustomStringGrid(AOwner) { Resize(5, 5); }

void TStringGrid::Resize(int cols, int rows) {
  // Checked before the casts, which would turn a negative count into a huge size.
  if (cols < 0 || rows < 0) throw EListError("Grid size out of range");
  std::vector<std::string> cells(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
  // Cells are moved one by one because the row stride changes: going from 2 to 3 columns, column 1
  // of row 1 moves from index 3 to index 4. The old counts are still needed here, so they are
  // replaced only at the end.
  for (int r = 0; r < std::min(rows, FRowCount); ++r)
    for (int c = 0; c < std::min(cols, FColCount); ++c)
      cells[static_cast<std::size_t>(r * cols + c)] =
          std::move(FCells[static_cast<std::size_t>(r * FColCount + c)]);
  FCells = std::move(cells);
  // Remaining columns keep their widths; only added ones get the default.
  FColWidths.resize(static_cast<std::size_t>(cols), FDefaultColWidth);
  FColCount = cols;
  FRowCount = rows;
}

void TStringGrid::SetColCount(int value) { Resize(value, FRowCount); }

void TStringGrid::SetRowCount(int value) { Resize(FColCount, value); }

std::string TStringGrid::Cells(int ACol, int ARow) const {
  if (ACol < 0 || ACol >= FColCount || ARow < 0 || ARow >= FRowCount) return {};
  return FCells[static_cast<std::size_t>(ARow * FColCount + ACol)];
}

void TStringGrid::SetCells(int ACol, int ARow, std::string_view value) {
  if (ACol < 0 || ACol >= FColCount || ARow < 0 || ARow >= FRowCount)
    throw EListError("Grid index out of range (" + std::to_string(ACol) + ", " +
                     std::to_string(ARow) + ")");
  FCells[static_cast<std::size_t>(ARow * FColCount + ACol)] = value;
}

int TStringGrid::ColWidths(int ACol) const {
  if (ACol < 0 || ACol >= FColCount) return 0;
  return FColWidths[static_cast<std::size_t>(ACol)];
}

void TStringGrid::SetColWidths(int ACol, int value) {
  if (ACol < 0 || ACol >= FColCount)
    throw EListError("Grid index out of range (" + std::to_string(ACol) + ")");
  FColWidths[static_cast<std::size_t>(ACol)] = value;
}

}  // namespace dvl

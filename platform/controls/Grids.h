// The string grid: a table of texts with fixed (heading) rows and columns, column
// widths in pixels and a colour for the fixed cells. TCustomStringGrid is what engines
// read; TStringGrid is the headless implementation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/controls/Controls.h"

namespace dvl {

class TCustomStringGrid : public TWinControl {
  DVL_PUBLISHED_CLASS(TCustomStringGrid, TWinControl)

 public:
  explicit TCustomStringGrid(TComponent* AOwner = nullptr) : TWinControl(AOwner) {}

  virtual int ColCount() const = 0;
  virtual int RowCount() const = 0;
  virtual int FixedCols() const = 0;
  virtual int FixedRows() const = 0;
  // "" outside the grid.
  virtual std::string Cells(int ACol, int ARow) const = 0;
  // In pixels; 0 outside the grid.
  virtual int ColWidths(int ACol) const = 0;
  virtual TColor FixedColor() const = 0;
};

class TStringGrid : public TCustomStringGrid {
  DVL_PUBLISHED_CLASS(TStringGrid, TCustomStringGrid)

 public:
  explicit TStringGrid(TComponent* AOwner = nullptr);

  int ColCount() const override { return FColCount; }
  // Keeps the cells and widths that remain; new columns get DefaultColWidth.
  void SetColCount(int value);
  int RowCount() const override { return FRowCount; }
  void SetRowCount(int value);
  int FixedCols() const override { return FFixedCols; }
  void SetFixedCols(int value) { FFixedCols = value; }
  int FixedRows() const override { return FFixedRows; }
  void SetFixedRows(int value) { FFixedRows = value; }
  std::string Cells(int ACol, int ARow) const override;
  // Raises EListError for a cell outside the grid.
  void SetCells(int ACol, int ARow, std::string_view value);
  int ColWidths(int ACol) const override;
  void SetColWidths(int ACol, int value);
  int DefaultColWidth() const { return FDefaultColWidth; }
  void SetDefaultColWidth(int value) { FDefaultColWidth = value; }
  TColor FixedColor() const override { return FFixedColor; }
  void SetFixedColor(TColor value) { FFixedColor = value; }

 private:
  void Resize(int cols, int rows);
  int FColCount = 0, FRowCount = 0;
  int FFixedCols = 1, FFixedRows = 1;
  int FDefaultColWidth = 64;
  TColor FFixedColor = clBtnFace;
  std::vector<std::string> FCells;  // row-major, FColCount per row
  std::vector<int> FColWidths;
};

}  // namespace dvl

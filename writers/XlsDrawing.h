// The drawing records of a BIFF8 workbook that carry pictures: the picture store of the
// workbook globals and the picture shapes of a worksheet, in the Office drawing format.
//
// - MSODRAWINGGROUP (globals, after the sheet list and before the shared strings): the drawing
//   group with one picture (a PNG image) per entry of its store; bodies past 8224 bytes go on
//   in CONTINUE records.
// - MSODRAWING and OBJ (worksheet, after the cells): the sheet's drawing, its group shape and
//   one picture frame per picture, each frame anchored to a cell range and followed by the OBJ
//   record that makes it a picture object. Frame i shows store entry i.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvl {

// Where a picture sits: from the top left corner of cell (FromCol, FromRow) to the top left
// corner of cell (ToCol, ToRow).
struct TXLSDrawingAnchor {
  std::uint16_t FromCol = 0;
  std::uint16_t FromRow = 0;
  std::uint16_t ToCol = 1;
  std::uint16_t ToRow = 1;
};

// MSODRAWINGGROUP (and CONTINUE records) with the PNG files in this order.
void AppendXLSDrawingGroup(std::string& Out, const std::vector<std::string>& Pngs);
// The worksheet's MSODRAWING and OBJ records for one picture per anchor.
void AppendXLSSheetDrawing(std::string& Out, const std::vector<TXLSDrawingAnchor>& Anchors);

}  // namespace dvl

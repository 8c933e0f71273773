// System fonts: fontconfig finds the file of a font by family name and style, FreeType reads
// its metrics, glyphs, embedding rights and bytes.
//
// A family that is not installed is replaced by its metric-compatible substitute where there
// is one (Arial -> Liberation Sans, Times New Roman -> Liberation Serif, Courier New ->
// Liberation Mono, and the same for the families of the standard PDF fonts), else by what
// fontconfig offers in its place; TFontMatch says which family was found and whether it is
// the one asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace dvl {

// The metric-compatible family that stands in for Family ("Arial" -> "Liberation Sans"),
// ignoring case; empty when there is none.
std::string MetricCompatibleFamily(std::string_view Family);

struct TFontMatch {
  std::string RequestedFamily;
  std::string Family;    // the family of the file found
  std::string FileName;
  int FaceIndex = 0;
  bool Substituted = false;  // Family is not RequestedFamily
};

// The installed font closest to Family with the style asked for, preferring files with
// TrueType outlines; false when fontconfig finds no font file at all.
bool FindSystemFont(std::string_view Family, bool Bold, bool Italic, TFontMatch& Match);

// One face of a font file, opened with FreeType. Metrics are in thousandths of the font size.
// One object is used by one thread at a time.
class TFontFace {
 public:
  // Raises EFOpenError when the file cannot be read as a font.
  explicit TFontFace(const TFontMatch& Match);
  ~TFontFace();
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  const TFontMatch& Match() const { return FMatch; }
  std::string PostScriptName() const;
  // The file has TrueType ('glyf') outlines, so it can be embedded as a TrueType font program.
  bool IsTrueType() const { return FIsTrueType; }
  // The OS/2 embedding rights allow embedding the font in a document (installable, editable
  // or preview-and-print; not restricted nor bitmap-only).
  bool IsEmbeddable() const { return FIsEmbeddable; }
  bool IsFixedPitch() const;
  bool IsItalic() const;
  int Ascent() const { return FAscent; }
  int Descent() const { return FDescent; }  // negative
  int CapHeight() const { return FCapHeight; }
  int ItalicAngle() const { return FItalicAngle; }
  int WeightClass() const { return FWeightClass; }
  // x min, y min, x max, y max.
  const int* BBox() const { return FBBox; }

  // The glyph of a character; 0 when the font has none.
  unsigned GlyphIndex(char32_t Ch) const;
  // The advance width of a glyph.
  int GlyphWidth(unsigned Glyph) const;
  // The whole font file as it is installed.
  TBytes FileData() const;

 private:
  int Scale(long Units) const;

  TFontMatch FMatch;
  struct TFreeType;
  std::unique_ptr<TFreeType> FT;
  bool FIsTrueType = false;
  bool FIsEmbeddable = false;
  int FAscent = 0, FDescent = 0, FCapHeight = 0, FItalicAngle = 0, FWeightClass = 400;
  int FBBox[4] = {0, 0, 0, 0};
  mutable std::vector<std::int16_t> FWidths;  // by glyph, -1 until asked
};

}  // namespace dvl

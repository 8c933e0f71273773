/*
 * Finds a font file for a family and style, then opens it to read metrics and glyph widths.
 * FindSystemFont asks fontconfig for the family itself, then for its metric-compatible substitute,
 * and otherwise keeps fontconfig's first answer. The resulting TFontMatch is what TFontFace is
 * built from. Fontconfig queries share one mutex, while each TFontFace owns its FreeType library
 * and face and fills its width cache on demand.
 */
#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_ADVANCES_H

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace dvl {

namespace {

struct TSubstitute {
  const char* Family;
  const char* Substitute;
};

constexpr TSubstitute kSubstitutes[] = {
    {"Arial", "Liberation Sans"},        {"Helvetica", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},       {"Times-Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},  {"Courier", "Liberation Mono"},
};

// fontconfig's configuration is loaded once and shared; its queries are serialised.
std::mutex& FontconfigMutex() {
  static std::mutex mutex;
  return mutex;
}

// The string belongs to the pattern, so it is copied here, before the caller destroys the pattern.
// Only the first value is read, even when a font lists several family names.
std::string PatternString(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || value == nullptr) return {};
  return reinterpret_cast<const char*>(value);
}

// The best file fontconfig has for a family and style; false when it has none.
bool Match(std::string_view family, bool bold, bool italic, TFontMatch& match) {
  std::lock_guard<std::mutex> lock(FontconfigMutex());
  FcConfig* config = FcConfigGetCurrent();
  if (config == nullptr && !FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  const std::string name(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // This is a preference and not a filter: a font of another format can still be returned.
  FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
  // Both substitution steps must come before FcFontMatch. They can add other families to the
  // pattern, so a match may carry a different family from the one asked for, and FindSystemFont
  // has to compare the names.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (found == nullptr) return false;
  match.Family = PatternString(found, FC_FAMILY);
  match.FileName = PatternString(found, FC_FILE);
  // The index selects a face inside a font collection; a plain file has its face at 0.
  int index = 0;
  if (FcPatternGetInteger(found, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  match.FaceIndex = index;
  FcPatternDestroy(found);
  return !match.FileName.empty();
}

// With no buffer given, FreeType only reports the length of the table; an empty table counts as
// absent.
bool HasTable(FT_Face face, FT_ULong tag) {
  FT_ULong length = 0;
  return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0 && length > 0;
}

}  // namespace

// Compares whole names in a single pass, so "ARIAL" finds a substitute but "Arial Narrow" does
// not.
std::string MetricCompatibleFamily(std::string_view Family) {
  for (const TSubstitute& entry : kSubstitutes)
    if (SameText(Family, entry.Family)) return entry.Substitute;
  return {};
}

bool FindSystemFont(std::string_view Family, bool Bold, bool Italic, TFontMatch& Match) {
  Match = TFontMatch{};
  Match.RequestedFamily = std::string(Family);
  TFontMatch found;
  // The dvl:: qualifier is needed because the parameter Match hides the function of that name.
  const bool any = dvl::Match(Family, Bold, Italic, found);
  if (any && SameText(found.Family, Family)) {
    found.RequestedFamily = Match.RequestedFamily;
    Match = found;
    return true;
  }
  // The family is missing: its metric-compatible substitute keeps the widths of the text.
  const std::string substitute = MetricCompatibleFamily(Family);
  TFontMatch other;
  // fontconfig usually answers with some font even for an unknown name, so the substitute counts
  // only when its own family comes back. Otherwise the first answer in found is kept.
  if (!substitute.empty() && dvl::Match(substitute, Bold, Italic, other) && SameText(other.Family, substitute)) {
    found = other;
  } else if (!any) {
    return false;
  }
  found.RequestedFamily = Match.RequestedFamily;
  found.Substituted = true;
  Match = found;
  return true;
}

// Holds the FreeType handles in a member of its own, so they are released even when the TFontFace
// constructor throws halfway. The face goes before the library that owns it.
struct TFontFace::TFreeType {
  FT_Library Library = nullptr;
  FT_Face Face = nullptr;
  ~TFreeType() {
    if (Face != nullptr) FT_Done_Face(Face);
    if (Library != nullptr) FT_Done_FreeType(Library);
  }
};

TFontFace::TFontFace(const TFontMatch& Match) : FMatch(Match), FT(std::make_unique<TFreeType>()) {
  if (FT_Init_FreeType(&FT->Library) != 0) throw EFOpenError("The font library could not be started");
  if (FT_New_Face(FT->Library, Match.FileName.c_str(), Match.FaceIndex, &FT->Face) != 0)
    throw EFOpenError("Cannot open font file \"" + Match.FileName + "\": not a font FreeType can read");
  FT_Face face = FT->Face;
  // An OpenType font with CFF outlines is an SFNT file as well but has no glyf table, so it gives
  // false.
  FIsTrueType = FT_IS_SFNT(face) && HasTable(face, TTAG_glyf);
  const FT_UShort rights = FT_Get_FSType_Flags(face);
  // No rights bits at all means installable. The restricted bit alone forbids embedding, but
  // together with the preview or editable bit the more generous right wins. Bitmap-only overrules
  // everything in the next step.
  FIsEmbeddable = (rights & (FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING | FT_FSTYPE_BITMAP_EMBEDDING_ONLY)) == 0 ||
                  (rights & (FT_FSTYPE_PREVIEW_AND_PRINT_EMBEDDING | FT_FSTYPE_EDITABLE_EMBEDDING)) != 0;
  if ((rights & FT_FSTYPE_BITMAP_EMBEDDING_ONLY) != 0) FIsEmbeddable = false;
  FAscent = Scale(face->ascender);
  FDescent = Scale(face->descender);
  FBBox[0] = Scale(face->bbox.xMin);
  FBBox[1] = Scale(face->bbox.yMin);
  FBBox[2] = Scale(face->bbox.xMax);
  FBBox[3] = Scale(face->bbox.yMax);
  // The ascent stands in for fonts without an OS/2 table or with one older than version 2, where
  // the cap height field does not exist.
  FCapHeight = FAscent;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->version >= 2 && os2->sCapHeight > 0) FCapHeight = Scale(os2->sCapHeight);
    FWeightClass = os2->usWeightClass;
  }
  // The angle is 16.16 fixed point: a stored -786432 divided by 65536 gives -12 degrees.
  if (const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
    FItalicAngle = static_cast<int>(std::lround(static_cast<double>(post->italicAngle) / 65536.0));
  FWidths.assign(static_cast<std::size_t>(face->num_glyphs), -1);
}

// Defined here because the unique_ptr needs the complete TFreeType to delete it.
TFontFace::~TFontFace() = default;

// Converts font units to thousandths of the em: 1229 units in a 2048-unit em give 600.1, rounded
// to 600. Needs an open face; an em of 0 is treated as 1000.
int TFontFace::Scale(long Units) const {
  const long em = FT->Face->units_per_EM > 0 ? FT->Face->units_per_EM : 1000;
  return static_cast<int>(std::lround(static_cast<double>(Units) * 1000.0 / static_cast<double>(em)));
}

std::string TFontFace::PostScriptName() const {
  const char* name = FT_Get_Postscript_Name(FT->Face);
  return name != nullptr ? name : FMatch.Family;
}

bool TFontFace::IsFixedPitch() const { return FT_IS_FIXED_WIDTH(FT->Face); }
bool TFontFace::IsItalic() const { return (FT->Face->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }

unsigned TFontFace::GlyphIndex(char32_t Ch) const { return FT_Get_Char_Index(FT->Face, Ch); }

// Writes the cache although it is const, which is one reason an object must not be shared between
// threads. A glyph beyond the font's count has width 0.
int TFontFace::GlyphWidth(unsigned Glyph) const {
  if (Glyph >= FWidths.size()) return 0;
  std::int16_t& width = FWidths[Glyph];
  if (width < 0) {
    FT_Fixed advance = 0;
    // FT_LOAD_NO_SCALE gives the advance in font units, as Scale expects. A failed lookup is
    // cached as 0 and not tried again.
    if (FT_Get_Advance(FT->Face, Glyph, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
    width = static_cast<std::int16_t>(Scale(static_cast<long>(advance)));
  }
  return width;
}

// Reads the file again from disk, and returns no bytes when it cannot be opened. For a collection
// the bytes hold all its faces, not just the one at FaceIndex.
TBytes TFontFace::FileData() const {
  std::ifstream file(FMatch.FileName, std::ios::binary);
  if (!file) return {};
  return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace dvl

// Graphics values: colours, alignment, fonts, 24-bit bitmaps and pictures loaded from
// BMP, PNG, JPEG, GIF, ICO, WMF and EMF bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Classes.h"
#include "platform/Rtti.h"
#include "platform/Types.h"

namespace dvl {

class TStream;

// ---- Colours ----------------------------------------------------------------------------

// $00BBGGRR, or a system colour clSystemColor + index ($FF0000nn), or clNone/clDefault.
using TColor = std::int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);

inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;
inline constexpr TColor clGradientActiveCaption = clSystemColor | 27;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
inline constexpr TColor clMenuHighlight = clSystemColor | 29;
inline constexpr TColor clMenuBar = clSystemColor | 30;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// A system colour becomes its RGB value from a fixed table (the classic desktop
// defaults: clWindow white, clWindowText black, clBtnFace $F0F0F0 ...); every other
// value, clNone and clDefault included, is returned unchanged.
TColor ColorToRGB(TColor color);
// RGB parts of a colour value ($00BBGGRR) and the other way round.
inline constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}
inline constexpr std::uint8_t GetRValue(TColor c) { return static_cast<std::uint8_t>(c & 0xFF); }
inline constexpr std::uint8_t GetGValue(TColor c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
inline constexpr std::uint8_t GetBValue(TColor c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

// Names: "clRed" <-> clRed (ignoring case when reading). The named colours are the
// standard and system constants, clNone and clDefault (not clLtGray/clDkGray, which
// share their values with clSilver/clGray).
bool ColorToIdent(TColor color, std::string& ident);
bool IdentToColor(std::string_view ident, TColor& color);
// The name, else "$" and eight upper-case hex digits ("$00FF8000").
std::string ColorToString(TColor color);
// A name, or a number in decimal (also negative) or hex ("$00FF8000", "0x00FF8000").
// Raises EConvertError "'text' is not a valid integer value".
TColor StringToColor(std::string_view text);

// ---- Text attributes --------------------------------------------------------------------

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
DVL_ENUM_INFO(TAlignment, taLeftJustify, taRightJustify, taCenter)

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
DVL_ENUM_INFO(TFontStyle, fsBold, fsItalic, fsUnderline, fsStrikeOut)
// As a bit mask: 1 bold, 2 italic, 4 underline, 8 strike-out.
using TFontStyles = TSet<TFontStyle>;

enum TFontPitch : std::uint8_t { fpDefault, fpVariable, fpFixed };
DVL_ENUM_INFO(TFontPitch, fpDefault, fpVariable, fpFixed)

// Character sets of fonts, numbered as the host numbers them.
using TFontCharset = std::uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset SYMBOL_CHARSET = 2;
inline constexpr TFontCharset MAC_CHARSET = 77;
inline constexpr TFontCharset SHIFTJIS_CHARSET = 128;
inline constexpr TFontCharset HANGEUL_CHARSET = 129;
inline constexpr TFontCharset JOHAB_CHARSET = 130;
inline constexpr TFontCharset GB2312_CHARSET = 134;
inline constexpr TFontCharset CHINESEBIG5_CHARSET = 136;
inline constexpr TFontCharset GREEK_CHARSET = 161;
inline constexpr TFontCharset TURKISH_CHARSET = 162;
inline constexpr TFontCharset VIETNAMESE_CHARSET = 163;
inline constexpr TFontCharset HEBREW_CHARSET = 177;
inline constexpr TFontCharset ARABIC_CHARSET = 178;
inline constexpr TFontCharset BALTIC_CHARSET = 186;
inline constexpr TFontCharset RUSSIAN_CHARSET = 204;
inline constexpr TFontCharset THAI_CHARSET = 222;
inline constexpr TFontCharset EASTEUROPE_CHARSET = 238;
inline constexpr TFontCharset OEM_CHARSET = 255;

// (a * b) / c rounded to the nearest integer (halves away from zero); -1 when c is 0.
int MulDiv(int a, int b, int c);

// A font description. The size is kept as the host keeps it, as a height in pixels at
// 96 dots per inch: Height = -MulDiv(Size, 96, 72), Size = -MulDiv(Height, 72, 96).
class TFont : public TPersistent {
  DVL_PUBLISHED_CLASS(TFont, TPersistent)

 public:
  static constexpr int PixelsPerInch = 96;

  TFont() = default;

  const std::string& Name() const { return *FName; }
  void SetName(std::string_view name);
  int Size() const { return -MulDiv(FHeight, 72, PixelsPerInch); }
  void SetSize(int points) { SetHeight(-MulDiv(points, PixelsPerInch, 72)); }
  int Height() const { return FHeight; }
  void SetHeight(int height);
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles style);
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset charset);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch pitch);

  // From another TFont: every attribute, then one OnChange.
  void Assign(const TPersistent& src) override;
  // Name (exactly), height, colour, style, character set and pitch are equal.
  bool operator==(const TFont& other) const;

  // Called after an attribute changed.
  TNotifyEvent OnChange;

 protected:
  void Changed();

 private:
  // Names are kept once per process, so fonts compare their names as pointers.
  static const std::string* InternName(std::string_view name);
  static const std::string* DefaultName();
  const std::string* FName = DefaultName();
  int FHeight = -11;  // 8 points
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  TFontCharset FCharset = DEFAULT_CHARSET;
  TFontPitch FPitch = fpDefault;
};

// ---- Images -----------------------------------------------------------------------------

// An image with a size that can be read from and written to a stream.
class TGraphic : public TPersistent {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const = 0;
  // Replaces the image with the one at the stream's position (to its end).
  virtual void LoadFromStream(TStream& stream) = 0;
  virtual void SaveToStream(TStream& stream) const = 0;
};

// A 24-bit bitmap: rows top-down, each Width*3 bytes in blue, green, red order.
class TBitmap : public TGraphic {
 public:
  TBitmap() = default;
  TBitmap(int width, int height) { SetSize(width, height); }

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  bool Empty() const override { return FWidth == 0 || FHeight == 0; }
  // New pixels are white; raises EInvalidGraphic for negative or huge sizes.
  void SetSize(int width, int height);

  // Row y (0 = top) as Width*3 bytes B, G, R. Raises EListError for a bad row.
  std::uint8_t* ScanLine(int y);
  const std::uint8_t* ScanLine(int y) const;
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);  // system colours go through ColorToRGB

  // Any BMP, PNG, JPEG, GIF or ICO (decoded and flattened onto white).
  void LoadFromStream(TStream& stream) override;
  void LoadFromBytes(const std::uint8_t* data, std::size_t size);
  // Writes a BMP file.
  void SaveToStream(TStream& stream) const override;
  // The bytes of a 24-bit BMP file (bottom-up, rows padded to four bytes).
  TBytes SaveToBmp() const;
  // The bytes of a 24-bit PNG file.
  TBytes SaveToPng() const;

  void Assign(const TPersistent& src) override;
  bool operator==(const TBitmap& other) const;

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<std::uint8_t> FPixels;
};

// A Windows metafile (WMF or enhanced EMF) kept as its bytes; it is not rendered.
// Width and Height come from the header (pixels at 96 dpi; 0 when the header has none).
class TMetafile : public TGraphic {
 public:
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  bool Empty() const override { return FBytes.empty(); }
  bool Enhanced() const { return FEnhanced; }
  const TBytes& Bytes() const { return FBytes; }

  // Raises EInvalidGraphic when the bytes are not a WMF or EMF.
  void LoadFromStream(TStream& stream) override;
  void LoadFromBytes(TBytes bytes);
  void SaveToStream(TStream& stream) const override;
  void Assign(const TPersistent& src) override;

 private:
  TBytes FBytes;
  bool FEnhanced = false;
  int FWidth = 0;
  int FHeight = 0;
};

// The file format of a picture, found from its first bytes.
enum TImageFormat : std::uint8_t { ifUnknown, ifBMP, ifPNG, ifJPEG, ifGIF, ifICO, ifWMF, ifEMF };
DVL_ENUM_INFO(TImageFormat, ifUnknown, ifBMP, ifPNG, ifJPEG, ifGIF, ifICO, ifWMF, ifEMF)
TImageFormat DetectImageFormat(const std::uint8_t* data, std::size_t size);

// What a picture holds, as writers that name picture files distinguish it.
enum TGraphicKind : std::uint8_t { gkNone, gkBitmap, gkMetafile, gkIcon, gkOther };
DVL_ENUM_INFO(TGraphicKind, gkNone, gkBitmap, gkMetafile, gkIcon, gkOther)

// A picture of any supported format. Raster formats are decoded into a TBitmap (the
// Graphic) and also keep their original bytes, so writers can embed a PNG or JPEG as
// it is; metafiles are kept as bytes only (TMetafile).
class TPicture : public TPersistent {
 public:
  TPicture() = default;

  // Raise EInvalidGraphic naming what is wrong (unknown format, broken data) and leave
  // the picture unchanged; LoadFromFile raises EFOpenError for a missing file.
  void LoadFromFile(const std::string& fileName);
  void LoadFromStream(TStream& stream);
  void LoadFromBytes(const std::uint8_t* data, std::size_t size);
  void LoadFromBytes(const TBytes& bytes) { LoadFromBytes(bytes.data(), bytes.size()); }
  // The original bytes (a BMP for a bitmap assigned in code).
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const std::string& fileName) const;

  void Clear();
  bool Empty() const { return FGraphic == nullptr || FGraphic->Empty(); }
  // nullptr when empty; a TBitmap or a TMetafile otherwise.
  TGraphic* Graphic() const { return FGraphic.get(); }
  TGraphicKind Kind() const;
  TImageFormat Format() const { return FFormat; }
  // The bytes the picture was loaded from (empty for a bitmap assigned in code).
  const TBytes& OriginalBytes() const { return FBytes; }
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // The decoded pixels. Raises EInvalidGraphic for a metafile (not rendered) and for
  // an empty picture.
  const TBitmap& ToBitmap() const;
  TBytes SaveToBmp() const { return ToBitmap().SaveToBmp(); }
  TBytes SaveToPng() const { return ToBitmap().SaveToPng(); }

  // From a TPicture (a copy), a TBitmap or a TMetafile.
  void Assign(const TPersistent& src) override;
  TNotifyEvent OnChange;

 private:
  void Changed();
  TImageFormat FFormat = ifUnknown;
  TBytes FBytes;
  std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace dvl

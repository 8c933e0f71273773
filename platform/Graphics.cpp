/*
 * Converts colours, keeps fonts with change notification, and loads, converts and saves images.
 * Image bytes enter through the LoadFromBytes methods, where DetectImageFormat picks the route:
 * raster data goes through stb_image to RGBA, is flattened onto white and lands as blue-green-red
 * rows in a TBitmap, while WMF and EMF data stays as bytes with only its header read for a size.
 * TPicture holds either result beside its source bytes, so saving a loaded picture gives back the
 * original file. Loads work on local values and move them into the members last, so a failed
 * decode leaves the object as it was. Fonts share one locked, process-wide set of names.
 */
#include "platform/Graphics.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/Format.h"
#include "platform/OutputFiles.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace dvl {

// ---- Colours ------------------------------------------------------------------------------

namespace {

// RGB values of the system colours by index (the classic desktop defaults).
constexpr TColor kSystemColors[] = {
    0xC8C8C8,  // 0 scroll bar
    0x000000,  // 1 background
    0xD1B499,  // 2 active caption
    0xDBCDBF,  // 3 inactive caption
    0xF0F0F0,  // 4 menu
    0xFFFFFF,  // 5 window
    0x646464,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0x000000,  // 9 caption text
    0xB4B4B4,  // 10 active border
    0xFCF7F4,  // 11 inactive border
    0xABABAB,  // 12 application workspace
    0xD77800,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xF0F0F0,  // 15 button face
    0xA0A0A0,  // 16 button shadow
    0x6D6D6D,  // 17 gray text
    0x000000,  // 18 button text
    0x000000,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x696969,  // 21 3D dark shadow
    0xE3E3E3,  // 22 3D light
    0x000000,  // 23 info text
    0xE1FFFF,  // 24 info background
    0x000000,  // 25 (unused)
    0xCC6600,  // 26 hot light
    0xEAD1B9,  // 27 gradient active caption
    0xF2E4D7,  // 28 gradient inactive caption
    0xFF9933,  // 29 menu highlight
    0xF0F0F0,  // 30 menu bar
};

struct ColorIdent {
  TColor color;
  const char* name;
};

// Both lookups scan from the top, so a value listed twice would be named by its first entry.
constexpr ColorIdent kColorIdents[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"},
    {clMedGray, "clMedGray"}, {clActiveBorder, "clActiveBorder"},
    {clActiveCaption, "clActiveCaption"}, {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"}, {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"}, {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"}, {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"}, {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"}, {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"}, {clInfoBk, "clInfoBk"},
    {clInfoText, "clInfoText"}, {clMenu, "clMenu"}, {clMenuBar, "clMenuBar"},
    {clMenuHighlight, "clMenuHighlight"}, {clMenuText, "clMenuText"}, {clNone, "clNone"},
    {clScrollBar, "clScrollBar"}, {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"}, {clWindowFrame, "clWindowFrame"}, {clWindowText, "clWindowText"},
};

}  // namespace

TColor ColorToRGB(TColor color) {
  // System colours have the top bit set and are negative as 32-bit integers; clNone and clDefault
  // are positive and leave here too.
  if (color >= 0) return color;
  // The low byte is the table index: clWindow is $FF000005, so index 5 gives white. An index past
  // the table gives black.
  unsigned index = static_cast<std::uint32_t>(color) & 0xFF;
  return index < std::size(kSystemColors) ? kSystemColors[index] : 0;
}

// On false, ident keeps its old value.
bool ColorToIdent(TColor color, std::string& ident) {
  for (const auto& c : kColorIdents) {
    if (c.color == color) {
      ident = c.name;
      return true;
    }
  }
  return false;
}

bool IdentToColor(std::string_view ident, TColor& color) {
  for (const auto& c : kColorIdents) {
    if (SameText(ident, c.name)) {
      color = c.color;
      return true;
    }
  }
  return false;
}

std::string ColorToString(TColor color) {
  std::string ident;
  if (ColorToIdent(color, ident)) return ident;
  // The unsigned cast keeps the bit pattern of a negative colour: system index 25 has no name and
  // comes out as "$FF000019".
  return "$" + IntToHex(static_cast<std::uint32_t>(color), 8);
}

TColor StringToColor(std::string_view text) {
  TColor color = 0;
  // Names are tried first, so only text that is no known name reaches the number parser and can
  // raise its error.
  if (IdentToColor(text, color)) return color;
  return StrToInt(text);
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // The product is formed in 64 bits, since two ints can overflow 32.
  std::int64_t p = static_cast<std::int64_t>(a) * b;
  bool negative = (p < 0) != (c < 0);
  std::int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -static_cast<std::int64_t>(c) : c;
  // Rounding works on magnitudes, by adding half the divisor before dividing, and the sign is put
  // back afterwards; this makes it symmetric around zero. For 8 points, MulDiv(8, 96, 72) is (768
  // + 36) / 72 = 11, and back, (792 + 48) / 96 = 8.
  std::int64_t q = (ap + ac / 2) / ac;
  return static_cast<int>(negative ? -q : q);
}

// ---- TFont --------------------------------------------------------------------------------

DVL_PUBLISHED(TFont) {
  // The defaults listed here repeat the values a new TFont starts with (Size 8 is the initial
  // height of -11), so a change on one side needs the same change in the class.
  p.Int("Charset", &TFont::Charset, &TFont::SetCharset, DEFAULT_CHARSET);
  p.Color("Color", &TFont::Color, &TFont::SetColor, clWindowText);
  p.Int("Height", &TFont::Height, &TFont::SetHeight).NotStored();  // stored as Size
  p.Str("Name", &TFont::Name, &TFont::SetName, "MS Sans Serif");
  p.Enum("Pitch", &TFont::Pitch, &TFont::SetPitch, fpDefault);
  p.Int("Size", &TFont::Size, &TFont::SetSize, 8);
  p.Set("Style", &TFont::Style, &TFont::SetStyle, TFontStyles{});
}

void TFont::Changed() {
  if (OnChange) OnChange(this);
}

void TFont::SetName(std::string_view name) {
  // The text comparison comes first, so setting the current name takes no lock and sends no
  // notification.
  if (name.empty() || name == *FName) return;  // an empty name keeps the current one
  FName = InternName(name);
  Changed();
}

void TFont::SetHeight(int height) {
  // SetSize ends here as well, so a size that maps to the current height does not notify either.
  if (height == FHeight) return;
  FHeight = height;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == FColor) return;
  FColor = color;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == FStyle) return;
  FStyle = style;
  Changed();
}

void TFont::SetCharset(TFontCharset charset) {
  if (charset == FCharset) return;
  FCharset = charset;
  Changed();
}

void TFont::SetPitch(TFontPitch pitch) {
  if (pitch == FPitch) return;
  FPitch = pitch;
  Changed();
}

// Returns the one stored copy of a name. emplace yields the existing entry when the name is
// already there, so equal names give equal pointers, which operator== depends on. Entries are not
// removed, because any font may still point at them; the lock covers both the lookup and the
// insertion.
const std::string* TFont::InternName(std::string_view name) {
  static std::mutex mutex;
  static std::unordered_set<std::string> names;  // nodes stay put: the pointers stay valid
  const std::lock_guard<std::mutex> lock(mutex);
  return &*names.emplace(name).first;
}

// Interned once: fonts are made with it without taking the lock.
const std::string* TFont::DefaultName() {
  static const std::string* const name = InternName("MS Sans Serif");
  return name;
}

void TFont::Assign(const TPersistent& src) {
  auto* f = dynamic_cast<const TFont*>(&src);
  if (f == nullptr) {
    TPersistent::Assign(src);
    return;
  }
  // Assigning a font to itself sends no notification; assigning a different font with equal values
  // does.
  if (f == this) return;
  // The fields are copied directly instead of through the setters, which would notify once per
  // changed attribute. The OnChange handler is not copied: the target keeps its own.
  FName = f->FName;
  FHeight = f->FHeight;
  FColor = f->FColor;
  FStyle = f->FStyle;
  FCharset = f->FCharset;
  FPitch = f->FPitch;
  Changed();
}

bool TFont::operator==(const TFont& o) const {
  return FName == o.FName && FHeight == o.FHeight && FColor == o.FColor && FStyle == o.FStyle &&
         FCharset == o.FCharset && FPitch == o.FPitch;
}

// ---- Byte helpers -------------------------------------------------------------------------

namespace {

// These readers build little-endian values byte by byte, so the pointer needs no alignment. They
// check no length; the caller must know that the bytes are there.
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  // The bytes are widened to unsigned before shifting, because a top byte of 0x80 or more shifted
  // by 24 would not fit a signed int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }
std::int16_t I16(const std::uint8_t* p) { return static_cast<std::int16_t>(U16(p)); }

void Put16(TBytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(TBytes& b, std::uint32_t v) {
  // Low byte first: 54 is appended as 36 00 00 00 in hex.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Takes the bytes from the current position to the end, so whatever follows an image in the same
// stream is consumed with it.
TBytes ReadRest(TStream& stream) {
  std::string s = stream.ReadRemaining();
  return TBytes(s.begin(), s.end());
}

const char* FormatName(TImageFormat f) {
  switch (f) {
    case ifBMP: return "BMP";
    case ifPNG: return "PNG";
    case ifJPEG: return "JPEG";
    case ifGIF: return "GIF";
    case ifICO: return "ICO";
    case ifWMF: return "WMF";
    case ifEMF: return "EMF";
    default: return "unknown";
  }
}

[[noreturn]] void RaiseUnknownFormat() {
  throw EInvalidGraphic("Unknown picture format (not BMP, PNG, JPEG, GIF, ICO, WMF or EMF)");
}

}  // namespace

// Tells the format from the leading bytes alone; a match does not mean that the rest can be
// decoded. The length test stands first in each condition, so short or empty input reads nothing
// out of range and ends as ifUnknown.
TImageFormat DetectImageFormat(const std::uint8_t* d, std::size_t n) {
  static constexpr std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 8 && std::memcmp(d, png, 8) == 0) return ifPNG;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ifJPEG;
  if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return ifGIF;
  if (n >= 14 && d[0] == 'B' && d[1] == 'M') return ifBMP;
  // The count must be above zero, which DecodeIcon relies on when it picks a best entry.
  if (n >= 6 && U16(d) == 0 && (U16(d + 2) == 1 || U16(d + 2) == 2) && U16(d + 4) > 0) return ifICO;
  // The minimum length also covers the bounding box and units that TMetafile::LoadFromBytes reads
  // without a further check.
  if (n >= 22 && U32(d) == 0x9AC6CDD7u) return ifWMF;  // placeable metafile
  if (n >= 18 && (U16(d) == 1 || U16(d) == 2) && U16(d + 2) == 9 &&
      (U16(d + 4) == 0x0100 || U16(d + 4) == 0x0300))
    return ifWMF;
  // 88 bytes reach past the frame rectangle at offsets 24 to 39, which TMetafile::LoadFromBytes
  // reads next.
  if (n >= 88 && U32(d) == 1 && U32(d + 40) == 0x464D4520u) return ifEMF;  // " EMF"
  return ifUnknown;
}

// ---- TBitmap ------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;  // 128 M pixels, 384 MiB

// Decoded RGBA pixels flattened onto white, into a 24-bit bitmap.
void FromRgba(TBitmap& bmp, const std::uint8_t* rgba, int w, int h) {
  // The size is set before any row pointer is taken, since SetSize replaces the pixel buffer.
  bmp.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, src += 4) {
      unsigned a = src[3];
      // Mixes the channel with white by alpha, and the 127 rounds the division. Alpha 255 returns
      // c itself and alpha 0 returns 255; black at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
      auto blend = [a](unsigned c) { return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255); };
      // stb delivers red first, while the bitmap stores blue first.
      row[x * 3 + 0] = blend(src[2]);
      row[x * 3 + 1] = blend(src[1]);
      row[x * 3 + 2] = blend(src[0]);
    }
  }
}

// Owns a buffer allocated by stb and frees it on every way out, exceptions included. Pass it by
// reference: a copy would free the same buffer a second time.
struct StbImage {
  std::uint8_t* data = nullptr;
  int w = 0, h = 0;
  ~StbImage() { stbi_image_free(data); }
};

void DecodeWithStb(StbImage& img, const std::uint8_t* d, std::size_t n, const char* what) {
  // stb takes the length as an int, so a longer buffer would be cut short by the cast.
  if (n > static_cast<std::size_t>(INT_MAX)) throw EInvalidGraphic(std::string(what) + " picture too large");
  int comp = 0;
  // The dimensions are read from the header first, so an oversized image is refused before memory
  // for its pixels is allocated.
  if (stbi_info_from_memory(d, static_cast<int>(n), &img.w, &img.h, &comp) == 0 ||
      static_cast<std::int64_t>(img.w) * img.h > kMaxPixels)
    throw EInvalidGraphic(std::string("Cannot decode ") + what + " picture: " +
                          (stbi_failure_reason() ? stbi_failure_reason() : "too large"));
  // The final 4 asks for RGBA whatever the file holds, the layout FromRgba expects; comp only
  // reports the channel count of the file.
  img.data = stbi_load_from_memory(d, static_cast<int>(n), &img.w, &img.h, &comp, 4);
  if (img.data == nullptr)
    throw EInvalidGraphic(std::string("Cannot decode ") + what + " picture: " +
                          (stbi_failure_reason() ? stbi_failure_reason() : "unknown error"));
}

// An icon: the largest image of the directory, a PNG or a DIB (colour bits then a
// 1-bit transparency mask, the header's height counting both).
void DecodeIcon(TBitmap& bmp, const std::uint8_t* d, std::size_t n) {
  int count = U16(d + 4);
  // The directory is a 6-byte header and 16 bytes per entry, so three entries need 54 bytes. After
  // this check the loop can read them all.
  if (n < 6 + 16 * static_cast<std::size_t>(count)) throw EInvalidGraphic("Icon directory is truncated");
  int best = -1;
  std::int64_t bestArea = -1;
  int bestBits = -1;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* e = d + 6 + 16 * i;
    // The sizes are single bytes, and 0 stands for 256.
    int w = e[0] == 0 ? 256 : e[0], h = e[1] == 0 ? 256 : e[1];
    int bits = U16(e + 6);
    std::int64_t area = static_cast<std::int64_t>(w) * h;
    // Area decides first and the bits value breaks ties: 48 x 48 at 4 beats 32 x 32 at 32. On a
    // full tie the earlier entry stays. Starting from -1 lets the first entry always win, so best
    // is a valid index afterwards.
    if (area > bestArea || (area == bestArea && bits > bestBits)) {
      best = i;
      bestArea = area;
      bestBits = bits;
    }
  }
  const std::uint8_t* e = d + 6 + 16 * best;
  std::uint32_t size = U32(e + 8), offset = U32(e + 12);
  // The order matters: once offset is known to be within n, n - offset cannot wrap, while offset +
  // size could in 32 bits. The minimum of 40 covers the DIB header fields read below.
  if (offset > n || size > n - offset || size < 40) throw EInvalidGraphic("Icon image lies outside the file");
  const std::uint8_t* img = d + offset;
  // A PNG entry carries its own alpha and size, so neither the mask nor the directory size is used
  // for it.
  if (DetectImageFormat(img, size) == ifPNG) {
    StbImage png;
    DecodeWithStb(png, img, size, "PNG icon");
    FromRgba(bmp, png.data, png.w, png.h);
    return;
  }
  std::uint32_t hdr = U32(img);
  std::int32_t w = I32(img + 4), h2 = I32(img + 8);
  int bpp = U16(img + 14);
  std::uint32_t compression = U32(img + 16), clrUsed = U32(img + 32);
  // The upper limits keep the stride and size arithmetic below small.
  if (hdr < 40 || hdr > size || w <= 0 || w > 1024 || h2 <= 0 || h2 > 2048 || compression != 0)
    throw EInvalidGraphic("Unsupported icon image");
  // The stored height counts colour rows and mask rows together: 64 means a 32-row image.
  int h = h2 / 2;
  // Palette entries take 4 bytes, and a used count of 0 means the full palette: 1024 bytes at 8
  // bits per pixel, 64 at 4. Above 8 bits none is counted.
  std::uint32_t palette = bpp <= 8 ? 4 * (clrUsed != 0 ? clrUsed : (1u << bpp)) : 0;
  // DIB rows are padded to 32 bits. A width of 17 at 24 bits is 408 bits, which rounds up to 13
  // words or 52 bytes; its mask row takes 4 bytes.
  std::size_t xorStride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
  std::size_t maskStride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  std::size_t bitsStart = hdr + palette;
  // Only the colour bits are required. A missing or short mask is tolerated and skipped further
  // down.
  if (bitsStart + xorStride * h > size) throw EInvalidGraphic("Icon image is truncated");
  // A BMP file around the colour bits, with the height of the image alone.
  TBytes file;
  file.reserve(14 + size);
  file.push_back('B');
  file.push_back('M');
  Put32(file, static_cast<std::uint32_t>(14 + size));
  Put32(file, 0);
  Put32(file, static_cast<std::uint32_t>(14 + bitsStart));
  file.insert(file.end(), img, img + size);
  // The height field is at offset 8 of the DIB header, behind the 14-byte file header. Left at the
  // doubled value, it would make stb treat the mask as further image rows.
  std::uint8_t* heightField = file.data() + 14 + 8;
  for (int i = 0; i < 4; ++i) heightField[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(h) >> (8 * i));
  StbImage dib;
  DecodeWithStb(dib, file.data(), file.size(), "icon");
  // Without an alpha channel the mask marks the transparent pixels.
  std::size_t maskStart = bitsStart + xorStride * h;
  if (bpp < 32 && maskStart + maskStride * h <= size) {
    for (int y = 0; y < h; ++y) {
      // The decoded pixels are top-down, so row y takes its mask from row h - 1 - y.
      const std::uint8_t* mrow = img + maskStart + maskStride * (h - 1 - y);  // bottom-up
      // The highest bit of a mask byte is the leftmost pixel: x = 10 uses byte 1 shifted right by
      // 5. A set bit zeroes the alpha, which FromRgba then turns into white.
      for (int x = 0; x < w; ++x)
        if ((mrow[x / 8] >> (7 - x % 8)) & 1) dib.data[(static_cast<std::size_t>(y) * w + x) * 4 + 3] = 0;
    }
  }
  FromRgba(bmp, dib.data, dib.w, dib.h);
}

}  // namespace

void TBitmap::SetSize(int width, int height) {
  // The check uses a 64-bit product and runs before the allocation.
  if (width < 0 || height < 0 || static_cast<std::int64_t>(width) * height > kMaxPixels)
    throw EInvalidGraphic("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0xFF);
  // Keep the overlapping part of the old image.
  int cw = std::min(width, FWidth), ch = std::min(height, FHeight);
  // Rows are copied one at a time because the row length changes with the width. ScanLine still
  // sees the old buffer and size here, so this must come before the members are replaced. Going
  // from 4 x 4 to 2 x 6 keeps four rows of two pixels and leaves two white rows.
  for (int y = 0; y < ch; ++y)
    std::memcpy(&pixels[static_cast<std::size_t>(y) * width * 3], ScanLine(y), static_cast<std::size_t>(cw) * 3);
  // Row pointers obtained from ScanLine before this are no longer valid.
  FPixels = std::move(pixels);
  FWidth = width;
  FHeight = height;
}

std::uint8_t* TBitmap::ScanLine(int y) {
  return const_cast<std::uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(y));
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= FHeight) throw EListError("Scan line index out of range (" + std::to_string(y) + ")");
  // Rows in memory have no padding, unlike those in a BMP file: at width 5, row 2 starts at byte
  // 30.
  return FPixels.data() + static_cast<std::size_t>(y) * FWidth * 3;
}

TColor TBitmap::Pixel(int x, int y) const {
  // x is checked here and y by ScanLine. Without this test, x equal to the width would silently
  // hit the first pixel of the next row.
  if (x < 0 || x >= FWidth) throw EListError("Pixel index out of range (" + std::to_string(x) + ")");
  const std::uint8_t* p = ScanLine(y) + x * 3;
  return RGB(p[2], p[1], p[0]);
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  if (x < 0 || x >= FWidth) throw EListError("Pixel index out of range (" + std::to_string(x) + ")");
  // ColorToRGB passes clNone and clDefault through, and only their low 24 bits are stored: clNone
  // becomes white and clDefault black.
  TColor rgb = ColorToRGB(color);
  std::uint8_t* p = ScanLine(y) + x * 3;
  p[0] = GetBValue(rgb);
  p[1] = GetGValue(rgb);
  p[2] = GetRValue(rgb);
}

void TBitmap::LoadFromStream(TStream& stream) {
  TBytes bytes = ReadRest(stream);
  LoadFromBytes(bytes.data(), bytes.size());
}

void TBitmap::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
  TImageFormat format = DetectImageFormat(data, size);
  TBitmap decoded;
  switch (format) {
    case ifBMP:
    case ifPNG:
    case ifJPEG:
    case ifGIF: {
      StbImage img;
      // For an animated GIF this gives the first frame.
      DecodeWithStb(img, data, size, FormatName(format));
      FromRgba(decoded, img.data, img.w, img.h);
      break;
    }
    case ifICO:
      DecodeIcon(decoded, data, size);
      break;
    case ifWMF:
    case ifEMF:
      throw EInvalidGraphic(std::string("A ") + FormatName(format) + " metafile cannot be loaded into a bitmap");
    default:
      RaiseUnknownFormat();
  }
  // Reached only after a successful decode, so the pixels and both dimensions change together.
  FPixels = std::move(decoded.FPixels);
  FWidth = decoded.FWidth;
  FHeight = decoded.FHeight;
}

void TBitmap::SaveToStream(TStream& stream) const {
  TBytes b = SaveToBmp();
  stream.WriteBuffer(b.data(), static_cast<std::int64_t>(b.size()));
}

TBytes TBitmap::SaveToBmp() const {
  if (Empty()) throw EInvalidGraphic("Cannot save an empty bitmap");
  // Rounds the row up to a multiple of four: width 5 gives 15 bytes, stored as 16.
  std::size_t stride = (static_cast<std::size_t>(FWidth) * 3 + 3) & ~std::size_t{3};
  std::size_t imageSize = stride * FHeight;
  TBytes b;
  // 54 is the 14-byte file header plus the 40-byte info header, and therefore also the offset of
  // the pixels written below.
  b.reserve(54 + imageSize);
  b.push_back('B');
  b.push_back('M');
  Put32(b, static_cast<std::uint32_t>(54 + imageSize));
  Put32(b, 0);
  Put32(b, 54);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(FWidth));
  Put32(b, static_cast<std::uint32_t>(FHeight));  // positive: rows bottom-up
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);  // BI_RGB
  Put32(b, static_cast<std::uint32_t>(imageSize));
  Put32(b, 3780);  // 96 dpi in pixels per metre
  Put32(b, 3780);
  Put32(b, 0);
  Put32(b, 0);
  // The last row goes first, to match the positive height in the header.
  for (int y = FHeight - 1; y >= 0; --y) {
    const std::uint8_t* row = ScanLine(y);
    b.insert(b.end(), row, row + static_cast<std::size_t>(FWidth) * 3);
    // Zero bytes fill the row up to the stride; nothing is added when the row length is already a
    // multiple of four.
    b.resize(b.size() + (stride - static_cast<std::size_t>(FWidth) * 3), 0);
  }
  return b;
}

TBytes TBitmap::SaveToPng() const {
  if (Empty()) throw EInvalidGraphic("Cannot save an empty bitmap");
  // The encoder wants red first, so the channels are swapped in a copy and the bitmap itself stays
  // untouched.
  std::vector<std::uint8_t> rgb(FPixels.size());
  for (std::size_t i = 0; i < FPixels.size(); i += 3) {
    rgb[i] = FPixels[i + 2];
    rgb[i + 1] = FPixels[i + 1];
    rgb[i + 2] = FPixels[i];
  }
  TBytes out;
  // The encoder hands over its output through this callback, with out as the context. The lambda
  // captures nothing, which is what lets it convert to the plain function pointer stb takes.
  auto sink = [](void* ctx, void* data, int size) {
    auto* o = static_cast<TBytes*>(ctx);
    auto* p = static_cast<std::uint8_t*>(data);
    o->insert(o->end(), p, p + size);
  };
  if (stbi_write_png_to_func(sink, &out, FWidth, FHeight, 3, rgb.data(), FWidth * 3) == 0)
    throw EInvalidGraphic("Cannot encode the bitmap as PNG");
  return out;
}

void TBitmap::Assign(const TPersistent& src) {
  if (auto* b = dynamic_cast<const TBitmap*>(&src)) {
    if (b == this) return;
    FPixels = b->FPixels;
    FWidth = b->FWidth;
    FHeight = b->FHeight;
    return;
  }
  if (auto* pic = dynamic_cast<const TPicture*>(&src)) {
    if (pic->Empty()) {
      SetSize(0, 0);
      return;
    }
    // For a picture holding a metafile ToBitmap throws before anything here has changed. Otherwise
    // the call recurses once into the TBitmap branch, whose self test also covers a picture that
    // owns this very bitmap.
    Assign(pic->ToBitmap());
    return;
  }
  TPersistent::Assign(src);
}

bool TBitmap::operator==(const TBitmap& o) const {
  // The sizes must be compared as well: 2 x 3 and 3 x 2 bitmaps both hold 18 bytes.
  return FWidth == o.FWidth && FHeight == o.FHeight && FPixels == o.FPixels;
}

// ---- TMetafile ----------------------------------------------------------------------------

void TMetafile::LoadFromStream(TStream& stream) { LoadFromBytes(ReadRest(stream)); }

void TMetafile::LoadFromBytes(TBytes bytes) {
  // d points into bytes, so the header has to be read before bytes is moved into the member.
  const std::uint8_t* d = bytes.data();
  TImageFormat format = DetectImageFormat(d, bytes.size());
  int w = 0, h = 0;
  if (format == ifEMF) {
    // rclFrame, in hundredths of a millimetre.
    std::int64_t fw = static_cast<std::int64_t>(I32(d + 32)) - I32(d + 24);
    std::int64_t fh = static_cast<std::int64_t>(I32(d + 36)) - I32(d + 28);
    // An inch is 2540 hundredths of a millimetre, and 1270 is half of that for rounding: a frame
    // 5080 wide gives (487680 + 1270) / 2540 = 192 pixels. A reversed frame would be negative and
    // is clamped to 0.
    w = static_cast<int>(std::clamp<std::int64_t>((fw * 96 + 1270) / 2540, 0, INT_MAX));
    h = static_cast<int>(std::clamp<std::int64_t>((fh * 96 + 1270) / 2540, 0, INT_MAX));
  } else if (format == ifWMF) {
    // A WMF without the placeable header gives no size here and keeps 0 x 0, though its bytes are
    // still accepted.
    if (U32(d) == 0x9AC6CDD7u) {
      // Placeable header: bounding box in logical units and the units per inch.
      int inch = U16(d + 14);
      if (inch > 0) {
        // The edges are signed 16-bit values, so the box may start below zero. A box 1000 units
        // wide at 1440 units per inch gives 67 pixels; a reversed one gives 0.
        w = std::max(0, MulDiv(I16(d + 10) - I16(d + 6), 96, inch));
        h = std::max(0, MulDiv(I16(d + 12) - I16(d + 8), 96, inch));
      }
    }
  } else {
    throw EInvalidGraphic(std::string("Not a metafile (") + FormatName(format) + ")");
  }
  FBytes = std::move(bytes);
  FEnhanced = format == ifEMF;
  FWidth = w;
  FHeight = h;
}

void TMetafile::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(FBytes.data(), static_cast<std::int64_t>(FBytes.size()));
}

void TMetafile::Assign(const TPersistent& src) {
  if (auto* m = dynamic_cast<const TMetafile*>(&src)) {
    FBytes = m->FBytes;
    FEnhanced = m->FEnhanced;
    FWidth = m->FWidth;
    FHeight = m->FHeight;
    return;
  }
  TPersistent::Assign(src);
}

// ---- TPicture -----------------------------------------------------------------------------

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

void TPicture::LoadFromFile(const std::string& fileName) {
  TMemoryStream m;
  m.LoadFromFile(fileName);
  // Opening and reading happen outside the try, so file errors pass through unchanged; only format
  // and decoding errors get the file name appended.
  try {
    LoadFromBytes(m.Memory(), static_cast<std::size_t>(m.Size()));
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic(e.Message() + ": " + fileName);
  }
}

void TPicture::LoadFromStream(TStream& stream) {
  TBytes bytes = ReadRest(stream);
  LoadFromBytes(bytes.data(), bytes.size());
}

void TPicture::LoadFromBytes(const std::uint8_t* data, std::size_t size) {
  TImageFormat format = DetectImageFormat(data, size);
  if (format == ifUnknown) RaiseUnknownFormat();
  // The bytes are copied before anything is replaced, so data may point into this picture's own
  // OriginalBytes.
  TBytes bytes(data, data + size);
  std::unique_ptr<TGraphic> graphic;
  if (format == ifWMF || format == ifEMF) {
    auto meta = std::make_unique<TMetafile>();
    // The metafile receives a copy of its own, because the picture keeps the bytes too.
    meta->LoadFromBytes(bytes);
    graphic = std::move(meta);
  } else {
    auto bmp = std::make_unique<TBitmap>();
    bmp->LoadFromBytes(data, size);
    graphic = std::move(bmp);
  }
  // Nothing is stored before decoding has succeeded, and OnChange runs last so that the handler
  // sees the complete new picture.
  FFormat = format;
  FBytes = std::move(bytes);
  FGraphic = std::move(graphic);
  Changed();
}

void TPicture::SaveToStream(TStream& stream) const {
  // The original bytes take precedence over the graphic, which keeps a loaded JPEG from being
  // re-encoded. Only a bitmap assigned in code has no bytes and is written as a BMP; a picture
  // with neither writes nothing.
  if (!FBytes.empty())
    stream.WriteBuffer(FBytes.data(), static_cast<std::int64_t>(FBytes.size()));
  else if (FGraphic)
    FGraphic->SaveToStream(stream);
}

void TPicture::SaveToFile(const std::string& fileName) const {
  // The content is assembled in memory first, so an encoding error is raised before the file is
  // written.
  TMemoryStream bytes;
  SaveToStream(bytes);
  WriteWholeFile(fileName, bytes.View());
}

void TPicture::Clear() {
  FFormat = ifUnknown;
  FBytes.clear();
  FGraphic.reset();
  // Handlers are called even when the picture was already empty.
  Changed();
}

TGraphicKind TPicture::Kind() const {
  // A raster graphic is a TBitmap whatever its source, so the kind has to come from the remembered
  // format and not from the object's type.
  if (!FGraphic) return gkNone;
  switch (FFormat) {
    case ifWMF:
    case ifEMF: return gkMetafile;
    case ifICO: return gkIcon;
    case ifPNG:
    case ifJPEG:
    case ifGIF: return gkOther;
    default: return gkBitmap;
  }
}

// The reference points into the picture and ends with the next load, Assign or Clear.
const TBitmap& TPicture::ToBitmap() const {
  auto* bmp = dynamic_cast<const TBitmap*>(FGraphic.get());
  if (bmp == nullptr) {
    if (FGraphic) throw EInvalidGraphic("Metafiles are not rendered into bitmaps");
    throw EInvalidGraphic("The picture is empty");
  }
  return *bmp;
}

void TPicture::Assign(const TPersistent& src) {
  if (auto* p = dynamic_cast<const TPicture*>(&src)) {
    if (p == this) return;
    // The copy is finished before any member changes, so a failure while copying leaves this
    // picture intact. It stays null when the source has no graphic, which makes this picture empty
    // as well.
    std::unique_ptr<TGraphic> copy;
    if (auto* b = dynamic_cast<const TBitmap*>(p->FGraphic.get())) {
      copy = std::make_unique<TBitmap>();
      copy->Assign(*b);
    } else if (auto* m = dynamic_cast<const TMetafile*>(p->FGraphic.get())) {
      copy = std::make_unique<TMetafile>();
      copy->Assign(*m);
    }
    FFormat = p->FFormat;
    FBytes = p->FBytes;
    FGraphic = std::move(copy);
    Changed();
  } else if (auto* b = dynamic_cast<const TBitmap*>(&src)) {
    // Copying first also allows the source to be the bitmap this picture already owns, which is
    // destroyed when FGraphic is replaced.
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*b);
    FFormat = ifBMP;
    // Without this, SaveToStream would go on writing the bytes of the previous picture.
    FBytes.clear();
    FGraphic = std::move(copy);
    Changed();
  } else if (auto* m = dynamic_cast<const TMetafile*>(&src)) {
    auto copy = std::make_unique<TMetafile>();
    copy->Assign(*m);
    // The metafile object records only whether it is enhanced, so the format is derived from that
    // flag.
    FFormat = m->Enhanced() ? ifEMF : ifWMF;
    FBytes = m->Bytes();
    FGraphic = std::move(copy);
    Changed();
  } else {
    TPersistent::Assign(src);
  }
}

}  // namespace dvl

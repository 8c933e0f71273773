// Builds the bundled sample database: generate_sample SCHEMA.sql OUTPUT.db
//
// Everything comes from one fixed-seed generator, so every build makes the same rows. The
// rows carry every kind of value the writers must handle: integers, floats, currency
// amounts, dates, times, date-times, Booleans, memos, pictures, NULLs, and texts with quotes,
// separators, line breaks and non-ASCII letters.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The special names in Generate are placed by customer id, so this count also decides how many of
// them appear. Id 91 takes the twelfth and last one, so fewer than 91 customers would drop some.
constexpr int kCustomers = 100;
constexpr int kProducts = 50;
constexpr int kOrders = 1000;
// Must lie between kOrders and 9 * kOrders, here 1000 to 9000, because an order holds one to nine
// items. Outside that span the loop in Generate that adjusts the item counts could never reach the
// total and would not end.
constexpr int kItems = 5000;
constexpr int kCustomersWithOrders = 95;  // the last five have none (empty detail levels)

// splitmix64: small, fast and the same on every platform (unlike the standard distributions).
class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : FState(seed) {}
  // The state moves on by a fixed step and the mixing works on a copy, so the result never feeds
  // back into the state. Unsigned overflow wraps modulo 2^64, which the algorithm relies on.
  std::uint64_t Next() {
    std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Both ends are included: Range(1, 9) takes the remainder modulo 9, 0 to 8, and adds 1. hi must
  // not be below lo; with hi = lo - 1 the divisor would be zero.
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  // Chance(15) is true for the draws 1 to 15 out of 1 to 100. 0 is never true and 100 always is,
  // but a number is drawn in either case.
  bool Chance(int percent) { return Range(1, 100) <= percent; }
  // Returns a reference into the array and uses one draw. When a braced list is passed, the array
  // is a temporary that lives until the end of the full expression, so the caller must copy the
  // value at once, as Generate does with the discount.
  template <class T, std::size_t N>
  const T& Pick(const T (&items)[N]) { return items[Next() % N]; }

 private:
  std::uint64_t FState;
};

// --- dates ------------------------------------------------------------------------------

struct TYmd { int y, m, d; };

// Days since 1970-01-01 <-> civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before. That puts
  // the leap day at the very end of the year, where it shifts no other month.
  y -= m <= 2;
  // An era is 400 years or 146097 days, after which the calendar repeats. The -399 makes the
  // division round down for negative years, since C++ rounds toward zero.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Day of the year with 1 March as 0. The term (153 * month + 2) / 5 gives the days before a
  // month counted from March: 0 for March, 31 for April, 61 for May.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 on this scale. For that date y becomes 1969, era 4, yoe
  // 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, by the same eras and March-based years. Day 0 gives era 4, doe 135080,
// yoe 369, doy 306 and mp 10, which is 1 January, and the year is raised by one to 1970.
TYmd CivilFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Takes the leap days out of doe before dividing by 365: one per 1460 days is removed, one per
  // 36524 days is put back, and the last term keeps the final day of the era in year 399 instead
  // of 400.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// Year first and zero-padded, so for four-digit years the text sorts in date order. The database
// receives its dates as this text.
std::string DateText(long days) {
  const TYmd c = CivilFromDays(days);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.y, c.m, c.d);
  return buf;
}

// Expects a second of the day, 0 to 86399. 30000 gives 08:20:00: 30000 / 3600 is 8, and 500
// minutes modulo 60 is 20.
std::string TimeText(int seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf;
}

// --- pictures ---------------------------------------------------------------------------

// 5x7 capitals, one byte per row, bit 4 the leftmost pixel.
const std::uint8_t kGlyphs[26][7] = {
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
};

// Writes the low byte first whatever the byte order of the machine. The BMP file size 3126, or
// 0x0C36, becomes 36 0C 00 00. bytes may be at most 4, because a shift by 32 or more is undefined
// for this type.
void PutLE(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 32x32 24-bit BMP file: a tile in the given colour with the letter in white (a plain
// white square for letters outside A-Z).
std::string InitialTileBmp(char letter, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  constexpr int W = 32, H = 32, Scale = 4;
  // BMP rows must be padded to a multiple of 4 bytes. 32 * 3 = 96 needs no padding, but another
  // width could, and the offset in set and the data size would then have to allow for it.
  constexpr int RowBytes = W * 3;  // already a multiple of 4
  std::vector<std::uint8_t> px(static_cast<std::size_t>(RowBytes) * H);
  auto set = [&](int x, int y, std::uint8_t rr, std::uint8_t gg, std::uint8_t bb) {
    // Row 0 of the picture is stored last, so pixel (0, 0) lands at byte 31 * 96 = 2976. x and y
    // are not checked; the loops below keep them within 0 to 31.
    std::uint8_t* p = &px[static_cast<std::size_t>((H - 1 - y) * RowBytes + x * 3)];  // bottom-up
    // 24-bit BMP pixels are stored blue, green, red.
    p[0] = bb; p[1] = gg; p[2] = rr;
  };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool border = x == 0 || y == 0 || x == W - 1 || y == H - 1;
      if (border) set(x, y, r / 2, g / 2, b / 2); else set(x, y, r, g, b);
    }
  // Centres the glyph: 5 * 4 = 20 pixels wide gives gx = 6, and 7 * 4 = 28 high gives gy = 2. It
  // covers x 6 to 25 and y 2 to 29, so it never touches the one-pixel border.
  const int gx = (W - 5 * Scale) / 2, gy = (H - 7 * Scale) / 2;
  const bool known = letter >= 'A' && letter <= 'Z';
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 5; ++col) {
      // known is tested first, so the table is not indexed with a letter outside A-Z. The fallback
      // fills rows 1 to 5 and columns 1 to 3 of the grid, a block 12 pixels wide and 20 high.
      const bool on = known ? (kGlyphs[letter - 'A'][row] >> (4 - col)) & 1 : (row > 0 && row < 6 && col > 0 && col < 4);
      if (!on) continue;
      for (int dy = 0; dy < Scale; ++dy)
        for (int dx = 0; dx < Scale; ++dx) set(gx + col * Scale + dx, gy + row * Scale + dy, 255, 255, 255);
    }
  std::string out = "BM";
  const std::uint32_t dataSize = static_cast<std::uint32_t>(px.size());
  // The fields from here to the pixel data must keep this order and these widths. The file header
  // takes 14 bytes with the "BM" mark and the info header 40, hence the 54, which is also the
  // offset of the pixels. The whole file has 54 + 3072 = 3126 bytes.
  PutLE(out, 54 + dataSize, 4);
  PutLE(out, 0, 4);
  PutLE(out, 54, 4);
  PutLE(out, 40, 4);  // BITMAPINFOHEADER
  PutLE(out, W, 4);
  // A positive height tells readers that the rows run from bottom to top, which matches the offset
  // used in set.
  PutLE(out, H, 4);
  PutLE(out, 1, 2);
  PutLE(out, 24, 2);
  PutLE(out, 0, 4);  // BI_RGB
  PutLE(out, dataSize, 4);
  PutLE(out, 2835, 4);  // 72 dpi
  PutLE(out, 2835, 4);
  PutLE(out, 0, 4);
  PutLE(out, 0, 4);
  out.append(reinterpret_cast<const char*>(px.data()), px.size());
  return out;
}

// --- database ---------------------------------------------------------------------------

class TDb {
 public:
  explicit TDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &FDb) != SQLITE_OK) Fail("open " + path);
  }
  // SQLite refuses to close a connection that still has open statements. The TInsert objects are
  // locals of Generate, so they are finalized before this runs, also when an exception unwinds.
  ~TDb() { sqlite3_close(FDb); }
  // sqlite3_exec accepts several statements separated by semicolons, which is how main passes the
  // whole schema in one call. The error text is allocated by SQLite, so it is copied and freed
  // before the throw. The quoted SQL is cut at 200 bytes to keep the message short.
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown error";
      sqlite3_free(err);
      throw std::runtime_error(msg + " in: " + sql.substr(0, 200));
    }
  }
  sqlite3* Handle() const { return FDb; }
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(FDb));
  }

 private:
  sqlite3* FDb = nullptr;
};

// One prepared INSERT; Set* bind the next parameter, Row() runs it.
class TInsert {
 public:
  // Keeps a reference to db, which must outlive this object. If preparing fails, SQLite leaves the
  // statement null, so there is nothing to finalize although the destructor does not run after a
  // throwing constructor.
  TInsert(TDb& db, const std::string& sql) : FDb(db) {
    if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &FStmt, nullptr) != SQLITE_OK) db.Fail(sql);
  }
  ~TInsert() { sqlite3_finalize(FStmt); }
  // SQLite numbers parameters from 1, so the index is raised before it is used. Values therefore
  // go in by position, and the calls must follow the column order of the table. One value too many
  // is rejected by SQLite and raised by Check.
  TInsert& Int(std::int64_t v) { Check(sqlite3_bind_int64(FStmt, ++FIndex, v)); return *this; }
  TInsert& Real(double v) { Check(sqlite3_bind_double(FStmt, ++FIndex, v)); return *this; }
  TInsert& Text(const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. Many arguments are temporaries
    // such as DateText(...), gone by the time Row runs. The explicit length also keeps any zero
    // bytes, which Blob needs for the pictures.
    Check(sqlite3_bind_text(FStmt, ++FIndex, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  TInsert& Blob(const std::string& v) {
    Check(sqlite3_bind_blob(FStmt, ++FIndex, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  TInsert& Null() { Check(sqlite3_bind_null(FStmt, ++FIndex)); return *this; }
  // v is computed by the caller even when NULL is stored, so random numbers drawn inside the
  // argument are used up either way.
  TInsert& TextOrNull(bool isNull, const std::string& v) { return isNull ? Null() : Text(v); }
  // A statement must be reset before values can be bound to it again. A reset keeps the old
  // bindings, so they are cleared too: a parameter left out in the next row becomes NULL instead
  // of repeating this row's value.
  void Row() {
    if (sqlite3_step(FStmt) != SQLITE_DONE) FDb.Fail("insert");
    sqlite3_reset(FStmt);
    sqlite3_clear_bindings(FStmt);
    FIndex = 0;
  }

 private:
  void Check(int rc) { if (rc != SQLITE_OK) FDb.Fail("bind"); }
  TDb& FDb;
  sqlite3_stmt* FStmt = nullptr;
  int FIndex = 0;
};

const char* const kCompanyFirst[] = {"Alpine", "Baltic", "Coastal", "Delta", "Eastern", "Falcon", "Granite",
                                     "Harbor", "Iron", "Jade", "Kestrel", "Lunar", "Meridian", "Northern",
                                     "Orchid", "Pioneer", "Quartz", "Riverside", "Summit", "Trident",
                                     "Union", "Valley", "Western", "Yellowstone", "Zenith"};
const char* const kCompanySecond[] = {"Traders", "Supplies", "Logistics", "Foods", "Textiles", "Systems",
                                      "Imports", "Hardware", "Books", "Electronics"};
const char* const kCompanyForm[] = {"Ltd.", "Inc.", "GmbH", "S.A.", "& Co.", "AG", "LLC"};
// Names that test what writers must escape or encode; they replace some generated names.
const char* const kSpecialCompanies[] = {
    "Café \"Le Rêve\"",          "O'Brien, Smith; and Partners", "Müller & Söhne GmbH",
    "Großhandel Weiß KG",        "Жуков и партнёры",             "中华贸易有限公司",
    "Smile Shop 😀",             "Tab\tSeparated Goods",         "<Angle> & \"Brackets\" Ltd.",
    "Pipe|Line; Comma, Corp.",   "Ærø Fisk ApS",                 "Ünal Dış Ticaret",
};
const char* const kFirstNames[] = {"Anna", "Bernd", "Chloé", "Dmitri", "Elena", "François", "Günter", "Hiro",
                                   "Ingrid", "José", "Katarzyna", "Lars", "María", "Nikolai", "Olivia", "Pierre",
                                   "Renée", "Søren", "Tomás", "Zoë", "Ли", "Ольга"};
const char* const kLastNames[] = {"Adams", "Bauer", "Castro", "Dubois", "Eriksson", "Fischer", "García",
                                  "Hoffmann", "Ivanov", "Jensen", "Kowalski", "Lambert", "Meyer", "Nakamura",
                                  "O'Neill", "Petrov", "Quinn", "Rossi", "Schröder", "Torres", "Wang", "Straße"};
const char* const kCities[] = {"Berlin", "München", "Zürich", "Paris", "Lyon", "Madrid", "London", "Dublin",
                               "København", "Москва", "北京", "New York", "São Paulo", "Kraków", "Reykjavík"};
// Parallel to kCities: Generate reads both with one index, so index 4 is Lyon and France. The two
// lists must keep the same length and order, which is why some countries appear twice.
const char* const kCountries[] = {"Germany", "Germany", "Switzerland", "France", "France", "Spain", "UK",
                                  "Ireland", "Denmark", "Russia", "China", "USA", "Brazil", "Poland", "Iceland"};
const char* const kStreets[] = {"Hauptstraße", "Rue de la Paix", "Main Street", "Calle Mayor", "Baker Street",
                                "Königsallee", "Nørregade", "Тверская улица", "Long Lane", "Elm Road"};
const char* const kNotes[] = {
    "Prefers delivery before noon.",
    "Contact via e-mail only; phone calls are \"not welcome\".",
    "Line one\r\nLine two\r\nLine three",
    "Pays on time, asks for 2% discount, wants invoices in PDF, CSV and XML.",
    "Große Bestellungen im Dezember — bitte früh planen.",
    "Клиент с 2015 года.",
    "VIP 😀 — send a card at New Year.",
    "Tab\tinside, semicolon; comma, pipe | and a backslash \\ too.",
    "Uses <b>HTML</b> & other markup in notes.",
    "Multi-line with a blank line:\n\nand LF only.",
};
const char* const kCategories[] = {"Beverages", "Condiments", "Confections", "Dairy", "Grains", "Meat/Poultry",
                                   "Produce", "Seafood", "Hardware", "Books"};
const char* const kProductAdj[] = {"Organic", "Classic", "Premium", "Spicy", "Smoked", "Fresh", "Dark",
                                   "Golden", "Wild", "Crispy"};
const char* const kProductNoun[] = {"Coffee", "Tea", "Mustard", "Chocolate", "Cheese", "Rice", "Sausage",
                                    "Apples", "Salmon", "Bolts", "Novel"};
const char* const kSpecialProducts[] = {"Crème brûlée \"Deluxe\"", "Käse, gerieben; 200 g", "Пельмени",
                                        "绿茶 (green tea)", "Pizza 🍕 Margherita", "12\" Nails, 1/2 lb"};
const char* const kShipVia[] = {"Speedy Express", "United Package", "Federal Shipping", "Bahn & Co."};
const char* const kComments[] = {"Leave at the door", "Call before delivery", "Gift wrap, please",
                                 "Rush order!", "Deliver to \"Warehouse B\"", "Rechnung an Frau Müller",
                                 "Fragile; handle with care, please", "Second line\r\nof comment"};

// Finds the first ASCII capital, not the first letter. Bytes of non-ASCII characters in UTF-8
// never match, so "Ünal Dış Ticaret" gives D and a Cyrillic or Chinese name gives "?". The result
// is never empty, which Generate needs when it takes element 0.
std::string Initials(const std::string& s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return std::string(1, c);
  return "?";
}

void Generate(TDb& db) {
  // One generator serves all the tables in turn. An extra or missing draw anywhere, even in a
  // customer row, therefore changes every value drawn after it, including those of products and
  // orders.
  TRandom rnd(0x5EED2024DA7Aull);
  const long epochStart = DaysFromCivil(2015, 1, 1);
  const long epochEnd = DaysFromCivil(2024, 12, 31);

  // No column names are given, so the number and order of the placeholders must match the table in
  // the schema file. The same holds for the other three INSERT statements.
  TInsert cust(db,
               "INSERT INTO customers VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  for (int id = 1; id <= kCustomers; ++id) {
    std::string company;
    // Picks ids 3, 11, 19 and so on, where id / 8 counts 0, 1, 2. Id 91 takes entry 11, the last;
    // id 99 would need entry 12, so the bound sends it to a generated name.
    if (id % 8 == 3 && (id / 8) < static_cast<int>(std::size(kSpecialCompanies)))
      company = kSpecialCompanies[id / 8];
    else
      company = std::string(rnd.Pick(kCompanyFirst)) + " " + rnd.Pick(kCompanySecond) + " " + rnd.Pick(kCompanyForm);
    const std::string contact = std::string(rnd.Pick(kFirstNames)) + " " + rnd.Pick(kLastNames);
    const int city = rnd.Range(0, static_cast<int>(std::size(kCities)) - 1);
    const std::string street = std::string(rnd.Pick(kStreets)) + " " + std::to_string(rnd.Range(1, 250));
    char phone[32];
    std::snprintf(phone, sizeof phone, "+%d %03d %04d-%02d", rnd.Range(1, 99), rnd.Range(10, 999),
                  rnd.Range(0, 9999), rnd.Range(0, 99));
    std::string email = "info" + std::to_string(id) + "@example.com";
    // Stops 400 days before the end of the period, so that lastDay below, drawn from since onward,
    // has at least that long a span to fall in.
    const long since = rnd.Range(static_cast<int>(epochStart), static_cast<int>(epochEnd) - 400);
    // Dividing by 60 and multiplying again drops the seconds: 30059 becomes 30000, or 08:20:00.
    const int callTime = rnd.Range(8 * 3600, 17 * 3600) / 60 * 60;
    const long lastDay = rnd.Range(static_cast<int>(since), static_cast<int>(epochEnd));
    const int lastSecond = rnd.Range(0, 86399);
    // Steps of 500.00 plus up to 99 cents, so the amount runs from 0.00 to 100000.99.
    const std::int64_t creditCents = static_cast<std::int64_t>(rnd.Range(0, 200)) * 50000 + rnd.Range(0, 99);
    const double discount = rnd.Range(0, 20) / 100.0;
    const bool active = !rnd.Chance(15);
    const std::string picture =
        InitialTileBmp(Initials(company)[0], static_cast<std::uint8_t>(rnd.Range(40, 200)),
                       static_cast<std::uint8_t>(rnd.Range(40, 200)), static_cast<std::uint8_t>(rnd.Range(40, 200)));
    cust.Int(id).Text(company);
    // The NULLs of a customer follow from the id, with a different divisor per column so that the
    // gaps fall in different rows. The values were drawn above in any case, so changing one of
    // these conditions leaves the other random values as they are.
    cust.TextOrNull(id % 17 == 0, contact);
    cust.TextOrNull(id % 23 == 0, street).Text(kCities[city]).Text(kCountries[city]);
    cust.TextOrNull(id % 11 == 0, phone).TextOrNull(id % 13 == 0, email);
    cust.Text(DateText(since));
    cust.TextOrNull(id % 9 == 0, TimeText(callTime));
    cust.TextOrNull(id % 19 == 0, DateText(lastDay) + " " + TimeText(lastSecond));
    if (id % 21 == 0) cust.Null(); else cust.Real(static_cast<double>(creditCents) / 100.0);
    cust.Real(discount).Int(active ? 1 : 0);
    cust.TextOrNull(id % 4 == 0, kNotes[id % std::size(kNotes)]);
    if (id % 10 == 7) cust.Null(); else cust.Blob(picture);
    cust.Row();
  }

  TInsert prod(db, "INSERT INTO products VALUES (?,?,?,?,?,?,?,?)");
  // One element more than there are products, so that the id is the index; element 0 stays unused.
  // The prices are kept in whole cents for the order amounts below.
  std::vector<std::int64_t> priceCents(kProducts + 1);
  for (int id = 1; id <= kProducts; ++id) {
    std::string name;
    // Matches ids 4, 13, 22, 31, 40 and 49, which take entries 0 to 5 by id / 9.
    if (id % 9 == 4 && (id / 9) < static_cast<int>(std::size(kSpecialProducts)))
      name = kSpecialProducts[id / 9];
    else
      name = std::string(rnd.Pick(kProductAdj)) + " " + rnd.Pick(kProductNoun) + " " + std::to_string(id);
    priceCents[id] = rnd.Range(50, 25000);
    prod.Int(id).Text(name).Text(rnd.Pick(kCategories)).Real(static_cast<double>(priceCents[id]) / 100.0);
    // Unlike in the customer rows, nothing is drawn when the value is NULL, here and in the next
    // line. Changing either condition shifts the random values that follow.
    if (id % 7 == 0) prod.Null(); else prod.Real(rnd.Range(10, 50000) / 1000.0);
    if (id % 12 == 0) prod.Null(); else prod.Int(rnd.Range(0, 500));
    prod.Int(rnd.Chance(10) ? 1 : 0);
    prod.TextOrNull(id % 3 == 0, "Product " + name + ":\r\n" + kNotes[(id * 3) % std::size(kNotes)]);
    prod.Row();
  }

  // Items per order: 1-9, adjusted so that the total is exactly kItems.
  std::vector<int> itemCount(kOrders);
  int total = 0;
  for (int& n : itemCount) total += (n = rnd.Range(1, 9));
  // Moves one randomly chosen order by one item at a time. An order already at its limit of 1 or 9
  // is passed over and another is drawn. With a total of 5003, three successful steps down end the
  // loop.
  while (total != kItems) {
    int& n = itemCount[rnd.Next() % kOrders];
    if (total > kItems && n > 1) { --n; --total; }
    else if (total < kItems && n < 9) { ++n; ++total; }
  }

  TInsert ord(db, "INSERT INTO orders VALUES (?,?,?,?,?,?,?,?,?,?)");
  TInsert item(db, "INSERT INTO order_items VALUES (?,?,?,?,?,?,?)");
  int itemId = 0;
  for (int id = 1; id <= kOrders; ++id) {
    const int customer = rnd.Range(1, kCustomersWithOrders);
    const long day = rnd.Range(static_cast<int>(epochStart), static_cast<int>(epochEnd));
    const int second = rnd.Range(6 * 3600, 22 * 3600);
    const std::int64_t freightCents = rnd.Range(0, 20000);
    std::int64_t sumCents = 0;
    for (int k = 0; k < itemCount[id - 1]; ++k) {
      const int product = rnd.Range(1, kProducts);
      const int quantity = rnd.Range(1, 40);
      // Three of the six entries are 0, so about half the items carry no discount.
      const int discountPercent = rnd.Pick({0, 0, 0, 5, 10, 15});
      const std::int64_t gross = priceCents[product] * quantity;
      // Whole-cent arithmetic; adding 50 before the division rounds half a cent up. A price of 50
      // cents, quantity 1 and 5 % discount give 50 * 95 = 4750, plus 50 is 4800, so 48 cents for
      // an exact 47.5.
      const std::int64_t amount = (gross * (100 - discountPercent) + 50) / 100;
      sumCents += amount;
      // itemId runs on across orders, so item ids are unique in the whole table. The unit price
      // comes from priceCents and so equals the one in the product row.
      item.Int(++itemId).Int(id).Int(product).Int(quantity).Real(static_cast<double>(priceCents[product]) / 100.0);
      item.Real(discountPercent / 100.0).Real(static_cast<double>(amount) / 100.0);
      item.Row();
    }
    const bool shipped = !rnd.Chance(12);
    // The order row is written after its items, because its total is their sum, known only when
    // the loop has ended.
    ord.Int(id).Int(customer).Text(DateText(day));
    ord.TextOrNull(id % 29 == 0, TimeText(second));
    // Shipping falls 1 to 10 days after the order, so an order of 2024-12-31 can ship as late as
    // 2025-01-10. The date, the time and the carrier are drawn for unshipped orders too and then
    // dropped.
    ord.TextOrNull(!shipped, DateText(day + rnd.Range(1, 10)) + " " + TimeText(rnd.Range(0, 86399)));
    ord.TextOrNull(!shipped, rnd.Pick(kShipVia));
    ord.Real(static_cast<double>(freightCents) / 100.0);
    // The total is the rounded item amounts plus freight, added in cents and divided once, so it
    // agrees exactly with the sum of the parts in cents.
    ord.Real(static_cast<double>(sumCents + freightCents) / 100.0);
    ord.Int(rnd.Chance(80) ? 1 : 0);
    ord.TextOrNull(id % 6 != 0, kComments[id % std::size(kComments)]);
    ord.Row();
  }
}

// Binary mode keeps the line breaks as they are in the file. An empty file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: generate_sample SCHEMA.sql OUTPUT.db\n");
    return 2;
  }
  const std::string output = argv[2];
  // The database is built beside the target and renamed at the end, so a failure while building
  // leaves an existing output untouched. Being in the same directory, the rename stays within one
  // file system.
  const std::string temp = output + ".tmp";
  try {
    // A file left by an interrupted run would be opened as an existing database, with its tables
    // already there. The result is ignored because normally there is no such file.
    std::remove(temp.c_str());
    {
      TDb db(temp);
      // Gives up crash protection for speed, which is acceptable for a file that can be built
      // again. The journal mode has to be set before BEGIN, as it cannot be changed inside a
      // transaction.
      db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
      db.Exec(ReadFile(argv[1]));
      // One transaction around all the inserts; otherwise SQLite would commit each row by itself,
      // which is much slower.
      db.Exec("BEGIN");
      Generate(db);
      db.Exec("COMMIT");
    }
    // Runs after the inner block has ended, so the database is closed and completely written
    // before it gets its final name.
    if (std::rename(temp.c_str(), output.c_str()) != 0) throw std::runtime_error("cannot rename to " + output);
  } catch (const std::exception& e) {
    // Removes the partly built file. Status 1 reports a failed build, while 2 above stands for
    // wrong arguments.
    std::remove(temp.c_str());
    std::fprintf(stderr, "generate_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}

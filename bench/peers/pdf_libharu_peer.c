/* The peer of the PDF benchmark: draws the rows of the benchmark table (bench/support/
 * BenchSupport.h) from its SQLite file as a paged table through libharu, the way a small C
 * program would: US letter pages, Helvetica at 8 points in WinAnsiEncoding, a title row,
 * rows of 20 points, each column at a fixed position, a new page when the next row does not
 * fit.
 *
 *   pdf_libharu_peer DB OUT
 *
 * libharu keeps the whole document in memory until it is saved.
 */
#include <hpdf.h>
#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>

static void Fail(const char *what, const char *detail) {
  fprintf(stderr, "pdf_libharu_peer: %s: %s\n", what, detail);
  exit(1);
}

static void OnError(HPDF_STATUS error, HPDF_STATUS detail, void *data) {
  (void)data;
  fprintf(stderr, "pdf_libharu_peer: libharu error %04X (%u)\n", (unsigned)error, (unsigned)detail);
  exit(1);
}

#define COLUMNS 10
#define PAGE_WIDTH 612.0f
#define PAGE_HEIGHT 792.0f
#define ROW_HEIGHT 20.0f
#define EDGE 10.0f

int main(int argc, char **argv) {
  if (argc != 3) Fail("usage", "DB OUT");
  sqlite3 *db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) Fail("cannot open", argv[1]);
  sqlite3_stmt *rows = NULL;
  if (sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &rows, NULL) != SQLITE_OK) Fail("cannot read", sqlite3_errmsg(db));

  HPDF_Doc pdf = HPDF_New(OnError, NULL);
  if (pdf == NULL) Fail("cannot start", "libharu");
  HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
  /* Columns of 8 points per character of a width of 7: ten columns fit the page. */
  float x[COLUMNS];
  for (int c = 0; c < COLUMNS; ++c) x[c] = EDGE + c * 59.0f;

  HPDF_Page page = NULL;
  float top = PAGE_HEIGHT;
  int title = 1;
  for (;;) {
    const int more = title || sqlite3_step(rows) == SQLITE_ROW;
    if (!more) break;
    if (page == NULL || top + ROW_HEIGHT > PAGE_HEIGHT - EDGE) {
      page = HPDF_AddPage(pdf);
      HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
      top = EDGE;
    }
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, 8);
    for (int c = 0; c < COLUMNS; ++c) {
      const char *text = title ? sqlite3_column_name(rows, c) : (const char *)sqlite3_column_text(rows, c);
      if (text == NULL) continue;
      HPDF_Page_TextOut(page, x[c] + 1, PAGE_HEIGHT - top - 12, text);
    }
    HPDF_Page_EndText(page);
    top += ROW_HEIGHT;
    title = 0;
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  if (HPDF_SaveToFile(pdf, argv[2]) != HPDF_OK) Fail("cannot write", argv[2]);
  HPDF_Free(pdf);
  return 0;
}

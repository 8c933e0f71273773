/* The peer of the SAV benchmark: writes the rows of the benchmark table (bench/support/
 * BenchSupport.h) from its SQLite file into a bytecode-compressed SPSS system file through
 * libreadstat, the way a small C program would.
 *
 *   sav_readstat_peer DB OUT NAMEWIDTH CITYWIDTH NOTEWIDTH
 *
 * The widths of the three text columns are given in bytes by the caller (the longest value of
 * each), so that both programs of the benchmark write the same dictionary. Numbers and
 * Booleans are doubles, NULL is system-missing, dates and date-times are seconds since
 * 14 October 1582 as the format counts them.
 */
#include <readstat.h>
#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static ssize_t WriteBytes(const void *data, size_t len, void *ctx) {
  return fwrite(data, 1, len, (FILE *)ctx) == len ? (ssize_t)len : -1;
}

/* Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian). */
static long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = (unsigned)(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + (long)doe - 719468;
}

/* "YYYY-MM-DD[ HH:MM:SS]" as seconds since 1582-10-14; -1 when it does not parse. */
static double SpssSeconds(const unsigned char *text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (text == NULL || sscanf((const char *)text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) return -1;
  const long days = DaysFromCivil(y, (unsigned)mo, (unsigned)d) - DaysFromCivil(1582, 10, 14);
  return (double)days * 86400.0 + h * 3600.0 + mi * 60.0 + s;
}

static void Fail(const char *what, const char *detail) {
  fprintf(stderr, "sav_readstat_peer: %s: %s\n", what, detail);
  exit(1);
}

int main(int argc, char **argv) {
  if (argc != 6) Fail("usage", "DB OUT NAMEWIDTH CITYWIDTH NOTEWIDTH");
  sqlite3 *db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) Fail("cannot open", argv[1]);
  sqlite3_stmt *count = NULL;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, NULL) != SQLITE_OK || sqlite3_step(count) != SQLITE_ROW)
    Fail("cannot count", sqlite3_errmsg(db));
  const long rows = (long)sqlite3_column_int64(count, 0);
  sqlite3_finalize(count);

  FILE *out = fopen(argv[2], "wb");
  if (out == NULL) Fail("cannot create", argv[2]);
  setvbuf(out, NULL, _IOFBF, 1 << 16);

  readstat_writer_t *writer = readstat_writer_init();
  readstat_set_data_writer(writer, WriteBytes);
  readstat_writer_set_compression(writer, READSTAT_COMPRESS_ROWS);
  static const char *const names[10] = {"Id", "Name", "City", "Amount", "Price", "Qty", "Flag", "Day", "Stamp", "Note"};
  const size_t widths[10] = {0, (size_t)atoi(argv[3]), (size_t)atoi(argv[4]), 0, 0, 0, 0, 0, 0, (size_t)atoi(argv[5])};
  static const char *const formats[10] = {"F11.0", NULL, NULL, "F16.4", "F16.4", "F11.0", "F1.0", "DATE11", "DATETIME20", NULL};
  readstat_variable_t *vars[10];
  for (int i = 0; i < 10; ++i) {
    vars[i] = readstat_add_variable(writer, names[i], widths[i] > 0 ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE, widths[i]);
    readstat_variable_set_label(vars[i], names[i]);
    if (formats[i] != NULL) readstat_variable_set_format(vars[i], formats[i]);
  }
  if (readstat_begin_writing_sav(writer, out, rows) != READSTAT_OK) Fail("cannot begin", argv[2]);

  sqlite3_stmt *select = NULL;
  if (sqlite3_prepare_v2(db, "SELECT Id, Name, City, Amount, Price, Qty, Flag, Day, Stamp, Note FROM t", -1, &select, NULL) !=
      SQLITE_OK)
    Fail("cannot query", sqlite3_errmsg(db));
  while (sqlite3_step(select) == SQLITE_ROW) {
    readstat_begin_row(writer);
    for (int i = 0; i < 10; ++i) {
      if (sqlite3_column_type(select, i) == SQLITE_NULL) {
        readstat_insert_missing_value(writer, vars[i]);
      } else if (widths[i] > 0) {
        readstat_insert_string_value(writer, vars[i], (const char *)sqlite3_column_text(select, i));
      } else if (i == 7 || i == 8) {
        readstat_insert_double_value(writer, vars[i], SpssSeconds(sqlite3_column_text(select, i)));
      } else {
        readstat_insert_double_value(writer, vars[i], sqlite3_column_double(select, i));
      }
    }
    if (readstat_end_row(writer) != READSTAT_OK) Fail("cannot write a row to", argv[2]);
  }
  sqlite3_finalize(select);
  if (readstat_end_writing(writer) != READSTAT_OK) Fail("cannot finish", argv[2]);
  readstat_writer_free(writer);
  sqlite3_close(db);
  if (fclose(out) != 0) Fail("cannot close", argv[2]);
  return 0;
}

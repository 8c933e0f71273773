/* The peer of the XLSX benchmark: the rows of a SQLite table of the benchmark's columns written
 * by libxlsxwriter in constant-memory mode (rows streamed to a temporary file, zlib at its
 * default level): numbers as numbers, texts as strings, the Boolean as a Boolean, the date and
 * the date-time as serials with date formats, NULL as no cell.
 * Usage: bench_peer_xlsx_libxlsxwriter DATABASE TABLE OUT.xlsx */
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <xlsxwriter.h>

/* "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss" as the library's date-time. */
static int ParseDateTime(const char* s, lxw_datetime* dt) {
  memset(dt, 0, sizeof *dt);
  int n = sscanf(s, "%d-%d-%d %d:%d:%lf", &dt->year, &dt->month, &dt->day, &dt->hour, &dt->min, &dt->sec);
  return n >= 3;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s DATABASE TABLE OUT.xlsx\n", argv[0]);
    return 2;
  }
  sqlite3* db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return 1;
  char sql[256];
  snprintf(sql, sizeof sql, "SELECT Id, Name, City, Amount, Price, Qty, Flag, Day, Stamp, Note FROM \"%s\"", argv[2]);
  sqlite3_stmt* st = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK) return 1;

  lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL};
  lxw_workbook* wb = workbook_new_opt(argv[3], &options);
  if (wb == NULL) return 1;
  lxw_worksheet* ws = workbook_add_worksheet(wb, NULL);
  lxw_format* day = workbook_add_format(wb);
  format_set_num_format(day, "yyyy-mm-dd");
  lxw_format* stamp = workbook_add_format(wb);
  format_set_num_format(stamp, "yyyy-mm-dd hh:mm:ss");
  lxw_format* money = workbook_add_format(wb);
  format_set_num_format(money, "#,##0.00");

  lxw_row_t row = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < 10; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_NULL) continue;
      lxw_datetime dt;
      switch (c) {
        case 0: case 5:
          worksheet_write_number(ws, row, (lxw_col_t)c, (double)sqlite3_column_int64(st, c), NULL);
          break;
        case 3:
          worksheet_write_number(ws, row, (lxw_col_t)c, sqlite3_column_double(st, c), NULL);
          break;
        case 4:
          worksheet_write_number(ws, row, (lxw_col_t)c, sqlite3_column_double(st, c), money);
          break;
        case 6:
          worksheet_write_boolean(ws, row, (lxw_col_t)c, sqlite3_column_int(st, c), NULL);
          break;
        case 7: case 8:
          if (ParseDateTime((const char*)sqlite3_column_text(st, c), &dt))
            worksheet_write_datetime(ws, row, (lxw_col_t)c, &dt, c == 7 ? day : stamp);
          break;
        default:
          worksheet_write_string(ws, row, (lxw_col_t)c, (const char*)sqlite3_column_text(st, c), NULL);
          break;
      }
    }
    ++row;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}

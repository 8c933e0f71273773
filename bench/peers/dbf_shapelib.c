/* The peer of the DBF benchmark: the rows of a SQLite table of the benchmark's columns written
 * by shapelib's DBF writer, the note as a 254-byte character field (shapelib has no memos).
 * Usage: bench_peer_dbf_shapelib DATABASE TABLE OUT.dbf */
#include <shapefil.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

/* Streams the query result row by row into a new DBF file, so one SQLite row is handled at a time.
   Column position ties everything together: the SELECT list, the field definitions and the write
   calls share indexes 0 to 9. A wrong argument count returns 2; a failed open, prepare or create
   returns 1. */
int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s DATABASE TABLE OUT.dbf\n", argv[0]);
    return 2;
  }
  sqlite3* db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return 1;
  char sql[256];
  snprintf(sql, sizeof sql, "SELECT Id, Name, City, Amount, Price, Qty, Flag, Day, Stamp, Note FROM \"%s\"", argv[2]);
  sqlite3_stmt* st = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK) return 1;
  DBFHandle dbf = DBFCreate(argv[3]);
  if (dbf == NULL) return 1;
  /* Fields are numbered in the order they are added, and all must exist before the first record is
     written. */
  DBFAddField(dbf, "ID", FTInteger, 11, 0);
  DBFAddField(dbf, "NAME", FTString, 30, 0);
  DBFAddField(dbf, "CITY", FTString, 20, 0);
  DBFAddField(dbf, "AMOUNT", FTDouble, 24, 2);
  DBFAddField(dbf, "PRICE", FTDouble, 24, 2);
  DBFAddField(dbf, "QTY", FTInteger, 11, 0);
  DBFAddNativeFieldType(dbf, "FLAG", 'L', 1, 0);
  DBFAddNativeFieldType(dbf, "DAY", 'D', 8, 0);
  DBFAddField(dbf, "STAMP", FTString, 23, 0);
  DBFAddField(dbf, "NOTE", FTString, 254, 0);
  int row = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    DBFWriteIntegerAttribute(dbf, row, 0, sqlite3_column_int(st, 0));
    DBFWriteStringAttribute(dbf, row, 1, (const char*)sqlite3_column_text(st, 1));
    DBFWriteStringAttribute(dbf, row, 2, (const char*)sqlite3_column_text(st, 2));
    DBFWriteDoubleAttribute(dbf, row, 3, sqlite3_column_double(st, 3));
    DBFWriteDoubleAttribute(dbf, row, 4, sqlite3_column_double(st, 4));
    DBFWriteIntegerAttribute(dbf, row, 5, sqlite3_column_int(st, 5));
    DBFWriteLogicalAttribute(dbf, row, 6, sqlite3_column_int(st, 6) ? 'T' : 'F');
    const char* day = (const char*)sqlite3_column_text(st, 7);
    /* Drops the dashes for the eight-digit D field: "2024-03-15" gives "2024", "03", "15", so
       "20240315". NULL or text under 10 characters leaves an empty string. */
    char digits[9] = "";
    if (day != NULL && strlen(day) >= 10) {
      memcpy(digits, day, 4);
      memcpy(digits + 4, day + 5, 2);
      memcpy(digits + 6, day + 8, 2);
      digits[8] = '\0';
    }
    DBFWriteStringAttribute(dbf, row, 7, digits);
    DBFWriteStringAttribute(dbf, row, 8, (const char*)sqlite3_column_text(st, 8));
    /* The type is read before the text, because a text conversion can make a later type check
       undefined. */
    if (sqlite3_column_type(st, 9) == SQLITE_NULL)
      DBFWriteNULLAttribute(dbf, row, 9);
    else
      DBFWriteStringAttribute(dbf, row, 9, (const char*)sqlite3_column_text(st, 9));
    ++row;
  }
  /* Closing writes out the last buffered record and the final header with the record count. */
  DBFClose(dbf);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return 0;
}

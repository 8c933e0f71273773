// Exports the rows of a SQLite query as a JSON array of objects, one per row.
//   sqlite_to_json DATABASE QUERY OUTPUT.json
#include <dravolin/dravolin.h>

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: sqlite_to_json DATABASE QUERY OUTPUT.json\n";
    return 2;
  }
  try {
    dvl::TSQLiteDataSet rows;
    rows.SetDatabaseName(argv[1]);
    rows.SetSQLText(argv[2]);
    rows.Open();

    dvl::TDravolinToJSON json;
    json.SetColumnSource(dvl::csDataSet);
    json.SetDataSet(&rows);
    json.SetCharacterSet(dvl::csUTF8);
    json.SetOptions(json.Options() - dvl::TDVOptions{dvl::soShowMessage});  // errors as exceptions
    json.SetFileName(argv[3]);
    json.Execute();
    std::cout << json.ExportedRecordCount() << " rows written to " << json.FileName() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "sqlite_to_json: " << e.what() << "\n";
    return 1;
  }
}

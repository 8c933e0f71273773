// The bundled sample database: found, complete, and holding every kind of value.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "db_test_support.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Graphics.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"

namespace dvl {
namespace {

class SampleDb : public test::UsFormats {
 protected:
  void Query(TSQLiteDataSet& ds, const std::string& sql) {
    ds.SetConnection(&conn);
    ds.SetSQLText(sql);
    ds.Open();
  }
  int Count(const std::string& sql) {
    TSQLiteDataSet ds;
    Query(ds, sql);
    return ds.Fields()[0]->AsInteger();
  }
  void SetUp() override {
    test::UsFormats::SetUp();
    conn.SetFileName(SampleDatabasePath());
  }
  TSQLiteConnection conn;
};

TEST_F(SampleDb, TablesHaveTheirRows) {
  EXPECT_EQ(Count("SELECT COUNT(*) FROM customers"), 100);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM products"), 50);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM orders"), 1000);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM order_items"), 5000);
  // Every reference resolves.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM orders o LEFT JOIN customers c USING (CustomerID) WHERE c.CustomerID IS NULL"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM order_items i LEFT JOIN orders o USING (OrderID) WHERE o.OrderID IS NULL"), 0);
  // Some customers have no orders: empty detail levels.
  EXPECT_GT(Count("SELECT COUNT(*) FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.CustomerID = c.CustomerID)"), 0);
}

TEST_F(SampleDb, CustomersCarryEveryKindOfValue) {
  TSQLiteDataSet ds;
  ds.SetConnection(&conn);
  ds.SetTableName(SampleDefaultTable);
  ds.Open();
  std::set<TFieldType> types;
  for (TField* f : ds.Fields()) types.insert(f->DataType());
  for (TFieldType t : {ftInteger, ftString, ftDate, ftTime, ftDateTime, ftCurrency, ftFloat, ftBoolean, ftMemo, ftGraphic})
    EXPECT_TRUE(types.count(t)) << FieldTypeName(t);

  bool quote = false, separator = false, lineBreak = false, nullPicture = false;
  std::set<std::string> letters;
  int pictures = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    const std::string company = ds.FieldByName("Company").AsString();
    const std::string notes = ds.FieldByName("Notes").AsString();
    quote |= company.find('"') != std::string::npos || company.find('\'') != std::string::npos;
    separator |= company.find_first_of(",;\t|") != std::string::npos;
    lineBreak |= notes.find('\n') != std::string::npos;
    for (const char* s : {"é", "ß", "Ж", "中", "😀"})
      if (company.find(s) != std::string::npos || notes.find(s) != std::string::npos) letters.insert(s);
    TField& pic = ds.FieldByName("Picture");
    if (pic.IsNull()) {
      nullPicture = true;
    } else if (pictures++ < 3) {
      TPicture p;
      p.LoadFromBytes(pic.AsBytes());
      EXPECT_EQ(p.Width(), 32);
      EXPECT_EQ(p.Height(), 32);
    }
  }
  EXPECT_TRUE(quote && separator && lineBreak && nullPicture);
  EXPECT_EQ(letters.size(), 5u);
  EXPECT_GT(pictures, 80);
}

TEST_F(SampleDb, OrdersFollowTheirCustomer) {
  TSQLiteDataSet customers, orders, items;
  Query(customers, "SELECT CustomerID FROM customers ORDER BY CustomerID");
  TDataSource custSource, orderSource;
  custSource.SetDataSet(&customers);
  orders.SetConnection(&conn);
  orders.SetSQLText("SELECT OrderID, CustomerID, Total FROM orders WHERE CustomerID = :CustomerID ORDER BY OrderID");
  orders.SetMasterSource(&custSource);
  orders.Open();
  orderSource.SetDataSet(&orders);
  items.SetConnection(&conn);
  items.SetSQLText("SELECT Amount FROM order_items WHERE OrderID = :OrderID");
  items.SetMasterSource(&orderSource);
  items.Open();

  int orderCount = 0, itemCount = 0;
  for (customers.First(); !customers.Eof(); customers.Next())
    for (orders.First(); !orders.Eof(); orders.Next()) {
      ++orderCount;
      EXPECT_EQ(orders.FieldByName("CustomerID").AsInteger(), customers.FieldByName("CustomerID").AsInteger());
      for (items.First(); !items.Eof(); items.Next()) ++itemCount;
    }
  EXPECT_EQ(orderCount, 1000);
  EXPECT_EQ(itemCount, 5000);
}

// Programs find the database next to them (the tests are built beside it), or where
// DRAVOLIN_SAMPLE_DB says; never at a place of the machine that built them.
TEST(SampleDatabasePath, NextToTheProgramOrWhereTheVariableSays) {
  ASSERT_EQ(std::getenv(SampleDatabaseVariable), nullptr);
  EXPECT_EQ(SampleDatabasePath(), ExpandFileName(ProgramDir() + "sample.db"));

  const std::filesystem::path other = std::filesystem::temp_directory_path() / ("dvl_sample_" + std::to_string(::getpid()) + ".db");
  std::ofstream(other) << "";
  setenv(SampleDatabaseVariable, other.c_str(), 1);
  EXPECT_EQ(SampleDatabasePath(), other.string());
  std::filesystem::remove(other);
  try {
    SampleDatabasePath();
    ADD_FAILURE() << "a missing file was taken";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find(other.string()), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find(SampleDatabaseVariable), std::string::npos) << e.Message();
  }
  unsetenv(SampleDatabaseVariable);
}

}  // namespace
}  // namespace dvl

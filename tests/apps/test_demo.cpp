// The main job, `bash scripts/demo`, run as a user runs it: from a folder of one's own, on a
// machine where the command is built (the build step finds nothing to do). Its two files are
// read back by Python: the CSV with the csv module, the HTML report with html.parser, both
// compared with the sample database through Python's sqlite3 module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "command_runner.h"

using namespace dvl::test;

namespace {

constexpr const char* kReader = R"(
import csv, sqlite3, sys
from html.parser import HTMLParser

folder, database = sys.argv[1], sys.argv[2]
db = sqlite3.connect(database)
problems = []

with open(folder + '/products.csv', encoding='utf-8-sig', newline='') as f:
    rows = list(csv.reader(f))
columns = [d[0] for d in db.execute('SELECT * FROM products').description]
if rows[0] != columns:
    problems.append('csv header %r' % rows[0])
wanted = [['' if v is None else str(v) for v in r]
          for r in db.execute('SELECT ProductID, Name, UnitsInStock, Description FROM products ORDER BY 1')]
got = [[r[0], r[1], r[5], r[7]] for r in rows[1:]]
if got != wanted:
    problems.append('csv rows differ: %d rows, first %r' % (len(got), got[:1]))

# The report: one row per customer in the outer table, its orders in a table nested below it.
class Report(HTMLParser):
    def __init__(self):
        super().__init__()
        self.tables, self.customers, self.orders = [], [], {}
    def handle_starttag(self, tag, attrs):
        if tag == 'table':
            self.tables.append({'head': False, 'row': None, 'cell': None})
        elif self.tables:
            t = self.tables[-1]
            if tag == 'thead': t['head'] = True
            elif tag == 'tr': t['row'] = []
            elif tag in ('td', 'th') and t['row'] is not None: t['cell'] = ''
    def handle_endtag(self, tag):
        if not self.tables: return
        t = self.tables[-1]
        if tag == 'table': self.tables.pop()
        elif tag == 'thead': t['head'] = False
        elif tag in ('td', 'th') and t['cell'] is not None:
            t['row'].append(t['cell'].strip())
            t['cell'] = None
        elif tag == 'tr' and t['row'] is not None:
            row, t['row'] = t['row'], None
            if t['head'] or not row or not row[0].isdigit(): return
            if len(self.tables) == 1:
                self.customers.append(int(row[0]))
            else:
                self.orders.setdefault(self.customers[-1], []).append(int(row[0]))
    def handle_data(self, data):
        if self.tables and self.tables[-1]['cell'] is not None: self.tables[-1]['cell'] += data

report = Report()
with open(folder + '/customers_and_orders.html', encoding='utf-8-sig') as f:
    report.feed(f.read())
if report.customers != [r[0] for r in db.execute('SELECT CustomerID FROM customers ORDER BY 1')]:
    problems.append('customers %r' % report.customers[:5])
orders = {}
for customer, order in db.execute('SELECT CustomerID, OrderID FROM orders ORDER BY CustomerID, OrderDate'):
    orders.setdefault(customer, []).append(order)
if report.orders != orders:
    problems.append('orders of %d customers, %d in the database' % (len(report.orders), len(orders)))
print('\n'.join(problems) or 'ok')
)";

}  // namespace

TEST(MainJob, TheDemoWritesACsvOfATableAndAMasterDetailReport) {
  TScratchDir dir;
  const std::string source = DVL_SOURCE_DIR, binary = DVL_BINARY_DIR;
  const std::string run = "cd " + dir.Path() + " && BUILD_DIR=" + binary + " bash " + source +
                          "/scripts/demo > " + dir / "demo.out" + " 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << ReadBytes(dir / "demo.out");
  const std::string said = ReadBytes(dir / "demo.out");
  EXPECT_EQ(said.find("first build"), std::string::npos) << said;  // the command was there already
  EXPECT_NE(said.find(dir / "dravolin-demo/products.csv"), std::string::npos) << said;
  EXPECT_NE(said.find(dir / "dravolin-demo/customers_and_orders.html"), std::string::npos) << said;

  WriteBytes(dir / "read.py", kReader);
  const std::string read = "/usr/bin/python3 " + dir / "read.py" + " " + dir / "dravolin-demo" + " " + binary +
                           "/sample.db > " + dir / "read.out" + " 2>&1";
  EXPECT_EQ(std::system(read.c_str()), 0);
  EXPECT_EQ(ReadBytes(dir / "read.out"), "ok\n");

  // Run inside a checkout of the repository, the demo leaves nothing for git to pick up.
  const std::string checkout = "git -C " + source + " rev-parse --git-dir > /dev/null 2>&1";
  if (std::system(checkout.c_str()) == 0) {
    const std::string ignored = "git -C " + source + " check-ignore -q dravolin-demo/products.csv";
    EXPECT_EQ(std::system(ignored.c_str()), 0);
  }
}

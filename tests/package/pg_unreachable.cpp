// A program that links the PostgreSQL dataset (Dravolin::pg, dravolin-pg) and connects to a
// server that is not there: the connection must fail with the library's database error,
// naming the server's socket, and without the password. Exit status 0 when it does.
#include <dravolin/dravolin.h>
#include <dravolin/platform/db/PgDataSet.h>

#include <iostream>
#include <string>

int main() {
  const std::string socketDir = "/nonexistent-dravolin-socket-dir";
  dvl::TPgConnection connection;
  connection.SetConnectionString("host=" + socketDir + " dbname=shop password=secret connect_timeout=2");
  try {
    connection.Open();
  } catch (const dvl::EDatabaseError& e) {
    const std::string message = e.Message();
    std::cout << message << "\n";
    if (message.find(socketDir) != std::string::npos && message.find("secret") == std::string::npos) return 0;
    std::cerr << "pg_unreachable: the error does not name the server or shows the password\n";
    return 1;
  }
  std::cerr << "pg_unreachable: connected to a server that does not exist\n";
  return 1;
}

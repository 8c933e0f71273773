// A server-style loop: export requests arrive one per line on standard input and are carried
// out by a pool of worker threads, several exports at once. Each request is
//
//   FORMAT FILE QUERY        json orders.json SELECT * FROM orders
//
// run against the SQLite database given on the command line; FORMAT is a format name as
// `dravolin formats` lists them. Every export has its own component, dataset, data formats
// and UI services (whose messages become the request's answer), so nothing is shared between
// the threads but the registry of formats. One answer line per request, in the order they
// finish: "done FILE ROWS" (the rows of the file, a title row included) or "failed FILE: REASON".
//   export_server DATABASE [THREADS] < requests
#include <dravolin/dravolin.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TRequest {
  std::string Format, File, Query;
};

// The requests still to do; workers wait for the next one until the input has ended.
class TQueue {
 public:
  void Push(TRequest request) {
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      FRequests.push_back(std::move(request));
    }
    FReady.notify_one();
  }
  void Close() {
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      FClosed = true;
    }
    FReady.notify_all();
  }
  std::optional<TRequest> Pop() {
    std::unique_lock<std::mutex> lock(FMutex);
    FReady.wait(lock, [this] { return FClosed || !FRequests.empty(); });
    if (FRequests.empty()) return std::nullopt;
    TRequest next = std::move(FRequests.front());
    FRequests.pop_front();
    return next;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FReady;
  std::deque<TRequest> FRequests;
  bool FClosed = false;
};

std::mutex gAnswerMutex;

void Answer(const std::string& line) {
  const std::lock_guard<std::mutex> lock(gAnswerMutex);
  std::cout << line << std::endl;
}

// One export, on the calling worker thread.
std::string Export(const std::string& database, const TRequest& request) {
  dvl::TTableTypeExport type;
  if (!dvl::FormatFromCommandName(request.Format, type))
    return "failed " + request.File + ": unknown format " + request.Format;

  // The thread's own services: the export's messages are collected for the answer.
  dvl::THeadlessUIServices services;
  std::string messages;
  services.SetMessageSink([&](const dvl::TMessageRecord& m) { messages += m.Text; });
  const dvl::TUIServicesScope scope(services);

  try {
    dvl::TSQLiteDataSet rows;
    rows.SetDatabaseName(database);
    rows.SetSQLText(request.Query);
    rows.Open();
    std::unique_ptr<dvl::TDravolinBaseComponent> writer = dvl::CreateExporter(type);
    writer->SetColumnSource(dvl::csDataSet);
    writer->SetDataSet(&rows);
    writer->SetCharacterSet(dvl::csUTF8);
    writer->SetAddTitle(true);
    writer->SetAnimatedStatus(false);
    // ISO dates for every request, whatever the machine's locale says.
    dvl::TDVLDataFormats& formats = writer->DataFormats();
    formats.DateOrder = dvl::doYMD;
    formats.DateSeparator = '-';
    formats.TimeSeparator = ':';
    formats.FourDigitYear = true;
    formats.LeadingZerosInDate = true;
    formats.DecimalSeparator = '.';
    formats.ThousandSeparator = '\0';
    writer->SetFileName(request.File);
    writer->Execute();  // with soShowMessage a failure becomes a message, not an exception
    if (writer->ExportResult() != dvl::erCompleted) return "failed " + request.File + ": " + messages;
    return "done " + writer->FileName() + " " + std::to_string(writer->ExportedRecordCount());
  } catch (const std::exception& e) {
    return "failed " + request.File + ": " + e.what();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: export_server DATABASE [THREADS] < requests\n";
    return 2;
  }
  const std::string database = argv[1];
  const int threads = argc == 3 ? std::max(1, std::atoi(argv[2])) : 4;
  dvl::RegisterStandardFormats();  // the formats are chosen at run time, by name

  TQueue queue;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&] {
      while (std::optional<TRequest> request = queue.Pop()) Answer(Export(database, *request));
    });

  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream fields(line);
    TRequest request;
    if (!(fields >> request.Format >> request.File)) continue;  // blank lines
    std::getline(fields >> std::ws, request.Query);
    queue.Push(std::move(request));
  }
  queue.Close();
  for (std::thread& worker : workers) worker.join();
  return 0;
}

// Reading a statement's rows ahead of the cursor in a thread of its own. A long forward walk
// (an export) then overlaps SQLite's work and the conversion of every value with what the
// reader does with the rows. The rows travel in a few batches that are handed back and
// reused, so memory stays bounded whatever the length of the result.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DB.h"

namespace dvl {

class TSQLiteReadAhead {
 public:
  // Converts column i of the statement's current row into out.
  using TReadValue = void (*)(sqlite3_stmt* st, int i, TFieldType type, TFieldValue& out);

  // Starts stepping st from where it stands. st belongs to the read-ahead until it is
  // destroyed; its connection must be safe to use from two threads (serialized mode).
  TSQLiteReadAhead(sqlite3_stmt* st, std::vector<TFieldType> types, TReadValue read);
  ~TSQLiteReadAhead();  // stops the thread; the statement then stands at an unknown row
  TSQLiteReadAhead(const TSQLiteReadAhead&) = delete;
  TSQLiteReadAhead& operator=(const TSQLiteReadAhead&) = delete;

  // The next row's values (one per column), valid until the next call or the destruction;
  // nullptr at the end of the result. An error of the statement or of a conversion is
  // rethrown at the row where it happened, after the rows before it.
  const TFieldValue* Next();

  // Whether this SQLite library can serve a connection from two threads at all.
  static bool Available();

 private:
  static constexpr std::size_t kBatches = 4;
  static constexpr std::size_t kBatchRows = 1024;
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 20;  // text and BLOB bytes
  static constexpr std::size_t kKeptCapacity = std::size_t{1} << 16;  // per value, on reuse

  struct TBatch {
    std::vector<TFieldValue> Values;  // Rows rows of FColumns values
    std::size_t Rows = 0;
    bool Last = false;             // no batch follows
    std::exception_ptr Error;      // why the result ended early
  };

  void Run();
  void FillBatch(TBatch& batch);

  sqlite3_stmt* const FStmt;
  const std::vector<TFieldType> FTypes;
  const std::size_t FColumns;
  const TReadValue FRead;

  TBatch FBatches[kBatches];
  // Batches travel in a ring: the producer fills batch n in FBatches[n % kBatches] once the
  // reader has released batch n - kBatches; the reader reads them in the same order.
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::size_t FFilled = 0;    // batches handed to the reader
  std::size_t FReleased = 0;  // batches the reader is done with
  bool FStop = false;

  // The reader's side, touched by the reader alone.
  TBatch* FCurrent = nullptr;
  std::size_t FIndex = 0;  // row within FCurrent
  std::size_t FTaken = 0;  // batches started

  std::thread FThread;
};

}  // namespace dvl

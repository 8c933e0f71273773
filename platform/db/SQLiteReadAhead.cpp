/*
 * Steps a SQLite statement and converts its rows in a worker thread while the reader takes them
 * one at a time. Run fills the ring's batches in order through FillBatch, without holding FMutex,
 * and publishes each by raising FFilled. Next takes them in the same order and hands one back by
 * raising FReleased. The end of the result, or an error, travels inside the last batch.
 */
#include "platform/db/SQLiteReadAhead.h"

#include <utility>

#include "platform/Exceptions.h"

namespace dvl {

TSQLiteReadAhead::TSQLiteReadAhead(sqlite3_stmt* st, std::vector<TFieldType> types, TReadValue read)
    : FStmt(st), FTypes(std::move(types)), FColumns(FTypes.size()), FRead(read) {
  for (TBatch& b : FBatches) b.Values.resize(kBatchRows * FColumns);
  // Started last, since Run uses the sized batches at once.
  FThread = std::thread([this] { Run(); });
}

TSQLiteReadAhead::~TSQLiteReadAhead() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    // Seen only between batches, so the join waits for a batch that is being filled.
    FStop = true;
  }
  FChanged.notify_all();
  FThread.join();
}

bool TSQLiteReadAhead::Available() { return sqlite3_threadsafe() != 0; }

namespace {

// Holds a connection's own lock. SQLite takes it again (recursively) in every call on the
// connection; held around a whole batch, those inner takes cost no atomic operation.
class TConnectionLock {
 public:
  explicit TConnectionLock(sqlite3_stmt* st) : FMutex(sqlite3_db_mutex(sqlite3_db_handle(st))) {
    sqlite3_mutex_enter(FMutex);  // no-op without a lock (a connection not serialized)
  }
  ~TConnectionLock() { sqlite3_mutex_leave(FMutex); }
  TConnectionLock(const TConnectionLock&) = delete;
  TConnectionLock& operator=(const TConnectionLock&) = delete;

 private:
  sqlite3_mutex* FMutex;
};

}  // namespace

void TSQLiteReadAhead::FillBatch(TBatch& batch) {
  batch.Rows = 0;
  batch.Last = false;
  batch.Error = nullptr;
  std::size_t bytes = 0;
  const TConnectionLock lock(FStmt);
  try {
    // Bytes are checked before a row is read, so a batch can overshoot: with rows of 600,000 bytes
    // it takes two. It holds at least one row unless the result ends or fails.
    while (batch.Rows < kBatchRows && bytes < kBatchBytes) {
      const int rc = sqlite3_step(FStmt);
      if (rc == SQLITE_DONE) {
        batch.Last = true;
        return;
      }
      if (rc != SQLITE_ROW)
        throw EDatabaseError(std::string("Cannot read the next row: ") + sqlite3_errmsg(sqlite3_db_handle(FStmt)) +
                      " (SQL: " + sqlite3_sql(FStmt) + ")");
      TFieldValue* row = &batch.Values[batch.Rows * FColumns];
      for (std::size_t i = 0; i < FColumns; ++i) {
        // A reused value keeps its text's capacity, except that of an exceptionally long one.
        if (row[i].S.capacity() > kKeptCapacity) std::string().swap(row[i].S);
        FRead(FStmt, static_cast<int>(i), FTypes[i], row[i]);
        bytes += row[i].S.size();
      }
      // Counted only once fully converted, so a row whose conversion throws is not handed out.
      ++batch.Rows;
    }
  } catch (...) {
    batch.Error = std::current_exception();
    batch.Last = true;
  }
}

void TSQLiteReadAhead::Run() {
  for (std::size_t n = 0;; ++n) {
    {
      std::unique_lock<std::mutex> lock(FMutex);
      // Batch 4 reuses the slot of batch 0, so it waits until FReleased is 1.
      FChanged.wait(lock, [&] { return FStop || n - FReleased < kBatches; });
      if (FStop) return;
    }
    TBatch& batch = FBatches[n % kBatches];
    FillBatch(batch);
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FFilled = n + 1;
    }
    FChanged.notify_all();
    if (batch.Last) return;
  }
}

const TFieldValue* TSQLiteReadAhead::Next() {
  if (FCurrent != nullptr) {
    if (++FIndex < FCurrent->Rows) return &FCurrent->Values[FIndex * FColumns];
    if (FCurrent->Last) {
      if (FCurrent->Error) std::rethrow_exception(FCurrent->Error);
      return nullptr;
    }
  }
  {
    std::unique_lock<std::mutex> lock(FMutex);
    if (FCurrent != nullptr) {
      // Released only when the reader asks for more, because the row pointer it got last lies in
      // this batch.
      ++FReleased;
      FChanged.notify_all();
    }
    FChanged.wait(lock, [&] { return FFilled > FTaken; });
  }
  FCurrent = &FBatches[FTaken++ % kBatches];
  FIndex = 0;
  if (FCurrent->Rows > 0) return &FCurrent->Values[0];
  if (FCurrent->Error) std::rethrow_exception(FCurrent->Error);
  return nullptr;
}

}  // namespace dvl

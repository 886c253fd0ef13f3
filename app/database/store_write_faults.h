// Writes of the account store that did not reach the disk (the disk is full or not writable).
// The user hears of it once until a write succeeds again; a log line about the same fault is
// written at most once a second, however often the write is tried.
#pragma once

#include <QHash>
#include <QString>

#include <memory>

namespace mervo {

class Logger;

// The screens' side: shows that the store cannot be written.
class StoreWriteFaultReporter {
 public:
  virtual ~StoreWriteFaultReporter() = default;
  // `diskFull`: no space left; otherwise the store is not writable (read-only, I/O error).
  virtual void storeWriteFailed(bool diskFull) = 0;
};

class StoreWriteFaults {
 public:
  static StoreWriteFaults& instance();
  // Installed by the application; without one the fault is only logged.
  static void setReporter(std::shared_ptr<StoreWriteFaultReporter> reporter);

  // A write failed with the SQLite result `code`: logs `message` as SEVERE unless the same text
  // was logged within the last second; a fault of the disk (full, read-only, I/O) is told to
  // the user unless it was told already.
  void writeFailed(const Logger& logger, const QString& message, int code);
  // A write reached the disk: the next failure is told again.
  void writeSucceeded();
  bool isFailing() const { return _failing; }
  static bool isDiskFull(int code);
  static bool isStorageFault(int code);

  static void resetForTests();

 private:
  bool _failing = false;
  bool _told = false;
  QHash<QString, qint64> _lastLoggedMs;
  std::shared_ptr<StoreWriteFaultReporter> _reporter;
};

}  // namespace mervo

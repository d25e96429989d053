// The application logger. Callers name a level (the method) and a category; the entry is
// stamped now and written to the outputs later on the main loop, so a log call never blocks
// and never throws. Outputs, in order: console, then the log database.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/log_entity.h"

namespace quilo {

// Drops entries of the listed categories.
struct LoggerFilter {
  enum class Kind { excludes };
  Kind kind = Kind::excludes;
  std::vector<LogType> types;

  static LoggerFilter Excludes(std::vector<LogType> types) { return {Kind::excludes, std::move(types)}; }
  bool passes(LogType type) const;
};

struct LoggerConfiguration {
  LogLevel level = LogLevel::verbose;
  LoggerFilter filter = LoggerFilter::Excludes({});
};

class LoggerService {
 public:
  virtual ~LoggerService() = default;
  virtual void log(const LogEntity& entry) = 0;
  // Returns once everything logged so far is stored.
  virtual void close() {}
};

// Writes the text line to standard error in development builds; forms it and drops it in
// release builds.
class ConsoleLoggerService : public LoggerService {
 public:
  void log(const LogEntity& entry) override;
};

class Logger {
 public:
  static void verbose(LogType type, std::string message) {
    instance().enqueue(LogLevel::verbose, type, std::move(message));
  }
  static void debug(LogType type, std::string message) {
    instance().enqueue(LogLevel::debug, type, std::move(message));
  }
  static void warning(LogType type, std::string message) {
    instance().enqueue(LogLevel::warning, type, std::move(message));
  }
  static void error(LogType type, std::string message) {
    instance().enqueue(LogLevel::error, type, std::move(message));
  }

  // The one instance, created on first use from the configuration set by initVariant.
  static Logger& instance();

  // Writes every pending entry now (at shutdown, and in tests).
  void flush();
  // At exit: writes what is pending, waits until the outputs hold it and lets them go, so that
  // nothing is written while the process ends. Later entries are dropped.
  void close();
  // close() on the instance if there is one: never starts the logger (and its database) at exit.
  static void shutdown();

  // Tests: replace the configuration and the outputs.
  void resetForTesting(LoggerConfiguration configuration, std::vector<std::shared_ptr<LoggerService>> services);

  static std::int64_t nowMs();

 private:
  Logger();
  void enqueue(LogLevel level, LogType type, std::string message);
  void write(const LogEntity& entry);
  static int onIdle(void* self);

  std::mutex mutex_;  // guards pending_ and scheduled_ against stray calls from adapter threads
  std::vector<LogEntity> pending_;
  bool scheduled_ = false;
  bool closed_ = false;
  LoggerConfiguration configuration_;
  std::vector<std::shared_ptr<LoggerService>> services_;
};

// Builds the output list of a new logger: console, then database.
std::vector<std::shared_ptr<LoggerService>> makeDefaultLoggerServices();

}  // namespace quilo

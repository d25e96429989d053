#include "service/logger/logger.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string_view>

#include "quilo/build_config.h"
#include "service/configuration.h"

namespace quilo {

namespace {
// One entry is at most 8 KB: a peer's huge message must not fill the log database. The cut keeps
// whole UTF-8 characters.
constexpr std::size_t kMaxEntryBytes = 8 * 1024;
constexpr std::string_view kCutMark = "…";

void cutToEntrySize(std::string& message) {
  if (message.size() <= kMaxEntryBytes) return;
  std::size_t end = kMaxEntryBytes - kCutMark.size();
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  message.resize(end);
  message += kCutMark;
}
}  // namespace

bool LoggerFilter::passes(LogType type) const { return std::find(types.begin(), types.end(), type) == types.end(); }

void ConsoleLoggerService::log(const LogEntity& entry) {
  std::string line = entry.print();
  if constexpr (!build::kReleaseBuild) {
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

namespace {
std::atomic<Logger*> gStarted{nullptr};
}  // namespace

Logger& Logger::instance() {
  static Logger* logger = gStarted = new Logger();  // never destroyed: logging stays valid during exit
  return *logger;
}

void Logger::shutdown() {
  if (auto* logger = gStarted.load()) logger->close();
}

Logger::Logger() : configuration_(configuration().loggerConfiguration), services_(makeDefaultLoggerServices()) {}

std::int64_t Logger::nowMs() {
  // Floor division keeps whole milliseconds for any clock value.
  gint64 us = g_get_real_time();
  return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

void Logger::enqueue(LogLevel level, LogType type, std::string message) {
  try {
    cutToEntrySize(message);
    LogEntity entry{std::nullopt, static_cast<std::int64_t>(level), nowMs(), static_cast<std::int64_t>(type),
                    std::move(message)};
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_.push_back(std::move(entry));
    if (!scheduled_) {
      scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&Logger::onIdle), this, nullptr);
    }
  } catch (...) {
    // Logging never fails towards the caller.
  }
}

int Logger::onIdle(void* self) {
  // Not through guardCallback: its reporter logs, and a failing log must not log again.
  try {
    static_cast<Logger*>(self)->flush();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void Logger::flush() {
  std::vector<LogEntity> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
  }
  for (const auto& entry : batch) write(entry);
}

void Logger::close() {
  flush();
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  for (const auto& service : services_) {
    try {
      service->close();
    } catch (...) {
    }
  }
  services_.clear();
}

void Logger::write(const LogEntity& entry) {
  if (entry.level < static_cast<std::int64_t>(configuration_.level)) return;
  if (!configuration_.filter.passes(entry.getType())) return;
  for (const auto& service : services_) {
    try {
      service->log(entry);
    } catch (...) {
      // A failing output affects only itself.
    }
  }
}

void Logger::resetForTesting(LoggerConfiguration configuration, std::vector<std::shared_ptr<LoggerService>> services) {
  flush();
  {
    std::lock_guard lock(mutex_);
    closed_ = false;
  }
  configuration_ = std::move(configuration);
  services_ = std::move(services);
}

}  // namespace quilo

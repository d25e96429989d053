// Crash reports: a fatal signal writes a report (signal, version, backtrace) into the user's
// data directory; the next start sends pending reports to the reporting address and deletes
// each one once the server took it. With an empty address nothing goes over the network.
#pragma once

#include <optional>
#include <string>

#include "base/task.h"

namespace quilo {

struct CrashReportAddress {
  std::string endpoint;   // where reports are posted
  std::string publicKey;  // 32 hexadecimal digits
  // Parses "https://<32-hex key>@<host>[:port]/<project number>"; any other scheme is refused.
  static std::optional<CrashReportAddress> parse(const std::string& dsn);
};

class CrashReporter {
 public:
  // Installs the fatal-signal handlers and starts sending pending reports (in the background).
  static void init(const std::string& dsn);

  static std::string reportsDirectory();
  // Installs the handlers writing into `directory` (tests use their own directory).
  static void installHandlers(const std::string& directory, const std::string& version);
  // Sends every report in `directory`; returns how many were sent and deleted.
  static Task<int> sendPending(std::string directory, CrashReportAddress address, std::string caFile = {});
};

}  // namespace quilo

#include "repository/app_log_repository.h"

#include <algorithm>
#include <cctype>

#include "base/json_parse.h"
#include "database/database_helper.h"
#include "database/key_value_store.h"
#include "quilo/build_config.h"
#include "service/configuration.h"

namespace quilo {

namespace {
// A stored value as text: flags and numbers as written, texts as they are, lists as "[a, b]".
std::string textOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      out += textOf(value[i]);
    }
    return out + "]";
  }
  return value.dump();
}
// Members whose values are credentials, wherever they sit in a stored record.
bool isCredentialName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* part : {"password", "credential", "secret", "token", "apikey", "code"}) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

nlohmann::json maskCredentials(nlohmann::json value) {
  if (value.is_object()) {
    for (auto& [name, member] : value.items())
      member = isCredentialName(name) ? nlohmann::json("***") : maskCredentials(member);
  } else if (value.is_array()) {
    for (auto& element : value) element = maskCredentials(element);
  }
  return value;
}

// A stored text that holds a record is shown with its credentials masked.
std::string maskedTextOf(const nlohmann::json& value) {
  if (value.is_string()) {
    auto parsed = tryParseJson(value.get<std::string>());
    if (parsed && (parsed->is_object() || parsed->is_array())) return maskCredentials(std::move(*parsed)).dump();
  }
  return textOf(maskCredentials(value));
}

// What the report may print: settings it helps support to see. Anything else shows as "***".
bool isReportedKey(const std::string& key) {
  static const char* kReported[] = {"hasFinishedOnboarding", "deviceId", "serverSettings"};
  for (const char* reported : kReported) {
    if (key == reported) return true;
  }
  return key.rfind("notificationVideoRecorded-", 0) == 0;
}

std::string reportedValue(const std::string& key, const nlohmann::json& value) {
  if (isSecretStoreKey(key)) return {};
  if (!isReportedKey(key) || isCredentialName(key)) return "***";
  return maskedTextOf(value);
}
}  // namespace

Task<Result<std::string>> AppLogReposiotryImpl::generateAppLogs() {
  auto self = shared_from_this();
  auto build = [self]() -> Task<std::string> {
    std::string report;
    report += "Build config\n------------\n";
    report += "Build type: " + configuration().variant + "\n";
    report += "Platform: linux\n";
    report += std::string("Version name: ") + build::kAppVersion + "\n";
    report += std::string("Version code: ") + build::kBuildNumber + "\n\n";

    report += "Storage\n------------\n";
    if (self->store_) {
      for (const auto& [key, value] : self->store_->entries()) {
        report += key + ": " + reportedValue(key, value) + "\n";
      }
    }
    report += "\n";

    report += "Database log\n------------\n";
    auto rows = co_await self->database_->getAll();
    for (const auto& row : rows) {
      report += row.print();
      report += "\n";
    }
    co_return report;
  };
  auto result = executeSafeAsync(build);
  co_return co_await result;
}

}  // namespace quilo

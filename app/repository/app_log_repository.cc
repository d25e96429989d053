#include "repository/app_log_repository.h"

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
        report += key + ": ";
        if (!isSecretStoreKey(key)) report += textOf(value);
        report += "\n";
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

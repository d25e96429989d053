// The preferences file as the program reads it at start and writes it back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "repository/preferences_store.h"
#include "service/logger/logger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  // Warnings about the file would fill the log database of whoever runs this.
  static const bool quiet = [] {
    quilo::Logger::instance().resetForTesting(quilo::LoggerConfiguration{}, {});
    return true;
  }();
  (void)quiet;
  const std::string written = quilo::PreferencesStore::reread(std::string(reinterpret_cast<const char*>(bytes), size));
  // What was written reads back as itself.
  if (quilo::PreferencesStore::reread(written) != written) __builtin_trap();
  return 0;
}

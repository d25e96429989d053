// What the record fuzzers share: one input read as one of several records and written back.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>

#include "base/exceptions.h"

namespace quilo::fuzz {

// Reads `data` as a record and writes it back. A refusal is a FormatException (or another of the
// application's exceptions); anything else escaping is a finding.
template <typename Record>
void readAndWrite(const nlohmann::json& data) {
  try {
    const auto record = Record::fromMap(data);
    (void)record.toJson();
  } catch (const quilo::Exception&) {
  }
}

// Reads `data` as the record that `which` picks among `Records`.
template <typename... Records>
void readAs(std::size_t which, const nlohmann::json& data) {
  std::size_t i = 0;
  ((i++ == which % sizeof...(Records) ? readAndWrite<Records>(data) : void()), ...);
}

}  // namespace quilo::fuzz

// The one JSON registry: a reader and a writer per record type, so that any record maps to a
// plain JSON object (no type tags) by its type alone.
#pragma once

#include <any>
#include <concepts>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/exceptions.h"

namespace quilo {

class Serializers {
 public:
  template <typename T>
  using ReadFn = std::function<T(const nlohmann::json&)>;
  template <typename T>
  using WriteFn = std::function<nlohmann::ordered_json(const T&)>;

  // Registers T through its static fromMap and its JSON object writer (serializeToMap where a
  // record has it, because its toJson gives text; toJson otherwise). A second registration
  // replaces the first.
  template <typename T>
  void add() {
    WriteFn<T> write;
    if constexpr (requires(const T& v) {
                    { v.serializeToMap() } -> std::convertible_to<nlohmann::ordered_json>;
                  }) {
      write = [](const T& v) { return nlohmann::ordered_json(v.serializeToMap()); };
    } else {
      write = [](const T& v) { return nlohmann::ordered_json(v.toJson()); };
    }
    add<T>([](const nlohmann::json& map) { return T::fromMap(map); }, std::move(write));
  }

  template <typename T>
  void add(ReadFn<T> read, WriteFn<T> write) {
    entries_[std::type_index(typeid(T))] = Entry<T>{std::move(read), std::move(write)};
  }

  template <typename T>
  bool has() const {
    return entries_.contains(std::type_index(typeid(T)));
  }

  // Reading failures are FormatException; an unregistered T is a programming error.
  template <typename T>
  T read(const nlohmann::json& map) const {
    return entry<T>().read(map);
  }

  template <typename T>
  nlohmann::ordered_json write(const T& value) const {
    return entry<T>().write(value);
  }

  // A JSON array of T; a failing item is named by its index.
  template <typename T>
  std::vector<T> readList(const nlohmann::json& list) const {
    const auto& e = entry<T>();
    if (!list.is_array()) throw FormatException("List is not an array");
    std::vector<T> items;
    items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      try {
        items.push_back(e.read(list[i]));
      } catch (const FormatException& ex) {
        throw FormatException("[" + std::to_string(i) + "]: " + ex.message());
      }
    }
    return items;
  }

  template <typename T>
  nlohmann::ordered_json writeList(const std::vector<T>& items) const {
    const auto& e = entry<T>();
    auto list = nlohmann::ordered_json::array();
    for (const auto& item : items) list.push_back(e.write(item));
    return list;
  }

 private:
  template <typename T>
  struct Entry {
    ReadFn<T> read;
    WriteFn<T> write;
  };

  template <typename T>
  const Entry<T>& entry() const {
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end()) {
      throw std::logic_error(std::string("No serializer registered for ") + typeid(T).name());
    }
    return std::any_cast<const Entry<T>&>(it->second);
  }

  std::unordered_map<std::type_index, std::any> entries_;
};

// The shared registry, created with every record registered on first use.
Serializers& serializers();

}  // namespace quilo

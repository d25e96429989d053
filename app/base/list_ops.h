// List operations shared by several screens.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "base/observable.h"

namespace quilo {

// The last n elements in order: none for n < 1, a copy of all for n >= size.
template <typename T>
std::vector<T> takeLast(const std::vector<T>& list, long n) {
  if (n < 1) return {};
  if (static_cast<std::size_t>(n) >= list.size()) return list;
  return std::vector<T>(list.end() - n, list.end());
}

// True when no element passes the test. The list must not change during the walk.
template <typename T, typename Pred>
bool none(const std::vector<T>& list, Pred test) {
  const auto* data = list.data();
  const auto size = list.size();
  for (std::size_t i = 0; i < size; ++i) {
    if (test(data[i])) return false;
    if (list.data() != data || list.size() != size) {
      throw std::logic_error("Concurrent modification during iteration");
    }
  }
  return true;
}

// Emits a copy of the current list with `item` appended; the old list is never changed.
template <typename T>
void addItem(const Observable<std::vector<T>>& list, const T& item) {
  std::vector<T> copy = list.value().value_or(std::vector<T>{});
  copy.push_back(item);
  list.set(std::move(copy));
}

// Emits a copy of the current list without the first occurrence of `item`.
template <typename T>
void removeItem(const Observable<std::vector<T>>& list, const T& item) {
  std::vector<T> copy = list.value().value_or(std::vector<T>{});
  auto it = std::find(copy.begin(), copy.end(), item);
  if (it != copy.end()) copy.erase(it);
  list.set(std::move(copy));
}

}  // namespace quilo

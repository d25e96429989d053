// Small value tuples shared by several screens.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

namespace quilo {

namespace detail {
// Compares, hashes and prints small tuples member by member. Their hash combines the members'
// std::hash values with XOR, and toString sends each member through writeText. The std::hash
// specialisations at the end forward to the hash method, which lets the tuples serve as keys in
// unordered containers.
template <typename T>
std::size_t hashOf(const T& v) {
  return std::hash<T>{}(v);
}
template <typename T>
void writeText(std::ostream& os, const T& v) {
  // Streams print a bool as 1 or 0 by default; this spells it out, so a Pair of 3 and true prints
  // "Pair[3, true]".
  if constexpr (std::is_same_v<T, bool>) {
    os << (v ? "true" : "false");
  } else {
    os << v;
  }
}
}  // namespace detail

template <typename A, typename B>
struct Pair {
  A first;
  B second;

  bool operator==(const Pair&) const = default;
  // XOR ignores order: (1, 2) and (2, 1) share a hash, and two equal members of one type give 0;
  // operator== still tells such pairs apart.
  std::size_t hash() const { return detail::hashOf(first) ^ detail::hashOf(second); }
  std::string toString() const {
    std::ostringstream os;
    os << "Pair[";
    detail::writeText(os, first);
    os << ", ";
    detail::writeText(os, second);
    os << "]";
    return os.str();
  }
};

template <typename A, typename B, typename C, typename D>
struct Quadruple {
  A first;
  B second;
  C third;
  D fourth;

  bool operator==(const Quadruple&) const = default;
  std::size_t hash() const {
    return detail::hashOf(first) ^ detail::hashOf(second) ^ detail::hashOf(third) ^ detail::hashOf(fourth);
  }
  std::string toString() const {
    std::ostringstream os;
    os << "Quadruple[";
    detail::writeText(os, first);
    os << ", ";
    detail::writeText(os, second);
    os << ", ";
    detail::writeText(os, third);
    os << ", ";
    detail::writeText(os, fourth);
    os << "]";
    return os.str();
  }
};

}  // namespace quilo

template <typename A, typename B>
struct std::hash<quilo::Pair<A, B>> {
  std::size_t operator()(const quilo::Pair<A, B>& p) const { return p.hash(); }
};
template <typename A, typename B, typename C, typename D>
struct std::hash<quilo::Quadruple<A, B, C, D>> {
  std::size_t operator()(const quilo::Quadruple<A, B, C, D>& q) const { return q.hash(); }
};

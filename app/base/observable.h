// Observable values and event channels on the main loop.
//
// - Observable<T>: holds a latest value (or none yet) and replays it to each new listener.
// - EventChannel<T>: delivers only to listeners present when a value is emitted.
// - listen() returns a Subscription, an RAII handle: destroying or cancelling it stops delivery,
//   even in the middle of a delivery. Listeners added during a delivery hear later values only.
// - Both are cheap handles: copies share one stream. A closed stream drops further values.
// - combineLatest and distinct build derived observables that keep their sources subscribed
//   for as long as the derived one lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace quilo {

namespace detail {
struct ListenerListBase {
  virtual ~ListenerListBase() = default;
  virtual void remove(std::uint64_t id) = 0;
};
}  // namespace detail

class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<detail::ListenerListBase> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}
  Subscription(Subscription&& o) noexcept : list_(std::move(o.list_)), id_(std::exchange(o.id_, 0)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      cancel();
      list_ = std::move(o.list_);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (id_ == 0) return;
    if (auto list = list_.lock()) list->remove(id_);
    id_ = 0;
    list_.reset();
  }
  bool active() const { return id_ != 0 && !list_.expired(); }

 private:
  std::weak_ptr<detail::ListenerListBase> list_;
  std::uint64_t id_ = 0;
};

namespace detail {

template <typename T>
class ListenerList : public ListenerListBase, public std::enable_shared_from_this<ListenerList<T>> {
 public:
  using Fn = std::function<void(const T&)>;

  Subscription add(Fn fn) {
    auto id = ++nextId_;
    (depth_ > 0 ? pending_ : entries_).push_back({id, std::move(fn)});
    return Subscription(this->weak_from_this(), id);
  }

  void remove(std::uint64_t id) override {
    for (auto* list : {&entries_, &pending_}) {
      for (auto it = list->begin(); it != list->end(); ++it) {
        if (it->id != id) continue;
        if (depth_ > 0) {
          it->id = 0;  // the function may be running: erase it after the delivery
          dirty_ = true;
        } else {
          list->erase(it);
        }
        return;
      }
    }
  }

  void emit(const T& value) {
    auto keepAlive = this->shared_from_this();  // a listener may drop the last handle
    ++depth_;
    const std::size_t n = entries_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (entries_[i].id != 0) entries_[i].fn(value);
    }
    if (--depth_ == 0) settle();
  }

  bool empty() const { return entries_.empty() && pending_.empty(); }
  bool closed = false;

 private:
  struct Entry {
    std::uint64_t id;
    Fn fn;
  };
  void settle() {
    if (dirty_) {
      std::erase_if(entries_, [](const Entry& e) { return e.id == 0; });
      std::erase_if(pending_, [](const Entry& e) { return e.id == 0; });
      dirty_ = false;
    }
    if (!pending_.empty()) {
      for (auto& e : pending_) entries_.push_back(std::move(e));
      pending_.clear();
    }
  }

  std::vector<Entry> entries_;
  std::vector<Entry> pending_;
  std::uint64_t nextId_ = 0;
  int depth_ = 0;
  bool dirty_ = false;
};

}  // namespace detail

template <typename T>
class EventChannel {
 public:
  EventChannel() : list_(std::make_shared<detail::ListenerList<T>>()) {}

  void emit(const T& value) const {
    if (!list_->closed) list_->emit(value);
  }
  void add(const T& value) const { emit(value); }
  [[nodiscard]] Subscription listen(std::function<void(const T&)> fn) const { return list_->add(std::move(fn)); }
  void close() const { list_->closed = true; }
  bool isClosed() const { return list_->closed; }
  bool hasListeners() const { return !list_->empty(); }

 private:
  std::shared_ptr<detail::ListenerList<T>> list_;
};

template <typename T>
class Observable {
  struct Core : detail::ListenerList<T> {
    std::optional<T> latest;
    std::vector<Subscription> upstream;  // sources of a derived observable
  };

 public:
  Observable() : core_(std::make_shared<Core>()) {}
  explicit Observable(T initial) : Observable() { core_->latest.emplace(std::move(initial)); }

  // Stores the value and delivers it to every listener.
  void set(T value) const {
    if (core_->closed) return;
    core_->latest = std::move(value);
    core_->emit(*core_->latest);
  }
  void add(T value) const { set(std::move(value)); }

  const std::optional<T>& value() const { return core_->latest; }
  bool hasValue() const { return core_->latest.has_value(); }

  // Calls fn with the latest value at once (when there is one), then with every new value.
  [[nodiscard]] Subscription listen(std::function<void(const T&)> fn) const {
    if (core_->latest) {
      T replay = *core_->latest;
      auto sub = core_->add(fn);
      fn(replay);
      return sub;
    }
    return core_->add(std::move(fn));
  }

  void close() const { core_->closed = true; }
  bool isClosed() const { return core_->closed; }
  bool hasListeners() const { return !core_->empty(); }

  // For derived observables: keeps a subscription to a source alive with this observable.
  void holdUpstream(Subscription s) const { core_->upstream.push_back(std::move(s)); }
  std::weak_ptr<void> weakCore() const { return core_; }
  static Observable fromWeak(const std::weak_ptr<void>& w) {
    Observable o(nullptr);
    o.core_ = std::static_pointer_cast<Core>(w.lock());
    return o;
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  explicit Observable(std::nullptr_t) {}
  std::shared_ptr<Core> core_;
};

// An observable that emits each time the value differs from the previous one.
template <typename T>
Observable<T> distinct(const Observable<T>& source) {
  Observable<T> out;
  std::weak_ptr<void> weak = out.weakCore();
  out.holdUpstream(source.listen([weak](const T& v) {
    auto target = Observable<T>::fromWeak(weak);
    if (!target) return;
    if (!target.value() || !(*target.value() == v)) target.set(v);
  }));
  return out;
}

// An observable of tuples that emits once every source has a value, and then on each change
// of any source, with the latest value of each.
template <typename... Ts>
Observable<std::tuple<Ts...>> combineLatest(const Observable<Ts>&... sources) {
  using Tuple = std::tuple<Ts...>;
  struct Latest {
    std::tuple<std::optional<Ts>...> values;
  };
  Observable<Tuple> out;
  auto latest = std::make_shared<Latest>();
  std::weak_ptr<void> weak = out.weakCore();
  auto publish = [latest, weak]() {
    auto target = Observable<Tuple>::fromWeak(weak);
    if (!target) return;
    bool all = std::apply([](const auto&... o) { return (o.has_value() && ...); }, latest->values);
    if (all) target.set(std::apply([](const auto&... o) { return Tuple(*o...); }, latest->values));
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (out.holdUpstream(std::get<I>(std::tie(sources...)).listen([latest, publish](const auto& v) {
      std::get<I>(latest->values) = v;
      publish();
    })),
     ...);
  }
  (std::index_sequence_for<Ts...>{});
  return out;
}

}  // namespace quilo

// Base of every view-model: a loading flag and an error channel, both replaying their latest
// value. A view-model shows nothing itself; its screen binds these to widgets.
#pragma once

#include <exception>

#include "base/observable.h"

namespace quilo {

class BaseViewModel {
 public:
  virtual ~BaseViewModel() = default;

  const Observable<bool>& loading() const { return loading_; }
  const Observable<std::exception_ptr>& error() const { return error_; }

  // Closes both observables; later values are dropped.
  virtual void dispose() {
    loading_.close();
    error_.close();
  }

 protected:
  void setLoading(bool value) { loading_.set(value); }
  void pushError(std::exception_ptr e) { error_.set(std::move(e)); }

 private:
  Observable<bool> loading_{false};
  Observable<std::exception_ptr> error_;
};

}  // namespace quilo

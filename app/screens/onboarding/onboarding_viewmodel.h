// The introduction shown on a first start: which page is up, and remembering that it was seen.
#pragma once

#include <memory>

#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/task.h"

namespace quilo {

class UserRepository;

class OnboardingViewmodel : public BaseViewModel, public std::enable_shared_from_this<OnboardingViewmodel> {
 public:
  static constexpr int kPageCount = 3;
  static std::shared_ptr<OnboardingViewmodel> create(std::shared_ptr<UserRepository> user = nullptr);

  const Observable<int>& page() const { return page_; }
  void setPage(int page);
  bool isLastPage() const { return page_.value().value_or(0) == kPageCount - 1; }

  // Remembers that the introduction was seen (finished or skipped).
  Task<void> finishTutorial();
  void dispose() override;

 private:
  explicit OnboardingViewmodel(std::shared_ptr<UserRepository> user) : user_(std::move(user)) {}
  std::shared_ptr<UserRepository> user_;
  Observable<int> page_{0};
};

}  // namespace quilo

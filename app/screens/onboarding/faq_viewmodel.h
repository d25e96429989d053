// The FAQ dialog: twenty questions whose answers unfold on a tap, any number at once.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "app_localizations.h"
#include "base/base_view_model.h"
#include "base/observable.h"

namespace quilo {

// question1 .. question20, in order.
enum class FaqItem : int {};
inline constexpr int kFaqItemCount = 20;
std::array<FaqItem, kFaqItemCount> faqItems();

std::string_view faqQuestion(FaqItem item, const AppLocalizations& texts);
std::string_view faqAnswer(FaqItem item, const AppLocalizations& texts);

class FaqViewmodel : public BaseViewModel {
 public:
  const Observable<std::vector<FaqItem>>& expanded() const { return expanded_; }
  bool isExpanded(FaqItem item) const;
  // Closes an open item, opens a closed one.
  void changeExpansion(FaqItem item);
  void dispose() override;

 private:
  Observable<std::vector<FaqItem>> expanded_{std::vector<FaqItem>{}};
};

}  // namespace quilo

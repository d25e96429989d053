/*
 * Maps the FAQ items to their texts and keeps the list of open ones. An item's number picks a row
 * of accessor pointers, and faqQuestion and faqAnswer call them on the localizations they are
 * given, so the language is settled at the call. The view model holds the open items in the order
 * they were opened, and a toggle publishes a whole new list to the listeners.
 */
#include "screens/onboarding/faq_viewmodel.h"

#include <algorithm>

namespace quilo {

std::array<FaqItem, kFaqItemCount> faqItems() {
  std::array<FaqItem, kFaqItemCount> items{};
  // Numbers start at one: index 0 holds item 1 and index 19 holds item 20. faqTexts takes the one
  // off again.
  for (int i = 0; i < kFaqItemCount; ++i) items[i] = FaqItem{i + 1};
  return items;
}

namespace {

using Text = std::string_view (AppLocalizations::*)() const;
// Pointers to accessors rather than texts, so one static table serves whatever localizations are
// passed in.
struct FaqTexts {
  Text question;
  Text answer;
};

// The question and answer keys of each item; the nineteenth answer is the one written for
// phones of the other platform family.
const FaqTexts& faqTexts(FaqItem item) {
  // The row's position is the item's number less one, so rows must stay in order. A row too many
  // does not compile, but a missing one does and leaves null pointers at the end.
  static const std::array<FaqTexts, kFaqItemCount> table = {{
      {&AppLocalizations::faq_question_1_quilo, &AppLocalizations::faq_answer_1_quilo},
      {&AppLocalizations::faq_question_2_quilo, &AppLocalizations::faq_answer_2_quilo},
      {&AppLocalizations::faq_question_3_quilo, &AppLocalizations::faq_answer_3_quilo},
      {&AppLocalizations::faq_question_4_quilo, &AppLocalizations::faq_answer_4_quilo},
      {&AppLocalizations::faq_question_5_quilo, &AppLocalizations::faq_answer_5_quilo},
      {&AppLocalizations::faq_question_6_quilo, &AppLocalizations::faq_answer_6_quilo},
      {&AppLocalizations::faq_question_7_quilo, &AppLocalizations::faq_answer_7_quilo},
      {&AppLocalizations::faq_question_8_quilo, &AppLocalizations::faq_answer_8_quilo},
      {&AppLocalizations::faq_question_9_quilo, &AppLocalizations::faq_answer_9_quilo},
      {&AppLocalizations::faq_question_10_quilo, &AppLocalizations::faq_answer_10_quilo},
      {&AppLocalizations::faq_question_11_quilo, &AppLocalizations::faq_answer_11_quilo},
      {&AppLocalizations::faq_question_12_quilo, &AppLocalizations::faq_answer_12_quilo},
      {&AppLocalizations::faq_question_13_quilo, &AppLocalizations::faq_answer_13_quilo},
      {&AppLocalizations::faq_question_14_quilo, &AppLocalizations::faq_answer_14_quilo},
      {&AppLocalizations::faq_question_15_quilo, &AppLocalizations::faq_answer_15_quilo},
      {&AppLocalizations::faq_question_16_quilo, &AppLocalizations::faq_answer_16_quilo},
      {&AppLocalizations::faq_question_17_quilo, &AppLocalizations::faq_answer_17_quilo},
      {&AppLocalizations::faq_question_18_quilo, &AppLocalizations::faq_answer_18_quilo},
      {&AppLocalizations::faq_question_19_quilo, &AppLocalizations::faq_answer_quilo_19_android},
      {&AppLocalizations::faq_question_20_quilo, &AppLocalizations::faq_answer_20_quilo},
  }};
  // Item 1 reads row 0. Item 0 would become a huge index after the cast, and at() throws for it as
  // it does for item 21.
  return table.at(static_cast<std::size_t>(static_cast<int>(item) - 1));
}

}  // namespace

// The parentheses around the accessor are needed, because a call binds tighter than the .*
// operator.
std::string_view faqQuestion(FaqItem item, const AppLocalizations& texts) { return (texts.*faqTexts(item).question)(); }

std::string_view faqAnswer(FaqItem item, const AppLocalizations& texts) { return (texts.*faqTexts(item).answer)(); }

bool FaqViewmodel::isExpanded(FaqItem item) const {
  const auto& open = expanded_.value();
  // An observable without a value counts as nothing open.
  return open && std::find(open->begin(), open->end(), item) != open->end();
}

void FaqViewmodel::changeExpansion(FaqItem item) {
  // Edits a copy, so listeners learn of the change through set() alone. With items 3 and 7 open,
  // toggling 3 leaves 7, and toggling 5 gives 3, 7, 5. An item is added just when it is not found,
  // so it is never listed twice and one erase closes it.
  auto open = expanded_.value().value_or(std::vector<FaqItem>{});
  if (auto it = std::find(open.begin(), open.end(), item); it != open.end()) {
    open.erase(it);
  } else {
    open.push_back(item);
  }
  expanded_.set(std::move(open));
}

void FaqViewmodel::dispose() {
  expanded_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo

/*
 * Checks which FAQ items are open as they are toggled, and that each item leads to its own
 * question and answer in the English texts.
 */
#include "screens/onboarding/faq_viewmodel.h"

#include <gtest/gtest.h>

#include <set>

#include "localization/localizations.h"

namespace quilo {
namespace {

TEST(FaqViewmodel, ItemsOpenIndependentlyAndCloseOneAtATime) {
  FaqViewmodel vm;
  const auto items = faqItems();
  vm.changeExpansion(items[2]);
  vm.changeExpansion(items[0]);
  // Open items are kept in the order they were opened, not in list order, so item 2 comes before
  // item 0.
  EXPECT_EQ(vm.expanded().value(), (std::vector<FaqItem>{items[2], items[0]}));
  vm.changeExpansion(items[2]);
  EXPECT_EQ(vm.expanded().value(), (std::vector<FaqItem>{items[0]}));
  EXPECT_TRUE(vm.isExpanded(items[0]));
  EXPECT_FALSE(vm.isExpanded(items[2]));
}

TEST(FaqViewmodel, TwentyDistinctQuestionsWithTheirAnswers) {
  const auto& en = lookupAppLocalizations("en");
  const auto items = faqItems();
  EXPECT_EQ(faqQuestion(items[0], en),
            "What is the Quilo Baby Monitor and why is it better than a regular baby monitor?");
  EXPECT_EQ(faqQuestion(items[2], en), "How can I pair 2 devices?");
  EXPECT_EQ(faqQuestion(items[11], en), "What to do if I have connection issues?");
  EXPECT_EQ(faqAnswer(items[18], en), en.faq_answer_quilo_19_android());
  EXPECT_EQ(faqAnswer(items[19], en), en.faq_answer_20_quilo());
  // Sets drop duplicates, so two items sharing a text by mistake would bring the size below 20.
  // The spot checks above pin single items, with indexes from 0 where the text keys count from 1.
  std::set<std::string_view> questions, answers;
  for (auto item : items) {
    questions.insert(faqQuestion(item, en));
    answers.insert(faqAnswer(item, en));
  }
  EXPECT_EQ(questions.size(), 20u);
  EXPECT_EQ(answers.size(), 20u);
}

}  // namespace
}  // namespace quilo

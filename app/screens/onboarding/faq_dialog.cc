/*
 * Builds the FAQ dialog as a title bar over a scrolling column with one card per item. Which cards
 * are open is decided by the view model alone: a click goes to changeExpansion, the changed list
 * comes back through expanded(), and the listener sets the cards from isExpanded. showFaqDialog
 * hands the box to DialogHost and waits until it is closed.
 */
#include "screens/onboarding/faq_dialog.h"

#include <gtkmm.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "screens/onboarding/faq_card.h"
#include "screens/onboarding/faq_viewmodel.h"
#include "widget/app_scroll_behavior.h"
#include "widget/dialog_close_button.h"
#include "widget/icon_button.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr int kMaxWidth = 664;
constexpr int kMaxHeight = 530;

class FaqDialog : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  FaqDialog()
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        titleBar_({}, {}, std::string(texts_.faq_title())),
        close_([] { DialogHost::instance().closeTop(); }) {
    get_style_context()->add_class("faq-dialog");
    const auto window = windowSize();
    const int inset = isSmallWidth() ? 20 : 40;
    // The window caps the scaled size: at 600 wide with an inset of 20 the request is at most 560,
    // whatever w(664) gives. The height leaves 48 free in the same way.
    set_size_request(std::min(static_cast<int>(w(kMaxWidth)), window.width - 2 * inset),
                     std::min(static_cast<int>(h(kMaxHeight)), window.height - 48));
    close_.set_margin_end(16);
    titleBar_.addAction(close_);
    pack_start(titleBar_, Gtk::PACK_SHRINK);
    column_.set_margin_start(24);
    column_.set_margin_end(24);
    column_.set_margin_bottom(20);
    column_.pack_start(divider_, Gtk::PACK_SHRINK);
    cards_.set_margin_top(24);
    // The item is captured by value, as the loop variable is gone when a click comes.
    for (auto item : faqItems()) {
      auto* card = Gtk::manage(new FaqCard(std::string(faqQuestion(item, texts_)), std::string(faqAnswer(item, texts_)),
                                           [this, item] { viewModel_.changeExpansion(item); }));
      cards_.pack_start(*card, Gtk::PACK_SHRINK);
      items_.emplace_back(item, card);
    }
    column_.pack_start(cards_, Gtk::PACK_SHRINK);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(column_);
    dragToScroll_.emplace(scroller_);
    pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    // Every card is set on each change, so an item that left the list closes its card without a
    // separate message.
    listen(viewModel_.expanded(), [this](const std::vector<FaqItem>&) {
      for (auto& [item, card] : items_) card->setExpanded(viewModel_.isExpanded(item));
    });
  }

  ~FaqDialog() override {
    // The listener ends first, as it uses the cards and the view model, and the view model then
    // closes its observable.
    cancelAllSubscriptions();
    viewModel_.dispose();
  }

 private:
  const AppLocalizations& texts_;
  FaqViewmodel viewModel_;
  TitleBar titleBar_;
  SettingsDialogCloseButton close_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Separator divider_;
  Gtk::Box cards_{Gtk::ORIENTATION_VERTICAL, 12};
  std::vector<std::pair<FaqItem, FaqCard*>> items_;  // cards managed by cards_
  std::optional<AppScrollBehavior> dragToScroll_;
};

}  // namespace

Task<void> showFaqDialog() {
  auto dialog = std::make_unique<FaqDialog>();
  auto* raw = dialog.get();
  // Kept in a variable instead of awaited on the spot, because the style class has to be added
  // before the wait for closing. The move empties dialog, hence the raw pointer taken above.
  auto showing = DialogHost::instance().show(std::move(dialog), true);
  // A transparent page on the dialog's own box in the page colour, corners included.
  if (raw->get_parent()) raw->get_parent()->get_style_context()->add_class("primary");
  co_await showing;
}

}  // namespace quilo

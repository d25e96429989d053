/*
 * Lets the user choose between creating a pairing code and entering one. Each choice is a card
 * whose click spawns push(), a coroutine that puts the matching route on the app's router, while
 * the title bar pops the current route. The constructor lays everything out once; after that only
 * applySizes changes the layout, each time the window size is reported, until the destructor
 * cancels the subscription.
 */
#include "screens/pairing/pair_options_screen.h"

#include <functional>
#include <string_view>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/pairing/pairing_title_bar.h"
#include "widget/svg_image.h"

namespace quilo {

namespace {

constexpr std::string_view kPicture = "assets/images/image_auth.svg";
constexpr std::string_view kParentIcon = "assets/images/ic_pair_parent.svg";
constexpr std::string_view kChildIcon = "assets/images/ic_pair_child.svg";
constexpr std::string_view kArrow = "assets/images/ic_arrow_right.svg";
constexpr double kReferenceWidth = 500;

// A white pill: icon, title over subtitle, arrow.
class OptionCard : public Gtk::Button {
 public:
  OptionCard(std::string_view icon, const std::string& title, const std::string& subtitle, std::function<void()> onPick)
      : icon_(icon, 40, 40), arrow_(kArrow, 24, 24) {
    get_style_context()->add_class("option-card");
    icon_.set_size_request(40, 40);
    arrow_.set_size_request(24, 24);
    title_.set_text(title);
    title_.get_style_context()->add_class("option-title");
    subtitle_.set_text(subtitle);
    subtitle_.get_style_context()->add_class("option-subtitle");
    for (auto* label : {&title_, &subtitle_}) {
      label->set_xalign(0);
      // Ellipsizing lets a label become narrower than its text, so a long translation is cut at
      // the end when space is short.
      label->set_ellipsize(Pango::ELLIPSIZE_END);
    }
    texts_.set_valign(Gtk::ALIGN_CENTER);
    texts_.pack_start(title_, Gtk::PACK_SHRINK);
    texts_.pack_start(subtitle_, Gtk::PACK_SHRINK);
    row_.pack_start(icon_, Gtk::PACK_SHRINK);
    // The texts take the spare width, which keeps the arrow at the far end of the card.
    row_.pack_start(texts_, Gtk::PACK_EXPAND_WIDGET);
    row_.pack_start(arrow_, Gtk::PACK_SHRINK);
    add(row_);
    // Title and subtitle are given to assistive technology separately, as the button's name and
    // its description.
    get_accessible()->set_name(title);
    get_accessible()->set_description(subtitle);
    signal_clicked().connect(std::move(onPick));
  }

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Box texts_{Gtk::ORIENTATION_VERTICAL, 2};
  SvgImage icon_;
  SvgImage arrow_;
  Gtk::Label title_;
  Gtk::Label subtitle_;
};

// The route is taken by value so that the coroutine frame owns it. The click handler that spawned
// the task returns without waiting, and nothing here refers to the screen, so the push does not
// depend on either staying around.
Task<void> push(std::string route) {
  auto pushing = RouterConfiguration::getInstance().router()->push(std::move(route));
  co_await pushing;
}

class PairOptionsScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  PairOptionsScreen()
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        titleBar_([] { RouterConfiguration::getInstance().router()->pop(); }),
        picture_(kPicture),
        createCode_(kParentIcon, std::string(texts_.start_button_create_code()),
                    std::string(texts_.start_button_create_code_subtitle()), [] { spawn(push(routes::kProducer)); }),
        enterCode_(kChildIcon, std::string(texts_.start_button_enter_code()),
                   std::string(texts_.start_button_enter_code_subtitle()), [] { spawn(push(routes::kConsumer)); }) {
    get_style_context()->add_class("pairing-screen");
    pack_start(titleBar_, Gtk::PACK_SHRINK);
    column_.set_halign(Gtk::ALIGN_CENTER);
    column_.set_valign(Gtk::ALIGN_CENTER);
    column_.set_margin_top(48);
    column_.set_margin_bottom(24);
    column_.pack_start(picture_, Gtk::PACK_SHRINK);
    title_.set_text(std::string(texts_.view_code_one_device_enter_other()));
    title_.get_style_context()->add_class("title-28");
    subtitle_.set_text(std::string(texts_.run_screen_second_device()));
    subtitle_.get_style_context()->add_class("pairing-subtitle");
    // Both labels wrap at about 40 characters, so longer translations grow downwards rather than
    // widening the column.
    for (auto* label : {&title_, &subtitle_}) {
      label->set_line_wrap(true);
      label->set_justify(Gtk::JUSTIFY_CENTER);
      label->set_max_width_chars(40);
      column_.pack_start(*label, Gtk::PACK_SHRINK);
    }
    cards_.set_halign(Gtk::ALIGN_CENTER);
    cards_.set_margin_top(16);
    cards_.pack_start(createCode_, Gtk::PACK_SHRINK);
    cards_.pack_start(enterCode_, Gtk::PACK_SHRINK);
    column_.pack_start(cards_, Gtk::PACK_SHRINK);
    // Without horizontal scrolling the window has to be at least as wide as the content; only
    // missing height is made up for by a scrollbar.
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(column_);
    pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    listen(windowSizeObservable(), [this](const WindowSize&) { applySizes(); });
    // Sets the first sizes directly, without relying on the subscription to deliver a value
    // straight away.
    applySizes();
  }
  // The size handler holds a bare this, so it must be cancelled before the widgets it resizes are
  // destroyed.
  ~PairOptionsScreen() override { cancelAllSubscriptions(); }

 private:
  void applySizes() {
    // One length serves as both sides of the picture and the width of the cards, which keeps them
    // aligned. Fractions are dropped: if w() gave 272.8, the picture would ask for 272 by 272 and
    // each card for 272 by 70.
    const int side = static_cast<int>(w(340, kReferenceWidth));
    picture_.set_size_request(side, side);
    for (auto* card : {&createCode_, &enterCode_}) card->set_size_request(side, 70);
  }

  // Must stay declared ahead of the cards: members are initialized in declaration order, and both
  // cards read their texts through this reference.
  const AppLocalizations& texts_;
  PairingTitleBar titleBar_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 16};
  SvgImage picture_;
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Box cards_{Gtk::ORIENTATION_VERTICAL, 16};
  OptionCard createCode_;
  OptionCard enterCode_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makePairOptionsScreen() { return std::make_unique<PairOptionsScreen>(); }

}  // namespace quilo

/*
 * Shows the introduction as a stack of three pages over a strip of controls. The view model owns
 * the page number: the next button, swipes and keys just call setPage, and the listener on page()
 * then switches the stack, the controls and the focus together. Skip and get started both run
 * finish, which has the view model remember the introduction and then goes to routes::kAuth. The
 * screen disposes the view model when it is destroyed.
 */
#include "screens/onboarding/onboarding_screen.h"

#include <array>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "localization/localizations.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/onboarding/onboarding_pages.h"
#include "screens/onboarding/onboarding_viewmodel.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

// Under the pages: skip and next with the page dots, or get started on the last page.
class OnboardingControls : public Gtk::Box {
 public:
  // Both skip and get started need finish: skip_ copies it and start_ takes it by move. This
  // relies on skip_ being declared before start_, since members are initialised in the order of
  // declaration.
  OnboardingControls(const AppLocalizations& texts, std::function<void()> next, std::function<void()> finish)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16),
        skip_(std::string(texts.skip_tutorial()), finish),
        next_(std::string(texts.general_button_next()), std::move(next)),
        start_(std::string(texts.onboarding_get_started()), std::move(finish)) {
    next_.get_style_context()->add_class("white");
    row_.pack_start(skip_, Gtk::PACK_SHRINK);
    row_.pack_end(next_, Gtk::PACK_SHRINK);
    pack_start(row_, Gtk::PACK_SHRINK);
    dots_.set_halign(Gtk::ALIGN_CENTER);
    for (auto& dot : dotViews_) {
      dot.get_style_context()->add_class("page-dot");
      dot.set_valign(Gtk::ALIGN_CENTER);
      dots_.pack_start(dot, Gtk::PACK_SHRINK);
    }
    pack_start(dots_, Gtk::PACK_SHRINK);
    start_.set_halign(Gtk::ALIGN_CENTER);
    pack_start(start_, Gtk::PACK_SHRINK);
    // Which of these shows depends on the page, whatever shows the screen.
    for (Gtk::Widget* part :
         {static_cast<Gtk::Widget*>(&row_), static_cast<Gtk::Widget*>(&dots_), static_cast<Gtk::Widget*>(&start_)}) {
      part->show_all();
      // Set after show_all, which does nothing on a widget that carries this flag. From here on a
      // show_all from above passes the part by, and showPage alone decides.
      part->set_no_show_all(true);
    }
  }

  // Brings the controls in line with a page: on the last one only the get started button is left.
  // The page must lie within the dots' range for one of them to be marked.
  void showPage(int page, bool last) {
    row_.set_visible(!last);
    dots_.set_visible(!last);
    start_.set_visible(last);
    for (int i = 0; i < static_cast<int>(dotViews_.size()); ++i) {
      auto style = dotViews_[i].get_style_context();
      i == page ? style->add_class("current") : style->remove_class("current");
      // The current dot is twice as large as the others, and its size is set along with its style
      // class so that the two agree.
      const int size = i == page ? 12 : 6;
      dotViews_[i].set_size_request(size, size);
    }
    // The dots carry no text, so assistive tools get the position as a name: page 1 reads "2 / 3".
    dots_.get_accessible()->set_name(std::to_string(page + 1) + " / " + std::to_string(dotViews_.size()));
  }

  // Gives the one of the two buttons that showPage leaves visible, so the same value of last has
  // to be passed to both.
  Gtk::Button& defaultButton(bool last) { return last ? static_cast<Gtk::Button&>(start_) : next_; }

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  TextButton skip_;
  FilledButton next_;
  Gtk::Box dots_{Gtk::ORIENTATION_HORIZONTAL, 8};
  std::array<Gtk::Box, OnboardingViewmodel::kPageCount> dotViews_;
  FilledButton start_;
};

class OnboardingScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  explicit OnboardingScreen(std::shared_ptr<OnboardingViewmodel> viewModel)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        welcome_("assets/images/onboarding1.svg", std::string(texts_.onboarding_welcome_title_quilo_lite()), true),
        howItWorks_("assets/images/onboarding2.svg", std::string(texts_.onboarding_how_it_works_title_quilo_lite()),
                    true),
        benefits_("assets/images/onboarding3.svg", std::string(texts_.onboarding_benefits_title_quilo_lite()), false),
        controls_(
            texts_, [this] { viewModel_->setPage(viewModel_->page().value().value_or(0) + 1); },
            [this] { spawn(finish(viewModel_)); }) {
    get_style_context()->add_class("onboarding-screen");
    welcome_.setText(std::string(texts_.onboarding_welcome_subtitle_quilo_lite()), true);
    howItWorks_.setText(std::string(texts_.onboarding_how_it_works_subtitle_quilo_lite()), false);
    benefits_.setBenefits(texts_);
    // The stack asks only for the height of the visible page instead of that of the tallest one.
    pager_.set_vhomogeneous(false);
    pager_.add(welcome_);
    pager_.add(howItWorks_);
    pager_.add(benefits_);
    pager_.set_margin_top(24);
    pack_start(pager_, Gtk::PACK_EXPAND_WIDGET);
    controls_.set_margin_start(40);
    controls_.set_margin_end(40);
    controls_.set_margin_bottom(24);
    pack_start(controls_, Gtk::PACK_SHRINK);
    enableSwipe();
    set_can_focus(true);
    // Connected ahead of the default handler. A handled key stops there, so the arrows turn pages
    // instead of moving the focus between the buttons.
    signal_key_press_event().connect([this](GdkEventKey* key) { return onKey(key); }, false);
    listen(viewModel_->page(), [this](int page) { showPage(page); });
    // Focus can only be set inside a window, so a grab made before the screen is placed in one is
    // lost and has to be repeated once the screen is mapped.
    signal_map().connect([this] { controls_.defaultButton(viewModel_->isLastPage()).grab_focus(); });
  }

  ~OnboardingScreen() override {
    // The page listener captures this and touches the child widgets, so it is dropped before the
    // view model closes its observable.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  void showPage(int page) {
    // The order is the meaning of the page number: 0 is the welcome page and 2 the benefits. The
    // index needs no check here, as setPage keeps it within 0 and kPageCount - 1.
    std::array<Gtk::Widget*, OnboardingViewmodel::kPageCount> pages = {&welcome_, &howItWorks_, &benefits_};
    // "Next" jumps without the slide; a swipe slides.
    pager_.set_transition_type(std::exchange(sliding_, false) ? Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT
                                                              : Gtk::STACK_TRANSITION_TYPE_NONE);
    pager_.set_visible_child(*pages[page]);
    controls_.showPage(page, viewModel_->isLastPage());
    // Reaching the last page hides the row with the button that had the focus, so the focus moves
    // to the button now showing.
    controls_.defaultButton(viewModel_->isLastPage()).grab_focus();
  }

  void enableSwipe() {
    swipe_ = Gtk::GestureSwipe::create(pager_);
    // Lets a drag with the mouse turn pages as well as a finger.
    swipe_->set_touch_only(false);
    swipe_->signal_swipe().connect([this](double velocityX, double) {
      const int page = viewModel_->page().value().value_or(0);
      sliding_ = true;
      // Leftward movement has a negative velocity, in pixels per second. At -350 page 0 moves on
      // to page 1, while -150 is too slow and changes nothing. Asking for page -1 or 3 is
      // harmless, as setPage clamps it.
      if (velocityX < -200) viewModel_->setPage(page + 1);
      if (velocityX > 200) viewModel_->setPage(page - 1);
    });
  }

  bool onKey(GdkEventKey* key) {
    const int page = viewModel_->page().value().value_or(0);
    // In a right-to-left layout the next page lies to the left, so Right on page 1 goes back to
    // page 0. The key counts as handled even at either end, where the page stays.
    const bool rtl = get_direction() == Gtk::TEXT_DIR_RTL;
    if (key->keyval == GDK_KEY_Right || key->keyval == GDK_KEY_Page_Down) {
      viewModel_->setPage(rtl ? page - 1 : page + 1);
      return true;
    }
    if (key->keyval == GDK_KEY_Left || key->keyval == GDK_KEY_Page_Up) {
      viewModel_->setPage(rtl ? page + 1 : page - 1);
      return true;
    }
    return false;
  }

  // Static and given its own shared pointer, which lives in the coroutine's frame: the view model
  // outlasts the wait even if the screen goes meanwhile. A failed save does not hold the user
  // here, because finishTutorial logs it and returns normally.
  static Task<void> finish(std::shared_ptr<OnboardingViewmodel> viewModel) {
    auto finishing = viewModel->finishTutorial();
    co_await finishing;
    auto going = RouterConfiguration::getInstance().router()->go(routes::kAuth);
    co_await going;
  }

  // texts_ has to stay ahead of the pages and the controls, whose initialisers read it.
  const AppLocalizations& texts_;
  std::shared_ptr<OnboardingViewmodel> viewModel_;
  Gtk::Stack pager_;
  OnboardingPage welcome_;
  OnboardingPage howItWorks_;
  OnboardingPage benefits_;
  OnboardingControls controls_;
  Glib::RefPtr<Gtk::GestureSwipe> swipe_;
  bool sliding_ = false;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeOnboardingScreen(std::shared_ptr<OnboardingViewmodel> viewModel) {
  // A null pointer, which is the default argument, means a view model with the registered user
  // repository.
  if (!viewModel) viewModel = OnboardingViewmodel::create();
  return std::make_unique<OnboardingScreen>(std::move(viewModel));
}

}  // namespace quilo

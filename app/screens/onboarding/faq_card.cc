/*
 * Builds a question card that is one large button, with the answer under the question. A click
 * only calls onToggle; the card does not open itself, so its owner keeps the open state and calls
 * setExpanded().
 */
#include "screens/onboarding/faq_card.h"

namespace quilo {

namespace {
constexpr std::string_view kArrow = "assets/images/ic_arrow_down.svg";
constexpr std::string_view kArrowOpen = "assets/images/ic_arrow_down_primary.svg";

// Breaks inside a word when it is too long for the line, so that it cannot widen the card.
void wrap(Gtk::Label& label) {
  label.set_line_wrap(true);
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label.set_xalign(0.0f);
}
}  // namespace

FaqCard::FaqCard(const std::string& question, const std::string& answer, std::function<void()> onToggle)
    : arrow_(kArrow, 20, 20) {
  get_style_context()->add_class("faq-card");
  set_relief(Gtk::RELIEF_NONE);
  question_.set_text(question);
  question_.get_style_context()->add_class("faq-question");
  wrap(question_);
  header_.pack_start(question_, Gtk::PACK_EXPAND_WIDGET);
  arrow_.set_size_request(20, 20);
  arrow_.set_valign(Gtk::ALIGN_CENTER);
  header_.pack_start(arrow_, Gtk::PACK_SHRINK);
  column_.pack_start(header_, Gtk::PACK_SHRINK);
  answer_.set_text(answer);
  answer_.get_style_context()->add_class("faq-answer");
  wrap(answer_);
  // Stays hidden when a parent calls show_all(), until setExpanded(true) makes it visible.
  answer_.set_no_show_all(true);
  column_.pack_start(answer_, Gtk::PACK_SHRINK);
  add(column_);
  get_accessible()->set_name(question);
  signal_clicked().connect(std::move(onToggle));
}

// Sets the state outright instead of flipping it, so repeating a call does no harm.
void FaqCard::setExpanded(bool expanded) {
  answer_.set_visible(expanded);
  arrow_.setAsset(expanded ? kArrowOpen : kArrow);
  auto style = question_.get_style_context();
  expanded ? style->add_class("expanded") : style->remove_class("expanded");
  // Assistive technology hears the answer with the question while it is open.
  get_accessible()->set_description(expanded ? answer_.get_text() : Glib::ustring());
}

}  // namespace quilo

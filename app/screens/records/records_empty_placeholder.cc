/*
 * Fills a vertical box once, in the constructor, and offers no way to change it afterwards. The
 * texts are copied from the current localizations at that moment, so another language needs a new
 * widget. Nothing is made visible here; that is left to the owner.
 */
#include "screens/records/records_empty_placeholder.h"

#include "extensions/int_extensions.h"
#include "localization/localizations.h"

namespace quilo {

namespace {
constexpr std::string_view kPicture = "assets/images/records_empty_placeholder.svg";
// Passed to every h() call here, so the picture's height and the gaps are worked out against the
// same reference.
constexpr double kReferenceHeight = 548;
}  // namespace

RecordsEmptyPlaceholder::RecordsEmptyPlaceholder(std::function<void()> onBack)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      picture_(kPicture, -1, static_cast<int>(h(160, kReferenceHeight))),
      back_(std::string(currentLocalizations().general_back()), std::move(onBack)) {
  const auto& texts = currentLocalizations();
  const int gap = static_cast<int>(h(24, kReferenceHeight));
  pack_start(divider_, Gtk::PACK_SHRINK);
  picture_.set_margin_top(gap);
  pack_start(picture_, Gtk::PACK_SHRINK);
  title_.set_text(std::string(texts.records_empty_title()));
  title_.get_style_context()->add_class("title-24");
  title_.set_line_wrap(true);
  title_.set_justify(Gtk::JUSTIFY_CENTER);
  title_.set_margin_top(gap);
  pack_start(title_, Gtk::PACK_SHRINK);
  message_.set_text(std::string(texts.records_empty_message()));
  message_.get_style_context()->add_class("text-14");
  message_.set_line_wrap(true);
  message_.set_justify(Gtk::JUSTIFY_CENTER);
  message_.set_margin_top(static_cast<int>(h(8, kReferenceHeight)));
  pack_start(message_, Gtk::PACK_SHRINK);
  back_.set_halign(Gtk::ALIGN_CENTER);
  back_.set_margin_top(gap);
  back_.set_margin_bottom(gap);
  pack_start(back_, Gtk::PACK_SHRINK);
}

}  // namespace quilo

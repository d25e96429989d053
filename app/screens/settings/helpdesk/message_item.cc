/*
 * Builds one row of the conversation out of GTK widgets, its shape chosen by the message's type.
 * The constructor packs from left to right: avatar or empty space, bubble, then an answer icon or
 * the yes/no buttons where the message has them. The user's own choice takes a separate,
 * right-aligned path. Clicks go out through the two callbacks given at construction, and the row
 * does not change itself; a new state needs a new row.
 */
#include "screens/settings/helpdesk/message_item.h"

namespace quilo {

namespace {

constexpr int kAvatarSpace = 55;
constexpr int kAvatarSize = 40;
constexpr int kConfirmationButtonWidth = 80;

Gtk::Label* makeText(const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_line_wrap(true);
  // Breaks between words where possible and inside a word when it is too long for the line, so a
  // long unbroken string cannot stretch the bubble.
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_max_width_chars(48);
  label->set_xalign(0.0f);
  return label;
}

SvgImage* makePicture(std::string_view asset, int size) {
  auto* picture = Gtk::manage(new SvgImage(asset, size, size));
  picture->set_size_request(size, size);
  picture->set_valign(Gtk::ALIGN_CENTER);
  return picture;
}

}  // namespace

// The message is copied into the row, so the click handlers do not depend on the caller's list.
MessageItem::MessageItem(const ChatbotMessage& message, const AppLocalizations& texts,
                         std::function<void(const ChatbotMessage&)> onOptionTapped,
                         std::function<void(bool)> onConfirmation)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8),
      message_(message),
      onOptionTapped_(std::move(onOptionTapped)),
      onConfirmation_(std::move(onConfirmation)) {
  get_style_context()->add_class("message-item");
  if (message_.type == ChatbotMessageType::selectedOption) {
    // The user's side: at the right end, followed by the topic's picture.
    set_halign(Gtk::ALIGN_END);
    pack_start(makeBubble(), Gtk::PACK_SHRINK);
    if (message_.issue) pack_start(*makePicture(chatbotIssueIcon(*message_.issue), kAvatarSize), Gtk::PACK_SHRINK);
    // Leaves early, so the user's line gets no avatar space, answer icon or buttons.
    return;
  }
  addAvatarSpace();
  pack_start(makeBubble(), Gtk::PACK_SHRINK);
  if (message_.confirmationIcon) pack_start(*makePicture(*message_.confirmationIcon, 32), Gtk::PACK_SHRINK);
  if (message_.asksConfirmation()) addConfirmationButtons(texts);
}

void MessageItem::addAvatarSpace() {
  if (!message_.showQuiloIcon) {
    auto* space = Gtk::manage(new Gtk::Box());
    space->set_size_request(kAvatarSpace, -1);
    pack_start(*space, Gtk::PACK_SHRINK);
    return;
  }
  auto* avatar = makePicture(kChatbotAvatar, kAvatarSize);
  // Overrides the centring from makePicture, which keeps the avatar at the top of a bubble with
  // several lines.
  avatar->set_valign(Gtk::ALIGN_START);
  // The margin is 55 - 40 - 8 = 7: picture, margin and box spacing together take 55 pixels.
  avatar->set_margin_end(kAvatarSpace - kAvatarSize - get_spacing());
  pack_start(*avatar, Gtk::PACK_SHRINK);
}

// Gives a button for an offered topic and a plain styled box for the other types. The widget is
// managed, so the container it is packed into will own it.
Gtk::Widget& MessageItem::makeBubble() {
  auto* text = makeText(message_.message);
  if (message_.type == ChatbotMessageType::option) {
    auto* option = Gtk::manage(new Gtk::Button());
    option->get_style_context()->add_class("chat-option");
    option->set_relief(Gtk::RELIEF_NONE);
    option->add(*text);
    option->get_accessible()->set_name(message_.message);
    // Capturing this is sound because the button is a child of the row. The callback may be empty,
    // in which case the click does nothing.
    option->signal_clicked().connect([this] {
      if (onOptionTapped_) onOptionTapped_(message_);
    });
    return *option;
  }
  // A box, not an event box: only a box draws its CSS padding around the text.
  auto* bubble = Gtk::manage(new Gtk::Box());
  const bool mine = message_.type == ChatbotMessageType::selectedOption;
  bubble->get_style_context()->add_class(mine ? "chat-bubble-selected" : "chat-bubble");
  bubble->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  bubble->set_valign(Gtk::ALIGN_CENTER);
  return *bubble;
}

void MessageItem::addConfirmationButtons(const AppLocalizations& texts) {
  const std::pair<bool, std::string_view> answers[] = {{true, texts.yes_button_title()},
                                                       {false, texts.no_button_title()}};
  for (const auto& [helpful, title] : answers) {
    auto* button = Gtk::manage(new Gtk::Button());
    button->get_style_context()->add_class("chat-confirm");
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_size_request(kConfirmationButtonWidth, -1);
    button->set_valign(Gtk::ALIGN_CENTER);
    auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    content->set_halign(Gtk::ALIGN_CENTER);
    content->pack_start(*makePicture(helpful ? kChatbotYesIcon : kChatbotNoIcon, 20), Gtk::PACK_SHRINK);
    content->pack_start(*Gtk::manage(new Gtk::Label(std::string(title))), Gtk::PACK_SHRINK);
    button->add(*content);
    button->get_accessible()->set_name(std::string(title));
    // The flag is copied into the handler, since the array it comes from is gone by the time of a
    // click.
    button->signal_clicked().connect([this, helpful = helpful] {
      if (onConfirmation_) onConfirmation_(helpful);
    });
    pack_start(*button, Gtk::PACK_SHRINK);
  }
}

}  // namespace quilo

/*
 * Runs a scripted question-and-answer conversation beside a feedback form. Once the user has been
 * read, load publishes the greeting; after that, each tap copies the whole message list, changes
 * the copy and publishes it again. The saved topic offer is added after each answered question, so
 * the conversation can go round again. The form's fields are checked by validate before
 * sendFeedback hands them to the use case, and problems go to the error channel.
 */
#include "screens/settings/helpdesk/helpdesk_view_model.h"

#include "base/service_registry.h"
#include "extensions/string_extensions.h"
#include "helper/logger.h"
#include "model/exceptions.h"
#include "repository/user_repository.h"
#include "usecase/error_handler.h"
#include "usecase/subject_use_cases.h"

namespace quilo {

HelpdeskViewModel::Dependencies HelpdeskViewModel::Dependencies::fromRegistry() {
  // The null picker makes pickImage fall back to the platform function of the same name.
  return {getIfRegistered<UserRepository>(), getIfRegistered<SendFeedbackUseCase>(), nullptr};
}

std::shared_ptr<HelpdeskViewModel> HelpdeskViewModel::create(Dependencies dependencies) {
  // The constructor is private, so make_shared cannot reach it; shared ownership is required
  // because the coroutines call shared_from_this.
  return std::shared_ptr<HelpdeskViewModel>(new HelpdeskViewModel(std::move(dependencies)));
}

Task<void> HelpdeskViewModel::load(const AppLocalizations& texts) {
  if (!firstLoad_) co_return;
  // Keeps the view-model alive while the coroutine is suspended, even if the dialog lets go of it.
  auto self = shared_from_this();
  // Only the address is kept, so the texts must outlive the view-model's use of them.
  texts_ = &texts;
  auto reading = deps_.user->getUser(false);
  auto user = co_await reading;
  if (user.isFailure()) {
    pushError(user.exception());
    co_return;  // the flag stays set: the next opening loads again
  }
  hasEmail_.set(user.value().hasEmail());
  offer_ = {{std::string(texts.chatbot_intro_3()), ChatbotMessageType::bot}};
  for (auto issue : kChatbotIssues) {
    offer_.push_back({chatbotIssueOption(issue, texts), ChatbotMessageType::option, issue});
  }
  std::vector<ChatbotMessage> greeting = {
      {std::string(texts.chatbot_intro_1()), ChatbotMessageType::bot, std::nullopt, true},
      {std::string(texts.chatbot_intro_2()), ChatbotMessageType::bot}};
  greeting.insert(greeting.end(), offer_.begin(), offer_.end());
  messages_.set(std::move(greeting));
  // Every later prompt shows the avatar; the first one follows the introduction without it.
  offer_.front() = offer_.front().copyWith(true);
  firstLoad_ = false;
}

void HelpdeskViewModel::append(std::vector<ChatbotMessage> lines) {
  auto conversation = messages_.value().value_or(std::vector<ChatbotMessage>{});
  conversation.insert(conversation.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  messages_.set(std::move(conversation));
}

// Nothing reads tapped after append: publishing the list may lead a listener to rebuild the rows,
// and a row passes its own message here by reference.
void HelpdeskViewModel::answerClicked(const ChatbotMessage& tapped) {
  if (tapped.type != ChatbotMessageType::option || !tapped.issue || !texts_) return;
  std::vector<ChatbotMessage> lines = {{tapped.message, ChatbotMessageType::selectedOption, tapped.issue}};
  bool first = true;
  // Only the first answer carries the avatar: exchange gives true once, then false. A topic with
  // two answers adds four lines: the choice, two answers and the question.
  for (auto& answer : chatbotIssueAnswers(*tapped.issue, *texts_)) {
    lines.push_back({std::move(answer), ChatbotMessageType::answer, std::nullopt, std::exchange(first, false)});
  }
  lines.push_back({std::string(texts_->chatbot_confirmation()), ChatbotMessageType::confirmation});
  append(std::move(lines));
}

// Replaces the last line, so it must be called while the yes/no question is still the last one.
// The replacement keeps the text and gains the icon of the chosen answer; the topics then follow.
void HelpdeskViewModel::confirmationClicked(bool helpful) {
  auto conversation = messages_.value().value_or(std::vector<ChatbotMessage>{});
  if (conversation.empty()) return;
  ChatbotMessage answered{conversation.back().message, ChatbotMessageType::confirmation};
  answered.confirmationIcon = std::string(helpful ? kChatbotYesIcon : kChatbotNoIcon);
  conversation.back() = std::move(answered);
  conversation.insert(conversation.end(), offer_.begin(), offer_.end());
  messages_.set(std::move(conversation));
}

Task<void> HelpdeskViewModel::pickImage(ImageSource source) {
  auto self = shared_from_this();
  auto picking = deps_.pickImage
                     ? deps_.pickImage(source)
                     : quilo::pickImage(source, texts_ ? std::string(texts_->upload_file_from_gallery()) : "");
  auto picked = co_await picking;
  // A cancelled choice keeps the earlier image. The path may also have been closed by dispose
  // while the picker was open.
  if (!picked || imagePath_.isClosed()) co_return;
  imageBytes_ = std::move(picked->bytes);
  imagePath_.set(std::move(picked->path));
}

void HelpdeskViewModel::deleteImage() {
  imageBytes_.reset();
  imagePath_.set(std::nullopt);
}

bool HelpdeskViewModel::validate() {
  // An unknown value counts as no email, so the address is demanded until the user has been
  // loaded.
  if (hasEmail_.value() != std::optional(true)) {
    const auto problem = emailValidationError(email_.value().value_or(""), false);
    if (problem == AuthError::emailEmpty) {
      pushError(std::make_exception_ptr(HelpdeskEmptyEmailException()));
      return false;
    }
    if (problem) {
      pushError(std::make_exception_ptr(HelpdeskInvalidEmailException()));
      return false;
    }
  }
  if (message_.value().value_or("").empty()) {
    pushError(std::make_exception_ptr(HelpdeskEmptyMessageException()));
    return false;
  }
  return true;
}

Task<void> HelpdeskViewModel::sendFeedback() {
  if (!validate()) co_return;
  auto self = shared_from_this();
  setLoading(true);
  // The input takes copies, so the form keeps its text and image for another try after a failure.
  SendFeedbackInput input{message_.value().value_or(""), email_.value().value_or(""), imageBytes_};
  auto sending = deps_.sendFeedback->execute(std::move(input));
  auto sent = co_await sending;
  if (sent.isFailure()) {
    helper::Logger::error(LogType::flow, "Unable to send feedback: " + errorText(sent.exception()));
    pushError(sent.exception());
  } else {
    success_.emit(Unit{});
  }
  setLoading(false);
}

void HelpdeskViewModel::dispose() {
  messages_.close();
  hasEmail_.close();
  email_.close();
  message_.close();
  imagePath_.close();
  success_.close();
  BaseViewModel::dispose();
}

}  // namespace quilo

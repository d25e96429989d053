// A helper program run by a test: its stdout lines are collected on the main loop, lines can be
// written to its stdin, and it is killed when the object goes.
#pragma once

#include <gio/gio.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace quilo::test {

// A command line put together from its parts, in order.
inline std::vector<std::string> commandLine(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    int in = -1, out = -1;
    if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
                                  nullptr, &pid_, &in, &out, nullptr, &error)) {
      std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error("cannot start " + argv[0] + ": " + message);
    }
    stdin_ = fdopen(in, "w");
    channel_ = g_io_channel_unix_new(out);
    g_io_channel_set_close_on_unref(channel_, TRUE);
    g_io_channel_set_flags(channel_, G_IO_FLAG_NONBLOCK, nullptr);
    watch_ = g_io_add_watch(channel_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &ChildProcess::readable,
                            this);
  }
  ~ChildProcess() {
    if (watch_) g_source_remove(watch_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Up to 2 s to leave cleanly (it says goodbye on the broker), then insist.
      const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
      if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 2000);
        close(fd);
      }
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      g_spawn_close_pid(pid_);
    }
    if (stdin_) fclose(stdin_);
    if (channel_) g_io_channel_unref(channel_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void send(const std::string& line) {
    fputs((line + "\n").c_str(), stdin_);
    fflush(stdin_);
  }
  // Ends it at once, as a crash or a power cut would: it says goodbye to nobody.
  void killNow() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }
  const std::vector<std::string>& lines() const { return lines_; }
  bool saw(const std::string& prefix) const {
    for (auto& l : lines_)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::size_t count(const std::string& prefix) const {
    std::size_t n = 0;
    for (auto& l : lines_)
      if (l.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  bool exited() const { return eof_; }

 private:
  static gboolean readable(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* self = static_cast<ChildProcess*>(data);
    for (;;) {
      gchar* line = nullptr;
      gsize length = 0;
      GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
      if (status == G_IO_STATUS_NORMAL && line) {
        std::string text(line, length);
        g_free(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        self->lines_.push_back(text);
        continue;
      }
      g_free(line);
      if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
      self->eof_ = true;
      self->watch_ = 0;
      return G_SOURCE_REMOVE;
    }
  }

  GPid pid_ = 0;
  FILE* stdin_ = nullptr;
  GIOChannel* channel_ = nullptr;
  guint watch_ = 0;
  std::vector<std::string> lines_;
  bool eof_ = false;
};

}  // namespace quilo::test

/*
 * Finds the media line of a remote candidate and turns the host name in it into an address. The
 * name goes to GIO's asynchronous resolver with the caller's callback boxed as user data; the
 * completion function takes the box back, finishes the look-up and passes on the first address or
 * nothing.
 */
#include "plugins/webrtc/gst/ice_candidates.h"

#include <gio/gio.h>

#include <memory>

#include "plugins/webrtc/gst/gst_media.h"
#include "plugins/webrtc/gst/session_description.h"

namespace quilo_webrtc {

namespace {

struct AddressesFree {
  void operator()(GList* addresses) const { g_resolver_free_addresses(addresses); }
};
using AddressList = std::unique_ptr<GList, AddressesFree>;

using Resolved = std::function<void(std::optional<std::string>)>;

void lookedUp(GObject* resolver, GAsyncResult* result, gpointer user) {
  // The look-up's only call: what it was given goes with it.
  std::unique_ptr<Resolved> done(&CallbackData<Resolved>::of(user));
  // The error is not asked for: a failed look-up gives a null list, and the callback then gets no
  // address.
  AddressList addresses(g_resolver_lookup_by_name_finish(G_RESOLVER(resolver), result, nullptr));
  std::optional<std::string> address;
  if (addresses) address = takeString(g_inet_address_to_string(G_INET_ADDRESS(addresses->data)));
  guardCallback("the candidate host look-up", [&] { (*done)(address); });
}

}  // namespace

int mlineOf(const api::IceCandidate& candidate, GstElement* webrtc) {
  const int given = candidate.sdpMLineIndex.value_or(-1);
  // A given index wins over the mid. With neither, or with a mid but no remote description yet,
  // the result is -1.
  if (given >= 0 || !candidate.sdpMid) return given;
  auto remote = currentDescription(webrtc, "remote-description");
  return remote ? mlineOfMid(remote->sdp, *candidate.sdpMid) : -1;
}

void resolveHost(const std::string& host, std::function<void(std::optional<std::string>)> done) {
  GObjectPtr<GResolver> resolver(g_resolver_get_default());
  g_resolver_lookup_by_name_async(resolver.get(), host.c_str(), nullptr, lookedUp,
                                  CallbackData<Resolved>::make(std::move(done)));
}

std::string withAddress(std::string line, const std::string& host, const std::string& address) {
  // Only the first occurrence is replaced; a line that does not contain the host comes back
  // unchanged.
  if (const auto at = line.find(host); at != std::string::npos) line.replace(at, host.size(), address);
  return line;
}

}  // namespace quilo_webrtc

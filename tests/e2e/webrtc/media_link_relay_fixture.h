// The media link through a real TURN relay: a coturn server on loopback that the sandbox backend
// names in its server settings, from which this side takes its relays as the program does.
#pragma once

#include "e2e/webrtc/media_link_fixture.h"
#include "model/server/server_settings_response.h"
#include "quilo/build_config.h"
#include "support/https_get.h"
#include "support/sandbox.h"
#include "support/turn_server.h"

#ifndef QUILO_SANDBOX_BIN
#error "the relay tests need the sandbox backend"
#endif

namespace quilo {

class MediaLinkRelay : public MediaLink {
 protected:
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "  turnserver log:\n%s\n", turn_.log().c_str());
    MediaLink::TearDown();
  }

  // The child unit's options: this relay and no other path.
  std::vector<std::string> relayOnlyChild() const {
    return {"--turn",          turn_.turnUrl(),  "--turn-user", turn_.user(),
            "--turn-password", turn_.password(), "--relay-only"};
  }

  // The relays as the backend names them: its server settings' STUN and TURN entries.
  std::vector<IceServer> relaysFromServerSettings() {
    test::SandboxBackend sandbox({"--stun", turn_.stunUrl(), "--turn", turn_.turnUrl(), "--turn-user", turn_.user(),
                                  "--turn-password", turn_.password()});
    const auto reply =
        test::httpsGet(sandbox.baseUrl() + "quilo2-controller/v1/settings", sandbox.caFile(), build::kApiKey);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return ServerSettingsResponse::fromJson(reply.body).allIceServers();
  }

  // The pair ICE selected on this side, once the engine has read it.
  std::optional<api::CandidatePair> selectedPair() {
    runUntil([&] { return pc_->engineConnection() && pc_->engineConnection()->selectedCandidatePair(); }, 10s);
    return pc_->engineConnection() ? pc_->engineConnection()->selectedCandidatePair() : std::nullopt;
  }

  test::TurnServer turn_;
};

}  // namespace quilo

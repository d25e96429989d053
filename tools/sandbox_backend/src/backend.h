// The backend's behaviour: authentication, the endpoints of each area and the
// shared look-ups and changes on the state.
#pragma once

#include "router.h"
#include "state_store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sandbox {

struct Config {
  std::vector<std::string> apiKeys;
  int64_t tokenTtlSeconds = 3600;
  int64_t refreshTtlSeconds = 30 * 24 * 3600;
  int64_t pairingTtlSeconds = 600;
  std::string googleIssuerSecret;
  std::string googleAudience;  // checked against "aud" when not empty
  // Placeholder e-mail suffixes of accounts made without an address.
  std::string anonymousEmailSuffix = "@anonymous.quilo-lite.invalid";
  std::string noEmailSuffix = "@noemail.quilo-lite.invalid";
  std::size_t maxImageBytes = 5 * 1024 * 1024;
  std::size_t maxFeedbackBytes = 25 * 1024 * 1024;
};

// How long a used refresh token still works: one client may refresh several times at once.
inline constexpr int64_t kRefreshGraceMs = 60 * 1000;

// Keys accepted when none is given on the command line.
std::vector<std::string> defaultApiKeys();

class Backend {
 public:
  Backend(Config config, StateStore& store);

  void install(Router& router);
  // Merges a seed document into the state (see README); entries already present stay.
  void applySeed(const std::string& text);
  // Purges what has expired and writes the state file.
  void commit();

 private:
  void authenticate(Call& call, Access access);

  void installAccountRoutes(Router& router);
  void installDeviceRoutes(Router& router);
  void installSubjectRoutes(Router& router);
  void installPairingRoutes(Router& router);
  void installMiscRoutes(Router& router);

  // Look-ups; the pointers are valid until the next change of the same list.
  User* findUser(const std::string& uuid);
  User* findUserByEmail(const std::string& email);
  Group* findGroup(const std::string& uuid);
  Device* findDevice(const std::string& uuid);
  Subject* findSubject(const std::string& uuid);
  Session* findSession(const std::string& accessToken);

  // Look-ups that answer with the matching error when nothing fits.
  User& caller(const Call& call);
  Session& callerSession(const Call& call);
  // The device that sends the request: "x-device-uuid" when known, else the session's.
  std::string callerDeviceUuid(const Call& call);
  Device& requireDevice(const std::string& uuid);
  void requireCallerGroup(const Call& call, const std::string& groupUuid);
  Subject& requireCallerSubject(const Call& call, const std::string& subjectUuid);

  // Changes.
  User& createUser(const std::string& email, const std::string& password, const std::string& signupChannel,
                   bool anonymous, bool newsletterAllowed);
  void setPassword(User& user, const std::string& password);
  Session startSession(const std::string& userUuid, const std::string& deviceUuid);
  void deleteSubject(const std::string& subjectUuid);
  void deleteUser(const std::string& userUuid);
  std::string platformOfKey(const std::string& key) const;

  Config config_;
  StateStore& store_;
};

// Shared validation of account input.
std::string lowerAscii(std::string text);
void validatePassword(const std::string& password);

}  // namespace sandbox

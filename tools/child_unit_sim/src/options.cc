/*
 * Turns the argument list into one Options record, or prints the reason and the usage and returns
 * nothing. A single pass handles plain flags first, then options that take the next argument,
 * checking number ranges and allowed words on the way. Rules that involve several options wait
 * until the loop has ended, so the order of arguments does not matter to them. A repeated --baby
 * adds to the list, while a repeated --width or --name keeps the last value.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace sim {

namespace {

// Goes to stdout for --help and to stderr after an error. --role and --peer are accepted by the
// parser but not listed here.
constexpr const char* kUsage =
    "usage: child_unit_sim --broker-host HOST --broker-port PORT --broker-user USER\n"
    "         --broker-password PASSWORD [--ca-file FILE] --group ID --device-id ID\n"
    "         [--baby ID]... [--width N] [--height N] [--fps N] [--codec vp8|h264]\n"
    "         [--stun URL] [--turn URL --turn-user USER --turn-password PASSWORD]\n"
    "         [--relay-only] [--name TEXT] [--app-version TEXT] [--core-version TEXT]\n"
    "         [--activity active|inactive] [--overlay-counter] [--video-off-at-start]\n"
    "         [--drop-percent N]\n"
    "         [--reject-monitoring REASON]\n"
    "         [--backend URL --api-key KEY [--backend-ca FILE]]\n"
    "         [--produce-code | --consume-code CODE] [--pairing-answer accept|decline|ask]\n"
    "See README.md beside the sources for the stdin commands and stdout events.\n";

// Accepts a decimal number that fills the whole text and lies within min and max, both included.
// For a port, "8883" passes, while "80x", "0" and "70000" fail. On failure out keeps its former
// value.
bool parseInt(std::string_view text, int min, int max, int& out) {
  char* end = nullptr;
  const std::string s(text);
  const long v = std::strtol(s.c_str(), &end, 10);
  // Empty text leaves end on the terminator just as a full match does, so it needs its own test. A
  // number too large for long is clamped by strtol and then fails the range check, which also
  // makes the cast below lossless.
  if (s.empty() || *end != '\0' || v < min || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  // Returns the empty result itself, so each check can report and leave with one return statement.
  auto fail = [](const std::string& why) -> std::optional<Options> {
    std::fprintf(stderr, "child_unit_sim: %s\n%s", why.c_str(), kUsage);
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Ends the process at once, before the required options are checked. After an option that
    // takes a value, "--help" is that value instead: "--name --help" sets the name.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    // Flags without a value.
    if (arg == "--overlay-counter") {
      o.overlayCounter = true;
      continue;
    }
    if (arg == "--video-off-at-start") {
      o.videoOffAtStart = true;
      continue;
    }
    if (arg == "--relay-only") {
      o.relayOnly = true;
      continue;
    }
    if (arg == "--produce-code") {
      o.produceCode = true;
      continue;
    }
    // From here on each option consumes the following argument, whatever it looks like: "--name
    // --fps" gives the name "--fps".
    if (i + 1 >= argc) return fail("missing value for " + std::string(arg));
    const std::string value = argv[++i];
    if (arg == "--broker-host")
      o.brokerHost = value;
    else if (arg == "--broker-port") {
      if (!parseInt(value, 1, 65535, o.brokerPort)) return fail("bad port");
    } else if (arg == "--broker-user")
      o.brokerUser = value;
    else if (arg == "--broker-password")
      o.brokerPassword = value;
    else if (arg == "--ca-file")
      o.caFile = value;
    else if (arg == "--group")
      o.group = value;
    else if (arg == "--device-id")
      o.deviceId = value;
    else if (arg == "--baby")
      o.babies.push_back(value);
    else if (arg == "--width") {
      if (!parseInt(value, 64, 7680, o.width)) return fail("bad width");
    } else if (arg == "--height") {
      if (!parseInt(value, 64, 4320, o.height)) return fail("bad height");
    } else if (arg == "--fps") {
      if (!parseInt(value, 1, 120, o.fps)) return fail("bad fps");
    } else if (arg == "--drop-percent") {
      if (!parseInt(value, 0, 100, o.dropPercent)) return fail("bad drop percent");
    } else if (arg == "--codec") {
      if (value == "vp8")
        o.codec = Codec::vp8;
      else if (value == "h264")
        o.codec = Codec::h264;
      else
        return fail("codec must be vp8 or h264");
    } else if (arg == "--stun")
      o.stun = value;
    else if (arg == "--turn")
      o.turn = value;
    else if (arg == "--turn-user")
      o.turnUser = value;
    else if (arg == "--turn-password")
      o.turnPassword = value;
    else if (arg == "--name")
      o.name = value;
    else if (arg == "--app-version")
      o.appVersion = value;
    else if (arg == "--core-version")
      o.coreVersion = value;
    else if (arg == "--activity") {
      if (value != "active" && value != "inactive") return fail("activity must be active or inactive");
      o.activity = value;
    } else if (arg == "--reject-monitoring")
      o.rejectMonitoring = value;
    else if (arg == "--role") {
      // "child" is the default, so it is accepted without setting anything.
      if (value == "parent")
        o.parentRole = true;
      else if (value != "child")
        return fail("role must be child or parent");
    } else if (arg == "--peer")
      o.peer = value;
    else if (arg == "--backend")
      o.backend = value.empty() || value.back() == '/' ? value : value + "/";
    else if (arg == "--backend-ca")
      o.backendCa = value;
    else if (arg == "--api-key")
      o.apiKey = value;
    else if (arg == "--consume-code")
      o.consumeCode = value;
    else if (arg == "--pairing-answer") {
      if (value != "accept" && value != "decline" && value != "ask")
        return fail("pairing answer must be accept, decline or ask");
      o.pairingAnswer = value;
    } else
      return fail("unknown option " + std::string(arg));
  }
  // The defaults are empty strings, so an explicitly empty value is refused just like a missing
  // option.
  if (o.group.empty()) return fail("--group is required");
  if (o.deviceId.empty()) return fail("--device-id is required");
  if (o.parentRole && o.peer.empty()) return fail("--role parent needs --peer");
  // 4:2:0 video, the usual input of both codecs, halves the picture in each direction. A width of
  // 641 leaves a remainder of 1 and is refused.
  if (o.width % 2 || o.height % 2) return fail("width and height must be even");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. "turns:host" fails because its fifth character is not the colon.
  if (!o.turn.empty() && o.turn.rfind("turn:", 0) != 0) return fail("--turn must be a turn: URL");
  // Relay candidates come from a TURN server, so without one a relay-only session would have no
  // candidates to connect with.
  if (o.relayOnly && o.turn.empty()) return fail("--relay-only needs --turn");
  // consumeCode is tested for presence, not content, so an empty code counts as a pairing request
  // too. An empty backend value gets no slash added in the loop and therefore still reads as
  // absent here.
  if ((o.produceCode || o.consumeCode) && o.backend.empty()) return fail("pairing needs --backend");
  if (!o.backend.empty() && o.apiKey.empty()) return fail("--backend needs --api-key");
  if (o.produceCode && o.consumeCode) return fail("--produce-code and --consume-code exclude each other");
  return o;
}

}  // namespace sim

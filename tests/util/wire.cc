/*
 * Reads back what the hook writes so tests can check it. payloadOfLine and sequenceTexts strip the
 * frame around each body and base64url-decode it. verifiedText then splits off the "h" tail and
 * recomputes the HMAC with libsodium. verifiedPayload and verifiedSequence wrap these so that a
 * bad frame becomes a test failure and "" rather than an exception. Every libsodium call is
 * preceded by sodiumReady.
 */
#include "util/wire.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <stdexcept>

#include "util/text.h"

namespace testutil {
namespace {

// libsodium's functions may be called only once it is ready.
void sodiumReady() {
  // The static is initialised on the first call only, so a failed init throws again on every later
  // call.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("sodium_init failed");
}

}  // namespace

std::string base64urlDecode(std::string_view s) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    throw std::runtime_error("bad base64url character");
  };
  // A length of 1 mod 4 leaves a lone 6-bit group, which cannot form a byte. For example, "QQ"
  // gives 12 bits, yields one byte 0x41, and drops the last 4 bits.
  if (s.size() % 4 == 1) throw std::runtime_error("bad base64url length");
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : s) {
    // Bits shifted out of the top of acc are never read, since each byte takes only the low bits.
    acc = (acc << 6) | unsigned(val(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string payloadOfLine(std::string_view line) {
  // ESC and BEL appear JSON-escaped here because the line is JSON text.
  constexpr std::string_view head = "{\"terminalSequence\":\"\\u001b]777;quarvo-link;";
  constexpr std::string_view tail = "\\u0007\"}\n";
  if (line.size() < head.size() + tail.size() || line.substr(0, head.size()) != head ||
      line.substr(line.size() - tail.size()) != tail)
    throw std::runtime_error("not an output line: " + std::string(line));
  return base64urlDecode(line.substr(head.size(), line.size() - head.size() - tail.size()));
}

std::vector<std::string> sequenceTexts(const std::string& written) {
  constexpr std::string_view kOpener = "\x1b]777;quarvo-link;";
  std::vector<std::string> out;
  for (size_t at = 0; (at = written.find(kOpener, at)) != std::string::npos;) {
    const size_t end = written.find('\x07', at);
    // An opener with no BEL after it ends the scan.
    if (end == std::string::npos) break;
    out.push_back(base64urlDecode(written.substr(at + kOpener.size(), end - at - kOpener.size())));
    at = end + 1;
  }
  return out;
}

std::string verifiedText(const std::string& signedText, std::string_view key) {
  // The tail is 6 characters of prefix, 32 hex digits and the closing quote and brace: 40 in all.
  const size_t tail = 40;  // ,"h":"<32 hex>"}
  if (signedText.size() <= tail) {
    ADD_FAILURE() << "unsigned: " << signedText;
    return "";
  }
  // The payload is the signed text minus its tail, closed again with "}". For example,
  // {"a":1,"h":"…"} becomes {"a":1}.
  const std::string text = signedText.substr(0, signedText.size() - tail) + "}";
  sodiumReady();
  crypto_auth_hmacsha256_state state;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  crypto_auth_hmacsha256_final(&state, mac);
  // Only the first 16 of the 32 MAC bytes are compared.
  const std::string want = hex(std::string_view(reinterpret_cast<const char*>(mac), 16));
  EXPECT_EQ(signedText.substr(signedText.size() - tail), ",\"h\":\"" + want + "\"}") << signedText;
  return text;
}

std::string verifiedPayload(const std::string& line, std::string_view key) {
  std::string text;
  try {
    text = payloadOfLine(line);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return "";
  }
  return verifiedText(text, key);
}

std::string verifiedSequence(const std::string& written, std::string_view key) {
  std::vector<std::string> texts = sequenceTexts(written);
  // The whole of `written` must be the one sequence, with no bytes before or after it.
  if (texts.size() != 1 || !written.starts_with("\x1b]777;") || !written.ends_with('\x07')) {
    ADD_FAILURE() << "not one sequence: " << written;
    return "";
  }
  return verifiedText(texts[0], key);
}

std::string snapshotName(std::string_view path) {
  sodiumReady();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(path.data()), path.size());
  return hex(std::string_view(reinterpret_cast<const char*>(digest), 16));
}

}  // namespace testutil

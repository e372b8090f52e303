// What the hook writes, read back by the tests: the payload of an output
// line, the sequences in a terminal's byte stream, "h" verified, and the names
// of snapshot files.
#ifndef QUARVO_TESTS_UTIL_WIRE_H_
#define QUARVO_TESTS_UTIL_WIRE_H_

#include <string>
#include <string_view>
#include <vector>

#include "util/files.h"

namespace testutil {

// RFC 4648 section 5 decoding without padding; throws on a bad character.
std::string base64urlDecode(std::string_view s);

// The payload text carried by an output line: the line must have the exact
// frame {"terminalSequence":"\u001b]777;quarvo-link;<body>\u0007"}\n; throws otherwise.
std::string payloadOfLine(std::string_view line);

// The signed text of every OSC 777 quarvo-link sequence in `written`, in order.
std::vector<std::string> sequenceTexts(const std::string& written);

// The payload text of a signed text: the text without its "h", which must be
// the HMAC-SHA-256 (worked out here with libsodium, not the program's code) of
// that payload text under `key`; a test failure otherwise.
std::string verifiedText(const std::string& signedText, std::string_view key = kTestKey);

// The verified payload text of an output line; "" and a test failure when the
// line is not a well-framed signed line.
std::string verifiedPayload(const std::string& line, std::string_view key = kTestKey);

// The verified payload text of `written`, which must be exactly one sequence;
// "" and a test failure otherwise.
std::string verifiedSequence(const std::string& written, std::string_view key = kTestKey);

// The name of the snapshot file of `path`: the first 16 bytes of its SHA-256 in hex.
std::string snapshotName(std::string_view path);

}  // namespace testutil

#endif  // QUARVO_TESTS_UTIL_WIRE_H_

/*
 * Tests the handshake credential check and the base-N number conversion it uses. The credentials
 * are made at a tick just before the 32-bit tick count wraps. They are granted rights 7 up to 2000
 * ms later and refused one millisecond after that. They are also refused when they come from ahead
 * of the engine's tick, when the password is altered, when the keys differ, or when a login comes
 * without a password. Sending no credentials at all is granted 7.
 */
#include <gtest/gtest.h>

#include "qelix/engine/handshake.h"

namespace qelix::base {
namespace {

TEST(HandshakeTest, GrantsOnlyFreshMatchingTokens) {
  const HandshakeKeys keys = kDefaultHandshakeKeys;
  // Adding 2000 gives 0xFFFFFF00 + 0x7D0, which wraps to 0x6D0. The age must therefore come out
  // right through unsigned wrap-around.
  const uint32_t sent_at = 0xFFFFFF00u;  // close to the wrap of the tick count
  Credentials c = MakeCredentials(keys, sent_at);
  struct {
    const char* what;
    uint32_t now;
    uint32_t rights;
  } cases[] = {
      {"same tick", sent_at, 7},
      {"2000 ms later, across the wrap", sent_at + 2000, 7},
      {"2001 ms later", sent_at + 2001, 0},
      {"from the engine's future", sent_at - 1, 0},
  };
  for (const auto& t : cases)
    EXPECT_EQ(CheckCredentials(c.login, c.password, keys, t.now), t.rights) << t.what;

  std::string bad = c.password;
  // Swapping the last character between '0' and '1' always changes the password, whatever
  // character it held.
  bad.back() = bad.back() == '0' ? '1' : '0';
  EXPECT_EQ(CheckCredentials(c.login, bad, keys, sent_at), 0u);
  HandshakeKeys other = keys;
  other.addend += 1;
  EXPECT_EQ(CheckCredentials(c.login, c.password, other, sent_at), 0u);
  EXPECT_EQ(CheckCredentials(std::nullopt, std::nullopt, keys, sent_at), 7u);
  EXPECT_EQ(CheckCredentials(c.login, std::nullopt, keys, sent_at), 0u);
  EXPECT_EQ(CheckCredentials(std::string(""), std::string(""), keys, keys.loginMask), 0u);
}

TEST(HandshakeTest, NumbersParseUpToTheFirstForeignDigit) {
  EXPECT_EQ(ToBase(0, 33), "0");
  EXPECT_EQ(ToBase(UINT32_MAX, 31), "4q0jto3");
  EXPECT_EQ(ParseBase(ToBase(123456789, 33), 33), 123456789u);
  // W counts as digit 32, so upper-case digits are accepted: 1*33 + 32.
  EXPECT_EQ(ParseBase("1W", 33), 33u + 32u);
  // Parsing stops at the first character that is not a digit of the base and keeps what was read,
  // here 1.
  EXPECT_EQ(ParseBase("1x9", 33), 1u) << "x is not a base-33 digit";
  // Twelve base-36 digits exceed 32 bits; the expected result saturates at UINT32_MAX.
  EXPECT_EQ(ParseBase("zzzzzzzzzzzz", 36), UINT32_MAX);
}

}  // namespace
}  // namespace qelix::base

#include <gtest/gtest.h>

#include <stdexcept>

#include "request_key.h"

namespace marquill {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes, sizeof bytes), "HelloWorld");
}

TEST(Z85, TakesOnlyWholeGroups) {
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_THROW(z85_encode(bytes, sizeof bytes), std::invalid_argument);
  EXPECT_EQ(z85_encode(bytes, 0), "");
}

TEST(RequestKey, TwentyCharactersAndNewAtEachMaking) {
  auto first = make_request_key();
  auto second = make_request_key();
  ASSERT_TRUE(std::holds_alternative<std::string>(first));
  ASSERT_TRUE(std::holds_alternative<std::string>(second));
  EXPECT_EQ(std::get<std::string>(first).size(), kRequestKeyLength);
  EXPECT_NE(std::get<std::string>(first), std::get<std::string>(second));
}

TEST(RequestKey, SameKeyComparesWholeTexts) {
  EXPECT_TRUE(same_key("abcdeabcdeabcdeabcde", "abcdeabcdeabcdeabcde"));
  EXPECT_FALSE(same_key("abcdeabcdeabcdeabcde", "abcdeabcdeabcdeabcdf"));
  EXPECT_FALSE(same_key("abcdeabcdeabcdeabcde", "abcdeabcdeabcdeabcd"));
  EXPECT_FALSE(same_key("", "abcdeabcdeabcdeabcde"));
}

}  // namespace
}  // namespace marquill

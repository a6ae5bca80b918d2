#include "studio/access_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace chprg {
namespace {

constexpr char token[] = "5f2c0a1b9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a29180716253443526170ab";

TEST(AccessRules, EachRequestIsJudgedByHostOriginTokenAndBody) {
  using O = std::optional<std::string_view>;
  const AccessPolicy policy{4242, token};
  const struct {
    const char* what;
    RequestFacts request;
    Access access;
  } rows[] = {
      {"the page itself needs no token",
       {"GET", "/", "127.0.0.1:4242", {}, {}, {}},
       Access::allowed},
      {"localhost is the same host", {"GET", "/", "LocalHost:4242", {}, {}, {}}, Access::allowed},
      {"an API read with the token",
       {"GET", "/api/version", "127.0.0.1:4242", {}, token, {}},
       Access::allowed},
      {"the page's own origin",
       {"POST", "/api/check", "127.0.0.1:4242", "http://127.0.0.1:4242", token,
        "application/json; charset=utf-8"},
       Access::allowed},
      {"no token", {"GET", "/api/version", "127.0.0.1:4242", {}, {}, {}}, Access::forbidden},
      {"a wrong token", {"GET", "/api/state", "127.0.0.1:4242", {}, O("x"), {}}, Access::forbidden},
      {"the token cut short",
       {"GET", "/api/state", "127.0.0.1:4242", {}, O(std::string_view(token, 63)), {}},
       Access::forbidden},
      {"the API's bare folder", {"GET", "/api", "127.0.0.1:4242", {}, {}, {}}, Access::forbidden},
      {"no Host", {"GET", "/", {}, {}, {}, {}}, Access::forbidden},
      {"a rebound name",
       {"GET", "/api/version", "attacker.example:4242", {}, token, {}},
       Access::forbidden},
      {"another port", {"GET", "/", "127.0.0.1:4243", {}, {}, {}}, Access::forbidden},
      {"the port alone", {"GET", "/", ":4242", {}, {}, {}}, Access::forbidden},
      {"another loopback address", {"GET", "/", "127.0.0.2:4242", {}, {}, {}}, Access::forbidden},
      {"a foreign origin",
       {"GET", "/api/version", "127.0.0.1:4242", "http://attacker.example", token, {}},
       Access::forbidden},
      {"an opaque origin", {"GET", "/", "127.0.0.1:4242", "null", {}, {}}, Access::forbidden},
      {"https is another origin",
       {"GET", "/", "127.0.0.1:4242", "https://127.0.0.1:4242", {}, {}},
       Access::forbidden},
      {"a form post",
       {"POST", "/api/save", "127.0.0.1:4242", {}, token, "application/x-www-form-urlencoded"},
       Access::not_json},
      {"a write without a type",
       {"POST", "/api/quit", "127.0.0.1:4242", {}, token, {}},
       Access::not_json},
      {"a post to the page",
       {"POST", "/", "127.0.0.1:4242", {}, {}, "application/json"},
       Access::bad_method},
      {"another method",
       {"DELETE", "/api/state", "127.0.0.1:4242", {}, token, {}},
       Access::bad_method},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(judge_request(row.request, policy).access, row.access);
  }
}

TEST(AccessRules, AServerWithoutATokenAnswersNoApiRequest) {
  const AccessPolicy policy{4242, ""};
  EXPECT_EQ(judge_request({"GET", "/api/version", "127.0.0.1:4242", {}, "", {}}, policy).access,
            Access::forbidden);
}

TEST(AccessRules, SecretsCompareWhole) {
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "ab"));
  EXPECT_FALSE(same_secret("", "a"));
}

}  // namespace
}  // namespace chprg

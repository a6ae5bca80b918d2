// Which requests the studio's server answers.
//
// The server listens on the loopback address, which every web page the user
// opens can reach too. A page of another site could send requests to it, or
// point a name of its own at 127.0.0.1 (DNS rebinding) and then read the
// answers. These rules refuse both: the Host must be the server's own
// loopback name, an Origin must be the server's own, and every request
// under /api/ carries the token that only the page the server handed out
// knows. The rules do no I/O; the server applies them to every request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chprg {

/// The request's parts that the rules look at; absent headers are nullopt.
struct RequestFacts {
  std::string_view method;
  std::string_view path;  // without the query
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> token;  // X-Chprg-Token
  std::optional<std::string_view> content_type;
};

struct AccessPolicy {
  int port = 0;       // the port the server listens on
  std::string token;  // this start's token
};

enum class Access {
  allowed,
  forbidden,   // 403: wrong Host, foreign Origin, missing or wrong token
  not_json,    // 415: a write whose body is not JSON
  bad_method,  // 405
};

struct AccessVerdict {
  Access access = Access::forbidden;
  /// Why, for the server's own answer ("wrong Host"); empty when allowed.
  std::string_view reason;
};

AccessVerdict judge_request(const RequestFacts& request, const AccessPolicy& policy);

/// The token header's name.
inline constexpr char token_header[] = "X-Chprg-Token";

/// True when the two texts are equal, in a time that does not depend on
/// where they first differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace chprg

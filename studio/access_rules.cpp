#include "studio/access_rules.h"

#include <cctype>
#include <string>

namespace chprg {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// "127.0.0.1:PORT" or "localhost:PORT": the names the page is served under.
bool own_host(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) {
    return false;
  }
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || equal_ignoring_case(name, "localhost");
}

bool own_origin(std::string_view origin, int port) {
  constexpr std::string_view scheme = "http://";
  if (origin.size() <= scheme.size() || !equal_ignoring_case(origin.substr(0, 7), scheme)) {
    return false;
  }
  return own_host(origin.substr(scheme.size()), port);
}

bool is_json(std::string_view content_type) {
  const std::string_view type = content_type.substr(0, content_type.find(';'));
  std::size_t end = type.size();
  while (end > 0 && type[end - 1] == ' ') --end;
  return equal_ignoring_case(type.substr(0, end), "application/json");
}

}  // namespace

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

AccessVerdict judge_request(const RequestFacts& request, const AccessPolicy& policy) {
  if (!request.host || !own_host(*request.host, policy.port)) {
    return {Access::forbidden, "wrong Host"};
  }
  if (request.origin && !own_origin(*request.origin, policy.port)) {
    return {Access::forbidden, "foreign Origin"};
  }
  const bool api = request.path.starts_with("/api/") || request.path == "/api";
  if (api &&
      (!request.token || policy.token.empty() || !same_secret(*request.token, policy.token))) {
    return {Access::forbidden, "missing or wrong token"};
  }
  const std::string_view method = request.method;
  if (method == "GET" || method == "HEAD") return {Access::allowed, {}};
  if (method != "POST" || !api) return {Access::bad_method, "method not allowed"};
  if (!request.content_type || !is_json(*request.content_type)) {
    return {Access::not_json, "a JSON body is needed"};
  }
  return {Access::allowed, {}};
}

}  // namespace chprg

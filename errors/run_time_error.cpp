#include "errors/run_time_error.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace chprg {
namespace {

// Stateless: one serves every thread.
UnwindingErrorHandler default_handler;
// Each thread has its own: two sessions on two threads fail each on its own.
thread_local RunTimeErrorHandler* installed_handler = &default_handler;

// FNV-1a folded to 16 bits; enough to tell the program's few failing
// statements apart. It runs over the text piece by piece, so that nothing is
// allocated on the way to a report (the failure may be a lack of memory).
constexpr std::uint32_t fnv_basis = 2166136261u;

std::uint32_t fnv1a(std::string_view text, std::uint32_t hash) {
  for (unsigned char c : text) {
    hash = (hash ^ c) * 16777619u;
  }
  return hash;
}

std::uint16_t fold16(std::uint32_t hash) {
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

FailureLocation failure_location(const SourceLine& where) {
  // The code block is one value for the whole program; the position names the
  // statement by its file and line, so it is the same in every build of the
  // same source and can be quoted in a fault report.
  char line[16];
  const auto digits = std::to_chars(line, line + sizeof line, where.line);
  std::uint32_t statement = fnv1a(base_name(where.file), fnv_basis);
  statement = fnv1a(":", statement);
  statement = fnv1a(std::string_view(line, static_cast<std::size_t>(digits.ptr - line)), statement);
  return {fold16(fnv1a("chprg", fnv_basis)), fold16(statement)};
}

void raise_run_time_error(int number, const SourceLine& where) {
  raise_run_time_error(number, FailureContext{}, where);
}

void raise_run_time_error(int number, const FailureContext& context, const SourceLine& where) {
  installed_handler->note_failure_context(context);
  installed_handler->note_statement(where);
  installed_handler->on_run_time_error(number, failure_location(where));
  std::abort();  // a handler that returns breaks the contract
}

void raise_fatal_failure(std::string_view text) {
  installed_handler->on_fatal_failure(text);
  std::abort();
}

ScopedRunTimeErrorHandler::ScopedRunTimeErrorHandler(RunTimeErrorHandler& handler)
    : previous_(installed_handler) {
  installed_handler = &handler;
}

ScopedRunTimeErrorHandler::~ScopedRunTimeErrorHandler() {
  installed_handler = previous_;
}

RunTimeError::RunTimeError(int number, FailureLocation where)
    : std::runtime_error("run-time error " + std::to_string(number)),
      number_(number),
      where_(where) {}

void UnwindingErrorHandler::on_run_time_error(int number, FailureLocation where) {
  throw RunTimeError(number, where);
}

void UnwindingErrorHandler::on_fatal_failure(std::string_view text) {
  throw FatalFailure(text);
}

}  // namespace chprg

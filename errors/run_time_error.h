// The one way a failing operation ends the run.
//
// Every operation either succeeds or calls raise_run_time_error() with a
// run-time error number (1 to 255); nothing catches it. What happens then is
// the installed handler's: the programs write the report, close down and exit
// with status 0; tools and tests install a handler that unwinds instead.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "errors/failure_context.h"

namespace chprg {

/// Where a run-time error was raised: the code block of the run and the
/// position of the failing statement in it, each shown as four hex digits.
struct FailureLocation {
  std::uint16_t code_block = 0;
  std::uint16_t position = 0;

  friend bool operator==(const FailureLocation&, const FailureLocation&) = default;
};

/// The source line of a statement, taken where raise_run_time_error() is
/// called (like std::source_location, which not every compiler here offers).
struct SourceLine {
  const char* file = "";
  unsigned line = 0;

  static constexpr SourceLine current(const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

/// The position of a statement: stable for a given source line, different
/// between failing statements.
FailureLocation failure_location(const SourceLine& where);

class RunTimeErrorHandler {
 public:
  virtual ~RunTimeErrorHandler() = default;

  /// Learns what the failing operation was doing, just before
  /// on_run_time_error(); an empty context when the raise gave none.
  virtual void note_failure_context(const FailureContext& context) { static_cast<void>(context); }
  /// Learns the failing statement, just before on_run_time_error().
  virtual void note_statement(const SourceLine& statement) { static_cast<void>(statement); }

  /// Must not return: ends the process or unwinds by throwing.
  virtual void on_run_time_error(int number, FailureLocation where) = 0;
  /// A failure of the host's memory bookkeeping, reported by its text alone.
  virtual void on_fatal_failure(std::string_view text) = 0;
};

/// Ends the run with the report for `number`. Never returns.
[[noreturn]] void raise_run_time_error(int number, const SourceLine& where = SourceLine::current());

/// The same, with what the failing operation was doing.
[[noreturn]] void raise_run_time_error(int number, const FailureContext& context,
                                       const SourceLine& where = SourceLine::current());

/// Ends the run with one of the fatal-failure texts. Never returns.
[[noreturn]] void raise_fatal_failure(std::string_view text);

/// Installs `handler` on the calling thread for the lifetime of this object;
/// the previous one comes back afterwards. Other threads keep their own.
class ScopedRunTimeErrorHandler {
 public:
  explicit ScopedRunTimeErrorHandler(RunTimeErrorHandler& handler);
  ~ScopedRunTimeErrorHandler();
  ScopedRunTimeErrorHandler(const ScopedRunTimeErrorHandler&) = delete;
  ScopedRunTimeErrorHandler& operator=(const ScopedRunTimeErrorHandler&) = delete;

 private:
  RunTimeErrorHandler* previous_;
};

/// What the unwinding handler throws.
class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(int number, FailureLocation where);
  int number() const { return number_; }
  FailureLocation where() const { return where_; }

 private:
  int number_;
  FailureLocation where_;
};

class FatalFailure : public std::runtime_error {
 public:
  explicit FatalFailure(std::string_view text) : std::runtime_error(std::string(text)) {}
};

/// Unwinds with RunTimeError or FatalFailure. It is also the handler in
/// force on a thread while none is installed there, so that code outside a program (tools,
/// tests) can catch the failure.
class UnwindingErrorHandler : public RunTimeErrorHandler {
 public:
  void on_run_time_error(int number, FailureLocation where) override;
  void on_fatal_failure(std::string_view text) override;
};

}  // namespace chprg

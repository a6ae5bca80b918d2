#include "errors/run_time_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "errors/host_error_map.h"
#include "errors/message_catalogue.h"
#include "platform/code_page_437.h"
#include "platform/host_error.h"
#include "tests/support/run_time_error_assertions.h"

namespace chprg {
namespace {

TEST(MessageCatalogue, KnownNumbersHaveTheirTextsAndOthersAreUnprintable) {
  const struct {
    int number;
    const char* text;
  } rows[] = {
      {2, "Syntax error"},
      {6, "Overflow"},
      {53, "File not found"},
      {57, "Device I/O error"},
      {69, "Communication-buffer overflow"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
      {1, "Unprintable error"},  // no row of its own
      {8, "Unprintable error"},
      {254, "Unprintable error"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(message_text(row.number), row.text) << row.number;
  }
}

TEST(RunTimeError, UnwindsWithTheNumberAndTellsStatementsApart) {
  EXPECT_RUN_TIME_ERROR(raise_run_time_error(53), 53);
  const FailureLocation first = testing::failure_location_of([] { raise_run_time_error(53); });
  const FailureLocation second = testing::failure_location_of([] { raise_run_time_error(53); });
  EXPECT_EQ(first.code_block, second.code_block);
  EXPECT_NE(first.position, second.position);
}

TEST(ErrorTables, HostErrorsMapPerOperation) {
  using std::errc;
  const struct {
    HostOperation operation;
    errc error;
    int number;
  } rows[] = {
      {HostOperation::open_channel_file, errc::no_such_file_or_directory, 53},
      {HostOperation::open_channel_file, errc::not_a_directory, 76},
      {HostOperation::open_channel_file, errc::is_a_directory, 75},
      {HostOperation::open_channel_file, errc::too_many_files_open, 53},
      {HostOperation::read_channel_file, errc::io_error, 57},
      {HostOperation::read_channel_file, errc::bad_file_descriptor, 75},
      {HostOperation::open_log, errc::is_a_directory, 75},
      {HostOperation::open_log, errc::permission_denied, 75},
      {HostOperation::open_log, errc::read_only_file_system, 70},
      {HostOperation::open_log, errc::no_such_file_or_directory, 76},
      {HostOperation::open_log, errc::too_many_files_open, 67},
      {HostOperation::write_log, errc::no_space_on_device, 61},
      {HostOperation::write_log, errc::file_too_large, 61},
      {HostOperation::close_log, errc::no_space_on_device, 61},
      {HostOperation::write_log, host_error_from_errno(EDQUOT), 61},  // a quota used up
      {HostOperation::close_log, host_error_from_errno(EDQUOT), 61},
      {HostOperation::write_device, errc::broken_pipe, 57},
      {HostOperation::open_port, errc::no_such_file_or_directory, 68},
      {HostOperation::open_port, errc::inappropriate_io_control_operation, 68},
      {HostOperation::open_port, errc::permission_denied, 70},
      {HostOperation::open_port, errc::operation_would_block, 70},
      {HostOperation::open_port, errc::not_enough_memory, 7},
      {HostOperation::send_to_port, errc::io_error, 57},
      {HostOperation::send_to_port, errc::timed_out, 24},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(run_time_error_for(row.operation, row.error), row.number)
        << static_cast<int>(row.operation) << " / " << std::make_error_code(row.error).message();
  }
}

TEST(CodePage437, TheProgramsAccentsReadCorrectlyInUtf8) {
  EXPECT_EQ(cp437_to_utf8("\xA0\x82\xA2\x94\x93"), "\u00E1\u00E9\u00F3\u00F6\u00F4");
  EXPECT_EQ(cp437_to_utf8("O.K.\r\n"), "O.K.\r\n");  // line ends stay CR LF
  EXPECT_EQ(cp437_to_utf8("\xC4\xFE\xFF"), "\u2500\u25A0\u00A0");
}

}  // namespace
}  // namespace chprg

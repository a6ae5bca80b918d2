// The result line read by a strict reader: valid UTF-8 JSON whatever bytes
// the device name and the channel file's name hold.
#include "run/run_result.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/json_value.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using testing::parse_json;

TEST(RunResult, TheLineIsValidJsonWhateverBytesTheNamesHold) {
  const struct {
    const char* name;
    std::string device;
    std::string shown;  // the device as the document gives it
  } cases[] = {
      {"UTF-8 stays", "/dev/serial/by-id/usb-\xC3\x89lan", "/dev/serial/by-id/usb-\xC3\x89lan"},
      {"Latin-1 bytes are replaced", "/dev/tty\xE9", "/dev/tty\xEF\xBF\xBD"},
      {"a cut sequence", "/dev/\xE2\x82", "/dev/\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"controls", "/dev/\x1B[0m\n", "/dev/\x1B[0m\n"},
      {"quote and backslash", "rfc2217://h\"\\", "rfc2217://h\"\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result;
    result.outcome = RunOutcome::error;
    result.program = "chprg1";
    result.port = "COM1";
    result.device = c.device;
    result.channel_file = "\x82\xFF\x01.FRQ";  // code page 437
    result.error_number = 68;
    result.message = "Device unavailable";
    ResultText text;
    compose_result(result, text);
    ASSERT_EQ(text.view().back(), '\n');
    testing::JsonValue document;
    ASSERT_NO_THROW(document = parse_json(text.view())) << text.view();
    EXPECT_EQ(document["device"].string, c.shown);
    EXPECT_EQ(document["channel_file"].string, "\xC3\xA9\xC2\xA0\x01.FRQ");
    EXPECT_EQ(document["error"]["number"].number, 68);
  }
}

TEST(RunResult, AProgramGivenADeviceNameThatIsNotUtf8WritesAValidLine) {
  testing::ScratchDirectory folder;
  folder.write("CHANNELS.FRQ", "435.125 435.225\r\n");
  testing::ProgramInvocation invocation;
  invocation.program = "chprg1";
  invocation.arguments = {"CHANNELS.FRQ"};
  invocation.working_directory = folder.path();
  invocation.environment = testing::absent_ports();
  invocation.environment["CHPRG_COM1"] = folder.file("no-such-\xFF\xC0\xE9-port");
  invocation.environment["CHPRG_RESULT"] = folder.file("result.json");
  const auto outcome = testing::run_program_piped(invocation);
  ASSERT_TRUE(outcome.exited);
  const std::string line = folder.read("result.json");
  testing::JsonValue document;
  ASSERT_NO_THROW(document = parse_json(line)) << line;
  EXPECT_EQ(document["outcome"].string, "error");
  EXPECT_NE(document["device"].string.find("no-such-\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD-port"),
            std::string::npos)
      << line;
}

}  // namespace
}  // namespace chprg

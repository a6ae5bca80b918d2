// The operator's hints: what each failure says, in both languages, and that
// composing one takes no memory.
#include "run/failure_hint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors/error_number.h"
#include "platform/code_page_437.h"
#include "platform/network_socket.h"
#include "run/operator_console.h"
#include "run/progress_clock.h"
#include "run/run_result.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/recording_console.h"

namespace chprg {
namespace {

using std::errc;
namespace n = error_number;

PortDescription device_port(bool variable_set, std::string group = {}) {
  return {"/dev/ttyUSB0", "CHPRG_COM1", variable_set, std::move(group), "/dev/ttyUSB0"};
}

struct Case {
  const char* name;
  int number;
  FailureContext context;
  PortDescription port;
  std::vector<std::string> shown;  // texts the hint must hold
};

TEST(FailureHint, EachFailureSaysWhatFailedAndWhatToDo) {
  const PortDescription network{"rfc2217://127.0.0.1:7000", "CHPRG_COM1", true, {}, {}};
  const Case cases[] = {
      {"missing device, default",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::no_such_file_or_directory},
       {"/dev/ttyS0", "CHPRG_COM1", false, {}, "/dev/ttyUSB0"},
       {"COM1 is /dev/ttyS0 (CHPRG_COM1 is not set): no such device", "CHPRG_COM1=/dev/ttyUSB0",
        "chprg-ports lists"}},
      {"missing device, default, on Windows",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::no_such_file_or_directory},
       {"\\\\.\\COM1", "CHPRG_COM1", false, {}, "COM7"},
       {"COM1 is \\\\.\\COM1 (CHPRG_COM1 is not set): no such device", "CHPRG_COM1=COM7"}},
      {"missing device, set",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::no_such_file_or_directory},
       device_port(true),
       {"COM1 is /dev/ttyUSB0 (from CHPRG_COM1): no such device", "chprg-ports"}},
      {"no terminal",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::inappropriate_io_control_operation},
       device_port(true),
       {"no serial port"}},
      {"permission, group known",
       n::permission_denied,
       {FailedOperation::open_port, "COM1", errc::permission_denied},
       device_port(true, "dialout"),
       {"you may not open it", "group dialout", "sudo usermod -aG dialout $USER"}},
      {"permission, no group would help",
       n::permission_denied,
       {FailedOperation::open_port, "COM1", errc::permission_denied},
       device_port(true),
       {"you may not open it, and no group would let you", "Ask the system's administrator",
        "a udev rule"}},
      {"held by another program",
       n::permission_denied,
       {FailedOperation::open_port, "COM1", errc::operation_would_block},
       device_port(true),
       {"another program holds it", "chprg-ports"}},
      {"variable set but empty",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::no_such_device},
       {"", "CHPRG_COM1", false, {}, "/dev/ttyUSB0", true},
       {"CHPRG_COM1 is set but empty", "CHPRG_COM1=/dev/ttyUSB0"}},
      {"the system console",
       n::permission_denied,
       {FailedOperation::open_port, "COM1", errc::permission_denied},
       {"/dev/ttyS0", "CHPRG_COM1", false, "dialout", "/dev/ttyUSB0", false, true},
       {"COM1 is /dev/ttyS0, the system console", "CHPRG_COM1=/dev/ttyUSB0"}},
      {"server not reachable",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::connection_refused},
       network,
       {"rfc2217://127.0.0.1:7000", "cannot be reached"}},
      {"server does not confirm",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::timed_out},
       network,
       {"did not confirm 4800 baud"}},
      // A variable's value in another form than this host's: the corrected value.
      {"a device's name without its folder",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::no_such_file_or_directory},
       {"ttyUSB0", "CHPRG_COM1", true, {}, "/dev/ttyUSB0"},
       {"COM1 is ttyUSB0 (from CHPRG_COM1), a name without its folder",
        "Set CHPRG_COM1=/dev/ttyUSB0."}},
      {"a COM name here",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::no_such_file_or_directory},
       {"COM7", "CHPRG_COM1", true, {}, "/dev/ttyUSB0"},
       {"COM7 (from CHPRG_COM1), a Windows name", "CHPRG_COM1=/dev/ttyUSB0", "chprg-ports"}},
      {"a network address without its scheme",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::no_such_file_or_directory},
       {"127.0.0.1:7000", "CHPRG_COM1", true, {}, "/dev/ttyUSB0"},
       {"without rfc2217:// before it", "Set CHPRG_COM1=rfc2217://127.0.0.1:7000."}},
      {"a URL without a port",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::invalid_argument},
       {"rfc2217://radio-gw", "CHPRG_COM1", true, {}, "/dev/ttyUSB0"},
       {"names no port after the host", "nothing was connected to",
        "CHPRG_COM1=rfc2217://radio-gw:PORT"}},
      {"a URL with a slash after the port",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::invalid_argument},
       {"rfc2217://[::1]:7000/", "CHPRG_COM1", true, {}, "/dev/ttyUSB0"},
       {"something follows the port", "CHPRG_COM1=rfc2217://[::1]:7000."}},
      {"a URL whose port is too large",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::invalid_argument},
       {"rfc2217://radio-gw:99999", "CHPRG_COM1", true, {}, "/dev/ttyUSB0"},
       {"its port is not one of 1 to 65535", "CHPRG_COM1=rfc2217://radio-gw:PORT"}},
      {"a good URL is no value to correct",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", errc::connection_refused},
       network,
       {"cannot be reached"}},
      {"eight-plus-three",
       n::bad_file_name,
       {FailedOperation::name_channel_file, "REPEATERS.FRQ"},
       {},
       {"\"REPEATERS.FRQ\" is no DOS name", "would try REPEATER.FRQ"}},
      {"a character no name holds",
       n::bad_file_name,
       {FailedOperation::name_channel_file, "A+B.FRQ"},
       {},
       {"\"A+B.FRQ\" is no DOS name", "chprg-check explains"}},
      {"file not found",
       n::file_not_found,
       {FailedOperation::name_channel_file, "/home/op/radio/DEF.TXT"},
       {},
       {"no file DEF.TXT in /home/op/radio", "without regard to case", "chprg-check"}},
      {"a folder as channel file",
       n::path_file_access_error,
       {FailedOperation::open_channel_file, "/home/op/DEF", errc::is_a_directory},
       {},
       {"/home/op/DEF is a folder"}},
      {"log not writable",
       n::path_file_access_error,
       {FailedOperation::write_log, "/srv/ro/YAESU.LOG", errc::permission_denied},
       {},
       {"YAESU.LOG cannot be written in /srv/ro", "a folder you may write to"}},
      {"log is the channel file",
       n::file_already_open,
       {FailedOperation::write_log, "/home/op/YAESU.LOG"},
       {},
       {"the channel file is YAESU.LOG itself"}},
      {"link lost in the transfer",
       n::device_io_error,
       {FailedOperation::send_to_port, "COM1", errc::io_error},
       device_port(true),
       {"COM1 (/dev/ttyUSB0) failed after 300 of 512 bytes", "partial image",
        "back into input mode and run again"}},
      {"a server that closed its side in the transfer",
       n::device_io_error,
       {FailedOperation::send_to_port, "COM1", server_closed_error},
       network,
       {"failed after 300 of 512 bytes (the server closed the connection)"}},
      {"a server that closed before the port was open",
       n::device_unavailable,
       {FailedOperation::open_port, "COM1", server_closed_error},
       network,
       {"the serial server closed the connection before the port was open"}},
      {"out of string space",
       n::out_of_string_space,
       {},
       {},
       {"longer than the programs' text memory", "chprg-check DEF.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HintFacts facts;
    facts.port_name = "COM1";
    facts.port = &c.port;
    facts.channel_file =
        c.context.operation == FailedOperation::name_channel_file && c.number != n::file_not_found
            ? c.context.subject
            : "DEF.TXT";
    facts.bytes_sent = 300;
    HintText hint;
    compose_failure_hint(c.number, c.context, facts, hint);
    const std::string text(hint.view());
    for (const std::string& part : c.shown) {
      EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in: " << text;
    }
  }
}

TEST(FailureHint, ASecondWordThatIsNoPortSaysWhichPortIsUsedAndHowToMapTheDevice) {
  const PortDescription linux_port{"/dev/ttyS0", "CHPRG_COM1", false, {}, "/dev/ttyUSB0"};
  const PortDescription windows_port{"\\\\.\\COM1", "CHPRG_COM1", false, {}, "COM7"};
  struct Row {
    const char* word;  // as typed
    const PortDescription* port;
    const char* advice;  // empty: no hint
  };
  for (const Row& row : {
           Row{"2", &linux_port, ""},
           Row{"com1", &linux_port, ""},
           Row{"COM2", &linux_port, ""},
           Row{"/dev/ttyUSB0", &linux_port,
               "To use /dev/ttyUSB0, set CHPRG_COM1: "
               "CHPRG_COM1=/dev/ttyUSB0"},
           Row{"ttyUSB0", &linux_port, "CHPRG_COM1=/dev/ttyUSB0"},
           Row{"127.0.0.1:7000", &linux_port, "CHPRG_COM1=rfc2217://127.0.0.1:7000"},
           Row{"3", &linux_port, "Map the adapter to COM1 instead, e.g. CHPRG_COM1=/dev/ttyUSB0"},
           Row{"COM7", &linux_port,
               "Map the adapter to COM1 instead, e.g. CHPRG_COM1=/dev/ttyUSB0"},
           Row{"COM2:", &linux_port, "Map the adapter"},  // the colon makes it a word like any
           Row{"3", &windows_port, "To use COM3, set CHPRG_COM1: CHPRG_COM1=COM3"},
           Row{"com12:", &windows_port, "CHPRG_COM1=COM12"},
       }) {
    SCOPED_TRACE(row.word);
    HintText hint;
    compose_port_word_hint(row.word, "COM1", *row.port, Language::english, hint);
    const std::string text(hint.view());
    if (*row.advice == '\0') {
      EXPECT_EQ(text, "");
      continue;
    }
    const std::string opening = "\"" + std::string(row.word) +
                                "\" is no port: the programs take 1 or 2 there (COM1, COM2), so "
                                "this run uses COM1 (" +
                                row.port->device + ").";
    EXPECT_TRUE(text.starts_with(opening)) << text;
    EXPECT_NE(text.find(row.advice), std::string::npos) << text;
  }
}

TEST(FailureHint, TheRadiosRefusalsNameTheirCauses) {
  const PortDescription port = device_port(true);
  HintFacts facts;
  facts.port_name = "COM2";
  facts.port = &port;
  HintText hint;
  compose_refusal_hint(Refusal::not_ready, facts, hint);
  const std::string not_ready(hint.view());
  for (const char* part : {"CTS is not asserted on COM2 (/dev/ttyUSB0)", "wrong port",
                           "not in input mode", "does not carry CTS", "chprg-ports --watch COM2"}) {
    EXPECT_NE(not_ready.find(part), std::string::npos) << part << " in: " << not_ready;
  }
  compose_refusal_hint(Refusal::not_started, facts, hint);
  EXPECT_NE(std::string(hint.view()).find("after the two wake-up bytes"), std::string::npos);
}

TEST(FailureHint, HungarianOperatorsReadTheirOwnTable) {
  const PortDescription port{"/dev/ttyS0", "CHPRG_COM1", false, {}, "/dev/ttyUSB0"};
  HintFacts facts;
  facts.port_name = "COM1";
  facts.port = &port;
  facts.language = Language::hungarian;
  HintText hint;
  compose_failure_hint(n::device_unavailable,
                       {FailedOperation::open_port, "COM1", errc::no_such_file_or_directory}, facts,
                       hint);
  EXPECT_EQ(std::string(hint.view()),
            "COM1 = /dev/ttyS0 (CHPRG_COM1 nincs beállítva): nincs ilyen eszköz. Állítsa a "
            "CHPRG_COM1 változót az átalakítóra, pl. CHPRG_COM1=/dev/ttyUSB0; a chprg-ports "
            "kilistázza a soros portokat.");
  // A terminal that is not UTF-8 shows it without the accents.
  EXPECT_EQ(utf8_to_plain("beállítva, átalakító, kötő, fűző"), "beallitva, atalakito, koto, fuzo");
}

TEST(FailureHint, AFailureForWantOfMemoryGetsItsHintWithoutAllocating) {
  const PortDescription port = device_port(true);
  HintFacts facts;
  facts.port_name = "COM1";
  facts.port = &port;
  facts.channel_file = "QDT4261.FRQ";
  const PortDescription url{"rfc2217://radio-gw:2217/", "CHPRG_COM1", true, {}, "/dev/ttyUSB0"};
  HintText hint;
  long allocations = 0;
  {
    const testing::AllocationCounter counter;
    for (const int number : {n::out_of_string_space, n::out_of_memory}) {
      compose_failure_hint(number, {}, facts, hint);
    }
    compose_failure_hint(n::device_io_error,
                         {FailedOperation::send_to_port, "COM1", errc::io_error}, facts, hint);
    facts.port = &url;
    compose_failure_hint(n::device_unavailable,
                         {FailedOperation::open_port, "COM1", errc::invalid_argument}, facts, hint);
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_FALSE(hint.empty());
}

TEST(FailureHint, TheShortNameKeepsEightAndThree) {
  const std::pair<const char*, const char*> cases[] = {
      {"REPEATERS.FRQ", "REPEATER.FRQ"},
      {"C:\\RADIO\\LONGNAMEHERE.TEXT", "LONGNAME.TEX"},
      {"A.B.C", "A.C"},
      {"NOEXTENSIONATALL", "NOEXTENS"},
      {"BAD+NAME.FRQ", ""},
      {".FRQ", ""},
  };
  for (const auto& [typed, expected] : cases) {
    FixedText<16> short_name;
    short_name_of(typed, short_name);
    EXPECT_EQ(std::string(short_name.view()), expected) << typed;
  }
}

TEST(PlainLetters, AccentsComeOffForATerminalThatShowsNeitherCharacterSet) {
  EXPECT_EQ(cp437_to_plain(" A r\xA0"
                           "di\xA2 nincs beviteli m\xA2"
                           "dban\r\n"),
            " A radio nincs beviteli modban\r\n");
  EXPECT_EQ(cp437_to_plain("A programoz\xA0s megkezd\x93"
                           "d\x94tt. V\xA0rj kb. 21 mp-et !"),
            "A programozas megkezdodott. Varj kb. 21 mp-et !");
  EXPECT_EQ(cp437_to_plain("\x82\x81\xC4\xB3"), "eu-|");
  // In pieces that end only between whole characters.
  std::string_view rest = "őé → ÿ.";
  std::string pieces;
  char piece[2];
  while (!rest.empty()) pieces += "[" + std::string(piece, utf8_to_plain_into(rest, piece)) + "]";
  EXPECT_EQ(pieces, "[oe][ ][->][ y][.]");
}

// A terminal of some width on standard error, keeping what was drawn.
class NarrowTerminal : public testing::RecordingConsole {
 public:
  explicit NarrowTerminal(int columns) : columns_(columns) {}
  std::string drawn;
  bool stderr_is_console() override { return true; }
  bool stderr_ready_for_drawing() override { return true; }
  int stderr_columns() override { return columns_; }
  void write_to_stderr(std::string_view utf8) override { drawn = utf8; }

 private:
  int columns_;
};

TEST(ProgressLine, FitsTheTerminalsWidthAndNeverWraps) {
  const std::string line = "COM1  123/510 bájt elküldve, még 17 mp";
  const std::string shorter = "COM1 123/510 17 mp";
  struct Row {
    int columns;  // 0: the width is not known
    std::string shown;
  };
  for (const Row& row : {Row{80, "chprg1: " + line}, Row{0, "chprg1: " + line},
                         Row{47, "chprg1: " + line}, Row{46, line}, Row{39, line}, Row{38, shorter},
                         Row{19, shorter}, Row{12, "COM1 123/51"}, Row{1, ""}}) {
    SCOPED_TRACE(row.columns);
    NarrowTerminal terminal(row.columns);
    OperatorConsole console(terminal, "chprg1");
    console.settle(false, Language::hungarian);
    ASSERT_TRUE(console.draw(line, shorter));
    EXPECT_EQ(terminal.drawn, "\r" + row.shown + "\x1b[K");
  }
}

TEST(ProgressLine, TheSecondsLeftCountThePausesStillToCome) {
  EXPECT_EQ(seconds_left(0, 10), 22);  // 510 gaps of 42.9 ms and the last pause
  EXPECT_EQ(seconds_left(0, 16), 36);
  EXPECT_EQ(seconds_left(509, 10), 1);
  EXPECT_EQ(seconds_left(510, 10), 1);  // the pause after the last byte
}

TEST(RunResult, OneJsonLineTellsTheOutcome) {
  RunResult result;
  result.outcome = RunOutcome::error;
  result.program = "chprg1";
  result.port = "COM1";
  result.device = "/dev/tty\"x";
  result.channel_file =
      "D\x82"
      "F.TXT";
  result.error_number = 53;
  result.message = "File not found";
  result.where = {0x4672, 0xB5BB};
  result.elapsed_us = 1500;
  ResultText text;
  compose_result(result, text);
  EXPECT_EQ(std::string(text.view()),
            "{\"program\":\"chprg1\",\"outcome\":\"error\",\"error\":{\"number\":53,"
            "\"message\":\"File not found\",\"position\":\"4672:B5BB\"},\"port\":\"COM1\","
            "\"device\":\"/dev/tty\\\"x\",\"channel_file\":\"D\u00E9F.TXT\",\"channels\":0,"
            "\"bytes_sent\":0,\"seconds\":0.002}\n");
  result.outcome = RunOutcome::not_ready;
  compose_result(result, text);
  EXPECT_EQ(std::string(text.view()).find("\"error\""), std::string::npos);
  EXPECT_NE(std::string(text.view()).find("\"outcome\":\"not_ready\""), std::string::npos);
}

}  // namespace
}  // namespace chprg

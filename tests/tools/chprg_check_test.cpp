// chprg-check as an operator runs it: what it says about channel files, its
// exit status, and that the table it shows is the image chprg1 writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "channels/image_buffer.h"
#include "tests/support/ports_for_tests.h"
#include "tests/support/program_runner.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using testing::ProgramInvocation;
using testing::ProgramOutcome;
using testing::ScratchDirectory;

ProgramOutcome run_check(const ScratchDirectory& folder, std::vector<std::string> arguments,
                         const std::string& input = "") {
  ProgramInvocation invocation;
  invocation.program = "chprg-check";
  invocation.arguments = std::move(arguments);
  invocation.working_directory = folder.path();
  invocation.input = input;
  return testing::run_program_piped(invocation);
}

// Checks `content` as the file F.FRQ of a folder of its own.
ProgramOutcome check_content(const std::string& content) {
  ScratchDirectory folder;
  folder.write("F.FRQ", content);
  return run_check(folder, {"F.FRQ"});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::string& output, const std::string& line) {
  const auto lines = lines_of(output);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const std::string empty_slots_from_3 =
    "  channel 3: empty\n  channel 4: empty\n  channel 5: empty\n"
    "  channel 6: empty\n  channel 7: empty\n  channel 8: empty\n";

TEST(ChprgCheck, ACleanFileListsEachFieldAndTheTableAndExitsZero) {
  ScratchDirectory folder;
  folder.write("def.txt",
               "; repeater pair\r\n\r\n435.125 435.225\r\n  438.500   430.900  ; output\r\n");
  const ProgramOutcome run = run_check(folder, {"def.txt"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output,
            "def.txt:1: comment\n"
            "def.txt:3: channel 1: 435.125 MHz (0xBE65), 435.225 MHz (0xBE5D)\n"
            "def.txt:4: channel 2: 438.500 MHz (0xBD57), 430.900 MHz (0xBFB7) "
            "(words 3 and later ignored)\n"
            "def.txt: 2 channels stored, 0 warnings\n"
            "  channel 1: 435.125 MHz  435.225 MHz  (0xBE65 0xBE5D)\n"
            "  channel 2: 438.500 MHz  430.900 MHz  (0xBD57 0xBFB7)\n" +
                empty_slots_from_3);
}

TEST(ChprgCheck, WarnsWhereTheFileProbablySaysSomethingElseThanMeant) {
  const struct {
    const char* what;
    std::string content;
    int exit_status;
    std::vector<std::string> lines;
  } cases[] = {
      {"a megahertz text with one decimal falls to the point rule",
       "435.125 435.1\r\n",
       1,
       {"F.FRQ:1: channel 1: 435.125 MHz (0xBE65), 435.000 MHz (0xBE6F)",
        "F.FRQ:1: warning: channel 1, second frequency \"435.1\" is replaced by 435.000 MHz "
        "(0xBE6F): with its 4th character \".\" dropped it reads as 4351 kHz, below the band "
        "430.000-440.000 MHz; for 435.100 MHz write \"435.100\"",
        "F.FRQ: 1 channel stored, 1 warning"}},
      {"out of band and no number at all",
       "440.001 ABC\r\n",
       1,
       {"F.FRQ:1: warning: channel 1, first frequency \"440.001\" is replaced by 435.000 MHz "
        "(0xBE6F): with its 4th character \".\" dropped it reads as 440001 kHz, above the band "
        "430.000-440.000 MHz",
        "F.FRQ:1: warning: channel 1, second frequency \"ABC\" is replaced by 435.000 MHz "
        "(0xBE6F): it holds no number"}},
      {"a leading zero moves the point",
       "0435.125 435.225\r\n",
       1,
       {"F.FRQ:1: warning: channel 1, first frequency \"0435.125\" is replaced by 435.000 MHz "
        "(0xBE6F): it reads as 435.125 kHz, below the band 430.000-440.000 MHz; for 435.125 MHz "
        "write \"435.125\""}},
      {"a title line without \";\" becomes a channel",
       "Relay channels\r\n",
       1,
       {"F.FRQ:1: warning: channel 1: neither \"Relay\" nor \"channels\" holds a number: both "
        "frequencies are replaced by 435.000 MHz (0xBE6F); a comment begins with \";\""}},
      {"off the 12.5 kHz raster by more than a rounding",
       "435.006 435.012\r\n",
       1,
       {"F.FRQ:1: warning: channel 1, first frequency \"435.006\" (435.006 MHz) lies off the "
        "12.5 kHz channel raster: the radio tunes 435.000 MHz, 6 kHz lower"}},
      {"two frequencies split by a comma",
       "435.125,435.225\r\n438.500, 430.900\r\n",
       1,
       {"F.FRQ:1: one word only: \"435.125\"", "F.FRQ:1: one word only: \"435.225\"",
        "F.FRQ:1: warning: \"435.125\" and \"435.225\" are separated by a comma, which ends a "
        "field: two fields of one word and no channel; separate the frequencies with a space",
        "F.FRQ:2: warning: \"438.500\" and \"430.900\" are separated by a comma, which ends a "
        "field: two fields of one word and no channel; separate the frequencies with a space",
        "F.FRQ: warning: the file gives no channel: the radio would get eight empty slots; 2 "
        "lines look like a channel (two frequencies of the band), but none is one",
        "F.FRQ: 0 channels stored, 3 warnings"}},
      {"two frequencies split by a TAB",
       "435.125\t435.225\r\n",
       1,
       {"F.FRQ:1: warning: a TAB does not separate words: \"435.125\\t435.225\" is one word and "
        "no channel; put a space between the frequencies"}},
      {"a lone frequency, and one too short",
       "435.125\r\n435\r\n",
       1,
       {"F.FRQ:1: warning: \"435.125\" is skipped: a channel needs two frequencies on one line, "
        "separated by a space",
        "F.FRQ:2: warning: \"435\" is skipped: a field of fewer than 5 characters is never a "
        "channel"}},
      {"LF-only line ends run the lines together",
       "435.125 435.225\n438.500 430.900\n",
       1,
       {"F.FRQ:1: warning: lines 1-2 run together into one field: they end in a LF alone, and "
        "the programs end a line only at a CR (CR LF line ends as on DOS); convert the file, "
        "e.g. with unix2dos",
        "F.FRQ:1: warning: channel 1, second frequency \"435.225438.500\" is replaced by 435.000 "
        "MHz (0xBE6F): with its 4th character \".\" dropped it reads as 435225438.5 kHz, above "
        "the band 430.000-440.000 MHz",
        "F.FRQ: warning: 2 lines look like a channel (two frequencies of the band), but the "
        "programs store 1 channel",
        "F.FRQ: 1 channel stored, 3 warnings"}},
      {"a file of LF lines that begins with a comment is one comment",
       "; pairs\n435.125 435.225\n",
       1,
       {"F.FRQ:1: comment", "F.FRQ: 0 channels stored, 2 warnings"}},
      {"empty lines of a lone LF join nothing",
       "435.125 435.225\r\n\n438.500 430.900\r\n\n\n",
       0,
       {"F.FRQ:3: channel 2: 438.500 MHz (0xBD57), 430.900 MHz (0xBFB7)",
        "F.FRQ: 2 channels stored, 0 warnings"}},
      {"a lone LF in the middle of CR LF lines",
       "435.125 435.225\r\n438.500\n430.900 x\r\n",
       1,
       {"F.FRQ:2: warning: lines 2-3 run together into one field: they end in a LF alone, and "
        "the programs end a line only at a CR (CR LF line ends as on DOS); convert the file, "
        "e.g. with unix2dos",
        "F.FRQ:2: channel 2: 435.000 MHz (0xBE6F), 435.000 MHz (0xBE6F)"}},
      {"a spreadsheet's byte order mark",
       "\xEF\xBB\xBF"
       "435.125 435.225\r\n",
       1,
       {"F.FRQ:1: warning: the file begins with a UTF-8 byte order mark (the bytes EF BB BF), "
        "which the programs read as the characters \"\u2229\u2557\u2510\" in front of the first "
        "field; save it as plain text (ANSI, ASCII, or UTF-8 without a byte order mark)",
        "F.FRQ:1: warning: channel 1, first frequency \"\u2229\u2557\u2510"
        "435.125\" is "
        "replaced by 435.000 MHz (0xBE6F): it holds no number"}},
      {"decimal commas, one warning a line with what to write",
       "434,500 434,500\r\n439,9875 435012,5\r\n434,5 435.000\r\n",
       1,
       {"F.FRQ:1: warning: the frequencies are written with decimal commas, and a comma ends a "
        "field: the programs do not read this line as a channel but as the pieces between its "
        "commas; write points: \"434.500 434.500\"",
        "F.FRQ:2: warning: the frequencies are written with decimal commas, and a comma ends a "
        "field: the programs do not read this line as a channel but as the pieces between its "
        "commas; write points: \"439987.5 435012.5\"",
        "F.FRQ:3: warning: the frequencies are written with decimal commas, and a comma ends a "
        "field: the programs do not read this line as a channel but as the pieces between its "
        "commas; write points: \"434.500 435.000\"",
        "F.FRQ: 3 channels stored, 3 warnings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramOutcome run = check_content(c.content);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.output;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(has_line(run.output, line)) << "missing: " << line << "\nin:\n" << run.output;
    }
  }
}

TEST(ChprgCheck, ShowsWhereTheProgramsWouldStopAndExitsTwo) {
  const struct {
    const char* what;
    std::string content;
    std::string error_line;
  } cases[] = {
      {"blanks after the last line end", "435.125 435.225\r\n   ",
       "F.FRQ:2: error: the programs stop with run-time error 62 \"Input past end of file\": "
       "only blanks follow the last field; delete the blanks at the end of the file"},
      {"a number too large in channel 2", "435.125 435.225\r\n; big\r\n435.125 1E39\r\n",
       "F.FRQ:3: error: the programs stop with run-time error 6 \"Overflow\": channel 2, second "
       "frequency \"1E39\" is a number too large to hold"},
      {"a type suffix that the number does not satisfy", "435125% 435.225\r\n",
       "F.FRQ:1: error: the programs stop with run-time error 13 \"Type mismatch\": channel 1, "
       "first frequency \"435125%\" has a \"%\" or \"&\" suffix that needs a whole number in "
       "range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramOutcome run = check_content(c.content);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_TRUE(has_line(run.output, c.error_line)) << run.output;
    EXPECT_TRUE(has_line(run.output,
                         "F.FRQ: the programs would stop: no YAESU.LOG written, nothing sent to "
                         "the radio; 0 warnings"))
        << run.output;
    EXPECT_EQ(run.output.find("  channel 1:"), std::string::npos) << "no table:\n" << run.output;
  }
}

TEST(ChprgCheck, ANameThatCannotBeReadIsAnErrorWithTheProgramsNumber) {
  ScratchDirectory folder;
  folder.write("long_name.txt", "435.125 435.225\r\n");
  const ProgramOutcome run = run_check(folder, {"missing.frq", "long_name.txt", "."});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.output.find("missing.frq: error: the programs stop with run-time error 53 \"File "
                            "not found\": there is no file C:\\"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("long_name.txt: error: the programs stop with run-time error 64 "
                            "\"Bad file name\""),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(".: error: the programs stop with run-time error 75 \"Path/File "
                            "access error\""),
            std::string::npos)
      << run.output;
}

TEST(ChprgCheck, NamesThatThePortsOrTheCommandLineTakeAreNotChecked) {
  ScratchDirectory folder;
  testing::PseudoTerminal port;  // were COM1 opened, it would be this terminal
  ProgramInvocation invocation;
  invocation.program = "chprg-check";
  invocation.arguments = {"COM1:", "com2:", "2", "/H", "A B"};
  invocation.working_directory = folder.path();
  invocation.environment = port.as("COM1");
  const ProgramOutcome run = testing::run_program_piped(invocation);
  EXPECT_EQ(run.exit_status, 2);
  for (const char* line :
       {"COM1:: error: not checkable: the programs would read the channel file from serial port "
        "COM1, and the checker opens no port",
        "com2:: error: not checkable: the programs would read the channel file from serial port "
        "COM2, and the checker opens no port",
        "2: error: not checkable: the programs take it as the port and read QDT4261.FRQ instead",
        "/H: error: not checkable: the programs take it as their help switch and show their "
        "usage text",
        "A B: error: not checkable: the programs split their command line at blanks and would "
        "take \"A\" as the channel file"}) {
    EXPECT_TRUE(has_line(run.output, line)) << "missing: " << line << "\nin:\n" << run.output;
  }
  EXPECT_EQ(port.received(), "");
}

TEST(ChprgCheck, ChannelsAfterTheEighthAreReportedAsNeverRead) {
  ScratchDirectory folder;
  std::string file;
  for (int i = 0; i < 8; ++i) file += "435.125 435.225\r\n";
  file += "; spare\r\n438.500 430.900\r\n1E39 1E39\r\n437.000 437.000\r\n   ";
  folder.write("NINE.FRQ", file);
  const ProgramOutcome run = run_check(folder, {"NINE.FRQ"});
  // Neither the Overflow nor the blanks at the end are ever read.
  EXPECT_EQ(run.exit_status, 1) << run.output;
  for (const char* line :
       {"NINE.FRQ:8: channel 8: 435.125 MHz (0xBE65), 435.225 MHz (0xBE5D)",
        "NINE.FRQ:10: warning: never read: \"438.500 430.900\" would be channel 9, but the radio "
        "holds eight channels and the programs read no further than the eighth",
        "NINE.FRQ:11: warning: never read: the field would be channel 10, but the radio holds "
        "eight channels and the programs read no further than the eighth",
        "NINE.FRQ:12: warning: never read: \"437.000 437.000\" would be channel 11, but the "
        "radio holds eight channels and the programs read no further than the eighth",
        "NINE.FRQ: 8 channels stored, 3 warnings"}) {
    EXPECT_TRUE(has_line(run.output, line)) << "missing: " << line << "\nin:\n" << run.output;
  }
  EXPECT_FALSE(has_line(run.output, "NINE.FRQ:9: comment")) << "not read by the programs";
}

TEST(ChprgCheck, QuietShowsOnlyWarningsAndErrorsAndTheWorstFileSetsTheStatus) {
  ScratchDirectory folder;
  folder.write("GOOD.FRQ", "435.125 435.225\r\n");
  folder.write("WARN.FRQ", "; pair\r\n435.125,435.225\r\n");
  const ProgramOutcome clean = run_check(folder, {"--quiet", "GOOD.FRQ"});
  EXPECT_EQ(clean.exit_status, 0);
  EXPECT_EQ(clean.output, "");

  const ProgramOutcome both = run_check(folder, {"-q", "GOOD.FRQ", "WARN.FRQ"});
  EXPECT_EQ(both.exit_status, 1);
  EXPECT_EQ(both.output,
            "WARN.FRQ:2: warning: \"435.125\" and \"435.225\" are separated by a comma, which "
            "ends a field: two fields of one word and no channel; separate the frequencies with "
            "a space\n"
            "WARN.FRQ: warning: the file gives no channel: the radio would get eight empty "
            "slots; 1 line looks like a channel (two frequencies of the band), but none is one\n");

  const ProgramOutcome with_missing = run_check(folder, {"-q", "WARN.FRQ", "NONE.FRQ"});
  EXPECT_EQ(with_missing.exit_status, 2);
}

TEST(ChprgCheck, StandardInputIsReadAsTheKeyboardDevice) {
  ScratchDirectory folder;
  for (const char* name : {"-", "KYBD:"}) {
    SCOPED_TRACE(name);
    const ProgramOutcome run = run_check(folder, {name}, "438.500 430.900\r\n\x1A ignored");
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_TRUE(has_line(run.output, std::string(name) +
                                         ":1: channel 1: 438.500 MHz (0xBD57), 430.900 MHz "
                                         "(0xBFB7)"))
        << run.output;
  }
}

TEST(ChprgCheck, WithoutAFileItChecksTheProgramsDefaultFile) {
  ScratchDirectory folder;
  folder.write("qdt4261.frq", "430.000 440.000\r\n");
  const ProgramOutcome run = run_check(folder, {});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_TRUE(
      has_line(run.output, "QDT4261.FRQ:1: channel 1: 430.000 MHz (0xBFFF), 440.000 MHz (0xBCDF)"))
      << run.output;
}

TEST(ChprgCheck, OptionsAndUsage) {
  ScratchDirectory folder;
  const ProgramOutcome help = run_check(folder, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.output.rfind("usage: chprg-check [--quiet | --json] [--] [FILE...]\n", 0), 0u);
  EXPECT_NE(help.output.find("Exit status:"), std::string::npos);

  EXPECT_EQ(run_check(folder, {"--frobnicate", "X.FRQ"}).exit_status, 2);

  folder.write("-Q", "435.125 435.225\r\n");  // after "--", a name is a name
  const ProgramOutcome named = run_check(folder, {"--", "-Q"});
  EXPECT_EQ(named.exit_status, 0) << named.output;
  EXPECT_TRUE(has_line(named.output, "-Q: 1 channel stored, 0 warnings")) << named.output;
}

TEST(ChprgCheck, WarnsOfFilesThatGiveNoChannelAreNoTextOrGiveFewerChannelsThanTheirLines) {
  ImageBuffer image = create_image();
  put_channel(image, 1, 0xBE65, 0xBE5D);
  const std::string log(image.bytes.begin(), image.bytes.end());
  const struct {
    const char* what;
    std::string content;
    std::string warning;
  } cases[] = {
      {"only comments", "; nothing yet\r\n; still nothing\r\n",
       "F.FRQ: warning: the file gives no channel: the radio would get eight empty slots"},
      {"an empty file", "",
       "F.FRQ: warning: the file gives no channel: the radio would get eight empty slots"},
      {"NUL bytes, as from an editor saving UTF-16",
       std::string("4\0"
                   "3\0"
                   "5\0.\0"
                   "125 435.225\r\n",
                   21),
       "F.FRQ: warning: the file is not text: it holds 4 NUL bytes, the first on line 1 (offset "
       "1); the programs drop them and read the rest as text"},
      {"the programs' own log given as a channel file", log,
       "F.FRQ: warning: the file is not text but a memory image as the programs write to "
       "YAESU.LOG (510 bytes); chprg-check --decode shows its channels, and --decode "
       "--channel-file makes a channel file of it"},
      {"three channel lines, one lost to a TAB",
       "435.125 435.225\r\n435.150\t435.250\r\n438.500 430.900\r\n",
       "F.FRQ: warning: 3 lines look like a channel (two frequencies of the band), but the "
       "programs store 2 channels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramOutcome run = check_content(c.content);
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_TRUE(has_line(run.output, c.warning)) << "missing: " << c.warning << "\nin:\n"
                                                 << run.output;
  }
}

TEST(ChprgCheck, ALargeFileIsReportedAsItIsReadWithItsCommentsCounted) {
  ScratchDirectory folder;
  std::string file;
  for (int i = 0; i < 20000; ++i) file += "; " + std::string(40, 'x') + "\r\n";
  file += "435.125 435.225\r\n; tail\r\n; tail\r\n";
  folder.write("BIG.FRQ", file);
  const ProgramOutcome run = run_check(folder, {"BIG.FRQ"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.output.substr(0, run.output.find("  channel 1:")),
            "BIG.FRQ:1: 20000 comments, lines 1-20000\n"
            "BIG.FRQ:20001: channel 1: 435.125 MHz (0xBE65), 435.225 MHz (0xBE5D)\n"
            "BIG.FRQ:20002: 2 comments, lines 20002-20003\n"
            "BIG.FRQ: 1 channel stored, 0 warnings\n");
}

// What python3's json module reads from the checker's --json output: one
// line a document, the values a script would look at.
std::string parsed_json(const ScratchDirectory& folder, const std::string& output) {
  folder.write("out.json", output);
  const std::string script =
      "import json,sys\n"
      "for line in open(sys.argv[1]):\n"
      "  d=json.loads(line)\n"
      "  e=d['run_time_error']\n"
      "  print(d['file'],d['outcome'],d['channels_stored'],d['warnings'],d['exit_status'],\n"
      "        e and (e['number'],e['message'],e['line']))\n"
      "  for f in d['findings']:\n"
      "    if f['type']=='field':\n"
      "      x=[f['line'],f['offset'],f['fate']]\n"
      "      if f['fate']=='comment': x+=[f['last_line'],f['comments']]\n"
      "      else: x.append(f['text'])\n"
      "      if f['fate']=='channel':\n"
      "        x+=[f['channel']]+[(g['text'],g['read_hz'],g['hz'],g['code'],g['replaced'])\n"
      "                         for g in (f['first'],f['second'])]\n"
      "    else: x=[f['type'],f['line'],f['reason']]\n"
      "    print(' ',*x)\n"
      "  for c in d['channels'] or []:\n"
      "    if not c['empty']: print('  slot',c['channel'],c['first']['hz'],c['second']['code'])\n";
  folder.write("parse.py", script);
  const std::string command =
      "/usr/bin/python3 " + folder.file("parse.py") + " " + folder.file("out.json");
  std::string parsed;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    parsed.append(chunk, got);
  }
  const int status = ::pclose(pipe);
  if (status != 0) parsed += "python3 exit status " + std::to_string(status);
  return parsed;
}

TEST(ChprgCheck, JsonGivesTheSameFindingsOneDocumentAFile) {
  ScratchDirectory folder;
  folder.write("A.FRQ", "; pair\r\n; \"quoted\"\r\n435.125 435.1 x\r\n435012.5,439\r\n");
  folder.write("B.FRQ", "435.125 435.225\r\n   ");
  const ProgramOutcome run = run_check(folder, {"--json", "A.FRQ", "B.FRQ", "NONE.FRQ"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 3) << run.output;
  EXPECT_EQ(parsed_json(folder, run.output),
            "A.FRQ programmed 1 3 1 None\n"
            "  1 0 comment 2 2\n"
            "  3 20 channel 435.125 435.1 x 1 ('435.125', 435125000, 435125000, 48741, None) "
            "('435.1', 4351000, 435000000, 48751, 'below_band')\n"
            "  warning 3 replaced\n"
            "  4 37 one_word 435012.5\n"
            "  4 46 too_short 439\n"
            "  warning 4 comma_split\n"
            "  warning None fewer_channels\n"
            "  slot 1 435125000 48751\n"
            "B.FRQ run_time_error 1 0 2 (62, 'Input past end of file', 2)\n"
            "  1 0 channel 435.125 435.225 1 ('435.125', 435125000, 435125000, 48741, None) "
            "('435.225', 435225000, 435225000, 48733, None)\n"
            "  error 2 run_time_error\n"
            "NONE.FRQ run_time_error 0 0 2 (53, 'File not found', None)\n"
            "  error None run_time_error\n");
}

// The image that the channel table of the checker's report stands for.
std::string image_from_table(const std::string& output) {
  static const std::regex row(R"(  channel (\d): .*\(0x([0-9A-F]{4}) 0x([0-9A-F]{4})\))");
  ImageBuffer image = create_image();
  for (const std::string& line : lines_of(output)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    put_channel(image, std::stoi(m[1]), static_cast<FrequencyCode>(std::stoul(m[2], nullptr, 16)),
                static_cast<FrequencyCode>(std::stoul(m[3], nullptr, 16)));
  }
  return {image.bytes.begin(), image.bytes.end()};
}

TEST(ChprgCheck, TheTableIsTheImageThatChprg1WritesToItsLog) {
  const std::string files[] = {
      "; pair\r\n435.125 435.225\r\n435.1 ABC\r\n435012.5 &H6A3B5\r\n",
      "435.125 435.225\n438.500 430.900\n",
      std::string("\"435.125 435.225, quoted\"\r\n435.1") + '\0' + "25 430.000\r\n",
      "1 2 3\r\n12 34\r\n435.125,435.225\r\n439.975 434.375\r439.000 431.000",
  };
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += std::to_string(430000 + 1000 * i) + " 440000\r\n";
  for (const std::string& content : {files[0], files[1], files[2], files[3], nine}) {
    SCOPED_TRACE(content);
    ScratchDirectory folder;
    folder.write("DEF.TXT", content);
    const ProgramOutcome check = run_check(folder, {"DEF.TXT"});
    ASSERT_LT(check.exit_status, 2) << check.output;

    testing::PseudoTerminal port;
    ProgramInvocation program;
    program.program = "chprg1";
    program.arguments = {"DEF.TXT"};
    program.working_directory = folder.path();
    program.environment = port.as("COM1");
    ASSERT_EQ(testing::run_program_piped(program).exit_status, 0);
    EXPECT_EQ(image_from_table(check.output), folder.read("YAESU.LOG")) << check.output;
  }
}

TEST(ChprgCheck, AFifoWithoutAWriterIsCheckedWithoutWaitingForOne) {
  ScratchDirectory folder;
  ASSERT_EQ(::mkfifo(folder.file("FIFO.FRQ").c_str(), 0600), 0);
  ProgramInvocation run;
  run.program = "chprg-check";
  run.arguments = {"-q", "FIFO.FRQ"};
  run.working_directory = folder.path();
  run.time_limit = std::chrono::seconds(10);
  const ProgramOutcome outcome = testing::run_program_piped(run);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_TRUE(has_line(outcome.output,
                       "FIFO.FRQ: warning: the file gives no channel: the radio would get eight "
                       "empty slots"))
      << outcome.output;
}

// Standard output of the child is a device that takes nothing.
bool full_disk_as_output() {
  const int full = ::open("/dev/full", O_WRONLY);
  return full >= 0 && ::dup2(full, 1) == 1;
}

TEST(ChprgCheck, OutputThatDidNotReachItsFileIsAnErrorInEveryTool) {
  ScratchDirectory folder;
  folder.write("QDT4261.FRQ", "435.125 435.225\r\n");
  const struct {
    const char* program;
    std::vector<std::string> arguments;
  } cases[] = {
      {"chprg-check", {"QDT4261.FRQ"}}, {"chprg-check", {"--json", "QDT4261.FRQ"}},
      {"chprg-check", {"--version"}},   {"chprg-ports", {"--version"}},
      {"chprg-ports", {"--help"}},      {"chprg-radio", {"--version"}},
      {"chprg-radio", {"--help"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments[0]);
    ProgramInvocation run;
    run.program = c.program;
    run.arguments = c.arguments;
    run.working_directory = folder.path();
    run.error_file = folder.file("errors.txt");
    run.before_exec = full_disk_as_output;
    const ProgramOutcome outcome = testing::run_program_piped(run);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_EQ(folder.read("errors.txt"),
              std::string(c.program) + ": cannot write standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace chprg

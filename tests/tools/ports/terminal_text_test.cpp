// What of a system's strings reaches a terminal: every byte that could act
// on it or end a line is shown as an escape, and nothing is cut.
#include "tools/ports/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace chprg {
namespace {

TEST(TerminalText, ControlsAndBytesThatAreNoUtf8AreShownAndTheRestPasses) {
  struct Row {
    std::string text;
    std::string shown;
  };
  for (const Row& row : {
           Row{"FT232R USB UART", "FT232R USB UART"},
           Row{"Qin\"Heng\\", "Qin\"Heng\\"},       // nothing to escape here
           Row{"a\x1B[2Jb", "a\\x1B[2Jb"},          // an escape sequence
           Row{std::string("a\0b", 3), "a\\x00b"},  // a NUL, and what follows it
           Row{"\t\r\n\x7F", "\\t\\r\\n\\x7F"},     // line ends and DEL
           Row{"K\xC3\xB6ln \xE2\x82\xAC", "K\xC3\xB6ln \xE2\x82\xAC"},  // UTF-8 passes
           Row{"\xC2\x9B"
               "1m",
               "\\xC2\\x9B1m"},                                       // CSI as a C1 control
           Row{"\xC2\xA0", "\xC2\xA0"},                               // U+00A0 is no control
           Row{"\xFF\xC3", "\\xFF\\xC3"},                             // no UTF-8, cut sequence
           Row{"\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},  // overlong, surrogate
           Row{std::string(5000, 'x'), std::string(5000, 'x')},       // never cut
       }) {
    SCOPED_TRACE(row.shown.substr(0, 40));
    EXPECT_EQ(terminal_text(row.text), row.shown);
  }
}

}  // namespace
}  // namespace chprg

// JSON strings of any bytes: what each byte becomes, and that whatever the
// bytes the result is a valid UTF-8 document.
#include "platform/json_string.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "tests/support/allocation_counter.h"
#include "tests/support/json_value.h"

namespace chprg {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::string text;
  TextBytes bytes;
  std::string json;
};

TEST(JsonString, EachByteBecomesItselfAnEscapeOrTheReplacementCharacter) {
  const Case cases[] = {
      {"plain ASCII passes whole", "/dev/ttyUSB0", TextBytes::utf8, R"("/dev/ttyUSB0")"},
      {"quote and backslash", R"(a"b\c)", TextBytes::utf8, R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", TextBytes::utf8, R"("\b\f\n\r\t")"},
      {"NUL does not cut the text", "a\0b"s, TextBytes::utf8, R"("a\u0000b")"},
      {"escape and DEL reach no terminal", "\x1B[2J\x7F", TextBytes::utf8, R"("\u001b[2J\u007f")"},
      {"UTF-8 of two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       TextBytes::utf8, "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a byte that begins nothing",
       "a\xFF"
       "b",
       TextBytes::utf8, R"("a\ufffdb")"},
      {"a lone continuation byte", "\x80", TextBytes::utf8, R"("\ufffd")"},
      {"an overlong form, byte by byte", "\xC0\xAF", TextBytes::utf8, R"("\ufffd\ufffd")"},
      {"a surrogate", "\xED\xA0\x80", TextBytes::utf8, R"("\ufffd\ufffd\ufffd")"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", TextBytes::utf8, R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"a sequence cut by the end", "x\xE2\x82", TextBytes::utf8, R"("x\ufffd\ufffd")"},
      {"a sequence cut by ASCII", "\xE2\x82z", TextBytes::utf8, R"("\ufffd\ufffdz")"},
      {"code page 437 letters",
       "D\x82"
       "F\xA0",
       TextBytes::code_page_437,
       "\"D\xC3\xA9"
       "F\xC3\xA1\""},
      {"code page 437: the last byte", "\xFF", TextBytes::code_page_437, "\"\xC2\xA0\""},
      {"code page 437: UTF-8 bytes are its own characters", "\xC3\xA9", TextBytes::code_page_437,
       "\"\xE2\x94\x9C\xE2\x8C\x90\""},
      {"code page 437: controls escaped", "\"\r\n\x01", TextBytes::code_page_437,
       R"("\"\r\n\u0001")"},
      {"empty", "", TextBytes::utf8, R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_string(c.text, c.bytes), c.json);
  }
}

TEST(JsonString, AnyBytesMakeAValidUtf8Document) {
  // The reader that judges it refuses what is not UTF-8.
  for (const char* raw : {"\"\xFF\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xE2\x82\""}) {
    EXPECT_THROW(testing::parse_json(raw), std::runtime_error) << raw;
  }
  std::mt19937 random(18);
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  std::vector<std::string> texts = {every_byte};
  for (int i = 0; i < 2000; ++i) {
    std::string text(random() % 12, '\0');
    for (auto& c : text) c = static_cast<char>(0x7C + random() % 0x90);  // mostly the upper half
    texts.push_back(text);
  }
  for (const auto& text : texts) {
    for (const TextBytes bytes : {TextBytes::utf8, TextBytes::code_page_437}) {
      const std::string json = json_string(text, bytes);
      SCOPED_TRACE(json);
      EXPECT_NO_THROW(testing::parse_json(json));
    }
  }
}

TEST(JsonString, AFixedBufferTakesItWithoutAllocating) {
  struct Fixed {
    char text[32];
    std::size_t size = 0;
    void append(std::string_view piece) {
      for (const char c : piece) text[size++] = c;
    }
  } out;
  long allocations = 0;
  {
    const testing::AllocationCounter counter;
    append_json_string(out, "\xFFx\n\x82", TextBytes::code_page_437);
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(std::string(out.text, out.size), "\"\xC2\xA0x\\n\xC3\xA9\"");
}

}  // namespace
}  // namespace chprg

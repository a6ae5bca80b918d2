#include "studio/browser_launch.h"

namespace chprg {

std::string forwarding_page(const std::string& url) {
  // The address holds only digits, letters, ":", "/", "." and "#=": nothing
  // to escape in an attribute.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         url +
         "\">\n"
         "<title>chprg studio</title></head>\n"
         "<body><p>Opening chprg studio&hellip;</p></body></html>\n";
}

}  // namespace chprg

// The programs' own messages as standard output carries them: code page 437
// bytes, each line ended by CR LF, the refusals after an empty line.
#pragma once

#include <string>

namespace chprg::testing {

// "A programozás megkezdôdött. Várj kb. 21 mp-et !"
inline const std::string programming_started_line =
    "A programoz\xA0s megkezd\x93"
    "d\x94tt. V\xA0rj kb. 21 mp-et !\r\n";
// " A rádió nincs beviteli módban"
inline const std::string not_in_input_mode_lines =
    "\r\n A r\xA0"
    "di\xA2 nincs beviteli m\xA2"
    "dban\r\n";
// " A rádió nem kezdte el az adatok vételét"
inline const std::string did_not_start_lines =
    "\r\n A r\xA0"
    "di\xA2 nem kezdte el az adatok v\x82tel\x82t\r\n";

}  // namespace chprg::testing

// The COM-PORT-OPTION of Telnet: the commands that carry the line settings,
// the control lines and the modem state of a serial port, and their values.
//
// Every command travels as a subnegotiation of option 44:
// IAC SB 44 <command> <value...> IAC SE. The server answers a client's
// command with the same command code plus 100.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace chprg::com_port {

namespace command {
inline constexpr std::uint8_t signature = 0;
inline constexpr std::uint8_t set_baudrate = 1;  // 4 bytes, network order; 0 asks
inline constexpr std::uint8_t set_datasize = 2;  // 5 to 8; 0 asks
inline constexpr std::uint8_t set_parity = 3;    // see parity::; 0 asks
inline constexpr std::uint8_t set_stopsize = 4;  // see stop_size::; 0 asks
inline constexpr std::uint8_t set_control = 5;   // see control::
inline constexpr std::uint8_t notify_linestate = 6;
inline constexpr std::uint8_t notify_modemstate = 7;  // from a client: asks for the state
inline constexpr std::uint8_t flowcontrol_suspend = 8;
inline constexpr std::uint8_t flowcontrol_resume = 9;
inline constexpr std::uint8_t set_linestate_mask = 10;
inline constexpr std::uint8_t set_modemstate_mask = 11;
inline constexpr std::uint8_t purge_data = 12;  // see purge::
}  // namespace command

/// The code of the server's answer to (or notification of) a command.
inline constexpr std::uint8_t server_offset = 100;
inline constexpr std::uint8_t server_code(std::uint8_t client_command) {
  return static_cast<std::uint8_t>(client_command + server_offset);
}

namespace parity {
inline constexpr std::uint8_t request = 0;
inline constexpr std::uint8_t none = 1;
inline constexpr std::uint8_t odd = 2;
inline constexpr std::uint8_t even = 3;
inline constexpr std::uint8_t mark = 4;
inline constexpr std::uint8_t space = 5;
}  // namespace parity

namespace stop_size {
inline constexpr std::uint8_t request = 0;
inline constexpr std::uint8_t one = 1;
inline constexpr std::uint8_t two = 2;
inline constexpr std::uint8_t one_and_a_half = 3;
}  // namespace stop_size

namespace control {
inline constexpr std::uint8_t request_flow = 0;
inline constexpr std::uint8_t no_flow_control = 1;
inline constexpr std::uint8_t xon_xoff = 2;
inline constexpr std::uint8_t hardware_flow = 3;
inline constexpr std::uint8_t request_break = 4;
inline constexpr std::uint8_t break_on = 5;
inline constexpr std::uint8_t break_off = 6;
inline constexpr std::uint8_t request_dtr = 7;
inline constexpr std::uint8_t dtr_on = 8;
inline constexpr std::uint8_t dtr_off = 9;
inline constexpr std::uint8_t request_rts = 10;
inline constexpr std::uint8_t rts_on = 11;
inline constexpr std::uint8_t rts_off = 12;
inline constexpr std::uint8_t request_inbound_flow = 13;
inline constexpr std::uint8_t inbound_no_flow_control = 14;
inline constexpr std::uint8_t inbound_xon_xoff = 15;
inline constexpr std::uint8_t inbound_hardware_flow = 16;
inline constexpr std::uint8_t dcd_flow = 17;
inline constexpr std::uint8_t dtr_flow = 18;
inline constexpr std::uint8_t dsr_flow = 19;
}  // namespace control

namespace purge {
inline constexpr std::uint8_t receive = 1;  // what the server's port has received
inline constexpr std::uint8_t transmit = 2;
inline constexpr std::uint8_t both = 3;
}  // namespace purge

/// Bits of a modem state (NOTIFY-MODEMSTATE, SET-MODEMSTATE-MASK).
namespace modem {
inline constexpr std::uint8_t carrier_detect = 0x80;
inline constexpr std::uint8_t ring_indicator = 0x40;
inline constexpr std::uint8_t data_set_ready = 0x20;
inline constexpr std::uint8_t clear_to_send = 0x10;
inline constexpr std::uint8_t delta_carrier_detect = 0x08;
inline constexpr std::uint8_t trailing_edge_ring = 0x04;
inline constexpr std::uint8_t delta_data_set_ready = 0x02;
inline constexpr std::uint8_t delta_clear_to_send = 0x01;
}  // namespace modem

/// Appends IAC SB 44 `code` `value` IAC SE, doubling 0xFF inside.
void append_com_port_command(std::vector<std::uint8_t>& out, std::uint8_t code,
                             std::span<const std::uint8_t> value = {});

/// The 4-byte value of SET-BAUDRATE, most significant byte first.
std::vector<std::uint8_t> baud_rate_value(std::uint32_t baud);

/// A baud rate read from the first four value bytes; nothing when fewer.
std::optional<std::uint32_t> read_baud_rate(std::span<const std::uint8_t> value);

}  // namespace chprg::com_port

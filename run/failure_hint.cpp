#include "run/failure_hint.h"

#include <algorithm>
#include <cstring>

#include "errors/error_number.h"
#include "platform/network_address_form.h"
#include "platform/network_socket.h"
#include "platform/port_map.h"
#include "run/hint_catalogue.h"

namespace chprg {
namespace {

using std::errc;
namespace n = error_number;

std::string_view host_error_text(HostError error, const HintFacts& facts) {
  if (error == no_host_error) return "no error reported";
  if (!facts.error_words.empty()) return facts.error_words;
  return std::strerror(static_cast<int>(error));
}

// The folder part of a path as shown ("/home/op" of "/home/op/DEF.TXT",
// "C:\" of "C:\DEF.TXT").
std::string_view folder_of(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return ".";
  const bool root = slash == 0 || (slash == 2 && path[1] == ':');
  return root ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string_view last_part(std::string_view path) {
  const auto slash = path.find_last_of("/\\:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool allowed_in_name(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && std::strchr("*?\"+,:;<=>[]|/\\.", c) == nullptr;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// "COM7", "com12:": a Windows port name.
bool is_com_name(std::string_view text) {
  if (text.ends_with(':')) text.remove_suffix(1);
  if (text.size() < 4 || !equal_ignoring_case(text.substr(0, 3), "COM")) return false;
  return text.substr(3).find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_number(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Hosts whose serial ports are device paths ("/dev/ttyUSB0"), not COM names.
bool has_device_paths(const PortDescription& port) {
  return port.adapter_example.starts_with('/');
}

// "ttyUSB0", "cu.usbserial-1410": a device's name without its folder.
bool is_bare_device_name(std::string_view text) {
  return text.starts_with("tty") || text.starts_with("cu.") || text.starts_with("rfcomm");
}

OperatorText url_fault_text(AddressFault fault) {
  switch (fault) {
    case AddressFault::no_port:
      return OperatorText::url_no_port;
    case AddressFault::no_host:
      return OperatorText::url_no_host;
    case AddressFault::bad_host:
      return OperatorText::url_bad_host;
    case AddressFault::port_not_a_number:
      return OperatorText::url_port_not_a_number;
    case AddressFault::text_after_port:
      return OperatorText::url_text_after_port;
    case AddressFault::none:
    case AddressFault::port_out_of_range:
      break;
  }
  return OperatorText::url_port_out_of_range;
}

/// A variable's value that names a device or a server in another form than
/// this host's: the hint with the value corrected. False for any other.
bool compose_port_value(const FailureContext& context, const PortDescription& port,
                        Language language, HintText& out) {
  const std::string_view value = port.device;
  FixedText<320> corrected;
  if (value.starts_with(network_port_scheme)) {
    const std::string_view address = value.substr(network_port_scheme.size());
    const AddressFault fault = find_address_fault(address);
    if (fault == AddressFault::none) return false;
    // The host kept where it reads, and the port where it does; what
    // follows the port is cut off.
    const std::size_t colon = address.starts_with('[')
                                  ? std::min(address.find(']'), address.size() - 1) + 1
                                  : std::min(address.rfind(':'), address.size());
    const std::size_t end = address.find_first_not_of("0123456789", colon + 1);
    corrected.append(network_port_scheme);
    if (fault == AddressFault::no_host || fault == AddressFault::bad_host) {
      corrected.append("HOST:PORT");
    } else if (fault == AddressFault::text_after_port) {
      corrected.append(address.substr(0, end));
    } else {
      corrected.append(address.substr(0, colon)).append(":PORT");
    }
    out.append_pattern(operator_text(OperatorText::port_bad_url, language),
                       {context.subject,
                        value,
                        port.variable,
                        operator_text(url_fault_text(fault), language),
                        {},
                        corrected.view()});
    return true;
  }
  if (!port.variable_set || !has_device_paths(port) || value.empty() ||
      value.find('/') != std::string_view::npos) {
    return false;
  }
  OperatorText text = OperatorText::port_bare_name;
  if (is_com_name(value)) {
    text = OperatorText::port_com_name;
  } else if (find_address_fault(value) == AddressFault::none) {
    text = OperatorText::port_no_scheme;
    corrected.append(network_port_scheme).append(value);
  } else if (is_bare_device_name(value)) {
    corrected.append("/dev/").append(value);
  } else {
    return false;
  }
  out.append_pattern(
      operator_text(text, language),
      {context.subject, value, port.variable, {}, port.adapter_example, corrected.view()});
  return true;
}

OperatorText port_hint(const FailureContext& context, std::string_view device,
                       const PortDescription& port) {
  const HostError error = context.error;
  if (error == errc::not_enough_memory) return OperatorText::out_of_memory;
  if (port.variable_empty) return OperatorText::port_variable_empty;
  if (is_network_port(device)) {
    if (error == errc::timed_out || error == errc::operation_not_supported ||
        error == errc::invalid_argument) {
      return OperatorText::port_unconfirmed;
    }
    if (error == server_closed_error) return OperatorText::port_closed;
    return OperatorText::port_unreachable;
  }
  switch (error) {
    case errc::no_such_file_or_directory:
    case errc::no_such_device:
    case errc::no_such_device_or_address:
      return port.variable_set ? OperatorText::port_missing_set
                               : OperatorText::port_missing_default;
    case errc::inappropriate_io_control_operation:
      return OperatorText::port_not_serial;
    case errc::permission_denied:
    case errc::operation_not_permitted:
      if (port.system_console) return OperatorText::port_console;
      return port.group.empty() ? OperatorText::port_permission
                                : OperatorText::port_permission_group;
    case errc::operation_would_block:
    case errc::device_or_resource_busy:
      return OperatorText::port_busy;
    case errc::invalid_argument:
      return OperatorText::port_settings;
    default:
      return OperatorText::port_other;
  }
}

void compose_port(const FailureContext& context, const HintFacts& facts, HintText& out) {
  static const PortDescription nothing;
  const PortDescription& port = facts.port != nullptr ? *facts.port : nothing;
  const std::string_view device = port.device.empty() ? std::string_view("?") : port.device;
  const bool not_found =
      context.error == errc::no_such_file_or_directory || context.error == errc::no_such_device ||
      context.error == errc::no_such_device_or_address || context.error == errc::invalid_argument;
  if (not_found && compose_port_value(context, port, facts.language, out)) return;
  const OperatorText text = port_hint(context, device, port);
  const std::string_view fourth = text == OperatorText::port_permission_group
                                      ? std::string_view(port.group)
                                      : host_error_text(context.error, facts);
  out.append_pattern(operator_text(text, facts.language),
                     {context.subject, device, port.variable, fourth, port.adapter_example});
}

void compose_channel_name(int number, const FailureContext& context, const HintFacts& facts,
                          HintText& out) {
  const std::string_view typed = facts.channel_file;
  switch (number) {
    case n::bad_file_name: {
      FixedText<16> short_name;
      short_name_of(typed, short_name);
      out.append_pattern(
          operator_text(short_name.empty() ? OperatorText::bad_name : OperatorText::bad_name_short,
                        facts.language),
          {typed, short_name.view()});
      return;
    }
    case n::device_unavailable:
      out.append_pattern(operator_text(facts.drive_letters ? OperatorText::missing_drive
                                                           : OperatorText::other_drive,
                                       facts.language),
                         {typed});
      return;
    case n::path_not_found:
      out.append_pattern(operator_text(OperatorText::path_not_found, facts.language), {typed});
      return;
    case n::file_not_found:
      out.append_pattern(operator_text(OperatorText::file_not_found, facts.language),
                         {typed, last_part(context.subject), folder_of(context.subject)});
      return;
    default:
      return;
  }
}

void compose_channel_open(int number, const FailureContext& context, const HintFacts& facts,
                          HintText& out) {
  OperatorText text = OperatorText::channel_read;
  if (context.error == errc::is_a_directory) {
    text = OperatorText::channel_folder;
  } else if (number == n::permission_denied) {
    text = OperatorText::channel_locked;
  } else if (context.error == errc::permission_denied ||
             context.error == errc::operation_not_permitted) {
    text = OperatorText::channel_denied;
  }
  const std::string_view subject = context.subject.empty() ? facts.channel_file : context.subject;
  out.append_pattern(operator_text(text, facts.language),
                     {facts.channel_file, subject, host_error_text(context.error, facts)});
}

void compose_log(int number, const FailureContext& context, const HintFacts& facts, HintText& out) {
  OperatorText text = OperatorText::log_not_writable;
  if (number == n::file_already_open) {
    text = OperatorText::log_same;
  } else if (number == n::disk_full) {
    text = OperatorText::log_disk_full;
  } else if (number == n::path_not_found) {
    text = OperatorText::log_folder_missing;
  }
  const std::string_view folder =
      number == n::path_not_found ? context.subject : folder_of(context.subject);
  out.append_pattern(operator_text(text, facts.language),
                     {number == n::path_not_found ? folder : context.subject,
                      host_error_text(context.error, facts), folder});
}

// Failures whose hint needs no context: the same words whatever failed.
bool compose_fixed(int number, const HintFacts& facts, HintText& out) {
  OperatorText text;
  switch (number) {
    case n::out_of_memory:
      text = OperatorText::out_of_memory;
      break;
    case n::out_of_string_space:
      text = OperatorText::out_of_string_space;
      break;
    case n::overflow:
      text = OperatorText::number_too_large;
      break;
    case n::type_mismatch:
      text = OperatorText::type_mismatch;
      break;
    case n::input_past_end_of_file:
      text = OperatorText::past_end;
      break;
    default:
      return false;
  }
  out.append_pattern(operator_text(text, facts.language), {facts.channel_file});
  return true;
}

}  // namespace

void short_name_of(std::string_view typed, FixedText<16>& out) {
  out.clear();
  const std::string_view part = last_part(typed);
  const auto first_point = part.find('.');
  const auto last_point = part.rfind('.');
  const std::string_view base = part.substr(0, first_point).substr(0, 8);
  const std::string_view extension = last_point == std::string_view::npos
                                         ? std::string_view{}
                                         : part.substr(last_point + 1).substr(0, 3);
  if (base.empty()) return;
  for (const char c : base) {
    if (!allowed_in_name(c)) return;
  }
  for (const char c : extension) {
    if (!allowed_in_name(c)) return;
  }
  out.append(base);
  if (!extension.empty()) out.append('.').append(extension);
}

void compose_failure_hint(int number, const FailureContext& context, const HintFacts& facts,
                          HintText& out) {
  out.clear();
  switch (context.operation) {
    case FailedOperation::open_port:
      compose_port(context, facts, out);
      return;
    case FailedOperation::send_to_port: {
      static const PortDescription nothing;
      const PortDescription& port = facts.port != nullptr ? *facts.port : nothing;
      FixedText<8> sent;
      sent.append_number(facts.bytes_sent);
      out.append_pattern(operator_text(OperatorText::link_lost, facts.language),
                         {context.subject, port.device, sent.view(),
                          is_network_port(port.device) && context.error == server_closed_error
                              ? std::string_view("the server closed the connection")
                              : host_error_text(context.error, facts)});
      return;
    }
    case FailedOperation::name_channel_file:
      compose_channel_name(number, context, facts, out);
      return;
    case FailedOperation::open_channel_file:
    case FailedOperation::read_channel_file:
      if (!compose_fixed(number, facts, out)) compose_channel_open(number, context, facts, out);
      return;
    case FailedOperation::write_log:
      compose_log(number, context, facts, out);
      return;
    case FailedOperation::unknown:
      compose_fixed(number, facts, out);
      return;
  }
}

void compose_port_word_hint(std::string_view word, std::string_view port_name,
                            const PortDescription& port, Language language, HintText& out) {
  out.clear();
  for (const std::string_view port_word : {"1", "2", "COM1", "COM2"}) {
    if (equal_ignoring_case(word, port_word)) return;
  }
  FixedText<320> device;
  OperatorText text = OperatorText::port_word_device;
  if (word.find('/') != std::string_view::npos || word.find('\\') != std::string_view::npos) {
    device.append(word);
  } else if (find_address_fault(word) == AddressFault::none) {
    device.append(network_port_scheme).append(word);
  } else if (has_device_paths(port) && is_bare_device_name(word)) {
    device.append("/dev/").append(word);
  } else if (!has_device_paths(port) && (is_com_name(word) || is_number(word))) {
    // A COM name is this host's own; a number stands for one.
    const std::string_view number = is_number(word) ? word : word.substr(3);
    device.append("COM").append(number.substr(0, number.find(':')));
  } else {
    text = OperatorText::port_word_other;
    device.append(port.adapter_example);
  }
  out.append_pattern(operator_text(text, language),
                     {word, port_name, port.device, port.variable, device.view()});
}

void compose_refusal_hint(Refusal refusal, const HintFacts& facts, HintText& out) {
  out.clear();
  static const PortDescription nothing;
  const PortDescription& port = facts.port != nullptr ? *facts.port : nothing;
  out.append_pattern(operator_text(refusal == Refusal::not_ready ? OperatorText::not_ready
                                                                 : OperatorText::not_started,
                                   facts.language),
                     {facts.port_name, port.device});
}

}  // namespace chprg

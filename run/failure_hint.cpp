#include "run/failure_hint.h"

#include <cstring>

#include "errors/error_number.h"
#include "platform/port_map.h"
#include "platform/network_socket.h"
#include "run/hint_catalogue.h"

namespace chprg {
namespace {

using std::errc;
namespace n = error_number;

std::string_view host_error_text(HostError error) {
  if (error == no_host_error) return "no error reported";
  return std::strerror(static_cast<int>(error));
}

// The folder part of a host path ("/home/op" of "/home/op/DEF.TXT").
std::string_view folder_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

std::string_view last_part(std::string_view path) {
  const auto slash = path.find_last_of("/\\:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool allowed_in_name(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x20 && std::strchr("*?\"+,:;<=>[]|/\\.", c) == nullptr;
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
  const OperatorText text = port_hint(context, device, port);
  const std::string_view fourth = text == OperatorText::port_permission_group
                                      ? std::string_view(port.group)
                                      : host_error_text(context.error);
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
      out.append_pattern(operator_text(OperatorText::other_drive, facts.language), {typed});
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
                     {facts.channel_file, subject, host_error_text(context.error)});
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
                      host_error_text(context.error), folder});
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
      out.append_pattern(
          operator_text(OperatorText::link_lost, facts.language),
          {context.subject, port.device, sent.view(),
           is_network_port(port.device) && context.error == server_closed_error
               ? std::string_view("the server closed the connection")
               : host_error_text(context.error)});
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

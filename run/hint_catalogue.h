// The texts of the operator's lines on standard error: what failed in the
// operator's terms and what to do. One table per language; "{0}" to "{9}"
// stand for the details that the line is composed with.
#pragma once

#include <string_view>

#include "platform/system_services.h"

namespace chprg {

enum class OperatorText {
  // During the run.
  progress,        // {0} port, {1} image bytes sent, {2} seconds left, {3} image bytes
  progress_short,  // the same, for a narrow terminal
  break_ignored,   // a Ctrl-C during the transfer
  summary_one,     // {0} channels, {1} channel file, {2} port, {3} device
  summary_many,
  replaced_one,  // {0} count, {1} replacement MHz, {2} line, {3} text
  replaced_many,
  ignored_one,  // {0} count, {1} line, {2} text
  ignored_many,
  run_together,        // {0} first line, {1} last line
  byte_order_mark,     // a spreadsheet's UTF-8 byte order mark in front
  decimal_comma,       // {0} line, {1} the line as it is to be written
  warning_close,       // {0} channel file
  trace_not_written,   // {0} file, {1} host error
  result_not_written,  // {0} file, {1} host error
  // A record variable refused: {0} variable, {1} file, {2} the record's noun,
  // {3} the other variable.
  record_is_log,
  record_is_channel_file,
  record_is_other,
  record_is_folder,
  trace_noun,
  result_noun,
  // The serial port: {0} port, {1} device, {2} variable, {3} group or host error.
  port_missing_default,
  port_missing_set,
  port_not_serial,
  port_permission_group,
  port_permission,
  port_busy,
  port_variable_empty,
  port_console,
  port_unreachable,
  port_closed,
  port_unconfirmed,
  port_settings,
  port_other,
  // A variable's value in another form than the host's: {5} the corrected value.
  port_bare_name,
  port_com_name,
  port_no_scheme,
  port_bad_url,  // {3} what is wrong with it
  // What is wrong with an rfc2217:// URL, for {3} of port_bad_url.
  url_no_port,
  url_no_host,
  url_bad_host,
  url_port_not_a_number,
  url_text_after_port,
  url_port_out_of_range,
  // A second word that is no port: {0} the word, {1} the port used, {2} its
  // device, {3} the variable, {4} the device to set it to.
  port_word_device,
  port_word_other,
  // The radio's refusals: {0} port, {1} device.
  not_ready,
  not_started,
  // The channel file: {0} name as typed, {1} detail.
  bad_name_short,  // {1} the short name that would be tried
  bad_name,
  other_drive,    // a host with one drive
  missing_drive,  // a host with drive letters
  path_not_found,
  file_not_found,  // {1} the completed name, {2} the folder looked in
  channel_folder,  // {1} host path
  channel_denied,  // {1} host path, {2} host error
  channel_locked,  // {1} host path
  channel_read,    // {1} host path, {2} host error
  // "YAESU.LOG": {0} host path, {1} host error, {2} folder.
  log_same,
  log_disk_full,
  log_not_writable,
  log_folder_missing,
  // In the middle of the transfer: {0} port, {1} device, {2} bytes sent, {3} host error.
  link_lost,
  // Fixed hints, composed without details; {0} the channel file where named.
  out_of_memory,
  out_of_string_space,
  number_too_large,
  type_mismatch,
  past_end,
  count  // the number of texts
};

/// The text in `language`.
std::string_view operator_text(OperatorText text, Language language);

}  // namespace chprg

// The listing on Windows: the COM ports of the registry's serial map
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, one value per port: the driver's
// device name and the COM name), with what SetupAPI knows of each (friendly
// name, manufacturer, hardware id, service). No port is opened: whether one
// is held by another program, Windows tells only at an open.
#include <windows.h>
// After windows.h, whose types it uses.
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>

#include "platform/port_map.h"
#include "platform/wide_text.h"
#include "tools/ports/com_port_mapping.h"
#include "tools/ports/host_listing.h"
#include "tools/ports/usb_hardware_id.h"

namespace chprg {
namespace {

// The interface of COM ports, and the Ports (COM & LPT) setup class.
constexpr GUID com_port_interface{
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID ports_class{
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The number of "COM12", for the order of the listing; 0 for other names.
unsigned long com_number(const std::string& name) {
  if (name.size() < 4 || upper(name.substr(0, 3)) != "COM") return 0;
  return std::strtoul(name.c_str() + 3, nullptr, 10);
}

struct SerialMapEntry {
  std::string device_name;  // "\Device\Serial0"
  std::string port;         // "COM1"
};

std::vector<SerialMapEntry> read_serial_map() {
  std::vector<SerialMapEntry> entries;
  HKEY key = nullptr;
  // No key: no serial driver has started, so there is no port.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return entries;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[512];
    DWORD name_size = static_cast<DWORD>(std::size(name));
    wchar_t data[256];
    DWORD data_size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = ::RegEnumValueW(key, index, name, &name_size, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &data_size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    data[data_size / sizeof(wchar_t)] = L'\0';
    std::wstring port(data);
    while (!port.empty() && port.back() == L'\0') port.pop_back();
    if (port.empty()) continue;
    entries.push_back({utf8_from_wide(std::wstring_view(name, name_size)), utf8_from_wide(port)});
  }
  ::RegCloseKey(key);
  return entries;
}

// A device property as text; a list (REG_MULTI_SZ) gives its first entry.
std::string device_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t value[1024] = {};
  DWORD type = 0;
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(value),
                                           sizeof value - 2 * sizeof(wchar_t), nullptr)) {
    return {};
  }
  if (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ) return {};
  return utf8_from_wide(value);
}

// The COM name a device was given, from its device key's "PortName".
std::string device_port_name(HDEVINFO set, SP_DEVINFO_DATA& device) {
  const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  wchar_t value[256] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result =
      ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  ::RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  return utf8_from_wide(value);
}

struct DeviceDetails {
  std::string friendly_name;  // "USB Serial Port (COM3)"
  std::string description;    // "USB Serial Port"
  std::string manufacturer;   // "FTDI"
  std::string hardware_id;    // "FTDIBUS\VID_0403+PID_6001+A1B2C3D4A\0000"
  std::string service;        // "FTDIBUS"
};

// What SetupAPI knows of the present devices of one kind, by COM name.
void collect_devices(const GUID& guid, DWORD flags, std::map<std::string, DeviceDetails>& found) {
  const HDEVINFO set = ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!::SetupDiEnumDeviceInfo(set, index, &device)) break;
    const std::string port = upper(device_port_name(set, device));
    if (port.empty() || found.contains(port)) continue;
    found[port] = {device_property(set, device, SPDRP_FRIENDLYNAME),
                   device_property(set, device, SPDRP_DEVICEDESC),
                   device_property(set, device, SPDRP_MFG),
                   device_property(set, device, SPDRP_HARDWAREID),
                   device_property(set, device, SPDRP_SERVICE)};
  }
  ::SetupDiDestroyDeviceInfoList(set);
}

std::string kind_of(const SerialMapEntry& entry, const DeviceDetails* details) {
  if (details && usb_identity_from_hardware_id(details->hardware_id)) return "usb";
  if (details && upper(details->hardware_id).starts_with("BTHENUM")) return "bluetooth";
  if (upper(entry.device_name).starts_with("\\DEVICE\\SERIAL")) return "uart";
  return "other";
}

}  // namespace

std::optional<PortListing> list_host_ports(const std::string& root, std::FILE* err) {
  if (root != "/") {
    std::fputs(
        "chprg-ports: --root reads a POSIX system tree; Windows lists its ports from the "
        "registry\n",
        err);
    return std::nullopt;
  }
  std::map<std::string, DeviceDetails> devices;
  collect_devices(com_port_interface, DIGCF_DEVICEINTERFACE, devices);
  collect_devices(ports_class, 0, devices);

  PortListing listing;
  listing.has_nodes = false;
  listing.holders_known = false;
  for (const SerialMapEntry& entry : read_serial_map()) {
    SerialPortInfo port;
    port.device = entry.port;
    port.system_device = entry.device_name;
    const auto found = devices.find(upper(entry.port));
    const DeviceDetails* details = found == devices.end() ? nullptr : &found->second;
    port.kind = kind_of(entry, details);
    if (details) {
      port.driver = details->service;
      port.description =
          !details->friendly_name.empty() ? details->friendly_name : details->description;
      port.usb = usb_identity_from_hardware_id(details->hardware_id);
      if (port.usb) {
        port.chip = known_adapter_chip(port.usb->vendor_id, port.usb->product_id);
        port.usb->manufacturer = details->manufacturer;
        port.usb->product = details->description;
      }
    }
    if (port.description.empty()) port.description = "serial port";
    listing.ports.push_back(port);
  }
  std::stable_sort(listing.ports.begin(), listing.ports.end(),
                   [](const SerialPortInfo& a, const SerialPortInfo& b) {
                     return com_number(a.device) < com_number(b.device);
                   });

  for (const char* name : {"COM1", "COM2"}) {
    PortMapping mapping = com_port_mapping(name);
    if (!mapping.networked) {
      for (SerialPortInfo& port : listing.ports) {
        if (upper(mapping.device) != upper(host_device_path(port.device))) continue;
        port.mapped_from.push_back(mapping.port);
        mapping.listed = true;
      }
      // What the registry does not list may still be a device (a virtual
      // port of its own kind), but a listing opens nothing to find out.
      mapping.exists = mapping.listed;
    }
    listing.mappings.push_back(mapping);
  }
  return listing;
}

}  // namespace chprg

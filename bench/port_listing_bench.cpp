// chprg-ports on a crowded host: the time of one listing of a made-up
// system tree with many USB adapters (each with its by-id name) and many
// open descriptors, median of five runs of the tool.
//
//   build/bin/port_listing_bench [adapters] [descriptors] [chprg-ports]
//
// Defaults: 3000 adapters, 40000 descriptors (in processes of 100 each, one
// of every hundred on an adapter), build/bin/chprg-ports. The tree is made
// under $TMPDIR and removed at the end.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void link(const fs::path& path, const std::string& target) {
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

// The layout of a usb-serial adapter as sysfs shows it.
void add_adapter(const fs::path& root, int number) {
  const std::string name = "ttyUSB" + std::to_string(number);
  const std::string usb_port = "1-" + std::to_string(number + 1);
  const std::string device = "sys/devices/pci0000:00/0000:00:14.0/usb1/" + usb_port;
  write(root / device / "idVendor", "0403\n");
  write(root / device / "idProduct", "6001\n");
  write(root / device / "manufacturer", "FTDI\n");
  write(root / device / "product", "FT232R USB UART\n");
  write(root / device / "serial", "S" + std::to_string(number) + "\n");
  const std::string port = device + "/" + usb_port + ":1.0/" + name;
  link(root / port / "driver", "/sys/bus/usb-serial/drivers/ftdi_sio");
  link(root / port / "tty" / name / "device", "../../../" + name);
  link(root / "sys/class/tty" / name, "../../" + port.substr(4) + "/tty/" + name);
  write(root / "dev" / name, "");
  link(root / "dev/serial/by-id" / ("usb-FTDI_FT232R_S" + std::to_string(number) + "-if00-port0"),
       "../../" + name);
}

double run_once(const std::string& tool, const std::string& root) {
  const auto started = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(127);
    ::execl(tool.c_str(), tool.c_str(), "--root", root.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", tool.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int adapters = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int descriptors = argc > 2 ? std::atoi(argv[2]) : 40000;
  const std::string tool = argc > 3 ? argv[3] : "build/bin/chprg-ports";
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root =
      fs::path(tmp ? tmp : "/tmp") / ("port-listing-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "sys/bus/usb-serial/drivers/ftdi_sio");
  for (int i = 0; i < adapters; ++i) add_adapter(root, i);
  for (int i = 0; i < descriptors; ++i) {
    const std::string process = "proc/" + std::to_string(1000 + i / 100);
    if (i % 100 == 0) write(root / process / "comm", "worker\n");
    const std::string target = i % 100 == 3 && adapters > 0
                                   ? "/dev/ttyUSB" + std::to_string(i / 100 % adapters)
                                   : "/dev/null";
    link(root / process / "fd" / std::to_string(i % 100), target);
  }
  std::vector<double> times;
  for (int run = 0; run < 5; ++run) times.push_back(run_once(tool, root.string()));
  std::sort(times.begin(), times.end());
  std::printf("%d adapters, %d descriptors: median %.3f s (shortest %.3f, longest %.3f)\n",
              adapters, descriptors, times[2], times.front(), times.back());
  if (std::getenv("KEEP_TREE") == nullptr) fs::remove_all(root);
  else std::printf("%s\n", root.c_str());
  return 0;
}

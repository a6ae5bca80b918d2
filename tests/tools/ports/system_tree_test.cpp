// The system tree under another top: links stay inside it, and only
// regular files are ever read.
#include "tools/ports/system_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

class SystemTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(top.path() + "/sys/class/tty");
    std::filesystem::create_directories(top.path() + "/sys/devices/usb1/ttyUSB0");
    std::filesystem::create_directories(top.path() + "/etc");
    std::ofstream(top.path() + "/etc/group") << "dialout:x:20:\n";
    std::ofstream(top.path() + "/sys/devices/usb1/idVendor") << "0403  \r\nsecond line\n";
  }
  void link(const std::string& path, const std::string& target) const {
    std::filesystem::create_symlink(target, top.path() + path);
  }

  testing::ScratchDirectory top;
};

TEST_F(SystemTreeTest, LinksAreFollowedWithoutLeavingTheTree) {
  link("/sys/class/tty/ttyUSB0", "../../devices/usb1/ttyUSB0");
  link("/sys/class/tty/absolute", "/sys/devices/usb1");              // the tree's own top
  link("/sys/class/tty/climber", "../../../../../../../../../etc");  // ".." stops at the top
  link("/sys/class/tty/loop", "loop");
  link("/sys/class/tty/dangling", "../../devices/none");
  const SystemTree tree(top.path() + "/");
  struct Row {
    const char* path;
    std::optional<std::string> resolved;
  };
  for (const Row& row : {
           Row{"/sys/class/tty/ttyUSB0", "/sys/devices/usb1/ttyUSB0"},
           Row{"/sys/class/tty/ttyUSB0/../idVendor", "/sys/devices/usb1/idVendor"},
           Row{"/sys/class/tty/absolute/ttyUSB0", "/sys/devices/usb1/ttyUSB0"},
           Row{"/sys/class/tty/climber/group", "/etc/group"},
           Row{"/../../etc/./group", "/etc/group"},
           Row{"/sys/class/tty/loop", std::nullopt},
           Row{"/sys/class/tty/dangling", std::nullopt},
       }) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(tree.resolve(row.path), row.resolved);
  }
  EXPECT_TRUE(tree.has_entry("/sys/class/tty/dangling"));
  EXPECT_EQ(tree.link_target("/sys/class/tty/dangling"), "../../devices/none");
  EXPECT_EQ(tree.read_file("/sys/class/tty/climber/group"), "dialout:x:20:\n");
  EXPECT_EQ(tree.names_in("/sys/class/tty"),
            (std::vector<std::string>{"absolute", "climber", "dangling", "loop", "ttyUSB0"}));
}

TEST_F(SystemTreeTest, OnlyRegularFilesAreRead) {
  const std::string fifo = top.path() + "/sys/devices/usb1/ttyUSB0/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const SystemTree tree(top.path());
  // Opening a FIFO would succeed (non-blocking) or hang; it is not opened.
  EXPECT_EQ(tree.read_file("/sys/devices/usb1/ttyUSB0/fifo"), std::nullopt);
  EXPECT_EQ(tree.read_file("/sys/devices/usb1"), std::nullopt);
  EXPECT_EQ(tree.read_line("/sys/devices/usb1/idVendor"), "0403");
  EXPECT_EQ(tree.read_file("/sys/devices/usb1/idVendor", 4), "0403");
  EXPECT_TRUE(tree.names_in("/etc/group").empty());
  EXPECT_EQ(tree.status("/sys/devices/usb1/ttyUSB0/fifo").value().st_mode & S_IFMT, S_IFIFO);
}

TEST(SystemTreePaths, LastPartAndParent) {
  EXPECT_EQ(last_part("/dev/ttyUSB0"), "ttyUSB0");
  EXPECT_EQ(last_part("../../bus/usb-serial/drivers/ftdi_sio"), "ftdi_sio");
  EXPECT_EQ(parent_of("/dev/ttyUSB0"), "/dev");
  EXPECT_EQ(parent_of("/dev"), "/");
  EXPECT_EQ(parent_of("/"), "/");
}

}  // namespace
}  // namespace chprg

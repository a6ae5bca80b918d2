#include "session/run_resources.h"

namespace chprg {
namespace {

void release(std::unique_ptr<File>& file) {
  if (file) {
    file->close();
    file.reset();
  }
}

}  // namespace

void RunResources::release_all() {
  channel_file.release();
  release(log_file);
  close_link(link);
}

}  // namespace chprg

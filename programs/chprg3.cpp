// CHPRG3: loads the radio's channel memory with the pacing factor of this program.
#include "platform/platform.h"
#include "run/program_identity.h"
#include "run/program_run.h"

int main(int argc, char** argv) {
  chprg::run_program(chprg::chprg3_identity, argc, argv, chprg::host_platform());
}

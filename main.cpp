#include "platform/system/files.h"
#include "shell/app/startup.h"

int main() {
  // Every file is found through the folder that holds the program, wherever it was started.
  plat::EnterProgramFolder();
  return ProgramEntry();
}

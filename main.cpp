#include "app/startup.h"
#include "platform/system/files.h"

int main() {
  // Every file is found through the folder that holds the program, wherever it was started.
  plat::EnterProgramFolder();
  return ProgramEntry();
}

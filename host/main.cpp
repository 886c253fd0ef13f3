// mervo2: keeps the client to one instance, starts the application with the arguments and runs
// the event loop until the main window is destroyed or the application ends.
#include "host_main.h"

int main(int argc, char** argv) {
  return mervo::hostMain(argc, argv);
}

// Entry of the lirra executable: everything happens in run().
#include "lib/startup.h"

int main(int argc, char** argv) {
  return lirra::run(argc, argv);
}

// Brumkey, the keyboard configuration window.
#include <iostream>
#include <string>
#include <vector>

#include "app/window/brumkey_app.h"

int main(int argc, char** argv) {
  return brumkey::RunBrumkey(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}

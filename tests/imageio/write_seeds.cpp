// Writes the test fixtures into the folder given as the argument.
#include <cstdio>
#include <string>

#include "fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const auto& [name, bytes] : textoril::fixtures::seedFiles()) {
    if (bytes.empty() || !textoril::fixtures::writeFile(std::string(argv[1]) + "/" + name, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}

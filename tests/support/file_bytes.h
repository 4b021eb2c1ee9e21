// A file's bytes read and written whole, for tests that set up or check files.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace textoril::test {

// Empty when the file cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's bytes (makes it where it is missing).
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace textoril::test

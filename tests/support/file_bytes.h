// A whole file read back, as the tests compare what a program wrote or a fixture holds.
// Header-only, so that the unit tests of the Windows build have it too.
#ifndef TEST_SUPPORT_FILE_BYTES_H
#define TEST_SUPPORT_FILE_BYTES_H

#include <fstream>
#include <sstream>
#include <string>

// Every byte of the file at path, as it stands; "" when it cannot be read.
inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

#endif

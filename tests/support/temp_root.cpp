/*
 * Reads and writes whole files in binary mode for tests, and `write_file` first creates any
 * missing parent directories.
 */
#include "temp_root.h"

#include <fstream>
#include <sstream>

namespace tarnel::testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace tarnel::testing

#include "tests/support/TestFiles.h"

#include <fstream>
#include <iterator>
#include <random>

namespace testfiles {

std::string ReadText(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& Path) {
  const std::string Text = ReadText(Path);
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

std::filesystem::path MakeTempFolder(const std::string& Prefix) {
  std::random_device Rd;
  for (;;) {
    std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / (Prefix + std::to_string(Rd()));
    if (std::filesystem::create_directory(Dir)) return Dir;
  }
}

} // namespace testfiles

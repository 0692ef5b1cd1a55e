#include "tests/support/TestFiles.h"

#include <fstream>
#include <iterator>
#include <random>

namespace testfiles {

std::string ReadText(const std::filesystem::path& Path) {
  // A regular file's size first, then the whole of it in one read: a swap
  // file of 512 pages is 4 MiB, which a read byte by byte takes long over.
  std::ifstream In(Path, std::ios::binary | std::ios::ate);
  const std::streamoff Size = In ? std::streamoff(In.tellg()) : -1;
  if (Size < 0) {
    In.clear();
    In.seekg(0);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  std::string Text(size_t(Size), '\0');
  In.seekg(0);
  In.read(Text.data(), std::streamsize(Size));
  Text.resize(size_t(In.gcount()));
  return Text;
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

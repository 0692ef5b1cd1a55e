// Files and folders of the tests: the whole of a file in one call, and fresh
// folders under the host's temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

// The whole of the file at Path; empty when there is none.
std::string ReadText(const std::filesystem::path& Path);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& Path);

// A new empty folder in the host's temporary folder, its name Prefix and a
// random number; the caller removes it.
std::filesystem::path MakeTempFolder(const std::string& Prefix);

} // namespace testfiles

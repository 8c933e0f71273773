// Small helpers the tests share for files they read back.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace dvltest {

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The bytes of a hexadecimal token as the read-back scripts print values ("-" is empty).
inline std::string Unhex(std::string_view token) {
  std::string value;
  if (token == "-") return value;
  for (std::size_t i = 0; i + 1 < token.size(); i += 2)
    value += static_cast<char>(std::stoi(std::string(token.substr(i, 2)), nullptr, 16));
  return value;
}

}  // namespace dvltest

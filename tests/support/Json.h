// A JSON value and a parser of just enough of the language for a trace file:
// the tests read what the programs write with it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testjson {

struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } K = Null;
  double Num = 0;
  std::string Str;
  std::vector<Json> Items;
  std::map<std::string, Json> Fields;

  const Json& operator[](const std::string& Key) const {
    static const Json None;
    auto It = Fields.find(Key);
    return It == Fields.end() ? None : It->second;
  }
  bool Has(const std::string& Key) const { return Fields.count(Key) != 0; }
};

// Parses the whole of Text into Out; false at the first fault, or when
// anything but white space follows the value.
bool ParseJson(const std::string& Text, Json& Out);

} // namespace testjson

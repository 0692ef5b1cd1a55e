/*
 * Turns JSON text into a tree of Json values with one position that moves forward through the
 * text. ParseJson starts Value, which calls itself for the members of arrays and objects and Text
 * for strings and keys. Faults are gathered in Ok, which ends the loops, so a partly filled tree
 * can remain after a failure.
 */
#include "tests/support/Json.h"

#include <string>

namespace testjson {

namespace {

// Recursive descent over the whole text; Ok turns false at the first fault.
struct Parser {
  const std::string& S;
  size_t I = 0;
  bool Ok = true;

  void Space() {
    while (I < S.size() && (S[I] == ' ' || S[I] == '\n' || S[I] == '\r' || S[I] == '\t'))
      ++I;
  }
  // Skips white space even when the character does not match, but takes the character only on a
  // match.
  bool Eat(char C) {
    Space();
    if (I < S.size() && S[I] == C) {
      ++I;
      return true;
    }
    return false;
  }
  void Expect(char C) {
    if (!Eat(C)) Ok = false;
  }
  std::string Text() {
    std::string R;
    Expect('"');
    while (Ok && I < S.size() && S[I] != '"') {
      char C = S[I++];
      if (C == '\\') {
        if (I >= S.size()) return Ok = false, R;
        C = S[I++];
        if (C == 'u') {
          if (I + 4 > S.size()) return Ok = false, R;
          // The four digits are hexadecimal: 0041 gives 65, the letter A.
          C = char(std::stoi(S.substr(I, 4), nullptr, 16));
          I += 4;
        } else if (C == 'n') {
          C = '\n';
        } else if (C == 't') {
          C = '\t';
        }
      }
      // Other escaped characters, such as a quote or a backslash, stand for themselves.
      R += C;
    }
    if (I >= S.size()) Ok = false;
    ++I;
    return R;
  }
  Json Value() {
    Json V;
    Space();
    if (I >= S.size()) {
      Ok = false;
      return V;
    }
    const char C = S[I];
    if (C == '{') {
      V.K = Json::Object;
      ++I;
      if (Eat('}')) return V;
      do {
        Space();
        std::string Key = Text();
        Expect(':');
        // A repeated key keeps its last value.
        V.Fields[Key] = Value();
      } while (Ok && Eat(','));
      Expect('}');
    } else if (C == '[') {
      V.K = Json::Array;
      ++I;
      if (Eat(']')) return V;
      do
        V.Items.push_back(Value());
      while (Ok && Eat(','));
      Expect(']');
    } else if (C == '"') {
      V.K = Json::String;
      V.Str = Text();
    } else if (S.compare(I, 4, "true") == 0 || S.compare(I, 5, "false") == 0) {
      V.K = Json::Bool;
      V.Num = S[I] == 't';
      I += S[I] == 't' ? 4 : 5;
    } else if (S.compare(I, 4, "null") == 0) {
      I += 4;
    } else {
      size_t Used = 0;
      try {
        // The cut to 32 characters avoids copying the rest of the text for each number.
        V.Num = std::stod(S.substr(I, 32), &Used);
      } catch (...) {
        Ok = false;
      }
      V.K = Json::Number;
      I += Used;
    }
    return V;
  }
};

} // namespace

bool ParseJson(const std::string& Text, Json& Out) {
  Parser P{Text};
  Out = P.Value();
  P.Space();
  return P.Ok && P.I == Text.size();
}

} // namespace testjson

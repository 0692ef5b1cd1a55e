// The demonstration's listing as the console shows it: the optional line
// about the second record, then two lines per record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vmtestlisting {

inline constexpr const char* kWords[] = {"street.", "the", "down", "ran", "cat",
                                         "a",       "and", "dog",  "A"};
inline constexpr const char* kSecondLink =
    "The second link in the list has an even random number, ";
inline constexpr const char* kStatistics = "MemAvail: ";

struct Listing {
  bool HasSecondLink = false;
  uint32_t SecondLinkNumber = 0;
  std::vector<uint32_t> Numbers; // the random number shown with each record, in print order
};

// Checks Lines from the statistics line on: nothing but the listing follows,
// in the fixed order of numbers and words. Returns what it shows.
inline Listing ParseListing(const std::vector<std::string>& Lines) {
  Listing L;
  size_t At = 0;
  while (At < Lines.size() && Lines[At].rfind(kStatistics, 0) != 0)
    ++At;
  EXPECT_LT(At, Lines.size()) << "no statistics line";
  ++At;
  if (At < Lines.size() && Lines[At].rfind(kSecondLink, 0) == 0) {
    const std::string& S = Lines[At];
    const std::string Number = S.substr(std::string(kSecondLink).size());
    EXPECT_FALSE(Number.empty());
    EXPECT_EQ(Number.back(), '.') << S;
    L.HasSecondLink = true;
    L.SecondLinkNumber = uint32_t(std::stoul(Number));
    ++At;
  }
  EXPECT_EQ(Lines.size(), At + 18) << "the listing is 18 lines and nothing else";
  for (size_t I = 0; I < 9 && At + 2 * I + 1 < Lines.size(); ++I) {
    EXPECT_EQ(Lines[At + 2 * I], "Record number " + std::to_string(I + 1));
    const std::string& Has = Lines[At + 2 * I + 1];
    const std::string Head = "Has random number ";
    const std::string Tail = std::string("        ") + kWords[I];
    EXPECT_EQ(Has.rfind(Head, 0), 0u) << Has;
    EXPECT_GT(Has.size(), Head.size() + Tail.size()) << Has;
    EXPECT_EQ(Has.substr(Has.size() - Tail.size()), Tail) << Has;
    const std::string Number = Has.substr(Head.size(), Has.size() - Head.size() - Tail.size());
    EXPECT_EQ(Number.find_first_not_of("0123456789"), std::string::npos) << Has;
    L.Numbers.push_back(Number.empty() ? 0 : uint32_t(std::stoul(Number)));
  }
  return L;
}

// The rules that hold whatever the numbers: the first record shows the
// smallest, every number is below 32767, and the line about the second record
// (the one of "the") appears exactly when its number is even and shows it.
inline void ExpectListingRules(const Listing& L) {
  ASSERT_EQ(L.Numbers.size(), 9u);
  for (uint32_t N : L.Numbers) {
    EXPECT_LT(N, 32767u);
    EXPECT_LE(L.Numbers[0], N) << "the first record shows the smallest number";
  }
  EXPECT_EQ(L.HasSecondLink, L.Numbers[1] % 2 == 0);
  if (L.HasSecondLink) {
    EXPECT_EQ(L.SecondLinkNumber, L.Numbers[1]);
  }
}

} // namespace vmtestlisting

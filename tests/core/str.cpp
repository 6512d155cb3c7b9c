/*
 * Checks the text helpers: parsing and printing numbers, joining strings, measuring lines, and
 * matching without regard to case. Most tests run small tables against literal answers, while
 * joining is measured against snprintf. The locale test changes process-wide state, so it has to
 * put the C locale back before it ends.
 */
#include "core/str.h"

#include <gtest/gtest.h>

#include <vector>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <random>

TEST(Str, ToIntAndDigits) {
  EXPECT_EQ(Str_ToInt("  -42xyz"), -42);
  EXPECT_EQ(Str_ToInt("+7"), 7);
  EXPECT_EQ(Str_ToInt("abc"), 0);
  EXPECT_EQ(Str_ToInt(nullptr), 0);
  EXPECT_EQ(Str_ToInt("99999999999"), INT32_MAX);
  struct Case {
    const char* text;
    i32 maxDigits;
    u32 value;
    i32 digits;
  };
  // The digit count tells "nothing read" from a real zero, and a limit of 0 or less reads nothing.
  const Case cases[] = {
      {"1234", 2, 12, 2}, {"1234", 9, 1234, 4}, {"12a4", 9, 12, 2},
      {"", 3, 0, 0},      {"55", 0, 0, 0},      {"55", -1, 0, 0},
  };
  for (const Case& c : cases) {
    StrDigits d = Str_ParseDigits(c.text, c.maxDigits);
    EXPECT_EQ(d.value, c.value) << c.text;
    EXPECT_EQ(d.digits, c.digits) << c.text;
  }
}

TEST(Str, FloatToTextExamples) {
  struct Case {
    f32 value;
    i32 decimals;
    const char* text;
  };
  // Halves round away from zero, so 2.5 with no decimals gives "3." and -0.25 with one gives
  // "-0.3"; the point stays even without decimals. A count of 25 prints no fraction and does not
  // round either: 12.5 gives "12.", not "13.".
  const Case cases[] = {
      {12.5f, 2, "12.50"},    {0.05f, 3, "0.050"},   {0.5f, 2, "0.50"},
      {-3.0f, 1, "-3.0"},     {123.0f, 0, "123."},   {0.999f, 2, "1.00"},
      {2.5f, 0, "3."},        {0.0f, 2, "0.00"},     {0.001f, 2, "0.00"},
      {-0.25f, 1, "-0.3"},    {1.25f, 7, "1.2500000"}, {1234.5678f, 2, "1234.57"},
      {12.5f, 25, "12."},     {0.0f, 0, "0."},       {99.96f, 1, "100.0"},
  };
  // Extremes stay inside the buffers.
  EXPECT_EQ(std::strlen(Str_FromFloat(-3.4028235e38f, 40)), 41u);  // "-", 39 digits, "."
  EXPECT_STREQ(Str_FromFloat(1.4e-45f, 19), "0.0000000000000000000");
  EXPECT_STREQ(Str_FromFloat(1.0f / 0.0f, 2), "inf");
  for (const Case& c : cases) {
    EXPECT_STREQ(Str_FromFloat(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    EXPECT_STREQ(FloatToText(c.value, c.decimals), c.text);
  }
}

namespace {

// Puts a locale with a decimal comma into LC_NUMERIC: an installed one, or
// one compiled for the test into a temporary folder named by LOCPATH.
bool UseCommaLocale(std::string* madeDir) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  // setlocale may accept a name whose decimal point is not a comma, so the separator itself is
  // tested. Success here leaves madeDir empty, and the caller then has nothing to delete.
  for (const char* n : names)
    if (std::setlocale(LC_NUMERIC, n) && std::strcmp(std::localeconv()->decimal_point, ",") == 0)
      return true;
  auto dir = std::filesystem::temp_directory_path() / ("q_locale_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  *madeDir = dir.string();
  std::string cmd = "localedef -i de_DE -f UTF-8 '" + *madeDir + "/de_DE.UTF-8' >/dev/null 2>&1";
  // -1 only means that no child process could be started; a failed localedef shows up when
  // setlocale refuses the name below.
  if (std::system(cmd.c_str()) == -1) return false;
  setenv("LOCPATH", madeDir->c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") &&
         std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

}  // namespace

TEST(Str, FloatToTextIgnoresTheProcessLocale) {
  std::string madeDir;
  bool ok = UseCommaLocale(&madeDir);
  if (ok) {
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.2f", 12.5);
    EXPECT_STREQ(printed, "12,50");  // the locale is really in force
    EXPECT_STREQ(Str_FromFloat(12.5f, 2), "12.50");
    EXPECT_STREQ(Str_FromFloat(-0.05f, 3), "-0.050");
    EXPECT_STREQ(FloatToText(1234.5f, 1), "1234.5");
  }
  // Restored on both paths and before the skip, because GTEST_SKIP returns from the test and the
  // locale would otherwise reach later tests.
  std::setlocale(LC_NUMERIC, "C");
  if (!madeDir.empty()) std::filesystem::remove_all(madeDir);
  if (!ok) GTEST_SKIP() << "no locale with a decimal comma could be found or made";
}

// Each case against snprintf with "%s" per text, for every buffer size up to
// past the whole: the same bytes written, the same length answered.
TEST(Str, ConcatWritesWhatSnprintfWrites) {
  const std::vector<std::vector<const char*>> cases = {
      {}, {""}, {"", ""}, {"DATA\\LEVEL01\\", "HERO", ".", "GRP"}, {"/opt/game/", "DATA\\SOUND\\A.LST"}, {"a", "", "bc", "d"}};
  for (const auto& texts : cases) {
    std::string format;
    for (size_t k = 0; k < texts.size(); ++k) format += "%s";
    for (size_t size = 0; size < 40; ++size) {
      // Larger than the biggest size tried, 39, and compared in full, so the 'x' filler exposes a
      // write past the given size. For the 26-character pair and size 10, both must hold 9
      // characters and a terminator, and both must answer 26.
      char want[48], got[48];
      std::memset(want, 'x', sizeof want);
      std::memset(got, 'x', sizeof got);
      int n = 0;
      switch (texts.size()) {
        case 0: n = std::snprintf(want, size, "%s", ""); break;
        case 1: n = std::snprintf(want, size, "%s", texts[0]); break;
        case 2: n = std::snprintf(want, size, "%s%s", texts[0], texts[1]); break;
        case 4: n = std::snprintf(want, size, "%s%s%s%s", texts[0], texts[1], texts[2], texts[3]); break;
      }
      size_t m = 0;
      // Neither call can take a list whose length is known only at run time, so the counts are
      // spelled out. A case with another count needs a branch in both switches, or n and m both
      // stay 0 and match.
      switch (texts.size()) {
        case 0: m = Str_Concat(got, size, {}); break;
        case 1: m = Str_Concat(got, size, {texts[0]}); break;
        case 2: m = Str_Concat(got, size, {texts[0], texts[1]}); break;
        case 4: m = Str_Concat(got, size, {texts[0], texts[1], texts[2], texts[3]}); break;
      }
      EXPECT_EQ(m, size_t(n)) << texts.size() << " texts, size " << size;
      EXPECT_EQ(std::memcmp(want, got, sizeof want), 0) << texts.size() << " texts, size " << size;
    }
  }
}

TEST(Str, LineLength) {
  const char* next = "x";
  // The whole run of line breaks is skipped, blank line included: "ab" ends at 2 and the next line
  // starts at 6. When nothing follows the breaks, next becomes null.
  const char* text = "ab\r\n\r\ncd";
  EXPECT_EQ(Str_LineLength(text, &next), 2);
  EXPECT_EQ(next, text + 6);
  EXPECT_EQ(Str_LineLength("ab\r\n", &next), 2);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(Str_LineLength("abc", nullptr), 3);
  EXPECT_EQ(Str_LineLength("\nx", &next), 0);
  EXPECT_STREQ(next, "x");
  next = "x";
  EXPECT_EQ(Str_LineLength(nullptr, &next), 0);
  EXPECT_EQ(next, nullptr);
}

TEST(Str, PrefixNoCase) {
  struct Case {
    std::string a, b;
    int answer;
  };
  // The first pair differs only at character 17, the second at character 16, which pins the limit
  // from both sides.
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQ", "abcdefghijklmnopz", 1},  // only 16 characters compared
      {"ABCDEFGHIJKLMNOQ", "abcdefghijklmnop", 0},
      {"AB", "ab", 1},
      {"AB ", "ab", 1},  // the blank matches the end of ab
      {"AB  ", "ab", 1},  // and so do further blanks: b is not read past its end
      {"AB X", "ab", 0},
      {"ABC", "ab", 0},
      {"DOOR", "DOORS:Locked", 1},
      {"", "anything", 1},
      {"@", "`", 1},  // 64 and 96 differ by 32
      {"A", "B", 0},
  };
  for (const Case& c : cases) {
    // b sits at the very end of its own heap block so that ASan sees any
    // read past its terminator.
    char* b = new char[c.b.size() + 1];
    std::memcpy(b, c.b.c_str(), c.b.size() + 1);
    EXPECT_EQ(StrPrefixNoCase(c.a.c_str(), b), c.answer) << c.a << " / " << c.b;
    delete[] b;
  }
}

TEST(Str, FindNoCase) {
  const char* text = "Level_Door";
  EXPECT_EQ(StrFindNoCase(text, "DOOR"), text + 6);
  EXPECT_EQ(StrFindNoCase(text, "level"), text);
  // Unlike strstr, an empty search text finds nothing.
  EXPECT_EQ(StrFindNoCase(text, ""), nullptr);
  EXPECT_EQ(StrFindNoCase("", "a"), nullptr);
  EXPECT_EQ(StrFindNoCase("Do", "Door"), nullptr);
  EXPECT_EQ(StrFindNoCase("xDoo", "door"), nullptr);  // must lie wholly inside the text
  EXPECT_EQ(StrFindNoCase(text, "oor"), text + 7);
}

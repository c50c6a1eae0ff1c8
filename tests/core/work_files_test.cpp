/*
 * Checks how file names are told apart from the fixed names that steps exchange: an exact name is
 * a work file, and one that differs in letter case alone is reported as a look-alike.
 */
#include "core/work_files.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

TEST(WorkFileNames, LookAlikesDifferOnlyInCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"torvane.out", "TORVANE.OUT"}, {"Torvane.Tim", "TORVANE.TIM"}, {"TORVANE.OUT", ""},
      {"TORVANE.TIM", ""},            {"torvane.tst", ""},  // not a step's file
      {"torvane.outx", ""},           {"", ""},
      {"torvane.Dec", "TORVANE.DEC"}, {"TORVANE.DEC", ""},
  };
  // An empty result means no look-alike, which covers exact names and unrelated ones: torvane.outx
  // has a letter too many.
  for (const auto& [name, work] : cases) EXPECT_EQ(lookAlikeOf(name), work) << name;
  EXPECT_EQ(lookAlikeMessage("torvane.out"),
            "A step left torvane.out, not TORVANE.OUT: names are exact, so that file was not "
            "read.");
}

TEST(WorkFileNames, OnlyTheExactNames) {
  for (std::string_view name : kWorkFileNames) EXPECT_TRUE(isWorkFileName(name)) << name;
  for (const char* name : {"torvane.inp", "$$temp$$.$$$", "TORVANE.CFG", "TORVANE.TST "})
    EXPECT_FALSE(isWorkFileName(name)) << name;
}

}  // namespace
}  // namespace torvane

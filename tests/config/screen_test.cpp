// The text screen of whole runs of the program, from the calibration to the
// command list and the closing line, line by line, for a few representative
// configurations. Standard output is a file here, so it holds the text
// screen as plain lines. The program is torvane-quick, whose calibration
// does not wait.
#include <unistd.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/fakes.h"
#include "support/run_program.h"

namespace torvane {
namespace {

using namespace torvane::testing;

std::vector<std::string> linesOf(const std::string& text) {
  CaptureConsole split;
  split.text = text;
  return split.lines();
}

// Runs the program and checks the calibration lines, whose rate differs from
// machine to machine; returns the lines after them.
std::vector<std::string> screenAfterCalibration(const std::vector<std::string>& args,
                                                int expectedStatus) {
  const std::string program = programPath("torvane-quick");
  if (access(program.c_str(), X_OK) != 0) {
    ADD_FAILURE() << program << " is missing: build the torvane target first";
    return {};
  }
  ProgramOptions options;
  options.directory = std::filesystem::current_path().string();
  options.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  ProgramRun run = runProgram(program, args, options);
  EXPECT_EQ(run.exitStatus, expectedStatus) << run.out << run.err;
  std::vector<std::string> lines = linesOf(run.out);
  if (lines.size() < 3) {
    ADD_FAILURE() << "short output:\n" << run.out;
    return {};
  }
  EXPECT_EQ(lines[0], "Wait, estimating cpu clock...");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(CPU Clock: [0-9.E+]+ Hz)"))) << lines[1];
  EXPECT_EQ(lines[2], "");
  return std::vector<std::string>(lines.begin() + 3, lines.end());
}

TEST(TextScreen, MaskWithCommentsAndLabels) {
  ScopedTempDir dir;
  std::filesystem::create_directory("texts");
  writeFile("texts/one.txt", std::string(3000, 'a'));
  writeFile("texts/two.txt", std::string(5000, 'b'));
  writeFile("TORVANE.CFG",
            "# Two compressors on the texts\r\n"
            "  texts/*.txt\r\n"
            "\r\n"
            "  # grid, sweep from 1 KB to 2 KB, scales\r\n"
            "  4\r\n  0.5\r\n  1\r\n2\r\n  1\r\n  100\r\n  0\r\n"
            ">a label before the first command line changes nothing\r\n"
            "gzip -9 <TORVANE.TST >TORVANE.OUT\r\n"
            ">gzip -9\r\n"
            "bzip2 -kf TORVANE.TST ; mv TORVANE.TST.bz2 TORVANE.OUT;\r\n");
  EXPECT_EQ(screenAfterCalibration({}, 0),
            (std::vector<std::string>{
                "Config: TORVANE.CFG",
                "Test File(s): TEXTS/*.TXT",
                "Combining files by specified mask into single file ",
                "Command lines:",
                "  \"gzip -9 <TORVANE.TST >TORVANE.OUT\"",
                "  \"bzip2 -kf TORVANE.TST \"",
                "  + \"mv TORVANE.TST.bz2 TORVANE.OUT\"",
                "",
                "Look at graph1.bmp. There must be something...",
            }));
  EXPECT_TRUE(fileExists("graph1.bmp"));
  EXPECT_FALSE(fileExists("TORVANE.INP"));
  EXPECT_FALSE(fileExists("TORVANE.LST"));
}

TEST(TextScreen, SingleFileNamedConfigurationWithoutCommands) {
  ScopedTempDir dir;
  std::filesystem::create_directory("data");
  writeFile("data/Book.txt", std::string(4096, 'b'));
  writeFile("my test.cfg", "data/Book.txt\r\n1\r\n1\r\n1\r\n2\r\n1\r\n50\r\n20\r\n");
  EXPECT_EQ(screenAfterCalibration({"my", "test.cfg"}, 0),
            (std::vector<std::string>{
                "Config: my test.cfg",
                "Test File(s): DATA/BOOK.TXT",
                "Command lines:",
                "",
                "Look at graph1.bmp. There must be something...",
            }));
}

TEST(TextScreen, NoMatchingTestFileEndsAfterItsMessage) {
  ScopedTempDir dir;
  writeFile("TORVANE.CFG", "corpus/*.bin\r\n1\r\n1\r\n1\r\nFileSize\r\n1\r\n50\r\n0\r\ncat\r\n");
  EXPECT_EQ(screenAfterCalibration({}, 1),
            (std::vector<std::string>{
                "Config: TORVANE.CFG",
                "Cannot open test file specified in config: CORPUS/*.BIN",
            }));
  // The early end removes the work files, as the normal end does.
  EXPECT_FALSE(fileExists("$$TEMP$$.$$$"));
  EXPECT_FALSE(fileExists("TORVANE.LST"));
  EXPECT_FALSE(fileExists("TORVANE.INP"));
}

}  // namespace
}  // namespace torvane

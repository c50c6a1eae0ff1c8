// The command line: options read before anything else, and the export files
// checked against the files of the run, with real files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "core/error.h"
#include "support/fake_disk.h"
#include "support/fakes.h"
#include "support/run_program.h"
#include "testinput/file_set.h"

namespace torvane {
namespace {

using testing::ProgramOptions;
using testing::programPath;
using testing::ProgramRun;
using testing::runProgram;
using testing::ScopedTempDir;
using testing::writeFile;

// Puts the program's name in front of `words` and hands them on in the form main() gets: an array
// of writable char pointers. `words` is taken by value, so the pointers lead into this call's own
// copy and the rows of the tables stay as they are. With `checkFiles` the call goes through
// readCommandLine, which also looks at the files on the disk, so such tests first make a temporary
// directory.
ParsedOptions parse(std::vector<std::string> words, bool checkFiles = false) {
  // Has to come before the pointers are collected: an insertion at the front moves the strings,
  // and a short string keeps its characters inside the object itself.
  words.insert(words.begin(), "torvane");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // The array ends in a null pointer, as main's does. argc is taken from `words` and so leaves it
  // out: {"--runs", "5"} gives argc 3 and four pointers.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  return checkFiles ? readCommandLine(argc, argv.data()) : parseOptions(argc, argv.data());
}

TEST(Options, ReadAsGnuProgramsDo) {
  // `runs` and `warmup` are 1 and 0 in the rows that do not set them, so those rows check the
  // defaults as well.
  struct Case {
    std::vector<std::string> words;
    int64_t runs, warmup;
    std::string json, csv, tail;
  } cases[] = {
      {{}, 1, 0, "", "", ""},
      {{"my", "cfg.txt"}, 1, 0, "", "", "my cfg.txt"},
      {{"  my cfg "}, 1, 0, "", "", "  my cfg "},
      {{"--runs", "5", "--warmup=2", "x.cfg"}, 5, 2, "", "", "x.cfg"},
      {{"--runs=3", "--runs", "4"}, 4, 0, "", "", ""},     // the last one counts
      {{"--run", "07", "--warm", "0"}, 7, 0, "", "", ""},  // unambiguous prefixes
      {{"--runs", "1000000000"}, 1000000000, 0, "", "", ""},
      {{"--export-json", "a.json", "--export-csv=b.csv", "c"}, 1, 0, "a.json", "b.csv", "c"},
      // The first name ends the options: what follows belongs to it.
      {{"x.cfg", "--runs", "2", "-h"}, 1, 0, "", "", "x.cfg --runs 2 -h"},
      {{"--", "--help"}, 1, 0, "", "", "--help"},
      {{"--", "-"}, 1, 0, "", "", "-"},
      {{"--runs", "2", "--", "--", "a"}, 2, 0, "", "", "-- a"},
      // A value may start with "-"; a "--" taken as a value ends nothing.
      {{"--export-csv", "--", "--runs", "3"}, 3, 0, "", "--", ""},
  };
  // The words of the row go into each message, since a failure would otherwise not say which row
  // it came from.
  for (const Case& c : cases) {
    const ParsedOptions p = parse(c.words);
    const std::string shown = ::testing::PrintToString(c.words);
    EXPECT_EQ(p.usageError, "") << shown;
    // Holds even for the rows with "-h" and "--help" in them: there they stand behind a name or a
    // "--" and are part of the tail.
    EXPECT_FALSE(p.options.help || p.options.version) << shown;
    EXPECT_EQ(p.options.runs, c.runs) << shown;
    EXPECT_EQ(p.options.warmup, c.warmup) << shown;
    EXPECT_EQ(p.options.exportJson, c.json) << shown;
    EXPECT_EQ(p.options.exportCsv, c.csv) << shown;
    // The tail is the remaining words joined by one space, with the spaces inside a word kept:
    // {"my", "cfg.txt"} gives "my cfg.txt", while "  my cfg " comes through unchanged.
    EXPECT_EQ(p.options.commandTail, c.tail) << shown;
  }
}

TEST(Options, MinTimeTakesDecimalSeconds) {
  // The fractions are 0.5, 0.25 and 1.5, which binary floating point holds exactly. That is why
  // the values can be compared with == below; a row such as 0.1 would depend on how the parser
  // rounds.
  const std::pair<std::vector<std::string>, long double> cases[] = {
      {{}, 0},
      {{"--min-time", "2"}, 2},
      {{"--min-time=0.5"}, 0.5L},
      {{"--min-time", ".25", "--runs", "3"}, 0.25L},
      {{"--min-time", "3."}, 3},
      {{"--min-t", "0"}, 0},
      {{"--min-time", "86400"}, 86400},
      {{"--min-time", "0001.5"}, 1.5L},
  };
  for (const auto& [words, seconds] : cases) {
    const ParsedOptions p = parse(words);
    EXPECT_EQ(p.usageError, "") << ::testing::PrintToString(words);
    EXPECT_EQ(p.options.minTime, seconds) << ::testing::PrintToString(words);
  }
}

TEST(Options, HelpAndVersionEndTheReadingWhereTheyStand) {
  // The first word that decides wins. "--help --bogus" is help without an error, "--bogus --help"
  // is an error without help, and in "-hV" the h ends the reading before the V is seen.
  struct Case {
    std::vector<std::string> words;
    bool help, version;
    std::string error;
  } cases[] = {
      {{"-h"}, true, false, ""},
      {{"--help", "--bogus"}, true, false, ""},
      {{"--runs", "2", "-V", "x"}, false, true, ""},
      {{"--vers"}, false, true, ""},
      {{"-hV"}, true, false, ""},
      {{"--bogus", "--help"}, false, false, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = parse(c.words);
    const std::string shown = ::testing::PrintToString(c.words);
    EXPECT_EQ(p.options.help, c.help) << shown;
    EXPECT_EQ(p.options.version, c.version) << shown;
    EXPECT_EQ(p.usageError, c.error) << shown;
  }
}

TEST(Options, UsageErrorsNameTheWordOrTheValue) {
  // `error` is the bare message, without the program's name or the hint at --help; usageErrorLine
  // adds those and is checked after the loop.
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--bogus", "x.cfg"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-xyz"}, "unknown option '-xyz'"},
      {{"-"}, "unknown option '-'"},
      {{"--runs", "2", "-q", "x.cfg"}, "unknown option '-q'"},
      {{"--export"},
       "option '--export' is ambiguous: --export-json or --export-csv or --export-markdown or "
       "--export-png"},
      {{"--help=yes"}, "option --help takes no value"},
      {{"--runs"}, "option --runs needs a number"},
      {{"--warmup"}, "option --warmup needs a number"},
      {{"--runs", "0"}, "option --runs needs a whole number from 1 to 1000000000, not '0'"},
      {{"--runs=x"}, "option --runs needs a whole number from 1 to 1000000000, not 'x'"},
      {{"--runs", "+3"}, "option --runs needs a whole number from 1 to 1000000000, not '+3'"},
      {{"--runs", " 3"}, "option --runs needs a whole number from 1 to 1000000000, not ' 3'"},
      {{"--runs", "1000000001"},
       "option --runs needs a whole number from 1 to 1000000000, not '1000000001'"},
      {{"--runs", "99999999999999999999"},
       "option --runs needs a whole number from 1 to 1000000000, not '99999999999999999999'"},
      {{"--warmup", "-1"}, "option --warmup needs a whole number from 0 to 1000000000, not '-1'"},
      {{"--runs", ""}, "option --runs needs a whole number from 1 to 1000000000, not ''"},
      {{"--min-time"}, "option --min-time needs a number"},
      {{"--min-time", "-1"}, "option --min-time needs a number of seconds from 0 to 86400, not '-1'"},
      {{"--min-time=1e3"}, "option --min-time needs a number of seconds from 0 to 86400, not '1e3'"},
      {{"--min-time", "."}, "option --min-time needs a number of seconds from 0 to 86400, not '.'"},
      {{"--min-time", "1.2.3"},
       "option --min-time needs a number of seconds from 0 to 86400, not '1.2.3'"},
      {{"--min-time", "86400.5"},
       "option --min-time needs a number of seconds from 0 to 86400, not '86400.5'"},
      {{"--min-time", "99999999999999999999999"},
       "option --min-time needs a number of seconds from 0 to 86400, not '99999999999999999999999'"},
      {{"--min-time", ""}, "option --min-time needs a number of seconds from 0 to 86400, not ''"},
      {{"--min-time", "inf"}, "option --min-time needs a number of seconds from 0 to 86400, not 'inf'"},
      {{"--export-json"}, "option --export-json needs a FILE"},
      {{"--export-csv="}, "option --export-csv needs a FILE"},
      {{"--export-csv", "a", "--export-csv", "b"}, "option --export-csv is given twice"},
      {{"--export-json", "--", "-x"}, "unknown option '-x'"},
  };
  // The number rows sit close to the limits: 1000000001 is one too many for --runs, and 86400.5
  // half a second too long for --min-time. 99999999999999999999 does not fit in 64 bits, so it
  // must be refused as out of range and not wrap round to some value that passes.
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.words).usageError, c.error) << ::testing::PrintToString(c.words);
  }
  EXPECT_EQ(usageErrorLine("unknown option '-x'"),
            "torvane: unknown option '-x' (see torvane --help)");
}

// The options of the tables, the picture and the memory scale.
TEST(Options, SummaryMarkdownPngAndMemoryScale) {
  // Mixes the two ways to give a value, as the next word and after "=", to show that both work for
  // these options too.
  const ParsedOptions p = parse({"--summary", "--export-markdown", "r.md", "--export-png=r.png",
                                 "--memory-scale", "256M", "x.cfg"});
  EXPECT_EQ(p.usageError, "");
  EXPECT_TRUE(p.options.summary);
  EXPECT_EQ(p.options.exportMarkdown, "r.md");
  EXPECT_EQ(p.options.exportPng, "r.png");
  EXPECT_EQ(p.options.memoryScaleBytes, int64_t{256} << 20);
  EXPECT_EQ(p.options.commandTail, "x.cfg");
  // Without the options the summary is off and the memory scale is 0, a value that --memory-scale
  // itself cannot give, since "0M" is refused.
  const ParsedOptions none = parse({"x.cfg"});
  EXPECT_FALSE(none.options.summary);
  EXPECT_EQ(none.options.memoryScaleBytes, 0);

  struct Case {
    std::string text;
    // The sizes from 2G up are shifted as int64_t because 2 << 30 is already 2^31, one more than
    // an int holds. 1024G, or 2^40 bytes, is the largest size taken and 1025G the first refused.
    int64_t bytes;  // 0: refused
  } sizes[] = {
      {"2G", int64_t{2} << 30}, {"64m", int64_t{64} << 20}, {"1K", 1024}, {"1536k", 1536 << 10},
      {"1024G", int64_t{1} << 40}, {"1025G", 0}, {"0M", 0}, {"256", 0}, {"M", 0}, {"2.5G", 0},
      {"-1G", 0}, {"2GB", 0}, {"", 0}, {"99999999999999999999K", 0},
  };
  for (const Case& c : sizes) {
    // A refused text comes back without a value, which value_or turns into the table's 0. The same
    // text then goes through the whole command line, where a refusal must also give the full
    // message.
    EXPECT_EQ(readMemorySize(c.text).value_or(0), c.bytes) << c.text;
    const ParsedOptions q = parse({"--memory-scale", c.text});
    if (c.bytes == 0) {
      EXPECT_EQ(q.usageError, "option --memory-scale needs a size such as 256M or 2G (K, M or G, "
                              "from 1K to 1024G), not '" + c.text + "'");
    } else {
      EXPECT_EQ(q.options.memoryScaleBytes, c.bytes) << c.text;
    }
  }
  // A missing value is named by the kind of thing the option wants, SIZE or FILE. An empty value
  // after "=" counts as missing for a FILE.
  const struct {
    std::vector<std::string> words;
    std::string error;
  } errors[] = {
      {{"--memory-scale"}, "option --memory-scale needs a SIZE"},
      {{"--export-png"}, "option --export-png needs a FILE"},
      {{"--export-markdown="}, "option --export-markdown needs a FILE"},
      {{"--export-png", "a", "--export-png", "b"}, "option --export-png is given twice"},
      {{"--summary=yes"}, "option --summary takes no value"},
  };
  for (const auto& e : errors) EXPECT_EQ(parse(e.words).usageError, e.error);
}

// A value quoted in a usage error stays on the error's one line: its control
// bytes are written escaped.
TEST(Options, UsageErrorsShowControlBytesEscaped) {
  // The row with the line break in a directory name is looked up on the disk, so it needs a
  // directory that surely has no such entry.
  ScopedTempDir dir;
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--runs", "1\n2"}, "option --runs needs a whole number from 1 to 1000000000, not '1\\n2'"},
      {{"--warmup=\t\r"},
       "option --warmup needs a whole number from 0 to 1000000000, not '\\t\\r'"},
      {{"--bo\x1b[2Jgus"}, "unknown option '--bo\\x1b[2Jgus'"},
      {{std::string("-\x01\x7f\x1f", 4)}, "unknown option '-\\x01\\x7f\\x1f'"},
      {{"--export-csv", "no\ndir/r.csv"},
       "the --export-csv file 'no\\ndir/r.csv' is in a directory that does not exist"},
      {{"--runs", "ünï"}, "option --runs needs a whole number from 1 to 1000000000, not 'ünï'"},
  };
  for (const Case& c : cases) {
    // Run with the file checks, because the error of the --export-csv row is about its directory;
    // the words of that row are in order.
    const std::string error = parse(c.words, true).usageError;
    EXPECT_EQ(error, c.error);
    // The length 6 is the number of bytes in the literal, so a byte added to the set needs a new
    // count. As "\n" is among them, this also shows that usageErrorLine returns its line without a
    // line end.
    EXPECT_EQ(usageErrorLine(error).find_first_of(std::string("\n\r\t\x1b\x01\x7f", 6)),
              std::string::npos);
  }
}

// Runs `check` as the user nobody in a child when this is root, whom file
// permissions never refuse; the child exits 0 when the check holds.
template <typename Check>
void expectAsNobody(Check check) {
  // The order matters. The directory is opened to others and the group changed while the process
  // is still root, since after setuid() it may do neither. An ordinary user skips all three calls
  // and runs the check as himself.
  const auto child = [&] {
    if (geteuid() == 0 && (chmod(".", 0755) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(2);
    // _exit leaves out the exit handlers and the flushing of stdio buffers, which are the test
    // program's and were only copied into the child. Status 1 means that the check failed, 2 that
    // the change of user did.
    _exit(check() ? 0 : 1);
  };
  // The statement runs in a child process, so the test program itself keeps its user and group for
  // the tests that follow. The empty pattern accepts whatever the child writes to standard error.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(ExportFiles, WhereAnExportMayNotGo) {
  ScopedTempDir dir;
  writeFile("my.cfg", "x");
  writeFile("old.json", "old");
  writeFile("TORVANE.TST", "x");
  mkdir("adir", 0755);
  mkdir("sub", 0755);
  // Opening a FIFO for writing normally waits until somebody reads from it, so a check that opened
  // the file to try it would hang here.
  mkfifo("fifo", 0644);
  symlink("/dev/null", "to-null");
  symlink("adir", "to-dir");
  symlink("nothing-here", "dangling");
  symlink("old.json", "to-old");
  symlink("my.cfg", "to-cfg");
  // Hard links are the same file under a second name, with no path to follow back to the first.
  // Only a comparison of the files themselves, not of their names, can tell that "cfg-again" is
  // the configuration.
  link("my.cfg", "cfg-again");
  link("TORVANE.TST", "tst-again");
  const std::string here = dir.path();
  struct Case {
    std::string file, problem;  // problem: the end of the line, "" when none
  } cases[] = {
      {"new.json", ""},
      {"old.json", ""},
      {"to-old", ""},
      {"sub/new.json", ""},
      {here + "/new.json", ""},
      {"TORVANE.CFG", ""},  // not the configuration
      {"adir", " is a directory"},
      {"to-dir", " is a directory"},
      {"sub/", " is a directory"},
      {"new/", " names a directory"},
      {".", " is a directory"},
      {"fifo", " is not a regular file"},
      {"/dev/null", " is not a regular file"},
      {"to-null", " is not a regular file"},
      {"dangling", " is a link that leads to no file"},
      {"nodir/x.json", " is in a directory that does not exist"},
      {"my.cfg/x.json", " is in a directory that does not exist"},
      {"my.cfg", " is the configuration file 'my.cfg'"},
      {"./my.cfg", " is the configuration file 'my.cfg'"},
      {"sub/../my.cfg", " is the configuration file 'my.cfg'"},
      {"to-cfg", " is the configuration file 'my.cfg'"},
      {"cfg-again", " is the configuration file 'my.cfg'"},
      // The work files of the current directory, whether they exist yet or not.
      {"TORVANE.OUT", " is the work file TORVANE.OUT that the run writes"},
      {"./TORVANE.TIM", " is the work file TORVANE.TIM that the run writes"},
      {"./torvane.tim", ""},  // names are exact: the user's own file
      {here + "/TORVANE.INP", " is the work file TORVANE.INP that the run writes"},
      {"sub/../TORVANE.LST", " is the work file TORVANE.LST that the run writes"},
      {"$$TEMP$$.$$$", " is the work file $$TEMP$$.$$$ that the run writes"},
      {"TORVANE.TST", " is the work file TORVANE.TST that the run writes"},
      {"tst-again", " is the work file TORVANE.TST that the run writes"},
      {"sub/TORVANE.OUT", ""},  // another directory's
  };
  // A work file that does not exist yet can only be known by its directory and its name:
  // "sub/../TORVANE.LST" comes back to the current directory and is refused, while
  // "sub/TORVANE.OUT" is in another one and is accepted.
  for (const Case& c : cases) {
    // The configuration is passed as my.cfg, which is why the row with TORVANE.CFG expects no
    // problem.
    const std::string problem = exportFileProblem("--export-json", c.file, "my.cfg");
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.file;
    } else {
      // The message quotes the export as it was typed, so "./my.cfg" and "to-cfg" appear as such,
      // but names the configuration as it was passed in.
      EXPECT_EQ(problem, "the --export-json file '" + c.file + "'" + c.problem) << c.file;
    }
  }
}

TEST(ExportFiles, TheProgramsOwnOutputIsRefusedWhereverItGoes) {
  ScopedTempDir dir;
  writeFile("out.log", "");
  writeFile("err.log", "");
  // In a child whose standard output and error are regular files, as when
  // the program's output is redirected to one.
  const auto child = [] {
    // Opened without O_CREAT, since both files were written above; a failed open ends the child
    // with status 2, apart from the 1 of a wrong answer.
    const int out = open("out.log", O_WRONLY);
    const int err = open("err.log", O_WRONLY);
    // Only the child's descriptors 1 and 2 are replaced; the test program keeps its own output.
    // From here on the child's messages would land in the two files, so its answer travels in the
    // exit status alone.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(2);
    const bool refused =
        exportFileProblem("--export-json", "/dev/stdout", "TORVANE.CFG") ==
            "the --export-json file '/dev/stdout' is the program's standard output" &&
        exportFileProblem("--export-json", "./out.log", "TORVANE.CFG") ==
            "the --export-json file './out.log' is the program's standard output" &&
        exportFileProblem("--export-json", "/dev/stderr", "TORVANE.CFG") ==
            "the --export-json file '/dev/stderr' is the program's standard error";
    _exit(refused ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST(ExportFiles, UnwritableFileOrDirectoryIsRefused) {
  ScopedTempDir dir;
  // Neither the directory nor the file has a write bit for owner, group or others, so the refusal
  // comes both for an ordinary user, who owns them, and for nobody, when root made them. The
  // directory can still be entered, which leaves writing as the only obstacle.
  mkdir("ro", 0555);
  writeFile("ro.json", "x");
  chmod("ro.json", 0444);
  expectAsNobody([] {
    return exportFileProblem("--export-csv", "ro/x.csv", "TORVANE.CFG") ==
               "the --export-csv file 'ro/x.csv' is in a directory that is not writable" &&
           exportFileProblem("--export-csv", "ro.json", "TORVANE.CFG") ==
               "the --export-csv file 'ro.json' is not writable";
  });
}

TEST(ExportFiles, TheTwoExportsMustBeTwoFiles) {
  ScopedTempDir dir;
  writeFile("a.json", "");
  link("a.json", "b.json");
  mkdir("sub", 0755);
  const std::string here = dir.path();
  const std::vector<std::string> same[] = {
      {"x.out", "./x.out"},  // neither exists yet
      {"x.out", here + "/x.out"},
      {"x.out", "sub/../x.out"},
      {"a.json", "b.json"},  // one file by two names
  };
  for (const std::vector<std::string>& names : same) {
    // "x.cfg" does not exist, and that is no usage error: only the exports are expected to be
    // complained of here.
    const ParsedOptions p =
        parse({"--export-json", names[0], "--export-csv", names[1], "x.cfg"}, true);
    EXPECT_EQ(p.usageError, "--export-json '" + names[0] + "' and --export-csv '" + names[1] +
                                "' are the same file");
  }
  EXPECT_EQ(parse({"--export-json", "x.json", "--export-csv", "x.csv"}, true).usageError, "");
  // All four exports are told apart; each is checked as the first two are.
  EXPECT_EQ(parse({"--export-csv", "x.out", "--export-markdown", "x.md", "--export-png", "./x.md"},
                  true)
                .usageError,
            "--export-markdown 'x.md' and --export-png './x.md' are the same file");
  // The first and the last of the four exports, and two hard links to one file: the comparison has
  // to cover pairs that are not neighbours, and look past the names.
  EXPECT_EQ(parse({"--export-json", "a.json", "--export-png", "b.json"}, true).usageError,
            "--export-json 'a.json' and --export-png 'b.json' are the same file");
  EXPECT_EQ(parse({"--export-markdown", "sub"}, true).usageError,
            "the --export-markdown file 'sub' is a directory");
  EXPECT_EQ(parse({"--export-json", "x.json", "--export-csv", "x.csv", "--export-markdown", "x.md",
                   "--export-png", "x.png"},
                  true)
                .usageError,
            "");
  // The configuration is the one the words name.
  writeFile("my cfg", "");
  // The two words "my" and "cfg" are joined to "my cfg" before the comparison, so the export meets
  // the configuration although no single word after the option equals its name.
  EXPECT_EQ(parse({"--export-csv", "my cfg", "my", "cfg"}, true).usageError,
            "the --export-csv file 'my cfg' is the configuration file 'my cfg'");
  // The same export is accepted once another configuration is named: a file is protected for its
  // part in this run, not for existing.
  EXPECT_EQ(parse({"--export-csv", "my cfg", "other.cfg"}, true).usageError, "");
}

TEST(ExportFiles, OneThatIsATestFileIsRefusedOnceTheSetIsKnown) {
  testing::FakeDisk disk;
  disk.write("data/a.txt", "aaaa");
  disk.write("data/b.txt", "bb");
  FileSet files;
  // The set is filled in by hand. The names are bare and their directory comes from the
  // specification, so "b.txt" has to become "data/b.txt". The starts are running sums of the
  // lengths, 4 for "aaaa" and 2 for "bb", with the total, 6, as the last entry.
  files.testSpecification = "data/*.txt";
  files.testInputPath = "TORVANE.INP";
  files.fileCount = 2;
  files.fileNames = {"a.txt", "b.txt", ""};
  files.fileStarts = {0, 4, 6};
  Options options;
  options.exportJson = "out.json";
  options.exportCsv = "./data/../data/b.txt";
  // Caught by hand instead of with EXPECT_THROW, because the error's number and reason are looked
  // at too; the line after the call is reached only when nothing was thrown.
  try {
    refuseExportsOverTestFiles(disk, options, files);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, kAccessRefused);
    EXPECT_EQ(e.reason,
              "the export file ./data/../data/b.txt is the test file data/b.txt, "
              "which the export would write over");
  }
  options.exportCsv = "data/c.txt";
  EXPECT_NO_THROW(refuseExportsOverTestFiles(disk, options, files));
}

// The program as a user meets it.
ProgramRun torvane(const std::vector<std::string>& args, const std::string& dir) {
  // The program starts in `dir`, so the relative names in the arguments are found there, and
  // without DISPLAY, so that the run does not depend on an X server.
  ProgramOptions options;
  options.directory = dir;
  options.unset = {"DISPLAY"};
  return runProgram(programPath("torvane"), args, options);
}

TEST(CommandLine, UsageErrorsEndAtOnceWithStatusTwo) {
  ScopedTempDir dir;
  // There is a configuration to read, so a missing one cannot be the cause of the errors, and the
  // row that exports to ./TORVANE.CFG meets an existing file.
  writeFile("TORVANE.CFG", "x");
  const std::vector<std::string> lines[] = {
      {"-x"},
      {"--runs", "0"},
      {"--runs", "x", "TORVANE.CFG"},
      {"--min-time", "-2", "TORVANE.CFG"},
      {"--export-json"},
      {"--export-csv", "/dev/stdout"},
      {"--export-json", "./TORVANE.CFG"},
      {"-"},
  };
  for (const std::vector<std::string>& args : lines) {
    const ProgramRun run = torvane(args, dir.path());
    const std::string shown = ::testing::PrintToString(args);
    EXPECT_EQ(run.exitStatus, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;  // no calibration, nothing else
    // rfind from position 0 can only match at the very start, so this tests for a prefix.
    EXPECT_EQ(run.err.rfind("torvane: ", 0), 0u) << shown << run.err;
    // The first line break is also the last character, which means exactly one complete line. With
    // an empty `err` both sides would be the largest size_t and agree; the prefix check above is
    // what notices that case.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << shown << run.err;
    EXPECT_NE(run.err.find("(see torvane --help)"), std::string::npos) << shown << run.err;
  }
}

TEST(CommandLine, HelpListsTheOptionsAndTheExitStatuses) {
  ScopedTempDir dir;
  for (const char* word : {"-h", "--help"}) {
    const ProgramRun run = torvane({word}, dir.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, helpText());
  }
  const std::string help(helpText());
  // The spaces in "  --  " make it match the entry for the bare "--" and not the start of a longer
  // option.
  for (const char* text :
       {"--runs N", "--warmup N", "--min-time SECONDS", "--export-json FILE", "--export-csv FILE",
        "-V, --version", "--summary", "--export-markdown FILE", "--export-png FILE",
        "--memory-scale SIZE",
        "  --  ", "line 8   memStripHeight", "2 usage error", "3 finished with failing steps",
        "128+N after signal N (130 for Ctrl-C)"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
  for (const char* word : {"-V", "--version"}) {
    const ProgramRun run = torvane({word}, dir.path());
    EXPECT_EQ(run.exitStatus, 0);
    // Only the name in front is fixed; the version after it is left open, so that a new one does
    // not break the test.
    EXPECT_EQ(run.out.rfind("torvane ", 0), 0u) << run.out;
  }
}

}  // namespace
}  // namespace torvane

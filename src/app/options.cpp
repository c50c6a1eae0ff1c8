/*
 * Turns the argument words into an Options value plus at most one usage error, and keeps the
 * exports from writing over files that the run needs. parseOptions judges the words alone;
 * readCommandLine calls it and then looks at the file system for each export file. The test files
 * are known only once the configuration has been read, so refuseExportsOverTestFiles makes the
 * last check later, on the finished FileSet. Until then a problem travels as text, where an empty
 * string means none and the first one found ends the search; the last check reports through fail
 * instead.
 */
#include "app/options.h"

#include <getopt.h>

#include <charconv>
#include <cstring>

#include "bench/sweep.h"
#include "config/strip.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/write_target.h"
#include "testinput/file_set.h"

namespace torvane {

namespace {

// The options without a short form start at 256, above every character code, so they cannot
// collide with 'h' and 'V' or with the ':' and '?' that getopt_long returns for its own errors.
enum OptionCode : int {
  kHelp = 'h',
  kVersion = 'V',
  kRuns = 256,
  kWarmup,
  kExportJson,
  kExportCsv,
  kMinTime,
  kReplot,
  kTag,
  kSummary,
  kExportMarkdown,
  kExportPng,
  kMemoryScale,
};

// The null flag in each entry makes getopt_long return the entry's code instead of storing it. The
// entry of nulls at the end stops getopt_long; the loops below reach it too and must skip it by
// its null name.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"runs", required_argument, nullptr, kRuns},
    {"warmup", required_argument, nullptr, kWarmup},
    {"min-time", required_argument, nullptr, kMinTime},
    {"export-json", required_argument, nullptr, kExportJson},
    {"export-csv", required_argument, nullptr, kExportCsv},
    {"replot", no_argument, nullptr, kReplot},
    {"tag", required_argument, nullptr, kTag},
    {"summary", no_argument, nullptr, kSummary},
    {"export-markdown", required_argument, nullptr, kExportMarkdown},
    {"export-png", required_argument, nullptr, kExportPng},
    {"memory-scale", required_argument, nullptr, kMemoryScale},
    {nullptr, 0, nullptr, 0},
};

// A value as a usage error shows it: in single quotes, its control bytes
// escaped (controlsEscaped).
std::string quoted(std::string_view text) { return "'" + controlsEscaped(text) + "'"; }

// Looks the code up in kLongOptions, so messages always show the long spelling. A code without an
// entry gives "?".
std::string optionName(int code) {
  for (const option& o : kLongOptions)
    if (o.name && o.val == code) return std::string("--") + o.name;
  return "?";
}

// The long options whose names start with `prefix`.
std::string longOptionsStartingWith(std::string_view prefix) {
  // Joined with " or ", which refusedOption searches for to tell several matches from one; no
  // option name may therefore contain that text. The prefix "export-" gives four names in the
  // table's order, and an empty prefix matches them all.
  std::string names;
  for (const option& o : kLongOptions) {
    if (!o.name || std::string_view(o.name).substr(0, prefix.size()) != prefix) continue;
    if (!names.empty()) names += " or ";
    names += std::string("--") + o.name;
  }
  return names;
}

// The word getopt_long refused. No short option is followed by another in
// the same word (-h and -V end the reading), so it is always the whole word.
std::string refusedOption(std::string_view word) {
  // Two dashes mark a long option; anything else refused here was tried as a short one.
  if (word.substr(0, 2) != "--") return "unknown option " + quoted(word);
  // The value is cut off before the lookup: "--summary=yes" is searched for as "--summary".
  // Without a '=' the whole word is the name.
  const std::string_view name = word.substr(0, word.find('='));
  const std::string candidates = longOptionsStartingWith(name.substr(2));
  // getopt_long accepts a shortened name when it fits one option. "--m" fits both --min-time and
  // --memory-scale, so the message lists them.
  if (candidates.find(" or ") != std::string::npos)
    return "option " + quoted(name) + " is ambiguous: " + candidates;
  // With a single match the name itself was acceptable, so the value after '=' is what was
  // refused: "--sum=1" gives "option --summary takes no value". This relies on no option's name
  // being the start of another's, or a full name would count as ambiguous above.
  if (!candidates.empty() && name.size() < word.size())
    return "option " + candidates + " takes no value";
  return "unknown option " + quoted(name);
}

// A count in decimal digits from `least` to kMostRuns.
bool readCount(std::string_view text, int64_t least, int64_t& count) {
  // Checked before from_chars, which would take a minus sign. "-1", "+5", " 3" and an empty text
  // all end here, while "007" passes and reads as 7.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still be too many for 64 bits; from_chars reports that as an error.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (value < least || value > kMostRuns) return false;
  // Written only on success, so a refused text leaves the caller's value as it was.
  count = value;
  return true;
}

// `least` must be the bound that was given to readCount (1 for --runs, 0 for --warmup), or the
// message states another range than the one applied.
std::string countProblem(int code, std::string_view text, int64_t least) {
  return "option " + optionName(code) + " needs a whole number from " + std::to_string(least) +
         " to " + std::to_string(kMostRuns) + ", not " + quoted(text);
}

// Decides both whether an option's value counts as a taken word in parseOptions and whether a
// missing value is called a FILE, so a new export option must be added here.
bool takesFile(int code) {
  return code == kExportJson || code == kExportCsv || code == kExportMarkdown || code == kExportPng;
}

// Seconds in decimal: digits with at most one point among or after them
// ("2", "0.5", ".25", "3."), from 0 to kMostMinTime.
bool readSeconds(std::string_view text, long double& seconds) {
  // Only the first point splits the text. In "1.2.3" the fraction is "2.3", whose own point fails
  // the digit test below.
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  const auto digits = [](std::string_view d) {
    return d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // A missing half is fine, both missing is not: "3." and ".25" pass, "." and an empty text do
  // not.
  if (whole.size() + fraction.size() == 0 || !digits(whole) || !digits(fraction)) return false;
  long double value = 0;
  for (char c : whole) {
    value = value * 10 + (c - '0');
    // Leaving at the first excess keeps the value small however many digits follow.
    if (value > kMostMinTime) return false;
  }
  long double scale = 1;
  // The scale shrinks before each digit is added: ".25" adds 2 * 0.1 and then 5 * 0.01.
  for (char c : fraction) value += (c - '0') * (scale /= 10);
  // The fraction can still carry a whole part equal to the limit past it, so the limit is tested
  // again.
  if (value > kMostMinTime) return false;
  seconds = value;
  return true;
}

// Cuts the directory part off by its length. A path that is nothing but a directory part gives an
// empty name, which exportFileProblem refuses.
std::string baseName(const std::string& path) { return path.substr(directoryPart(path).size()); }

}  // namespace

// The result is for showing, not for decoding back: a backslash in the text passes unchanged.
// Bytes from 0x80 up pass too, which keeps UTF-8 names readable.
std::string controlsEscaped(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for less than
    // 0x20 without this conversion.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      // The high half of the byte comes first, then the low: 0x1b becomes "\x1b".
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 0x0f];
    } else {
      shown += c;
    }
  }
  return shown;
}

// Reads from left to right and returns at the first error, or at once for --help or --version, so
// whatever stands after those is not judged. Rules that involve several options wait until the
// loop has ended, since the options may come in any order.
ParsedOptions parseOptions(int argc, char* const argv[]) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  // 0 starts getopt_long afresh, so that it can read more than one command
  // line in a process; its own messages are replaced by one line of ours.
  optind = 0;
  opterr = 0;
  // An index into argv, needed after the loop to tell a "--" that was an option's value from one
  // that ended the options.
  int valueWord = -1;  // the word taken as the last option's value
  std::string runsGiven;  // --runs or --warmup, when one is given
  for (;;) {
    // The index of the word about to be read, kept because getopt_long moves optind on before the
    // error branch needs the word. Before the first call optind is 0, and reading starts at word
    // 1.
    const int word = optind < 1 ? 1 : optind;
    // The '+' stops the reading at the first word that is no option, so the words from CONFIG on
    // stay in their order. The ':' makes a missing value return ':' rather than '?', which gives
    // it a message of its own.
    const int code = getopt_long(argc, argv, "+:hV", kLongOptions, nullptr);
    if (code == -1) break;
    const bool takesValue = code == kRuns || code == kWarmup || code == kMinTime ||
                            code == kMemoryScale || code == kTag || takesFile(code);
    // Compares pointers, not text. For "--tag x" optarg is the start of the next word, the one
    // before optind; for "--tag=x" it points into the middle of the option's word, and nothing is
    // noted.
    if (takesValue && optarg == argv[optind - 1]) valueWord = optind - 1;
    switch (code) {
      case kHelp:
        o.help = true;
        return parsed;
      case kVersion:
        o.version = true;
        return parsed;
      case kRuns:
        // Remembered by name for the --replot check after the loop, which has no use for the count
        // itself.
        runsGiven = optionName(code);
        if (!readCount(optarg, 1, o.runs)) parsed.usageError = countProblem(code, optarg, 1);
        break;
      case kWarmup:
        runsGiven = optionName(code);
        if (!readCount(optarg, 0, o.warmup)) parsed.usageError = countProblem(code, optarg, 0);
        break;
      case kMinTime:
        if (!readSeconds(optarg, o.minTime))
          parsed.usageError = "option --min-time needs a number of seconds from 0 to " +
                              std::to_string(kMostMinTime) + ", not " + quoted(optarg);
        break;
      case kExportJson:
      case kExportCsv:
      case kExportMarkdown:
      case kExportPng: {
        std::string& file = code == kExportJson  ? o.exportJson
                            : code == kExportCsv ? o.exportCsv
                            : code == kExportMarkdown ? o.exportMarkdown
                                                      : o.exportPng;
        // The empty value must be refused first: an empty string in Options means that the option
        // was not given, so a stored one would escape the test for a second use.
        if (*optarg == '\0')
          parsed.usageError = "option " + optionName(code) + " needs a FILE";
        else if (!file.empty())
          parsed.usageError = "option " + optionName(code) + " is given twice";
        else
          file = optarg;
        break;
      }
      case kReplot:
        o.replot = true;
        break;
      case kTag:
        if (*optarg == '\0')
          parsed.usageError = "option --tag needs a NAME";
        else
          o.tags.push_back(optarg);
        // The order matters: with --replot, tags are matched in number to the exports and belong
        // to them in the same order.
        break;
      case kSummary:
        o.summary = true;
        break;
      case kMemoryScale:
        // Given more than once, the last size stands, as for --runs, --warmup and --min-time.
        if (const std::optional<int64_t> bytes = readMemorySize(optarg))
          o.memoryScaleBytes = *bytes;
        else
          parsed.usageError = "option --memory-scale needs a size such as 256M or 2G (K, M or G, "
                              "from 1K to 1024G), not " + quoted(optarg);
        break;
      case ':':
        // For a missing value optopt holds the option's code from kLongOptions, so it can be
        // looked up and compared like `code`.
        parsed.usageError = "option " + optionName(optopt) +
                            (takesFile(optopt)         ? " needs a FILE"
                             : optopt == kMemoryScale ? " needs a SIZE"
                             : optopt == kTag         ? " needs a NAME"
                                                      : " needs a number");
        break;
      default:
        // getopt_long returned '?': the name is unknown, fits several options, or came with a
        // value it does not take. refusedOption works out which from the word.
        parsed.usageError = refusedOption(argv[word]);
        break;
    }
    // Tested after every option, so a later one cannot replace the first message.
    if (!parsed.usageError.empty()) return parsed;
  }

  // getopt_long steps over the "--" that ends the options, leaving it just before optind. In
  // "--tag -- -" the dashes are the tag's value, so the "-" is still refused below; in "-- -" it
  // is accepted as a name.
  const bool endedByDashes =
      optind > 1 && std::strcmp(argv[optind - 1], "--") == 0 && valueWord != optind - 1;
  // getopt_long takes a lone "-" for a name; it is not one here.
  if (!endedByDashes && optind < argc && std::strcmp(argv[optind], "-") == 0) {
    parsed.usageError = "unknown option '-'";
    return parsed;
  }
  // The remaining words form one name, joined by single spaces: the two words "my" and "file.cfg"
  // become "my file.cfg" without quotes on the command line.
  for (int i = optind; i < argc; ++i) {
    if (i > optind) o.commandTail += ' ';
    o.commandTail += argv[i];
  }
  // Here each remaining word is a file of its own, unlike in commandTail. Tags are optional, but
  // once one is given their number must equal that of the exports.
  if (o.replot) {
    o.replotFiles.assign(argv + optind, argv + argc);
    if (o.replotFiles.empty())
      parsed.usageError = "option --replot needs the JSON exports to draw from (FILE.json...)";
    else if (!runsGiven.empty())
      parsed.usageError = "option " + runsGiven + " has no use with --replot, which runs nothing";
    else if (!o.tags.empty() && o.tags.size() != o.replotFiles.size())
      parsed.usageError = "option --tag is given " + std::to_string(o.tags.size()) +
                          " times for " + std::to_string(o.replotFiles.size()) +
                          " exports: give it once for each, in the same order";
  } else if (!o.tags.empty()) {
    // Can be decided only here, as --tag may stand before --replot.
    parsed.usageError = "option --tag names the exports of --replot, and there is no --replot";
  }
  return parsed;
}

// True for the summary table, the Markdown file or the PNG picture; the JSON and CSV exports do
// not count.
bool wantsReadable(const Options& options) {
  return options.summary || !options.exportMarkdown.empty() || !options.exportPng.empty();
}

// Drops leading spaces only; spaces inside or at the end remain part of the name. An empty or
// blank tail means the default name.
std::string configurationName(const std::string& commandTail) {
  const size_t start = commandTail.find_first_not_of(' ');
  if (start == std::string::npos) return std::string(kDefaultConfigName);
  return commandTail.substr(start);
}

// Returns an empty string when nothing speaks against writing the file, else the first reason
// found. The target itself is judged before its directory, so the message names the closest cause.
std::string exportFileProblem(std::string_view option, const std::string& file,
                              const std::string& configurationName) {
  const std::string named = "the " + std::string(option) + " file " + quoted(file);
  const WriteTarget at = writeTargetAt(file);
  if (at.exists) {
    // Must come before the other tests, which ask about the file a link leads to. A link without a
    // target still counts as existing here.
    if (at.dangling) return named + " is a link that leads to no file";
    if (at.isDirectory) return named + " is a directory";
    if (!at.isRegular) return named + " is not a regular file";
    if (!at.writable) return named + " is not writable";
    // Replacing it would leave the program's messages in a removed file.
    if (at.standardOutput) return named + " is the program's standard output";
    if (at.standardError) return named + " is the program's standard error";
    const std::string configuration = resolvePath(configurationName);
    if (sameFile(file, configuration))
      return named + " is the configuration file " + quoted(configuration);
    // Compares the files themselves, so a link to a work file or another spelling of its path is
    // refused as well.
    for (std::string_view work : kWorkFileNames) {
      if (sameFile(file, resolvePath(work)))
        return named + " is the work file " + std::string(work) + " that the run writes";
    }
  } else if (at.lookError != 0) {
    // The lookup failed, so whether the file exists is unknown and the system's reason is passed
    // on.
    return named + " cannot be looked at: " + std::strerror(at.lookError);
  }

  // Taken from the path that writeTargetAt found, not from the word as typed. An empty name, "."
  // or ".." leaves no file to write.
  const std::string base = baseName(at.path);
  if (base.empty() || base == "." || base == "..") return named + " names a directory";
  std::string directory = directoryPart(at.path);
  if (directory.empty()) directory = ".";
  // Asked for existing files too: a writable file in a directory that is not writable is refused.
  const WriteFolder folder = writeFolderAt(directory);
  if (!folder.isDirectory) return named + " is in a directory that does not exist";
  if (!folder.writable) return named + " is in a directory that is not writable";

  // A work file that does not exist yet: the run would create it and remove it.
  if (sameFile(directory, ".")) {
    // With no file to compare, the name decides, but only in the current directory, where the run
    // keeps its work files. The same name in another directory is accepted.
    for (std::string_view work : kWorkFileNames) {
      if (base == work)
        return named + " is the work file " + std::string(work) + " that the run writes";
    }
  }
  return "";
}

// Adds to parseOptions the checks that need the file system. They are skipped after a usage error
// and for --help and --version, which write no export.
ParsedOptions readCommandLine(int argc, char* const argv[]) {
  ParsedOptions parsed = parseOptions(argc, argv);
  const Options& o = parsed.options;
  if (!parsed.usageError.empty() || o.help || o.version) return parsed;
  // A replot reads no configuration; its exports are the files not to write over.
  const std::string configuration = o.replot ? "" : configurationName(o.commandTail);
  // The entries point at strings inside parsed.options, so the options must not be changed or
  // moved while this list is in use; setting usageError does not touch them.
  const std::vector<ExportFileOption> exports = exportFileOptions(o);
  for (const ExportFileOption& e : exports) {
    parsed.usageError = exportFileProblem(e.option, *e.file, configuration);
    if (!parsed.usageError.empty()) return parsed;
    // Empty without --replot, so a normal run passes over this loop.
    for (const std::string& source : o.replotFiles) {
      // Either match is enough. The comparison of paths also works when there is no file yet that
      // sameFile could look at.
      if (sameFile(*e.file, source) || absoluteWrittenPath(*e.file) == absoluteWrittenPath(source)) {
        parsed.usageError = "the " + std::string(e.option) + " file " + quoted(*e.file) +
                            " is the export " + quoted(source) + " that the chart is drawn from";
        return parsed;
      }
    }
  }
  // Each pair is looked at once, with k starting after i. Giving the same new name to
  // --export-json and --export-csv is caught by the paths, before either file exists.
  for (size_t i = 0; i < exports.size(); ++i) {
    for (size_t k = i + 1; k < exports.size(); ++k) {
      const std::string& a = *exports[i].file;
      const std::string& b = *exports[k].file;
      if (sameFile(a, b) || absoluteWrittenPath(a) == absoluteWrittenPath(b)) {
        parsed.usageError = std::string(exports[i].option) + " " + quoted(a) + " and " +
                            exports[k].option + " " + quoted(b) + " are the same file";
        return parsed;
      }
    }
  }
  return parsed;
}

// The unit is required: "256M" gives 256 * 2^20 = 268435456 bytes, while "256" and "256MB" are
// refused because their last character is no unit.
std::optional<int64_t> readMemorySize(std::string_view text) {
  // One digit and the unit are the least that can be valid; this also keeps back() off an empty
  // text.
  if (text.size() < 2) return std::nullopt;
  const char unit = text.back();
  int shift = 0;
  switch (unit) {
    case 'K': case 'k': shift = 10; break;
    case 'M': case 'm': shift = 20; break;
    case 'G': case 'g': shift = 30; break;
    default: return std::nullopt;
  }
  const std::string_view digits = text.substr(0, text.size() - 1);
  // Keeps out signs, spaces and points, so "1.5G" and "-1G" are refused.
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr int64_t kMostBytes = int64_t{1} << 40;
  // The limit is shifted down instead of the count up, so the test itself cannot overflow. For G
  // it is 2^40 >> 30 = 1024: "1024G" passes and "1025G" does not.
  if (count < 1 || count > (kMostBytes >> shift)) return std::nullopt;
  return count << shift;
}

// Lists the exports that were asked for, in a fixed order that also decides which problem is
// reported first. The entries point into `options`, which must outlive the list; a new export
// option needs its entry here to get any of the file checks.
std::vector<ExportFileOption> exportFileOptions(const Options& options) {
  std::vector<ExportFileOption> files;
  for (const ExportFileOption& e : {ExportFileOption{"--export-json", &options.exportJson},
                                    ExportFileOption{"--export-csv", &options.exportCsv},
                                    ExportFileOption{"--export-markdown", &options.exportMarkdown},
                                    ExportFileOption{"--export-png", &options.exportPng}})
    if (!e.file->empty()) files.push_back(e);
  return files;
}

// A view of a string literal, valid for the whole run. Nothing ties the text to kLongOptions or to
// the limits in the code, so a change there has to be repeated here by hand.
std::string_view helpText() {
  return "usage: torvane [OPTION]... [--] [CONFIG]\n"
         "       torvane [OPTION]... --replot FILE.json [FILE.json]...\n"
         "\n"
         "Benchmarks command-line compressors over growing blocks of a test input and\n"
         "saves the chart of time, compressed size and memory as graphN.bmp.\n"
         "\n"
         "Options (before CONFIG):\n"
         "  -h, --help              show this help and exit\n"
         "  -V, --version           show the version and exit\n"
         "      --runs N            run each command line N times at every block size;\n"
         "                          the chart plots their median (default 1)\n"
         "      --warmup N          run it N times more before those, neither plotted\n"
         "                          nor exported (default 0)\n"
         "      --min-time SECONDS  go on past the N runs until their measured times add\n"
         "                          up to SECONDS at each block size (default 0)\n"
         "      --export-json FILE  write every measured run, with a summary per block\n"
         "                          size and command line, as JSON\n"
         "      --export-csv FILE   write every measured run as CSV, one row each\n"
         "      --replot            run nothing: draw the chart again from the JSON\n"
         "                          exports named after the options; several of the\n"
         "                          same test input share one chart\n"
         "      --tag NAME          with --replot, once per export in their order: the\n"
         "                          tag of its labels (default: the host names when\n"
         "                          they differ, else the file names)\n"
         "      --summary           after the closing lines, print a table of the largest\n"
         "                          block size that every command line reached: size,\n"
         "                          ratio, median time, MB/s, CPU s, peak MB, relative\n"
         "      --export-markdown FILE\n"
         "                          write that table, and one per command line with a\n"
         "                          row per block size, as GitHub-flavoured Markdown\n"
         "      --export-png FILE   write the chart as saved as a PNG picture as well\n"
         "      --memory-scale SIZE\n"
         "                          the memory strip's bottom stands for SIZE (such as\n"
         "                          256M or 2G; K, M, G are powers of 1024) instead of\n"
         "                          the memory available\n"
         "      --                  end of the options: what follows is CONFIG\n"
         "\n"
         "CONFIG is the configuration file (default TORVANE.CFG in the current directory):\n"
         "  line 1   test input: a file, or a mask with ? or * whose files are joined\n"
         "  line 2   gridKB          vertical grid spacing, KB\n"
         "  line 3   gridSeconds     horizontal grid spacing, seconds\n"
         "  line 4   startKB         first block size, KB\n"
         "  line 5   maxSize         last block size: FileSize or a number of KB\n"
         "  line 6   stepKB          block size step, KB\n"
         "  line 7   pxPerSecond     pixels per second on the time scale\n"
         "  line 8   memStripHeight  height of the memory strip in pixels (0: none)\n"
         "  then     command lines: steps separated by ';', %KBlkSize% is the block size\n"
         "           in KB; a step reads TORVANE.TST and leaves TORVANE.OUT; '>' lines\n"
         "           give the command line above them a legend label.\n"
         "Lines starting with '#' are comments. See man torvane(1) and the examples.\n"
         "\n"
         "Example: two shards of one benchmark, run on two machines, on one chart:\n"
         "  torvane --export-json shard1.json shard1.cfg      (on one machine)\n"
         "  torvane --export-json shard2.json shard2.cfg      (on the other)\n"
         "  torvane --replot shard1.json shard2.json          (labels 'shard1: ...')\n"
         "Example: torvane --runs 3 --summary --export-markdown r.md --export-png r.png\n"
         "         --memory-scale 256M my.cfg\n"
         "\n"
         "Exit status: 0 all runs worked; 1 early end or fatal error; 2 usage error;\n"
         "3 finished with failing steps; 128+N after signal N (130 for Ctrl-C).\n"
         "\n"
         "torvane-tick PROGRAM [ARGS...] runs a program and reports its cycle count in\n"
         "TORVANE.TIM, so that a step can time one program alone.\n";
}

// Text from the command line has been through `quoted` by now, so a line break in an argument
// cannot split the message.
std::string usageErrorLine(const std::string& usageError) {
  return "torvane: " + usageError + " (see torvane --help)";
}

// Returns the first clash between one export and the input's files, or an empty string. An export
// that was not asked for has an empty name and clashes with nothing.
std::string exportTestFileProblem(Disk& disk, const std::string& file, const FileSet& files) {
  if (file.empty()) return "";
  const std::string directory = directoryPart(files.testSpecification);
  // fileCount is the real end, as fileNames can hold an empty entry after the last file; the test
  // against size() keeps the index inside the vector.
  for (int64_t i = 0; i < files.fileCount && static_cast<size_t>(i) < files.fileNames.size(); ++i) {
    const std::string test = directory + files.fileNames[static_cast<size_t>(i)];
    if (disk.sameFile(file, test)) return "the export file " + file + " is the test file " + test;
  }
  return "";
}

// Has to run after the mask has been resolved into files and before an export is written. `where`
// is handed on to fail with the message.
void refuseExportsOverTestFiles(Disk& disk, const Options& options, const FileSet& files,
                                Site where) {
  for (const ExportFileOption& e : exportFileOptions(options)) {
    if (const std::string problem = exportTestFileProblem(disk, *e.file, files); !problem.empty())
      fail(kAccessRefused, problem + ", which the export would write over", where);
  }
}

}  // namespace torvane

// The names of the program's work files, and the one file name of the user's
// that the program knows: the default configuration.
//
// The work files live in the current directory under exactly these names.
// Names are case-sensitive here: a file whose name differs only in letter
// case is the user's (or a step's), and the program never opens, uses or
// removes it. The file operations on work files are in
// platform/work_files.h.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace torvane {

// The stripped copy of the configuration.
inline constexpr char kStrippedName[] = "$$TEMP$$.$$$";
// The test files of a mask, joined end to end.
inline constexpr char kCombinedName[] = "TORVANE.INP";
// The list of the test files, one path a line.
inline constexpr char kListName[] = "TORVANE.LST";
// The test input cut to the block size, which the steps read.
inline constexpr char kTestFileName[] = "TORVANE.TST";
// The output a step leaves; only its length is taken.
inline constexpr char kOutputFileName[] = "TORVANE.OUT";
// The 8-byte time report a step may leave.
inline constexpr char kTimeReportName[] = "TORVANE.TIM";
// The decompressed output a step may leave, compared with TORVANE.TST.
inline constexpr char kDecompressedName[] = "TORVANE.DEC";

// Every work file, in the order the end of a run removes them.
inline constexpr std::array<std::string_view, 7> kWorkFileNames = {
    kStrippedName, kOutputFileName, kTestFileName,    kCombinedName,
    kListName,     kTimeReportName, kDecompressedName};

// True when `name` is exactly one of the work files' names.
bool isWorkFileName(std::string_view name);

// The configuration read when the command tail names none. It is the user's
// file, not a work file: it is never written or removed.
inline constexpr char kDefaultConfigName[] = "TORVANE.CFG";

// The work file that `name` (a bare name) would be taken for where names
// ignore case, when it is not exactly that name: "torvane.out" for
// TORVANE.OUT. Only the three files that the steps write are asked about:
// a step written for other letter case leaves its output where it is not
// read. Empty when `name` is no look-alike.
std::string_view lookAlikeOf(std::string_view name);

// The line that tells of a look-alike a step left: "A step left
// torvane.out, not TORVANE.OUT: names are exact, so that file was not read."
std::string lookAlikeMessage(std::string_view name);

}  // namespace torvane

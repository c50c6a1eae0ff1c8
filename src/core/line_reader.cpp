/*
 * Steps through the held lines with a cursor, line_ and at_, that both reads share. They can
 * therefore be mixed: readLine returns what readField left of a line, then moves to the next.
 */
#include "core/line_reader.h"

namespace torvane {

LineReader::LineReader(std::vector<NumberedLine> lines, std::string name)
    : lines_(std::move(lines)), name_(std::move(name)) {}

void LineReader::failPastEnd(Site where) const {
  fail(kInputPastEnd, "input past end of " + name_, where);
}

std::string LineReader::readLine(Site where) {
  if (atEnd()) failPastEnd(where);
  std::string rest = lines_[line_].text.substr(at_);
  ++line_;
  at_ = 0;
  return rest;
}

std::string LineReader::readField(Site where) {
  if (atEnd()) failPastEnd(where);
  const std::string& line = lines_[line_].text;
  while (at_ < line.size() && line[at_] == ' ') ++at_;
  std::string text;
  for (; at_ < line.size() && line[at_] != ' ' && line[at_] != ','; ++at_)
    if (line[at_] != '\t' && line[at_] != '\n') text += line[at_];
  while (at_ < line.size() && (line[at_] == ' ' || line[at_] == '\t' || line[at_] == '\n')) ++at_;
  if (at_ < line.size() && line[at_] == ',') {
    // Taking the comma does not end the line, even as its last character: "5," gives "5" and then
    // an empty field.
    ++at_;
  } else if (at_ == line.size()) {
    ++line_;
    at_ = 0;
  }
  return text;
}

}  // namespace torvane

/*
 * Keeps a whole disk in memory as a table from normalized path to node, where a node is a
 * directory, a regular file, a fifo or a link. Setup calls fill the table directly and failOn
 * plants errors; the disk calls look for a planted error, then find their node by exact name,
 * through links or ignoring case, depending on the call. Work file operations and temporaries also
 * append a line to the journal, so the order of changes can be read back. A new file lives under a
 * temporary name until it is placed, kept or removed, and it writes straight into the same table.
 */
#include "support/fake_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/file_names.h"
#include "core/work_files.h"

namespace torvane::testing {
namespace {

// The path's parts with "." and ".." resolved, joined by "/"; "" is the
// current directory. A ".." above it stays: it leads out of the disk, where
// nothing is.
std::string normalize(std::string_view path) {
  // A leading "/" only yields an empty part, which is dropped, so "/a/b" and "a/b" are the same
  // key. "a//b/./c" becomes "a/b/c", and "a/../../b" becomes "../b" because the second ".." has
  // nothing left to remove.
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string part(path.substr(at, slash - at));
    // For the last part this steps to size + 1, which ends the loop; an empty path passes once and
    // adds nothing.
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string key;
  for (const std::string& part : parts) key += (key.empty() ? "" : "/") + part;
  return key;
}

// "a/b/c" gives "a/b", and a key without a slash gives "", the current directory. The climb in
// makeDirectory relies on that to end.
std::string parentOf(const std::string& key) {
  const size_t slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// An empty directory adds no slash, since a key with a leading "/" would match no node.
std::string join(const std::string& directoryKey, std::string_view name) {
  return directoryKey.empty() ? std::string(name) : directoryKey + "/" + std::string(name);
}

[[noreturn]] void failWith(int errnoValue, const std::string& what, Site where) {
  failErrno(errnoValue, what, where);
}

}  // namespace

// Creates the missing parents first, by recursion up to the current directory, which has no node
// of its own in the table.
void FakeDisk::makeDirectory(std::string_view path) {
  const std::string key = normalize(path);
  if (key.empty()) return;
  makeDirectory(parentOf(key));
  nodes[key].kind = Kind::directory;
}

// Replaces the node at the key outright: a link there becomes a regular file and its target stays
// untouched. Planted failures don't apply and nothing goes into the journal.
void FakeDisk::write(std::string_view path, std::string_view bytes) {
  const std::string key = normalize(path);
  makeDirectory(parentOf(key));
  nodes[key] = Node{Kind::regular, std::string(bytes), {}, true};
}

void FakeDisk::makeFifo(std::string_view path) {
  const std::string key = normalize(path);
  makeDirectory(parentOf(key));
  nodes[key] = Node{Kind::fifo, {}, {}, true};
}

// The target is stored as given and resolved only when the link is followed, so it may name
// something that doesn't exist yet.
void FakeDisk::makeLink(std::string_view path, std::string_view target) {
  const std::string key = normalize(path);
  makeDirectory(parentOf(key));
  nodes[key] = Node{Kind::link, {}, std::string(target), true};
}

// Links aren't followed, so a link whose target is missing still exists here.
bool FakeDisk::exists(std::string_view path) const { return lookUp(normalize(path)) != nullptr; }

// Follows links but ignores planted failures, so contents can still be inspected while
// openForReading is made to fail. Case must match exactly.
std::string FakeDisk::read(std::string_view path) const {
  const Node* node = followed(path);
  if (!node || node->kind != Kind::regular)
    throw std::logic_error("no regular file at " + std::string(path));
  return node->bytes;
}

// A path that normalizes to "", such as "" or ".", makes the failure apply to that call on every
// path. Planting doesn't replace earlier entries; the first match in order of planting wins.
void FakeDisk::failOn(DiskCall call, int errnoValue, std::string_view path) {
  failures_.push_back({call, errnoValue, normalize(path)});
}

// 0 means no failure is planted. A match stays in the list, so the same call keeps failing.
int FakeDisk::failureFor(DiskCall call, std::string_view path) const {
  const std::string key = normalize(path);
  for (const Failure& f : failures_)
    if (f.call == call && (f.path.empty() || f.path == key)) return f.errnoValue;
  return 0;
}

void FakeDisk::throwIfFailing(DiskCall call, std::string_view path, Site where) const {
  if (const int e = failureFor(call, path)) failWith(e, "cannot use " + std::string(path), where);
}

// Takes a key that is already normalized and returns the node itself, even when it is a link. The
// current directory gets a constant node, so callers can treat it like other directories.
const FakeDisk::Node* FakeDisk::lookUp(const std::string& key) const {
  if (key.empty()) {
    static const Node root{Kind::directory, {}, {}, true};
    return &root;
  }
  const auto it = nodes.find(key);
  return it == nodes.end() ? nullptr : &it->second;
}

// Gives the key at the end of a chain of links, or "" when something is missing or the chain is
// too long. Only a link at the whole key is followed, not one among its parent directories.
std::string FakeDisk::follow(std::string_view path) const {
  std::string key = normalize(path);
  // Forty lookups allow at most 39 links before the final node; two links naming each other run
  // out here instead of looping forever.
  for (int hops = 0; hops < 40; ++hops) {
    const Node* node = lookUp(key);
    if (!node) return {};
    // The current directory is returned as ".", because its real key "" already means failure
    // here. followed turns it back.
    if (node->kind != Kind::link) return key.empty() ? "." : key;
    // A relative target starts from the link's own directory: link "a/l" with target "../b" gives
    // "a/../b", then "b".
    key = normalize(node->target.starts_with('/') ? node->target
                                                  : join(parentOf(key), node->target));
  }
  return {};  // a loop
}

const FakeDisk::Node* FakeDisk::followed(std::string_view path) const {
  const std::string key = follow(path);
  return key.empty() ? nullptr : lookUp(key == "." ? std::string() : key);
}

// Each part as written when it is a directory, else the first sorted entry
// that is one and matches it ignoring case.
std::string FakeDisk::resolveDirectory(std::string_view directory, bool& found) const {
  // The result "" is also the current directory, so callers must test found to tell it from a
  // failure. An empty directory has no parts and counts as found.
  found = true;
  std::string resolved;
  for (const std::string& part : [&] {
         std::vector<std::string> parts;
         const std::string key = normalize(directory);
         size_t at = 0;
         while (!key.empty() && at <= key.size()) {
           size_t slash = key.find('/', at);
           if (slash == std::string::npos) slash = key.size();
           parts.push_back(key.substr(at, slash - at));
           at = slash + 1;
         }
         return parts;
       }()) {
    const std::string exact = join(resolved, part);
    const Node* node = followed(exact);
    if (node && node->kind == Kind::directory) {
      resolved = exact;
      continue;
    }
    bool matched = false;
    // The entries come sorted, so when both "DATA" and "Data" match "data", "DATA" wins, as
    // capitals sort first.
    for (const std::string& name : entriesOf(resolved)) {
      const Node* candidate = followed(join(resolved, name));
      if (sameIgnoringCase(name, part) && candidate && candidate->kind == Kind::directory) {
        resolved = join(resolved, name);
        matched = true;
        break;
      }
    }
    if (!matched) {
      found = false;
      return {};
    }
  }
  return resolved;
}

// Gives direct children only, without the directory's prefix: for "a", the key "a/b" gives "b" and
// "a/b/c" is left out because its parent is "a/b".
std::vector<std::string> FakeDisk::entriesOf(const std::string& directoryKey) const {
  std::vector<std::string> names;
  for (const auto& [key, node] : nodes)
    if (key != directoryKey && parentOf(key) == directoryKey)
      names.push_back(key.substr(directoryKey.empty() ? 0 : directoryKey.size() + 1));
  // Matching that ignores case takes the first hit, so this order decides which of several
  // spellings is chosen.
  std::sort(names.begin(), names.end());
  return names;
}

// Hidden names never count, which also keeps the temporaries of createBeside out of searches. A
// link counts when it leads to a regular file.
bool FakeDisk::isNormal(const std::string& directoryKey, const std::string& name) const {
  if (name.empty() || name[0] == '.') return false;
  const Node* node = followed(join(directoryKey, name));
  return node && node->kind == Kind::regular;
}

// Returns bare names without the directory. A mask gives all matches; a plain name gives at most
// one, the exact spelling before the first that differs in case. With wildcards false, mask
// characters are treated as ordinary ones.
std::vector<std::string> FakeDisk::matchNormalFiles(std::string_view nameOrMask,
                                                    bool wildcards) const {
  std::vector<std::string> names;
  const std::string directoryText = directoryPart(nameOrMask);
  const std::string last(nameOrMask.substr(directoryText.size()));
  if (last.empty()) return names;
  bool found = false;
  const std::string directory = resolveDirectory(directoryText, found);
  if (!found) return names;
  if (wildcards && isMask(last)) {
    for (const std::string& name : entriesOf(directory))
      if (matchesMask(last, name) && isNormal(directory, name)) names.push_back(name);
  } else if (isNormal(directory, last)) {
    names.push_back(last);
  } else {
    for (const std::string& name : entriesOf(directory))
      if (sameIgnoringCase(name, last) && isNormal(directory, name)) {
        names.push_back(name);
        break;
      }
  }
  return names;
}

std::vector<std::string> FakeDisk::findNormalFiles(std::string_view nameOrMask) {
  // A planted failure looks like an empty result here; the errno is dropped, as this call has no
  // way to report it.
  if (failureFor(DiskCall::findNormalFiles, nameOrMask)) return {};
  return matchNormalFiles(nameOrMask, true);
}

bool FakeDisk::normalFileExists(std::string_view name) {
  if (failureFor(DiskCall::normalFileExists, name)) return false;
  return !matchNormalFiles(name, false).empty();
}

// Turns a name into the spelling the disk has. With a directory "Data", "data/NEW" gives
// "Data/NEW" even if no such file exists, so the result also suits a file about to be created. If
// the directory can't be found, the name comes back as written.
std::string FakeDisk::resolvePath(std::string_view name) {
  const std::string asWritten(name);
  if (lookUp(normalize(name)) && !normalize(name).empty()) return asWritten;
  const std::string directoryText = directoryPart(name);
  const std::string last = asWritten.substr(directoryText.size());
  bool found = false;
  const std::string directory = resolveDirectory(directoryText, found);
  if (!found) return asWritten;
  const std::string path = join(directory, last);
  if (last.empty() || lookUp(path)) return path;
  for (const std::string& entry : entriesOf(directory))
    if (sameIgnoringCase(entry, last)) return join(directory, entry);
  return path;
}

Entry FakeDisk::entryAt(std::string_view path) {
  if (failureFor(DiskCall::entryAt, path)) return {};
  const Node* node = followed(path);
  if (!node) return {};
  switch (node->kind) {
    case Kind::regular:
      return {EntryKind::regular, static_cast<int64_t>(node->bytes.size())};
    case Kind::directory:
      return {EntryKind::directory, 0};
    case Kind::fifo:
      return {EntryKind::fifo, 0};
    // followed never returns a link, so this case only completes the switch.
    case Kind::link:
      break;
  }
  return {};
}

// Two paths are the same file when their links end at the same key. Missing files are never the
// same, not even a missing path compared with itself.
bool FakeDisk::sameFile(std::string_view a, std::string_view b) {
  const std::string ka = follow(a), kb = follow(b);
  return !ka.empty() && ka == kb;
}

std::vector<std::string> FakeDisk::currentDirectoryNames() {
  if (failureFor(DiskCall::currentDirectoryNames, "")) return {};
  return entriesOf("");
}

// Shared by the calls that need a file's contents, so a failure planted for openForReading also
// reaches fileLength, copyPrefix, joinFiles and compareWorkFile. The reference points into the
// table and is good only until that node is erased or overwritten.
const FakeDisk::Node& FakeDisk::openRegular(std::string_view path, Site where) {
  const std::string what = "cannot open " + std::string(path) + " for reading";
  if (const int e = failureFor(DiskCall::openForReading, path)) failWith(e, what, where);
  const std::string opened = resolvePath(path);
  const Node* node = followed(opened);
  if (!node) {
    // A missing directory and a missing file in an existing directory are reported as different
    // errors, though both texts carry the ENOENT message.
    bool found = false;
    resolveDirectory(directoryPart(opened), found);
    if (!found) fail(kPathNotFound, what + ": " + std::strerror(ENOENT), where);
    failWith(ENOENT, what + ": " + std::strerror(ENOENT), where);
  }
  if (node->kind == Kind::directory) failWith(EISDIR, what + ": " + std::strerror(EISDIR), where);
  if (node->kind == Kind::fifo) fail(kAccessRefused, what + ": Is a FIFO (named pipe)", where);
  if (!node->readable) failWith(EACCES, what + ": " + std::strerror(EACCES), where);
  return *node;
}

std::unique_ptr<ByteSource> FakeDisk::openForReading(std::string_view path, Site where) {
  return std::make_unique<StringSource>(openRegular(path, where).bytes);
}

int64_t FakeDisk::fileLength(std::string_view path, Site where) {
  if (const int e = failureFor(DiskCall::fileLength, path))
    failWith(e, "cannot take the length of " + std::string(path), where);
  return static_cast<int64_t>(openRegular(path, where).bytes.size());
}

// Tells whether a path would reach a work file, and which one. The returned view is of the name in
// kWorkFileNames, not of the caller's path.
std::optional<std::string_view> FakeDisk::workFileNamedBy(std::string_view path) {
  const std::string directory = directoryPart(path);
  const std::string_view last = path.substr(directory.size());
  // A work file's name in the current directory counts even when nothing exists there yet; "./"
  // before it makes no difference.
  if (normalize(directory).empty()) {
    for (std::string_view name : kWorkFileNames)
      if (last == name) return name;
  }
  // Other spellings count only when they lead, perhaps through links, to a work file that exists
  // as a regular file.
  const std::string target = follow(path);
  if (target.empty()) return std::nullopt;
  for (std::string_view name : kWorkFileNames) {
    const Node* node = lookUp(std::string(name));
    if (node && node->kind == Kind::regular && std::string(name) == target) return name;
  }
  return std::nullopt;
}

void FakeDisk::claimWorkFile(std::string_view name) {
  claimed.emplace_back(name);
  journal.push_back("claim " + std::string(name));
}

// Leaves the journal to its callers, which each add their own verb. A failure planted for
// writeWorkFile therefore also stops copyPrefix, joinFiles and the creation in workFileLength.
void FakeDisk::writeWork(std::string_view name, std::string bytes, Site where) {
  const std::string key(name);
  if (const int e = failureFor(DiskCall::writeWorkFile, name))
    failWith(e, "cannot write " + key, where);
  const Node* node = lookUp(key);
  if (node && (node->kind == Kind::directory || node->kind == Kind::fifo))
    fail(kAccessRefused,
         "cannot open " + key + ": " +
             (node->kind == Kind::directory ? std::strerror(EISDIR) : "Is a FIFO (named pipe)") +
             "; Torvane keeps a work file under that name, so remove or rename it",
         where);
  // A link under the name is replaced by the new file rather than written through.
  nodes[key] = Node{Kind::regular, std::move(bytes), {}, true};
}

void FakeDisk::writeWorkFile(std::string_view name, std::string_view bytes, Site where) {
  writeWork(name, std::string(bytes), where);
  journal.push_back("write " + std::string(name));
}

std::optional<std::string> FakeDisk::readWorkFile(std::string_view name, int64_t maxBytes,
                                                  Site where) {
  throwIfFailing(DiskCall::readWorkFile, name, where);
  const Node* node = followed(name);
  if (!node || node->kind != Kind::regular) return std::nullopt;
  // A negative limit reads as 0, since the cast would otherwise turn it into a huge count. A limit
  // beyond the end gives the whole file.
  return node->bytes.substr(0, static_cast<size_t>(std::max<int64_t>(maxBytes, 0)));
}

// Not a pure query: a missing work file is created empty, without a journal entry, and so is one
// whose name is a link leading nowhere.
int64_t FakeDisk::workFileLength(std::string_view name, Site where) {
  throwIfFailing(DiskCall::workFileLength, name, where);
  const Node* node = followed(name);
  if (!node) {
    writeWork(name, {}, where);
    return 0;
  }
  if (node->kind != Kind::regular) refuseSpecialWorkFile(name, where);
  return static_cast<int64_t>(node->bytes.size());
}

// A missing file passes, so callers still have to handle that case themselves.
void FakeDisk::refuseSpecialWorkFile(std::string_view name, Site where) {
  throwIfFailing(DiskCall::refuseSpecialWorkFile, name, where);
  const Node* node = followed(name);
  if (node && node->kind != Kind::regular)
    fail(kAccessRefused,
         "cannot open " + std::string(name) + ": " +
             (node->kind == Kind::directory ? std::strerror(EISDIR) : "Is a FIFO (named pipe)") +
             "; Torvane keeps a work file under that name, so remove or rename it",
         where);
}

// No value means the work file is missing; an empty comparison means the bytes are equal. A
// missing expected file throws instead.
std::optional<WorkFileComparison> FakeDisk::compareWorkFile(std::string_view name,
                                                            std::string_view expected,
                                                            Site where) {
  throwIfFailing(DiskCall::compareWorkFile, name, where);
  refuseSpecialWorkFile(name, where);
  const Node* left = followed(name);
  if (!left) return std::nullopt;
  refuseSpecialWorkFile(expected, where);
  const std::string& a = left->bytes;
  const std::string& b = openRegular(expected, where).bytes;
  const size_t common = std::min(a.size(), b.size());
  // Compares only the shared length, so neither file is read past its end. "abcd" against "abXd"
  // gives 2; "ab" against "abc" also gives 2, and there only the sizes show the difference.
  const size_t at = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin());
  if (at == common && a.size() == b.size()) return WorkFileComparison{};
  return WorkFileComparison{RoundTripDifference{static_cast<int64_t>(at), static_cast<int64_t>(a.size()),
                                                static_cast<int64_t>(b.size())}};
}

void FakeDisk::removeWorkFile(std::string_view name, Site where) {
  const std::string key(name);
  if (const int e = failureFor(DiskCall::removeWorkFile, name))
    failWith(e, "cannot delete " + key, where);
  const Node* node = lookUp(key);
  // Directories and fifos are left alone without an error or a journal entry. For a link, the link
  // goes and its target stays.
  if (!node || (node->kind != Kind::regular && node->kind != Kind::link)) return;
  nodes.erase(key);
  journal.push_back("remove " + key);
}

void FakeDisk::copyPrefix(std::string_view source, std::string_view target, int64_t bytes,
                          Site where) {
  throwIfFailing(DiskCall::copyPrefix, target, where);
  // Must come before the casts below, which would turn a negative count into an enormous size.
  if (bytes < 0) fail(kIllegalFunctionCall, "cannot cut a negative count", where);
  std::string prefix = openRegular(source, where).bytes.substr(0, static_cast<size_t>(bytes));
  // A source shorter than the count is padded with zero bytes: "ab" cut to 4 gives "ab" and two
  // zeros. The target thus has exactly the requested length.
  prefix.resize(static_cast<size_t>(bytes), '\0');
  writeWork(target, std::move(prefix), where);
  journal.push_back("copy " + std::string(target));
}

std::vector<int64_t> FakeDisk::joinFiles(std::string_view target,
                                         const std::vector<std::string>& sources, Site where) {
  throwIfFailing(DiskCall::joinFiles, target, where);
  // Empties the target before the sources are opened, so if one of them fails to open, an empty
  // target remains. A target listed among its own sources adds 0 bytes.
  writeWork(target, {}, where);
  std::string joined;
  std::vector<int64_t> lengths;
  for (const std::string& source : sources) {
    const std::string& bytes = openRegular(source, where).bytes;
    // Lengths keep the order of the sources: files of 3 and 5 bytes give 3, 5 and a target of 8.
    lengths.push_back(static_cast<int64_t>(bytes.size()));
    joined += bytes;
  }
  writeWork(target, std::move(joined), where);
  journal.push_back("join " + std::string(target));
  return lengths;
}

// A path that isn't a link, or doesn't exist, comes back as written; a link gives the normalized
// key at its end. error is set only when no value is returned.
std::optional<std::string> FakeDisk::followLink(std::string_view path, int& error) {
  if (const int e = failureFor(DiskCall::followLink, path)) {
    error = e;
    return std::nullopt;
  }
  const Node* node = lookUp(normalize(path));
  if (!node || node->kind != Kind::link) return std::string(path);
  const std::string target = follow(path);
  if (target.empty()) {
    error = ENOENT;
    return std::nullopt;
  }
  return target;
}

// A temporary on the fake disk, pending from construction until it is placed, kept or removed. Its
// destructor removes it if none of these happened, so the disk must outlive it. Write, close and
// place errors come back as errno values, not exceptions.
class FakeNewFile : public NewFile {
 public:
  FakeNewFile(FakeDisk& disk, std::string name) : disk_(disk), name_(std::move(name)) {
    disk_.pendingTemporaries.push_back(name_);
  }
  ~FakeNewFile() override { remove(); }
  const std::string& temporaryName() const override { return name_; }
  int write(std::string_view bytes) override {
    if (closed_ || done_) return EBADF;
    // Failures are matched against the temporary name, not the final one, so a failure meant for
    // any new file is best planted without a path.
    if (const int e = disk_.failureFor(DiskCall::writeNewFile, name_)) return e;
    disk_.nodes[normalize(name_)].bytes += bytes;
    return 0;
  }
  int close() override {
    if (closed_) return 0;
    // Set before the planted failure is read, so a failing close reports its error once and later
    // calls return 0.
    closed_ = true;
    return disk_.failureFor(DiskCall::closeNewFile, name_);
  }
  int placeAs(const std::string& to, Replacing replacing) override {
    // Closing comes first, and its error stops the placing. After any error the file is still
    // pending, so the destructor will remove it.
    if (const int e = close()) return e;
    if (done_) return ENOENT;
    const int e = disk_.placeFile(name_, to, replacing);
    if (e == 0) keep();
    return e;
  }
  void remove() override {
    close();
    if (done_) return;
    disk_.nodes.erase(normalize(name_));
    disk_.journal.push_back("remove " + normalize(name_));
    keep();
  }
  // Gives up responsibility for the node without touching it. done_ lets this run only once, which
  // the erase needs: the name must still be in the pending list.
  void keep() override {
    if (done_) return;
    done_ = true;
    auto& pending = disk_.pendingTemporaries;
    pending.erase(std::find(pending.begin(), pending.end(), name_));
  }

 private:
  FakeDisk& disk_;
  std::string name_;
  bool closed_ = false;
  bool done_ = false;
};

std::unique_ptr<NewFile> FakeDisk::createBeside(std::string_view path, const std::string& what,
                                                Site where) {
  const std::string directory = directoryPart(path);
  // At most 200 bytes of the name are used, which bounds the length of the temporary's name.
  const std::string base(path.substr(directory.size(), 200));
  std::string name;
  do {
    const std::string number = std::to_string(++temporaries_);
    // For "d/x" and number 1 this gives "d/.x.00000001.tmp". The padding is an unsigned
    // subtraction, so the number must stay within 8 digits.
    name = directory + "." + base + "." + std::string(8 - number.size(), '0') + number + ".tmp";
  } while (exists(name));
  if (const int e = failureFor(DiskCall::createBeside, path))
    failWith(e, "cannot create " + what + " (as " + name + ")", where);
  bool found = false;
  resolveDirectory(directory, found);
  if (!found) failWith(ENOENT, "cannot create " + what + " (as " + name + ")", where);
  nodes[normalize(name)] = Node{Kind::regular, {}, {}, true, 0644};
  journal.push_back("create " + normalize(name));
  return std::make_unique<FakeNewFile>(*this, name);
}

// The target is looked up without following links, so a link there is itself replaced or refused.
// Only whatIsThere may replace a link or fifo; aRegularFile accepts just a regular file or an
// empty place.
int FakeDisk::placeFile(const std::string& from, const std::string& to, Replacing replacing) {
  if (const int e = failureFor(DiskCall::placeFile, to)) return e;
  const std::string source = normalize(from), key = normalize(to);
  const Node* there = lookUp(key);
  if (replacing == Replacing::whatIsThere) {
    if (there && there->kind == Kind::directory) return EISDIR;
  } else if (there && !(replacing == Replacing::aRegularFile && there->kind == Kind::regular)) {
    return EEXIST;
  }
  const auto it = nodes.find(source);
  if (it == nodes.end()) return ENOENT;
  // Copied, and given its permission bits, before the erase, which would leave the iterator
  // invalid.
  Node moved = it->second;
  // A regular file replaced passes on its permission bits.
  if (replacing == Replacing::whatIsThere && there && there->kind == Kind::regular)
    moved.mode = there->mode;
  nodes.erase(it);
  nodes[key] = std::move(moved);
  journal.push_back("place " + key);
  return 0;
}

// Only counts the call and hands back folderHold as it is set; no state of a lock is kept between
// calls.
FolderHold FakeDisk::lockFolder() {
  ++locks;
  return folderHold;
}

}  // namespace torvane::testing

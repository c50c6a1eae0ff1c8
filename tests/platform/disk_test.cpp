// The files written beside their names and renamed (Disk::createBeside,
// NewFile), the same on the system's disk and on the one in memory that the
// tests of the logic use.
#include "platform/disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "support/fake_disk.h"
#include "support/fakes.h"

namespace torvane {
namespace {

// A disk and the test's own hands on it.
struct World {
  std::string name;
  std::function<std::unique_ptr<Disk>()> make;
  std::function<void(Disk&, const std::string&, const std::string&, unsigned)> write;
  std::function<void(Disk&, const std::string&)> makeDirectory;
  std::function<void(Disk&, const std::string&, const std::string&)> makeLink;
  std::function<unsigned(Disk&, const std::string&)> mode;
  std::function<std::string(Disk&, const std::string&)> read;
};

testing::FakeDisk& fake(Disk& disk) { return static_cast<testing::FakeDisk&>(disk); }

const World kWorlds[] = {
    {"system",
     [] { return std::make_unique<SystemDisk>(); },
     [](Disk&, const std::string& path, const std::string& bytes, unsigned mode) {
       testing::writeFile(path, bytes);
       ASSERT_EQ(chmod(path.c_str(), mode), 0);
     },
     [](Disk&, const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
     [](Disk&, const std::string& path, const std::string& target) {
       ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
     },
     [](Disk&, const std::string& path) {
       struct stat st {};
       return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
     },
     [](Disk&, const std::string& path) { return testing::readFile(path); }},
    {"in memory",
     [] { return std::make_unique<testing::FakeDisk>(); },
     [](Disk& disk, const std::string& path, const std::string& bytes, unsigned mode) {
       fake(disk).write(path, bytes);
       fake(disk).nodes[path].mode = mode;
     },
     [](Disk& disk, const std::string& path) { fake(disk).makeDirectory(path); },
     [](Disk& disk, const std::string& path, const std::string& target) {
       fake(disk).makeLink(path, target);
     },
     [](Disk& disk, const std::string& path) { return fake(disk).nodes.at(path).mode; },
     [](Disk& disk, const std::string& path) { return fake(disk).read(path); }},
};

bool isTemporaryName(const std::string& name, const std::string& beside) {
  const std::string prefix = "sub/." + beside + ".";
  return name.size() == prefix.size() + 8 + 4 && name.starts_with(prefix) &&
         name.ends_with(".tmp");
}

TEST(DiskNewFile, WrittenBesideThenPlacedAsReplacingAllows) {
  for (const World& w : kWorlds) {
    SCOPED_TRACE(w.name);
    testing::ScopedTempDir dir;
    const std::unique_ptr<Disk> disk = w.make();
    w.makeDirectory(*disk, "sub");
    w.write(*disk, "sub/old.txt", "old", 0600);
    w.makeDirectory(*disk, "sub/folder");
    w.makeLink(*disk, "link.txt", "sub/old.txt");

    // A new name: beside it, then in its place; only a free name is taken.
    std::unique_ptr<NewFile> file = disk->createBeside("sub/new.txt", "the new file");
    EXPECT_TRUE(isTemporaryName(file->temporaryName(), "new.txt")) << file->temporaryName();
    EXPECT_EQ(file->write("abc"), 0);
    EXPECT_EQ(file->placeAs("sub/old.txt", Replacing::nothing), EEXIST);
    EXPECT_EQ(file->placeAs("sub/new.txt", Replacing::nothing), 0);
    EXPECT_EQ(w.read(*disk, "sub/new.txt"), "abc");

    // Over a regular file, which gives its permission bits; never over a directory.
    file = disk->createBeside("sub/old.txt", "the old file");
    EXPECT_EQ(file->write("new"), 0);
    EXPECT_EQ(file->placeAs("sub/folder", Replacing::aRegularFile), EEXIST);
    EXPECT_NE(file->placeAs("sub/folder", Replacing::whatIsThere), 0);
    EXPECT_EQ(file->placeAs("sub/old.txt", Replacing::whatIsThere), 0);
    EXPECT_EQ(w.read(*disk, "sub/old.txt"), "new");
    EXPECT_EQ(w.mode(*disk, "sub/old.txt"), 0600u);

    // A link is followed to the file it leads to; a file removed leaves nothing.
    int error = 0;
    const std::optional<std::string> target = disk->followLink("link.txt", error);
    ASSERT_TRUE(target);
    EXPECT_TRUE(disk->sameFile(*target, "sub/old.txt")) << *target;
    EXPECT_EQ(disk->followLink("sub/new.txt", error), "sub/new.txt");
    file = disk->createBeside("sub/new.txt", "the new file");
    const std::string temporary = file->temporaryName();
    file->remove();
    EXPECT_EQ(disk->entryAt(temporary).kind, EntryKind::none);
    file = disk->createBeside("sub/new.txt", "the new file");
    const std::string dropped = file->temporaryName();
    file.reset();  // an end without a place removes it too
    EXPECT_EQ(disk->entryAt(dropped).kind, EntryKind::none);
    EXPECT_EQ(disk->entryAt(temporary).kind, EntryKind::none);

    const FatalError e =
        testing::failureOf([&] { disk->createBeside("gone/new.txt", "the new file"); });
    EXPECT_EQ(e.number, kFileNotFound);
    EXPECT_EQ(e.reason.rfind("cannot create the new file (as gone/.new.txt.", 0), 0u) << e.reason;
  }
}

}  // namespace
}  // namespace torvane

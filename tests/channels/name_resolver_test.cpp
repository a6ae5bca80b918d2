/*
 * Checks how typed, DOS-style names are matched to entries of the host file system. The first test
 * feeds match_entry plain lists of names, so it needs no disk. The others use a fixture that fills
 * a scratch directory, completes a typed name against it and resolves the result part by part, or
 * ask for the path of the log. In these tests an ambiguous name is treated as having no match.
 */
#include "channels/name_resolver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "errors/run_time_error.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/file_system_in.h"
#include "tests/support/run_time_error_assertions.h"
#include "tests/support/scratch_directory.h"

namespace chprg {
namespace {

using testing::FileSystemIn;

using testing::ScratchDirectory;

TEST(NameResolver, ExactBeatsCaseBeatsShortForm) {
  using Entries = std::vector<std::string>;
  // An empty match means that nothing fits or that several entries fit equally well. Both
  // "Channels-2024" and "Channels-2025" shorten to "CHANNELS.-20", so neither is chosen unless an
  // entry has exactly that name.
  const struct {
    Entries entries;
    const char* part;
    std::optional<std::string> match;
  } rows[] = {
      {{"def.txt"}, "DEF.TXT", "def.txt"},
      {{"def.txt", "DEF.TXT"}, "DEF.TXT", "DEF.TXT"},
      {{"Def.txt", "def.txt"}, "DEF.TXT", std::nullopt},  // two but for case: ambiguous
      {{"Documents"}, "DOCUMENT.S", "Documents"},         // by its 8.3 form
      {{"Documents", "document.s"}, "DOCUMENT.S", "document.s"},
      {{"Channels-2024", "Channels-2025"}, "CHANNELS.-20", std::nullopt},  // ambiguous 8.3
      {{"Channels-2024", "CHANNELS.-20"}, "CHANNELS.-20", "CHANNELS.-20"},
      {{"abc.frqx"}, "ABC.FRQ", "abc.frqx"},
      {{"abcdefghi.txt"}, "ABCDEFGH.I", std::nullopt},  // has no 8.3 form
      {{"def.txt"}, "DEF.TX", std::nullopt},
      {{}, "DEF.TXT", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.part);
    EXPECT_EQ(match_entry(row.entries, row.part), row.match);
  }
}

class NameResolverOnDisk : public ::testing::Test {
 protected:
  NameResolverOnDisk() : files(scratch.path()) {
    scratch.write("def.txt", "");
    ::mkdir(scratch.file("Documents").c_str(), 0755);
    // The same file name in other case also exists one level up, so the expected path shows which
    // directory was searched.
    scratch.write("Documents/DEF.TXT", "");
    scratch.write("Channels-2024", "");
    scratch.write("Channels-2025", "");
    scratch.write("plain", "");
    ::symlink("def.txt", scratch.file("link.frq").c_str());
    ::symlink("Documents", scratch.file("radio").c_str());
  }

  // Completing the name comes first because resolve_name takes the completed form, not the typed
  // text.
  ResolvedName resolve(std::string_view typed) {
    return resolve_name(files, complete_name(typed, scratch.path()));
  }

  // Must stay declared before files: members are initialized in declaration order, and files is
  // built from scratch.path().
  ScratchDirectory scratch;
  FileSystemIn files;
};

TEST_F(NameResolverOnDisk, FindsHostEntriesForTypedNames) {
  const struct {
    const char* typed;
    Resolution resolution;
    const char* host_path;  // under the scratch directory
  } rows[] = {
      {"DEF.TXT", Resolution::entry, "/def.txt"},
      {"DOCUMENT.S\\DEF.TXT", Resolution::entry, "/Documents/DEF.TXT"},
      {"DOCUMENTS\\DEF.TXT", Resolution::entry, "/Documents/DEF.TXT"},  // completed the same
      {"RADIO\\DEF.TXT", Resolution::entry, "/radio/DEF.TXT"},          // a linked directory
      {"LINK.FRQ", Resolution::entry, "/link.frq"},                     // a linked file
      {"DOCUMENTS\\..\\DEF.TXT", Resolution::entry, "/def.txt"},
      {"CHANNELS.-20", Resolution::no_entry, "/CHANNELS.-20"},  // ambiguous: never a guess
      {"NOFILE.TXT", Resolution::no_entry, "/NOFILE.TXT"},
      {"NODIR\\DEF.TXT", Resolution::no_directory, "/NODIR"},
      {"PLAIN\\DEF.TXT", Resolution::no_directory, "/plain"},  // a file is no directory
      {"CHANNELS.-20\\DEF.TXT", Resolution::no_directory, "/CHANNELS.-20"},
      {"DOCUMENTS\\", Resolution::entry, "/Documents"},
      {"DEF.TXT\\", Resolution::no_directory, "/def.txt"},  // a closing separator: a directory
      {"NOFILE\\", Resolution::no_directory, "/NOFILE"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.typed);
    const ResolvedName resolved = resolve(row.typed);
    EXPECT_EQ(resolved.resolution, row.resolution);
    // On no_directory the path stops at the part that failed, so "NODIR\DEF.TXT" gives "/NODIR". A
    // part that matched has the host's spelling, as in "/plain", while an unmatched one keeps the
    // typed spelling.
    EXPECT_EQ(resolved.host_path, scratch.path() + row.host_path);
  }
}

TEST_F(NameResolverOnDisk, TheLogIsTheMatchingEntryOrANewYaesuLog) {
  // A longer name completes to YAESU.LOG, but it is another file: kept.
  scratch.write("yaesu.logbook", "keep");
  // The lookups up to the two-entry case share one directory and depend on the files written so
  // far, so their order matters: no matching entry, then one, then two.
  EXPECT_EQ(resolve_log_path(files, "YAESU.LOG"), scratch.file("YAESU.LOG"));
  scratch.write("yaesu.log", "old");
  // With a single entry that differs only in case, the existing file's spelling is returned, so
  // the old log is found instead of a second one being named.
  EXPECT_EQ(resolve_log_path(files, "YAESU.LOG"), scratch.file("yaesu.log"));
  scratch.write("Yaesu.Log", "old");  // now two but for case: a file of its own
  EXPECT_EQ(resolve_log_path(files, "YAESU.LOG"), scratch.file("YAESU.LOG"));
  // Only the log file itself may be absent; a missing directory raises an error instead of
  // yielding a path.
  EXPECT_RUN_TIME_ERROR(resolve_log_path(files, "NODIR\\YAESU.LOG"), 76);
  // The working directory removed under the program: nowhere to put the log.
  FileSystemIn no_directory(std::nullopt);
  EXPECT_RUN_TIME_ERROR(resolve_log_path(no_directory, "YAESU.LOG"), 76);
}

}  // namespace
}  // namespace chprg

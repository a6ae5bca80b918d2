// The installer's edit of the user's PATH: its folder added once and taken
// out again, every other entry kept as the user wrote it.
#include "tools/user_path/user_path_list.h"

#include <gtest/gtest.h>

#include <string>

namespace chprg {
namespace {

struct Edit {
  const wchar_t* path;
  const wchar_t* with;     // after adding the folder
  const wchar_t* without;  // after taking it out of `with`
};

constexpr wchar_t folder[] = L"C:\\Users\\op\\AppData\\Local\\Programs\\chprg";

TEST(UserPathList, AddsTheFolderOnceAndTakesItOutToTheSameText) {
  const Edit edits[] = {
      // No PATH of the user's yet: the folder alone, and then nothing.
      {L"", folder, L""},
      {L"C:\\Tools", L"C:\\Tools;C:\\Users\\op\\AppData\\Local\\Programs\\chprg", L"C:\\Tools"},
      // A separator at the end stays at the end.
      {L"C:\\Tools;", L"C:\\Tools;C:\\Users\\op\\AppData\\Local\\Programs\\chprg;", L"C:\\Tools;"},
      // Variables, empty entries and quotes of the user's stay as they are.
      {L"%USERPROFILE%\\bin;;\"C:\\A;B\"", nullptr, L"%USERPROFILE%\\bin;;\"C:\\A;B\""},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(testing::Message() << "PATH \"" << std::wstring(edit.path).c_str() << '"');
    const std::wstring with = path_with_folder(edit.path, folder);
    if (edit.with != nullptr) {
      EXPECT_EQ(with, edit.with);
    }
    EXPECT_EQ(path_with_folder(with, folder), with) << "added twice";
    EXPECT_EQ(path_without_folder(with, folder), edit.without);
  }
}

TEST(UserPathList, ThePathAlreadyNamingTheFolderIsLeftAsItIs) {
  const std::wstring path = L"C:\\Tools;\"c:\\users\\OP\\appdata\\local\\programs\\chprg\\\"";
  EXPECT_EQ(path_with_folder(path, folder), path);
}

TEST(UserPathList, TakingOutRemovesEveryEntryNamingTheFolderAndNothingElse) {
  struct Case {
    const wchar_t* path;
    const wchar_t* without;
  } cases[] = {
      {L"C:\\Users\\op\\AppData\\Local\\Programs\\chprg;C:\\Tools", L"C:\\Tools"},
      {L"C:\\A;C:\\Users\\op\\AppData\\Local\\Programs\\chprg\\;C:\\B", L"C:\\A;C:\\B"},
      // Written twice (by hand, say): both go.
      {L"C:\\A;C:\\Users\\op\\AppData\\Local\\Programs\\chprg;"
       L"C:\\USERS\\OP\\APPDATA\\LOCAL\\PROGRAMS\\CHPRG",
       L"C:\\A"},
      // A folder inside it, or one whose name starts the same, is another folder.
      {L"C:\\Users\\op\\AppData\\Local\\Programs\\chprg\\bin;"
       L"C:\\Users\\op\\AppData\\Local\\Programs\\chprg2",
       L"C:\\Users\\op\\AppData\\Local\\Programs\\chprg\\bin;"
       L"C:\\Users\\op\\AppData\\Local\\Programs\\chprg2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "PATH \"" << std::wstring(c.path).c_str() << '"');
    EXPECT_EQ(path_without_folder(c.path, folder), c.without);
  }
}

TEST(UserPathList, ALongPathIsKeptWhole) {
  std::wstring path;
  for (int i = 0; i < 200; ++i) path += L"C:\\Tools\\folder " + std::to_wstring(i) + L";";
  path.pop_back();
  ASSERT_GT(path.size(), 3000u);
  const std::wstring with = path_with_folder(path, folder);
  EXPECT_EQ(with, path + L";" + folder);
  EXPECT_EQ(path_without_folder(with, folder), path);
}

TEST(UserPathList, TheRootKeepsItsBackslash) {
  EXPECT_TRUE(path_entry_names(L"D:\\", L"D:\\"));
  EXPECT_FALSE(path_entry_names(L"D:", L"D:\\"));
  EXPECT_FALSE(path_entry_names(L"", L""));
}

}  // namespace
}  // namespace chprg

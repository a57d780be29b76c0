// Disk names both ways: every disk type, the forms that do not round-trip,
// the failures and what they leave behind, and the console line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <zeravure/zeravure.h>

#include "support/PrintCapture.h"

namespace {

// A value that no table row expects as a written type, so finding it afterwards proves that the
// call left the output alone.
constexpr uint32_t kUnset = 0xDEADBEEF;

// A string that was never set gives a null pointer, and building a std::string from null is
// undefined, so null is read as empty.
std::string Text(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

// GoogleTest shows a table row it has no printer for as its raw bytes,
// padding included; the rows print their texts instead.
const char* Shown(const char* s) { return s ? s : "(null)"; }

struct ParseCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* what;
  const char* scheme;
  const char* name;
  int32_t rc;
  uint32_t type;       // kUnset: not written
  const char* output;  // appended after "pre|"
  bool prints;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.what << ": parse(" << Shown(c.scheme) << ", " << Shown(c.name) << ")";
}

class DiskNameParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DiskNameParse, Case) {
  const ParseCase& c = GetParam();
  CKWString out;
  // Text that is already there shows whether the parser appends or overwrites, and that failures
  // leave it untouched.
  out = "pre|";
  uint32_t type = kUnset;
  PrintCapture cap;
  EXPECT_EQ(KWFSDiskNameParse(c.scheme, c.name, &out, &type), c.rc);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(Text(out), std::string("pre|") + c.output);
  // The console line shows the whole output string, not just the part added: the first row prints
  // "DiskName = pre|" followed by the device path.
  EXPECT_EQ(cap.text(), c.prints ? "DiskName = pre|" + std::string(c.output) + "\n" : "");
}

// The scheme is matched without regard to case, the disk prefix with it. The type is written
// before the path is read, so a FAT32 or STD name with a broken path returns -4 with its type
// already set. An unknown disk name returns 0 and writes nothing, so a caller has to look at the
// type as well as the result. An empty name gives -4 even under a foreign scheme, so empty
// arguments are refused before the scheme is compared. ATA and FAT32 names print the console line;
// STD names do not.
INSTANTIATE_TEST_SUITE_P(
    Table, DiskNameParse,
    ::testing::Values(
        ParseCase{"ata", "kwfs", "/disk=ATA3", 0, 2, "\\\\.\\PhysicalDrive3", true},
        ParseCase{"ata_text_after_number_ignored", "KWFS", "/disk=ATA12xyz", 0, 2, "\\\\.\\PhysicalDrive12", true},
        ParseCase{"fat32_bracketed_path", "kWfS", "/disk=FAT32_7&x=1&path=[D:\\rec\\a]&y", 0, 5, "D:\\rec\\a", true},
        ParseCase{"fat32_empty_path", "kwfs", "/disk=FAT32_0&path=[]", 0, 5, "", true},
        ParseCase{"fat32_no_closing_bracket", "kwfs", "/disk=FAT32_1&path=[D:\\rec", -4, 5, "", false},
        ParseCase{"fat32_no_path_key", "kwfs", "/disk=FAT32_1", -4, 5, "", false},
        ParseCase{"fat_built_form_not_parsed", "kwfs", "/disk=FAT3", 0, kUnset, "", false},
        ParseCase{"std_quoted_path", "kwfs", "/disk=STD\"D:\\rec\\\"", 0, 1, "D:\\rec\\", false},
        ParseCase{"std_empty_path", "kwfs", "/disk=STD\"\"", 0, 1, "", false},
        ParseCase{"std_no_opening_quote", "kwfs", "/disk=STDD:\\rec\"", -4, 1, "", false},
        ParseCase{"std_no_closing_quote", "kwfs", "/disk=STD\"D:\\rec", -4, 1, "", false},
        ParseCase{"std_prefix_is_case_sensitive", "kwfs", "/disk=std\"x\"", 0, kUnset, "", false},
        ParseCase{"unknown_name", "kwfs", "/disk=NET1", 0, kUnset, "", false},
        ParseCase{"ata_without_number", "kwfs", "/disk=ATA", 0, kUnset, "", false},
        ParseCase{"other_scheme", "http", "/disk=ATA3", -10, kUnset, "", false},
        ParseCase{"longer_scheme", "kwfss", "/disk=ATA3", -10, kUnset, "", false},
        ParseCase{"empty_scheme", "", "/disk=ATA3", -4, kUnset, "", false},
        ParseCase{"null_scheme", nullptr, "/disk=ATA3", -4, kUnset, "", false},
        ParseCase{"empty_name_before_scheme", "http", "", -4, kUnset, "", false},
        ParseCase{"null_name", "kwfs", nullptr, -4, kUnset, "", false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DiskNameParseArgs, NullOutputsAreRefused) {
  CKWString out;
  uint32_t type = kUnset;
  EXPECT_EQ(KWFSDiskNameParse("kwfs", "/disk=ATA1", nullptr, &type), -4);
  EXPECT_EQ(KWFSDiskNameParse("kwfs", "/disk=ATA1", &out, nullptr), -4);
  EXPECT_EQ(type, kUnset);
  // A fresh string has a null text, and the refused call must not even set it to "".
  EXPECT_EQ(out.GetString(), nullptr);
}

TEST(DiskNameParseArgs, FreshOutputPrintsOnlyItsText) {
  // Unlike the table's runs, nothing stands in the string beforehand, so the line holds the parsed
  // path alone.
  CKWString out;
  uint32_t type = 0;
  PrintCapture cap;
  ASSERT_EQ(KWFSDiskNameParse("kwfs", "/disk=FAT32_2&path=[E:\\]", &out, &type), 0);
  EXPECT_EQ(cap.text(), "DiskName = E:\\\n");
}

struct BuildCase {
  const char* what;
  const char* scheme;
  const char* path;
  uint32_t type;
  int32_t rc;
  const char* output;  // appended after "pre|"
};

// Shows the type as well, since the same path gives different names for different types.
void PrintTo(const BuildCase& c, std::ostream* os) {
  *os << c.what << ": build(" << Shown(c.scheme) << ", " << Shown(c.path) << ", type " << c.type << ")";
}

class DiskNameBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(DiskNameBuild, Case) {
  const BuildCase& c = GetParam();
  CKWString out;
  out = "pre|";
  PrintCapture cap;
  EXPECT_EQ(KWFSDiskNameBuild(c.scheme, &out, c.path, c.type), c.rc);
  EXPECT_EQ(Text(out), std::string("pre|") + c.output);
  // Building prints nothing for any row, unlike parsing.
  EXPECT_EQ(cap.text(), "");
}

// For types 2 and 5 only the drive number goes into the name, so the path must be a device path
// that ends in one: \\.\PhysicalDrive3 gives 3. Type 1 quotes any path as it stands. Type 3 with a
// good path gives -10 but with an empty one -4, so the path is checked before the type.
INSTANTIATE_TEST_SUITE_P(
    Table, DiskNameBuild,
    ::testing::Values(BuildCase{"ata", "kwfs", "\\\\.\\PhysicalDrive3", 2, 0, "/disk=ATA3"},
                      BuildCase{"fat", "KWFS", "\\\\.\\PhysicalDrive3", 5, 0, "/disk=FAT3"},
                      BuildCase{"std_any_path", "kwfs", "relative dir", 1, 0, "/disk=STD\"relative dir\""},
                      BuildCase{"ata_needs_device_path", "kwfs", "D:\\rec", 2, -4, ""},
                      BuildCase{"fat_needs_device_path", "kwfs", "\\\\.\\PhysicalDriveX", 5, -4, ""},
                      BuildCase{"type_3_unsupported", "kwfs", "\\\\.\\PhysicalDrive3", 3, -10, ""},
                      BuildCase{"empty_path_any_type", "kwfs", "", 3, -4, ""},
                      BuildCase{"null_path", "kwfs", nullptr, 1, -4, ""},
                      BuildCase{"other_scheme", "ftp", "D:\\rec", 1, -10, ""},
                      BuildCase{"empty_scheme", "", "D:\\rec", 1, -4, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DiskNameRoundTrip, BuiltNamesParseBackExceptFat) {
  // The space and the backslashes must come back unchanged, as the quotes alone mark where the
  // path ends.
  const char* folder = "D:\\recordings\\disk 1";
  CKWString name, back;
  uint32_t type = 0;
  ASSERT_EQ(KWFSDiskNameBuild("kwfs", &name, folder, KWFS_DISK_STD), 0);
  ASSERT_EQ(KWFSDiskNameParse("kwfs", name.GetString(), &back, &type), 0);
  EXPECT_EQ(Text(back), folder);
  EXPECT_EQ(type, KWFS_DISK_STD);

  CKWString ata, dev;
  ASSERT_EQ(KWFSDiskNameBuild("kwfs", &ata, "\\\\.\\PhysicalDrive9", KWFS_DISK_ATA), 0);
  PrintCapture cap;
  ASSERT_EQ(KWFSDiskNameParse("kwfs", ata.GetString(), &dev, &type), 0);
  EXPECT_EQ(Text(dev), "\\\\.\\PhysicalDrive9");
  EXPECT_EQ(type, KWFS_DISK_ATA);
  EXPECT_EQ(cap.text(), "DiskName = \\\\.\\PhysicalDrive9\n");

  CKWString fat, none;
  // The variable still holds the ATA type from above; without this reset the check below could not
  // tell that nothing was written.
  type = kUnset;
  ASSERT_EQ(KWFSDiskNameBuild("kwfs", &fat, "\\\\.\\PhysicalDrive9", KWFS_DISK_FAT), 0);
  // The built form "/disk=FAT9" lacks the "32_" that the parser looks for, so the call returns 0
  // and leaves both outputs alone.
  EXPECT_EQ(KWFSDiskNameParse("kwfs", fat.GetString(), &none, &type), 0);
  EXPECT_EQ(type, kUnset);
  EXPECT_EQ(none.GetString(), nullptr);
}

TEST(DiskNameLongInput, LongPathsAreCopiedWhole) {
  // Far longer than a usual fixed path buffer, so a cut in either direction would show in the
  // comparison.
  std::string path(100000, 'p');
  CKWString name, back;
  uint32_t type = 0;
  ASSERT_EQ(KWFSDiskNameBuild("kwfs", &name, path.c_str(), KWFS_DISK_STD), 0);
  ASSERT_EQ(KWFSDiskNameParse("kwfs", name.GetString(), &back, &type), 0);
  EXPECT_EQ(Text(back), path);
}

}  // namespace

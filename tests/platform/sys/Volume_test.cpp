/*
 * MaxFileSizeOfType maps a file-system type number to a size limit. The types named ext4 to
 * overlay are unlimited, vfat caps at 4294967295, and the type named udf returns the second
 * argument (123456 here). The types named iso9660 and fuse, and any unknown type, give 0. The
 * second test checks that GetMaxFileSize and GetFreeDiskSpace also answer for paths that do not
 * exist yet.
 */
#include "platform/sys/Volume.h"

#include <gtest/gtest.h>
#include <sys/statfs.h>

#include "tests/support/TempDir.h"

using namespace platform;

TEST(VolumeTest, LargestFileSizeByFileSystemType)
{
    struct Case {
        std::uint64_t type;
        const char* name;
        std::int64_t expected;
    };
    const Case cases[] = {
        {0xEF53, "ext4", UnlimitedFileSize},
        {0x58465342, "xfs", UnlimitedFileSize},
        {0x9123683E, "btrfs", UnlimitedFileSize},
        {0x01021994, "tmpfs", UnlimitedFileSize},
        {0x794C7630, "overlay", UnlimitedFileSize},
        {0x4D44, "vfat", 4294967295},
        {0x9660, "iso9660", 0},
        {0x15013346, "udf", 123456},
        {0x65735546, "fuse", 0},
        {0x12345678, "unknown", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaxFileSizeOfType(c.type, 123456), c.expected);
    }
    // This pins the constant at one below the largest std::int64_t.
    EXPECT_EQ(UnlimitedFileSize, 9223372036854775806);
}

TEST(VolumeTest, PathsThatDoNotExistYetAskTheirFolder)
{
    testsupport::TempDir dir;
    struct statfs st;
    ASSERT_EQ(::statfs(dir.Path().c_str(), &st), 0);
    // Taking the low 32 bits before widening lets an f_type stored in a signed word compare equal
    // to the unsigned table values.
    const auto type = static_cast<std::uint64_t>(static_cast<std::uint32_t>(st.f_type));
    const std::int64_t expected = MaxFileSizeOfType(type, GetFreeDiskSpace(dir.Path()));
    if (type != 0x15013346) { // on udf the answer moves with the free space
        EXPECT_EQ(GetMaxFileSize(dir / "new/sub/PRV450.qdb"), expected);
    }

    EXPECT_GT(GetFreeDiskSpace(dir.Path()), 0);
    EXPECT_GT(GetFreeDiskSpace(dir / "new/sub/PRV450.qdb"), 0);
    // A relative name that does not exist still yields the free space of the current folder.
    EXPECT_GT(GetFreeDiskSpace("relative/name"), 0) << "a relative name is asked in the current folder";
}

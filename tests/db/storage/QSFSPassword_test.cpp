/*
 * Checks the password block. BuildPasswordBlock limits the password to 32 characters and the
 * question to 100, and fills the block with a newly chosen master key and its CRC.
 * CheckPasswordBlock hands that key back for the right password. RandomText is checked for its
 * length and for having no zero characters.
 */
#include "db/storage/QSFSPassword.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quill;

TEST(QSFSPassword, LengthLimits)
{
    TPasswordBlock block;
    EXPECT_NO_THROW(BuildPasswordBlock(block, std::string(32, 'p'), std::string(100, 'q'), "a"));
    try {
        BuildPasswordBlock(block, std::string(33, 'p'), {}, {});
        FAIL();
    } catch (const platform::Exception& e) {
        // 32 characters pass and 33 throw, despite the wording of the message.
        EXPECT_EQ(e.Message(), "Password length should be shorter then 32");
    }
    try {
        BuildPasswordBlock(block, "p", std::string(101, 'q'), "a");
        FAIL();
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Question length should be shorter then 100");
    }
}

TEST(QSFSPassword, BlockKeepsOnlyTheEncipheredKeyAndItsCrc)
{
    TPasswordBlock first, second;
    BuildPasswordBlock(first, "secret", "Name of the dog?", "Rex");
    BuildPasswordBlock(second, "secret", {}, {});
    // Nothing of the password, the question or the answer is kept beside the key.
    EXPECT_TRUE(std::all_of(first.begin() + 32, first.begin() + 64, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(first.begin() + 68, first.end(), [](uint8_t b) { return b == 0; }));
    // Every block has a new master key.
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 32, second.begin()));

    std::string key;
    ASSERT_TRUE(CheckPasswordBlock(first, "secret", key));
    // The returned key is 32 bytes plus a trailing zero.
    ASSERT_EQ(key.size(), 33u);
    EXPECT_EQ(key.back(), '\0');
    std::string other;
    EXPECT_TRUE(CheckPasswordBlock(second, "secret", other));
    EXPECT_NE(key, other);

    std::string wrong = "unchanged";
    // An empty password returns false and leaves the output untouched; a wrong one also returns
    // false, yet still overwrites the output with 33 bytes.
    EXPECT_FALSE(CheckPasswordBlock(first, {}, wrong));
    EXPECT_EQ(wrong, "unchanged");
    EXPECT_FALSE(CheckPasswordBlock(first, "Secret", wrong));
    EXPECT_EQ(wrong.size(), 33u);
    EXPECT_EQ(wrong.back(), '\0');
}

TEST(QSFSPassword, RandomTextHasNoZeroCharacters)
{
    const std::string text = RandomText(1000);
    ASSERT_EQ(text.size(), 1000u);
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

/*
 * Checks how transfer names are made fit for a local folder. Single name parts and whole relative
 * paths are cleaned, and names are split into stem and extension. Free names are picked beside
 * existing files and locked part files, selections of paths are expanded into transfer items, and
 * a path is used as a folder only when it really is one. Inputs are built in code or in temporary
 * directories and compared with fixed expected values.
 */
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Transfer/TransferNames.hpp"
#include "kit/Util/Utf16.hpp"

#include "tests/support/Util/LockHolder.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

using Parts = std::optional<std::vector<std::string>>;

TEST(TransferNames, SafePart)
{
    // Names are cut to 200 UTF-8 bytes while keeping the extension: 296 n plus .txt is 300 bytes,
    // so the stem drops to 196.
    const std::u16string longName = std::u16string(296, u'n') + u".txt";
    // An extension this long (20 bytes with its dot) is not kept, so the expected result is just
    // the first 200 n.
    const std::u16string longExtension =
        std::u16string(280, u'n') + u"." + std::u16string(19, u'e');
    // 199 bytes, then a 4-byte character that would straddle the limit.
    const std::u16string straddling = std::u16string(199, u'a') + u"\U0001F600" + u"bbb";
    // The rows cover several cases. Names of only dots and spaces become one underscore, and
    // trailing dots and spaces are trimmed. Forbidden or invisible characters become underscores.
    // Reserved device names get a leading underscore, even before an extension or a space, while
    // lookalikes are left alone. A .tollivane-part suffix in any letter case has its dot replaced.
    const struct
    {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"..", "_"},
        {u".", "_"},
        {u"   ", "_"},
        {u"a. . .", "a"},
        {u" x. ", "x"},
        {u".. \u00A0", "_"},
        {u"report.pdf", "report.pdf"},
        {u"what?.txt", "what_.txt"},
        {u"<>:\"|?*", "_______"},
        {u"a\tb", "a_b"},
        {u"a\u007Fb", "a_b"},
        {u"a\u200Bb", "a_b"},
        {u"a\u2028b", "a_b"},
        {std::u16string(u"a\0b", 3), "a_b"},
        {u"a/b", "a_b"},
        {u"\u00E9t\u00E9 \U0001F600.jpg", "\u00E9t\u00E9 \U0001F600.jpg"},
        {u"CON", "_CON"},
        {u"con.txt", "_con.txt"},
        {u"Com1.tar.gz", "_Com1.tar.gz"},
        {u"LPT\u00B9", "_LPT\u00B9"},
        {u"aux .txt", "_aux .txt"},
        {u"nul .log", "_nul .log"},
        {u"clock$", "_clock$"},
        {u"CONSOLE", "CONSOLE"},
        {u"COM10", "COM10"},
        {u"xcon", "xcon"},
        {u"movie.TOLLIVANE-PART", "movie_TOLLIVANE-PART"},
        {u"a.tollivane-part", "a_tollivane-part"},
        {u"a.tollivane-part ", "a_tollivane-part"},
        {longName, std::string(196, 'n') + ".txt"},
        {longExtension, std::string(200, 'n')},
        {straddling, std::string(199, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fromUtf16(c.in));
        EXPECT_EQ(TransferNames::safePart(c.in), c.out);
    }
    // A lone surrogate is kept while judging and repaired on the way out.
    EXPECT_EQ(TransferNames::safePart(std::u16string(u"a\xD800")), "a\uFFFD");
    // The byte-string overload reads UTF-8, and a byte that is not valid UTF-8 comes out as
    // U+FFFD.
    EXPECT_EQ(TransferNames::safePart(std::string_view("\xFF.txt")), "\uFFFD.txt");
}

TEST(TransferNames, PiecesOfAName)
{
    // The extension runs from the last dot. A name whose only dot leads is all extension, and a
    // trailing dot gives an empty extension with that dot gone from the stem.
    const struct
    {
        std::u16string name;
        std::u16string stem;
        std::u16string extension;
    } cases[] = {
        {u"archive.tar.gz", u"archive.tar", u".gz"},
        {u".profile", u"", u".profile"},
        {u"a.", u"a", u""},
        {u"README", u"README", u""},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fromUtf16(c.name));
        EXPECT_EQ(TransferNames::dotNetStem(c.name), c.stem);
        EXPECT_EQ(TransferNames::dotNetExtension(c.name), c.extension);
    }
    // The characters take 1, 2, 3 and 4 bytes, 10 in all; the surrogate pair counts as one
    // character.
    EXPECT_EQ(TransferNames::utf8Count(u"a\u00E9\u20AC\U0001F600"), 1u + 2 + 3 + 4);
    // Reversed surrogates form no pair, so each lone unit counts 3 bytes, giving 6.
    EXPECT_EQ(TransferNames::utf8Count(std::u16string(u"\xDC00\xD800")), 6u);
    // Unicode whitespace such as no-break, ideographic and paragraph separators is removed from
    // both ends, while the inner double space stays.
    EXPECT_EQ(TransferNames::trimmed(u"\u00A0\t a  b\u3000\u2029"), u"a  b");
    EXPECT_EQ(TransferNames::trimmed(u"\U0001F600 "), u"\U0001F600");
}

TEST(TransferNames, SafeParts)
{
    // 64 components of d is the most accepted; one more rejects the whole path.
    std::string sixtyFour;
    for (int i = 0; i < 64; ++i) {
        sixtyFour += "d/";
    }
    // Slashes of either kind, empty parts and single dots are dropped, and each remaining part
    // goes through safePart. A bare .. anywhere rejects the path, but .. followed by a space or
    // no-break space is not bare and is cleaned to an underscore. A path with nothing left is
    // rejected too.
    const struct
    {
        std::string path;
        Parts parts;
    } cases[] = {
        {"/a//b/./c/", Parts({"a", "b", "c"})},
        {"a\\b", Parts({"a", "b"})},
        {"/etc/passwd", Parts({"etc", "passwd"})},
        {"\\\\server\\share\\x", Parts({"server", "share", "x"})},
        {".. /x", Parts({"_", "x"})},
        {"..\u00A0/x", Parts({"_", "x"})},
        {"dir/CON/a.tollivane-part", Parts({"dir", "_CON", "a_tollivane-part"})},
        {sixtyFour, Parts(std::vector<std::string>(64, "d"))},
        {sixtyFour + "e", std::nullopt},
        {"a/../b", std::nullopt},
        {"../x", std::nullopt},
        {"a\\..\\..\\b", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"./.", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TransferNames::safeParts(c.path), c.parts);
    }
}

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

TEST(TransferNames, PartInUse)
{
    test::TempDir dir;
    EXPECT_FALSE(TransferNames::partInUse(dir / "missing.tollivane-part"));

    // An unlocked part file counts as a leftover, and the check deletes it.
    touch(dir / "stale.tollivane-part");
    EXPECT_FALSE(TransferNames::partInUse(dir / "stale.tollivane-part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "stale.tollivane-part"));

    {
        test::LockHolder holder(dir / "held.tollivane-part");
        EXPECT_TRUE(TransferNames::partInUse(dir / "held.tollivane-part"));
        EXPECT_TRUE(std::filesystem::exists(dir / "held.tollivane-part"));
    }
    // Its writer is gone: now it is a leftover.
    EXPECT_FALSE(TransferNames::partInUse(dir / "held.tollivane-part"));

    // What cannot be opened for writing counts as in use and stays.
    std::filesystem::create_directory(dir / "folder.tollivane-part");
    EXPECT_TRUE(TransferNames::partInUse(dir / "folder.tollivane-part"));
    // The link's target does not exist. It still counts as in use and stays a link rather than
    // being replaced by a file.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link.tollivane-part");
    EXPECT_TRUE(TransferNames::partInUse(dir / "link.tollivane-part"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.tollivane-part"));
}

TEST(TransferNames, UniqueName)
{
    test::TempDir dir;
    touch(dir / "x.txt");
    touch(dir / "x (1).txt");
    // x.txt and x (1).txt are taken, so numbering stops at the first free number, 2.
    EXPECT_EQ(TransferNames::uniqueName("x.txt", dir.path(), true), "x (2).txt");
    EXPECT_EQ(TransferNames::uniqueName("free.txt", dir.path(), true), "free.txt");

    touch(dir / "y.txt");
    {
        test::LockHolder holder(dir / "y (1).txt.tollivane-part");
        // The locked part file for y (1).txt blocks that candidate as well.
        EXPECT_EQ(TransferNames::uniqueName("y.txt", dir.path(), true), "y (2).txt");
    }
    EXPECT_EQ(TransferNames::uniqueName("y.txt", dir.path(), true), "y (1).txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "y (1).txt.tollivane-part"));

    // A part file in use takes the name itself too.
    {
        test::LockHolder holder(dir / "z.txt.tollivane-part");
        EXPECT_EQ(TransferNames::uniqueName("z.txt", dir.path(), true), "z (1).txt");
    }

    std::filesystem::create_directory(dir / "a.b");
    // With false the number follows the whole name; with true it goes between stem and extension
    // as split above. So .profile gets an empty stem, and archive.tar.gz keeps .gz as its
    // extension.
    EXPECT_EQ(TransferNames::uniqueName("a.b", dir.path(), false), "a.b (1)");
    EXPECT_EQ(TransferNames::uniqueName("a.b", dir.path(), true), "a (1).b");
    touch(dir / ".profile");
    EXPECT_EQ(TransferNames::uniqueName(".profile", dir.path(), true), " (1).profile");
    touch(dir / "README");
    EXPECT_EQ(TransferNames::uniqueName("README", dir.path(), true), "README (1)");
    touch(dir / "archive.tar.gz");
    EXPECT_EQ(TransferNames::uniqueName("archive.tar.gz", dir.path(), true), "archive.tar (1).gz");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_EQ(TransferNames::uniqueName("dangling", dir.path(), true), "dangling (1)");
    // A folder that cannot be opened holds nothing.
    EXPECT_EQ(TransferNames::uniqueName("x.txt", dir / "missing", true), "x.txt");
}

TEST(TransferNames, RememberedNumbersGiveTheSameNames)
{
    test::TempDir plain;
    test::TempDir counted;
    // The counted folder is reached through an O_PATH descriptor, used with a Numbers memo.
    const int folder = ::open(counted.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    TransferNames::Numbers numbers;
    // Each name must get the same answer from the memo as from a fresh scan of a matching folder.
    // Both folders then gain the chosen file so they stay alike.
    for (const char* name : {"x.txt", "x.txt", "x.txt", "x (1).txt", "x.txt", "d", "d", "x.txt"}) {
        SCOPED_TRACE(name);
        const std::string expected = TransferNames::uniqueName(name, plain.path(), true);
        EXPECT_EQ(TransferNames::uniqueName(name, folder, true, &numbers), expected);
        touch(plain / expected);
        touch(counted / expected);
    }
    // A folder of the same name counts on its own.
    EXPECT_EQ(TransferNames::uniqueName("x.txt", folder, false, &numbers), "x.txt (1)");
    // With the memo cleared, the next number is found from the folder's contents again.
    numbers.forget();
    EXPECT_EQ(TransferNames::uniqueName("x.txt", folder, true, &numbers), "x (5).txt");
    ::close(folder);
}

TEST(TransferNames, Items)
{
    namespace fs = std::filesystem;
    test::TempDir dir;
    fs::create_directories(dir / "top" / "A");
    fs::create_directories(dir / "top" / "E");
    std::ofstream(dir / "top" / "b.txt") << "bb";
    std::ofstream(dir / "top" / "A" / "c.txt") << "ccc";
    std::ofstream(dir / "top" / ".hidden") << "h";
    std::ofstream(dir / "top" / "e\u0301\\x.txt") << "e";  // decomposed, with a backslash
    fs::create_symlink(dir / "top" / "b.txt", dir / "top" / "link");
    std::ofstream(dir / "single.bin") << "12345";
    fs::create_symlink(dir / "single.bin", dir / "alias");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    const std::string root = dir.path().string();
    const std::vector<fs::path> selection = {dir / "single.bin", dir / "missing",
                                             root + "/top/../top/", dir / "pipe", dir / "alias"};
    // The missing path and the pipe give nothing. The folder is expanded under the name top, with
    // hidden files included and its inner symlink left out. The selected symlink keeps its own
    // name and the target's size. The decomposed é is composed into one character, and the
    // backslash becomes an underscore.
    const std::vector<TransferItem> expected = {
        {dir / "single.bin", "single.bin", 5},
        {dir / "top" / ".hidden", "top/.hidden", 1},
        {dir / "top" / "A" / "c.txt", "top/A/c.txt", 3},
        {dir / "top" / "b.txt", "top/b.txt", 2},
        {dir / "top" / "e\u0301\\x.txt", "top/\u00E9_x.txt", 1},
        {dir / "alias", "alias", 5},
    };
    EXPECT_EQ(TransferNames::items(selection), expected);

    std::stop_source stop;
    stop.request_stop();
    // A stop requested before the call yields no items.
    EXPECT_TRUE(TransferNames::items(selection, stop.get_token()).empty());
}

TEST(TransferNames, OnlyARealDirectoryIsOpenedAsItself)
{
    test::TempDir dir;
    const auto fallback = dir.path() / "received";
    std::filesystem::create_directory(fallback);
    std::filesystem::create_directory(dir.path() / "folder");
    std::ofstream(dir.path() / "file") << "x";
    std::filesystem::create_directory_symlink("/etc", dir.path() / "link");
    std::filesystem::create_symlink(dir.path() / "folder", dir.path() / "link-to-folder");

    struct Case
    {
        const char* name;
        bool opensItself;
    };
    // A file, a symlink even to a folder, and a missing path all give the fallback.
    const Case cases[] = {
        {"folder", true},          {"file", false},    {"link", false},
        {"link-to-folder", false}, {"missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / c.name;
        EXPECT_EQ(TransferNames::realFolderOr(path, fallback), c.opensItself ? path : fallback);
    }
    EXPECT_EQ(TransferNames::realFolderOr({}, fallback), fallback);
}

}  // namespace
}  // namespace kit

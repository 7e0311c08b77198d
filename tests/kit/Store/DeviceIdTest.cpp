/*
 * Tests for DeviceId. They check that generated ids are random 32-character lowercase hex that the
 * protocol accepts. They check how the pretty host name is parsed out of machine-info text. They
 * check that the computer name falls back to the system host name, and that the user name matches
 * the effective user's passwd entry.
 */
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kit/Store/DeviceId.hpp"
#include "kit/Wire/Proto.hpp"

#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

TEST(DeviceId, GenerateGivesLowerCaseHexIds)
{
    const std::string a = DeviceId::generate();
    EXPECT_EQ(a.size(), 32u);
    // Any character outside lowercase hex would make find_first_not_of return its position instead
    // of npos.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_TRUE(proto::isValidDeviceId(a));
    // Two calls giving different ids shows the id is not derived from the machine.
    EXPECT_NE(a, DeviceId::generate());
}

TEST(DeviceId, PrettyHostNameOfMachineInfo)
{
    struct Case
    {
        const char* text;
        const char* pretty;
    };
    // The cases cover single and double quotes, backslash escapes, a later assignment replacing an
    // empty earlier one, and an empty quoted value. A commented line, a key with an extra prefix
    // and empty text all give "".
    const Case cases[] = {
        {"PRETTY_HOSTNAME=Desk\n", "Desk"},
        {"PRETTY_HOSTNAME=\"Anna's Laptop\"\nICON_NAME=computer\n", "Anna's Laptop"},
        {"PRETTY_HOSTNAME='Bob \"B\" PC'", "Bob \"B\" PC"},
        {"PRETTY_HOSTNAME=\"Back\\\\slash \\\"q\\\"\"", "Back\\slash \"q\""},
        {"PRETTY_HOSTNAME=Two\\ Words", "Two Words"},
        {"ICON_NAME=computer-laptop\nCHASSIS=laptop\n", ""},
        {"PRETTY_HOSTNAME=\nPRETTY_HOSTNAME=Later", "Later"},
        {"PRETTY_HOSTNAME=\"\"", ""},
        {"# PRETTY_HOSTNAME=Commented", ""},
        {"XPRETTY_HOSTNAME=Other", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DeviceId::prettyHostName(c.text), c.pretty);
    }
}

TEST(DeviceId, ComputerNameFallsBackToTheHostName)
{
    test::TempDir dir;
    char host[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays NUL-terminated even if
    // gethostname truncates it.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // An empty host name is expected to fall back to "localhost".
    const std::string expected = host[0] != 0 ? host : "localhost";

    // A missing file and a file without PRETTY_HOSTNAME both fall back to the host name.
    EXPECT_EQ(DeviceId::computerName(dir / "missing"), expected);
    std::ofstream(dir / "empty") << "ICON_NAME=computer\n";
    EXPECT_EQ(DeviceId::computerName(dir / "empty"), expected);
    std::ofstream(dir / "named") << "PRETTY_HOSTNAME=\"Front desk\"\n";
    EXPECT_EQ(DeviceId::computerName(dir / "named"), "Front desk");
    // Without an argument the default machine-info location is read. The test asks only that the
    // result is non-empty.
    EXPECT_FALSE(DeviceId::computerName().empty());
}

TEST(DeviceId, UserNameIsTheEffectiveUsersLogin)
{
    const std::string name = DeviceId::userName();
    EXPECT_FALSE(name.empty());
    // The comparison runs only when the passwd lookup succeeds. Otherwise the test checks only
    // that the name is non-empty.
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr) {
        EXPECT_EQ(name, entry->pw_name);
    }
}

}  // namespace
}  // namespace kit
